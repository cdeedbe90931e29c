#pragma once

#include "runtime/LockOwnerName.h"
#include "runtime/SetLockService.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetHistoryLog;
class SetModel;
class SetsRegistry;
class SQLiteSetStore;

// Save As and draft promotion: the open Set is written as a new Set (new
// stable Set id, new Bank ids) into a file the operator chose, which then
// becomes the open file.
//
// The target is never written in place. Its Set lock is taken first (a live
// instance holding it refuses the whole operation, before anything is
// written); the Set goes into "<target>.tmp", is read back and checked, and
// is moved over the target in one rename only once no connection of this
// process is open on the target and no "-wal"/"-shm" lies beside it (another
// process's connection, or a killed writer's log that SQLite would otherwise
// replay onto the new file). Nothing of an older Set at that path survives:
// no history, deck queue or cue usage. Registry rows of other Sets that named
// the path are tombstoned.
//
// A failure at any step leaves the previous file open again in the store
// with the model's identity as it was. Message thread only.

// The file Save As writes: the chosen file with ".tarvelo" as its extension
// ("Show" and "Show.bak" both give "Show.tarvelo"); kept when it already ends
// in ".tarvelo" in any letter case.
juce::File saveAsTargetFile (const juce::File& chosen);

struct SaveAsServices
{
    SQLiteSetStore& store; // the open Set's store; open on the new file after a save
    SetModel& model;
    SetHistoryLog& history; // re-attached to the store's connection
    SetsRegistry& registry;
    SetLockService& locks;
};

struct SaveAsResult
{
    enum class Outcome
    {
        saved,
        lockRefused, // a live instance holds the target: nothing was written
        failed       // `error` holds the operator text; the previous file is open again
    };

    Outcome outcome = Outcome::failed;
    juce::File file;         // the target written (saved)
    juce::File previousFile; // the file open before; its lock is still held
    juce::String error;
    SetLockService::AcquireResult lock; // the target's lock acquisition
    bool registryTouched = true;
    int tombstonedRows = 0;

    bool saved() const noexcept { return outcome == Outcome::saved; }
};

// Writes the model as a new Set into saveAsTargetFile (chosenTarget) under the
// trimmed name and leaves the store open on it with the history attached
// ("set.created" then "set.saved" appended) and the registry row touched as
// opened. The target's lock is held on success; releasing the previous file's
// lock is the caller's.
SaveAsResult commitSaveAs (SaveAsServices& services, const juce::File& chosenTarget, const juce::String& name);

// Promotes the open draft: saves it in place first (and checkpoints it, so the
// draft file holds everything), commits Save As, and on success releases the
// draft's lock, appends "set.promoted_from_draft" to the new file's history
// and deletes the draft with its side files (only when it still lies in
// `draftsFolder` and is not the open file). On failure the draft stays open
// and is kept on disk.
SaveAsResult promoteDraft (SaveAsServices& services, const juce::File& chosenTarget, const juce::String& name,
                           const juce::File& draft, const juce::File& draftsFolder);

} // namespace tarvelo
