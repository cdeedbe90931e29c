#pragma once

#include "sets/SetFileMarks.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class SetsRegistry;

// Restoring a deleted Set from Recently Deleted: the mark inside the file is
// cleared first, then the registry's tombstone; when the registry refuses,
// the file is marked deleted again, so the two never disagree (unless that
// rollback fails too, which the text then says). A restored file's own
// history gains a second "set.restored" row with the details of how it came
// back. Message thread.

struct SetRestoreResult
{
    enum class Outcome
    {
        restored,
        fileFailed,    // the file could not be restored (or now holds another Set): nothing changed
        registryFailed // the registry refused: the file is deleted again (see the text)
    };

    Outcome outcome = Outcome::fileFailed;
    juce::String status;      // for the status line
    juce::String stableSetId; // the id the registry row was restored under

    bool restored() const noexcept { return outcome == Outcome::restored; }
};

// Restores the Set file `file` listed under `stableSetId`. The registry row
// is restored under the id stored in the file when it has one, else under
// `stableSetId`. A file that now holds another Set, one not deleted (the
// deleted Set's file was replaced since), is refused and left as it is. The caller refreshes the Set list after any outcome but
// fileFailed, shows the status and, when restored, reloads the Recently
// Deleted rows.
SetRestoreResult restoreDeletedSet (SetsRegistry& registry, const juce::String& stableSetId, const juce::File& file,
                                    const SetFileMarks& marks = SetFileMarks::fromStore());

// The details of the second "set.restored" row on one line, keys in this
// order: restored_via ("recently_deleted_ui"), file_path, stable_set_id.
juce::String setRestoreDetailsJson (const juce::File& file, const juce::String& stableSetId);

} // namespace tarvelo
