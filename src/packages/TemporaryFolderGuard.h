#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Guards the temporary staging folder of one package or backup import: the
// folder goes (recursively, links not followed) at cleanup() or with the
// guard, unless release() handed it on. It also names where an entry of the
// package is staged inside it. Owned by the import's job; one thread.
class TemporaryFolderGuard final
{
public:
    TemporaryFolderGuard() = default;
    explicit TemporaryFolderGuard (juce::File folder);
    ~TemporaryFolderGuard();
    TemporaryFolderGuard (const TemporaryFolderGuard&) = delete;
    TemporaryFolderGuard& operator= (const TemporaryFolderGuard&) = delete;

    // Guards `folder` from now on (a folder guarded before is cleaned up).
    void set (juce::File folder);
    const juce::File& getFolder() const noexcept { return folder; }

    // Deletes the folder when one is set, then forgets it.
    void cleanup();
    // Forgets the folder without deleting it and returns it.
    juce::File release();

    // The file an entry is staged to: the guarded folder + "/" + the entry
    // path, joined as text (a first segment "~" stays a folder named "~"),
    // and only when the entry path is safe (isSafePackageEntryPath) and the
    // result lies inside the folder; else the empty file, as with no folder.
    // Touches nothing on disk.
    juce::File resolveSafeStagingFile (const juce::String& entryPath) const;

private:
    juce::File folder;
};

} // namespace tarvelo
