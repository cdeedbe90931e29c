#pragma once

#include "platform/FileIdentity.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetModel;

// When the open Set's file vanishes from disk (deleted or moved by another
// program), the Set held in memory is written to a new file in the default
// Sets folder and opened from there, so the show survives.

// Writes the model into a new "set_<32 hex>.tarvelo" in `folder`, with its
// identity stripped (empty stable Set id, fingerprint and Bank ids: the new
// file must not present itself as the lost Set; it gets new ids at its next
// save). As with any save, the model's saved fingerprint and missing ids are
// refreshed. Empty file on any failure, with nothing left on disk. Message
// thread.
juce::File writeModelToNewFile (const juce::File& folder, SetModel& model);

// Remembers which file the open Set's path named when the store opened it,
// so that a save in place can first check that the path still names that
// file: on Linux a file deleted or replaced from outside still takes writes
// through the open connection, and a save would report "Saved" into a file
// nobody can see. Message thread.
class OpenSetFileIdentity final
{
public:
    // Called right after the store opened `file` (empty: nothing open).
    void noteOpened (const juce::File& file);
    void forget() { noteOpened ({}); }

    // True when `file` is the file noted and its path still names the same
    // device and inode.
    bool stillNamesOpenFile (const juce::File& file) const;

private:
    juce::File noted;
    platform::FileIdentity identity;
};

} // namespace tarvelo
