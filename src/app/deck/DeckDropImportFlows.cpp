/*
 * Turns a drop of files and folders into asset ids and hands them to the place they were dropped
 * on. runDeckOsDropImport builds a shared Run and launches a job that scans, sorts the files into
 * known, new and repeated ones, and stages the new ones. Staged files come back to commitTurn on
 * the message thread, which fills in ids by index until the driver reports the end. finish then
 * rebuilds the drop order, reports the counts and calls deliver. The job must set scanDone after
 * its own writes, because the turns rely on it before they read them.
 */
#include "app/deck/DeckDropImportFlows.h"

#include "app/shell/AppPaths.h"
#include "app/support/MessageBoxes.h"
#include "deck/DeckDropCandidates.h"
#include "deck/DeckPlaylistPlayback.h"
#include "deck/DeckQueueStore.h"
#include "library/MediaLibrary.h"
#include "platform/ByteNamedFiles.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tarvelo
{

namespace deck_drop_detail
{
// The marks of a trace are compared with one another, so they have to come from this one counter.
double deckDropNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

enum class DeckDropKind
{
    deck,
    playlist,
    savedPlaylist
};

struct DeckDropTexts
{
    const char* label;
    const char* badgeTitle;
    const char* traceFlow;
};

// savedPlaylist leaves the switch for the last return, which also covers a value outside the enum.
// It shares its trace name with the playlist drop, so only the label and badge title tell the two
// apart.
DeckDropTexts deckDropTexts (DeckDropKind target)
{
    switch (target)
    {
        case DeckDropKind::deck: return { "Deck drop", "Importing to DJ Deck", "deck-drop" };
        case DeckDropKind::playlist: return { "Deck playlist drop", "Importing to Deck Playlist", "deck-playlist-drop" };
        case DeckDropKind::savedPlaylist: break;
    }
    return { "Saved playlist drop", "Importing to Saved Playlist", "deck-playlist-drop" };
}
} // namespace deck_drop_detail
using namespace deck_drop_detail;

//==============================================================================
// One run, shared by the job on the import worker, the stage workers (only
// through the queue and the step) and the commit turns. The job writes the
// scan's results before it sets `scanDone`; the turns read them only after.
struct DeckDropImportFlows::Run final : StagedImportRun
{
    // One dropped audio file, in drop order.
    struct Item
    {
        // The scan fills one of existingAssetId, uniqueIndex and firstIndex and leaves the other
        // two empty or -1; finish picks the id by whichever is set.
        juce::File file;
        juce::String folderPath;      // the dropped folder it was found in; empty for a loose file
        juce::String existingAssetId; // the library already holds its source path
        int uniqueIndex = -1;         // among the distinct new files
        int firstIndex = -1;          // a repeat in this drop: the first occurrence's uniqueIndex
    };

    DeckDropKind target = DeckDropKind::deck;
    DeckDropTexts texts = deckDropTexts (DeckDropKind::deck);
    std::function<void (juce::StringArray)> onImported;
    juce::StringArray paths;
    std::unordered_map<std::string, juce::String> snapshot; // source path key (UTF-8) -> asset id

    // Written by the job before scanDone.
    std::vector<Item> items;
    // Position n holds the file with uniqueIndex n, and its id goes to assetIds[n]. Staging reads
    // this vector after scanDone, so it must not grow or be reordered from then on.
    std::vector<ImportStageWorkItem> distinct;
    int totalFiles = 0;
    bool scanLimitReached = false;
    std::atomic<bool> scanDone { false };

    // Commit turns (message thread).
    LibraryImportTally tally;
    std::vector<juce::String> assetIds; // by uniqueIndex; empty until committed or matched
};

//==============================================================================
DeckDropImportFlows::DeckDropImportFlows (Services s, Callbacks c)
    : services (s), callbacks (std::move (c)), driver ({ s.library, s.gate, s.badge }, callbacks.showStatusMessage)
{
}

DeckDropImportFlows::~DeckDropImportFlows()
{
    // The turn callback captures this, so the delivery is abandoned while the object is still
    // whole. The job holds its own shared pointer, so the run itself may live longer.
    if (current != nullptr && current->delivery != nullptr)
        current->delivery->abandon();
    current.reset();
}

void DeckDropImportFlows::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

//==============================================================================
void DeckDropImportFlows::runDeckOsDropImport (const juce::StringArray& paths, bool toPlaylist,
                                               std::function<void (juce::StringArray)> onImported)
{
    // A callback outranks the flag: with onImported set the target is a saved playlist even when
    // toPlaylist is false. This must be read before onImported is moved into the run.
    const auto target = onImported ? DeckDropKind::savedPlaylist : (toPlaylist ? DeckDropKind::playlist : DeckDropKind::deck);
    auto& gate = services.gate;
    // A refusal returns before current is replaced, so an import already going keeps its run.
    if (gate.denyImportIfBusy (ImportBusySource::deck, paths.size(), *services.messageBoxes))
        return;

    auto run = std::make_shared<Run>();
    run->target = target;
    run->texts = deckDropTexts (target);
    run->label = run->texts.label;
    run->onImported = std::move (onImported);
    // Names that are not UTF-8 are reached through links (ByteNamedFiles.h).
    run->paths = platform::reachablePaths (paths, app::pathLinksFolder());
    driver.arm (*run);
    current = run;

    run->trace = std::make_shared<ImportPerformanceTrace> (run->texts.traceFlow, paths.size(), deckDropNowMs());
    run->trace->logEvent ("begin", "total=" + juce::String (paths.size()));

    // The worker reads the library only through this copy.
    for (const auto& asset : services.library.getAssets())
        if (asset.sourcePathKey.isNotEmpty())
            run->snapshot[asset.sourcePathKey.toStdString()] = asset.id;
    run->trace->markDedupStarted (deckDropNowMs(), (int) run->snapshot.size());

    // The job captures the library, the worker and the run but not this, so scanning and staging
    // do not use the flow object.
    auto& library = services.library;
    auto& worker = gate.worker;
    auto job = [run, &library, &worker]
    {
        auto& trace = *run->trace;
        trace.markScanStarted (deckDropNowMs());
        const auto cancel = run->cancel;
        // The result is not tested for a cancel: whatever was collected still goes through the
        // sorting and scanDone, which the turns need before they can end the run.
        const auto candidates = deckdrop::collectCandidates (run->paths, scanLimit, scanLimit,
                                                             [cancel] { return cancel->load(); });
        int audioFiles = 0;
        for (const auto& group : candidates.groups)
            audioFiles += group.files.size();
        trace.markScanFinished (deckDropNowMs(), audioFiles);
        trace.setTotal (audioFiles);
        trace.markDedupSnapshotTaken (deckDropNowMs());

        int duplicates = 0;
        // Maps a key to the uniqueIndex of its first occurrence. Dropping A, B, A with B already
        // in the library gives the first A uniqueIndex 0, B an existing id and the second A
        // firstIndex 0, so one file is staged.
        std::unordered_map<std::string, int> firstOfKey;
        for (const auto& group : candidates.groups)
        {
            for (const auto& file : group.files)
            {
                Run::Item item { file, group.folderPath, {}, -1, -1 };
                const auto key = MediaLibrary::makeSourcePathKey (file.getFullPathName()).toStdString();
                // The library is asked before the repeats, so a file it already holds counts as a
                // duplicate at each occurrence and is not staged.
                if (const auto known = run->snapshot.find (key); known != run->snapshot.end())
                {
                    item.existingAssetId = known->second;
                    ++duplicates;
                }
                else if (const auto seen = firstOfKey.find (key); seen != firstOfKey.end())
                {
                    item.firstIndex = seen->second;
                }
                else
                {
                    item.uniqueIndex = (int) run->distinct.size();
                    firstOfKey[key] = item.uniqueIndex;
                    run->distinct.push_back ({ file, group.folderPath });
                }
                run->items.push_back (std::move (item));
            }
        }
        run->totalFiles = audioFiles;
        run->scanLimitReached = candidates.limitReached;
        run->tally.duplicate = duplicates;
        run->tally.unsupported = candidates.skippedCount;
        // The slots exist before scanDone is set, so a commit can store its id without resizing,
        // and an empty slot later means no asset came of that file.
        run->assetIds.assign (run->distinct.size(), {});
        trace.markDedupFinished (deckDropNowMs(), (int) run->distinct.size());
        // Publishes the items, the slots and the tally to the message thread. Set any earlier, a
        // turn could read a half-filled vector; after it, the job must leave them alone.
        run->scanDone = true;

        worker.setStage ("Importing " + juce::String ((int) run->distinct.size()) + " files...");
        // Gives progress as a fraction, so 3 of 12 is 0.25. The lower bound of 1 avoids a division
        // by zero when the drop held nothing new.
        StagedImportDriver::stageInto (library, worker, *run, run->distinct, [] (int done, int total)
        {
            return (double) done / (double) std::max (1, total);
        });
    };
    driver.launch (run, run->texts.badgeTitle, "Scanning dropped media...", std::move (job),
                   [this] (StagedImportRun& r) { commitTurn (static_cast<Run&> (r)); });
}

//==============================================================================
void DeckDropImportFlows::commitTurn (Run& run)
{
    // The order of the tests matters: beginTurn is not called until the scan's results may be
    // read.
    if (! run.scanDone.load() || ! driver.beginTurn (run))
        return;
    ImportPerformanceTrace::TurnScope turn (run.trace, "flow=" + juce::String (run.texts.traceFlow));
    driver.commitBatch (run, [&run] (int index, const StagedCommit& commit)
    {
        // A file imported by someone else since the snapshot is delivered as
        // the asset that holds it.
        countStagedCommit (run.tally, commit, 0);
        // A commit without an id leaves its slot empty, and the range check keeps an unexpected
        // index out of the vector.
        if (commit.assetId.isNotEmpty() && index >= 0 && index < (int) run.assetIds.size())
            run.assetIds[(size_t) index] = commit.assetId;
    });
    if (! driver.endTurn (run, (int) run.distinct.size()))
        return;
    // Ends the trace scope here rather than at return, so the summary and the delivery fall
    // outside the commit turn.
    turn.finish();
    finish (run);
}

void DeckDropImportFlows::finish (Run& run)
{
    driver.closeBadge (run);

    auto& t = run.tally;
    StagedImportDriver::listRefusedInStagedOrder (run, t.failedFiles);
    // With 10 distinct files and 7 processed this is 3. These files are logged apart from the
    // failures.
    const int notReached = std::max (0, (int) run.distinct.size() - run.processed);
    // An aborted staging adds a single failure, however many files were left over.
    if (run.stagingAborted.load())
        ++t.failed;

    // Follows the items, not the commits, to keep the drop order. A, B, A yields the id of A, then
    // B, then A again, so a repeat stays a separate entry.
    juce::StringArray ids;
    for (const auto& item : run.items)
    {
        if (item.existingAssetId.isNotEmpty())
            ids.add (item.existingAssetId);
        else if (item.firstIndex >= 0)
        {
            // A repeat shares the outcome of its first occurrence: with an id it counts as a
            // duplicate, without one as failed.
            const auto& first = run.assetIds[(size_t) item.firstIndex];
            if (first.isNotEmpty())
            {
                ids.add (first);
                ++t.duplicate;
            }
            else
                ++t.failed;
        }
        else if (item.uniqueIndex >= 0 && run.assetIds[(size_t) item.uniqueIndex].isNotEmpty())
            ids.add (run.assetIds[(size_t) item.uniqueIndex]);
    }

    const bool canceled = run.cancel->load();
    const juce::String label (run.texts.label);
    juce::String line;
    line << "[deck.drop] " << label << " async " << describeImportTally (t) << " not_reached=" << notReached;
    if (canceled)
        line << " canceled=1";
    if (run.scanLimitReached)
        line << " limitReached=1";
    juce::Logger::writeToLog (line);

    // Counts the audio files found, duplicates included, so a drop of known files still gets the
    // normal summary.
    if (run.totalFiles > 0)
        status (formatImportEndStatus (label, t, canceled, run.scanLimitReached));
    else
        status (label + ": no supported audio files"
                + (t.unsupported > 0 ? " (" + juce::String (t.unsupported) + " unsupported)." : juce::String ("."))
                + (run.scanLimitReached ? " - scan limit reached" : ""));
    // Copied after the loop above, which still changes the counts.
    lastTally = t;
    if (callbacks.maybeShowImportRejections)
        callbacks.maybeShowImportRejections (t);

    // Does not depend on canceled: files committed before a cancel are still delivered.
    if (! ids.isEmpty())
        deliver (run, ids);

    driver.endRun (run);
}

void DeckDropImportFlows::deliver (Run& run, const juce::StringArray& ids)
{
    auto* store = services.queueStore;
    switch (run.target)
    {
        case DeckDropKind::savedPlaylist:
            // This target is chosen only when a callback was given, so it can be called without a
            // null check.
            run.onImported (ids);
            return;
        case DeckDropKind::playlist:
            if (store == nullptr || ! store->appendAssets (ids))
            {
                status (deck::deckPlaylistAddFailedText (ids.size()));
                return;
            }
            // The ids are already stored here, so without a view only the refresh is skipped.
            if (deckTarget != nullptr)
                deckTarget->refreshPlaylist();
            return;
        case DeckDropKind::deck:
            // The first id is for the deck and the rest for the run order, so three ids report two
            // failed additions; a single id still reports one.
            if (store == nullptr || deckTarget == nullptr || ! deckTarget->loadAssetsOnDeck (ids))
                status (deck::deckPlaylistAddFailedText (std::max (1, ids.size() - 1)));
            return;
    }
}

} // namespace tarvelo
