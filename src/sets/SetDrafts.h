#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace tarvelo
{

class SQLiteSetStore;
class SetLockService;

// Drafts: Sets without a chosen name or place yet, real Set files named by a
// dashed UUID in the application's "drafts" folder (sets/SetFileNames.h
// gives the folder and the draft test). Auto-save, history and locks work on
// them from the first edit; Save turns into Save As, which promotes the
// draft (sets/SetSaveAs.h).

// The names of the drafts whose identity can be read and whose name is not
// empty, for nextUntitledSetName.
juce::StringArray draftDisplayNames (const juce::File& draftsFolder);

struct DraftCreation
{
    std::unique_ptr<SQLiteSetStore> store; // open on `file`; null on failure
    juce::File file;
    juce::String stableSetId;
    juce::String displayName;
};

// Builds a new draft (four default Banks, the next free "Untitled" name among
// the drafts), checks it, publishes it and opens it read-write. On failure the
// store is null, no file is left and `error` holds the operator text (empty
// only when there is none). Message thread (it builds a SetModel).
DraftCreation createDraftFile (const juce::File& draftsFolder, juce::String& error);

// The start-up report of abandoned drafts: a dry run that deletes nothing.
// Each decision is one "[drafts.orphan] ..." line handed to `log`.
struct OrphanDraftReport
{
    int scanned = 0;
    int candidates = 0;
    int skipped = 0;
};

OrphanDraftReport sweepOrphanDrafts (const juce::File& draftsFolder, const juce::File& openSetFile,
                                     const SetLockService& locks, juce::Time now,
                                     const std::function<void (const juce::String&)>& log);

} // namespace tarvelo
