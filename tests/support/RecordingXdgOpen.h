#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// A stand-in "xdg-open" written into a folder of its own: each run records
// its argument count and then each argument on a line of a record file,
// written under a temporary name and renamed so a reader never sees half a
// record. Tests put `binFolder()` on PATH (see ScopedSearchPath) and read
// what the program handed to the opener.
class RecordingXdgOpen final
{
public:
    // Writes the stub into `parent`/bin; the record goes to `parent`/xdg-open-args.txt.
    explicit RecordingXdgOpen (const juce::File& parent);

    bool isInstalled() const noexcept { return installed; }
    const juce::File& binFolder() const noexcept { return bin; }
    const juce::File& recordFile() const noexcept { return record; }

    // True once a run has left its record.
    bool hasRun() const { return record.existsAsFile(); }
    // The last run's lines: the argument count, then each argument.
    juce::StringArray recordedLines() const;
    // Forgets the last run's record.
    void forget() const { record.deleteFile(); }

private:
    juce::File bin, record;
    bool installed = false;
};

// Sets PATH for this process while it lives: `front` put before the old
// value, or replacing it when `replace` is true. The old value comes back
// when it goes.
class ScopedSearchPath final
{
public:
    explicit ScopedSearchPath (const juce::String& front, bool replace = false);
    ~ScopedSearchPath();
    ScopedSearchPath (const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator= (const ScopedSearchPath&) = delete;

private:
    juce::String old;
};

} // namespace tarvelo::test
