#include "app/deck/DeckDropImportFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/support/MessageBoxes.h"
#include "deck/DeckDropCandidates.h"
#include "deck/DeckQueueStore.h"
#include "library/BoundedStagedImportQueue.h"
#include "library/ImportCommitStep.h"
#include "library/MediaLibrary.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace tarvelo
{

namespace deck_drop_detail
{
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

juce::String couldNotAddText (int n)
{
    return "Couldn't add " + juce::String (n) + (n == 1 ? " track" : " tracks") + " to the Deck Playlist - please try again.";
}
} // namespace deck_drop_detail
using namespace deck_drop_detail;

//==============================================================================
// One run, shared by the job on the import worker, the stage workers (only
// through the queue and the step) and the commit turns. The job writes the
// scan's results before it sets `scanDone`; the turns read them only after.
struct DeckDropImportFlows::Run
{
    // One dropped audio file, in drop order.
    struct Item
    {
        juce::File file;
        juce::String folderPath;      // the dropped folder it was found in; empty for a loose file
        juce::String existingAssetId; // the library already holds its source path
        int uniqueIndex = -1;         // among the distinct new files
        int firstIndex = -1;          // a repeat in this drop: the first occurrence's uniqueIndex
    };

    DeckDropKind target = DeckDropKind::deck;
    DeckDropTexts texts = deckDropTexts (DeckDropKind::deck);
    std::function<void (juce::StringArray)> onImported;
    std::int64_t generation = 0;
    juce::StringArray paths;
    std::unordered_map<std::string, juce::String> snapshot; // source path key (UTF-8) -> asset id

    // Written by the job before scanDone.
    std::vector<Item> items;
    std::vector<ImportStageWorkItem> distinct;
    int totalFiles = 0;
    bool scanLimitReached = false;
    std::atomic<bool> scanDone { false };
    std::atomic<bool> stagingAborted { false };

    // Commit turns (message thread).
    LibraryImportTally tally;
    std::vector<juce::String> assetIds; // by uniqueIndex; empty until committed or matched
    int processed = 0;
    bool finished = false;

    ImportGate::CancelFlag cancel;
    std::shared_ptr<ImportDeliveryState> delivery;
    std::shared_ptr<ImportCommitStep> step;
    std::shared_ptr<ImportPerformanceTrace> trace;
    BoundedStagedImportQueue queue { queueCapacity };
    SharedProgress badgeProgress = std::make_shared<std::atomic<double>> (0.0);
    std::atomic<double> workerProgress { 0.0 };

    ~Run() { queue.cancelAndDrain(); }
};

//==============================================================================
DeckDropImportFlows::DeckDropImportFlows (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

DeckDropImportFlows::~DeckDropImportFlows()
{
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
    const auto target = onImported ? DeckDropKind::savedPlaylist : (toPlaylist ? DeckDropKind::playlist : DeckDropKind::deck);
    auto& gate = services.gate;
    if (gate.denyImportIfBusy (ImportBusySource::deck, paths.size(), *services.messageBoxes))
        return;

    auto run = std::make_shared<Run>();
    run->target = target;
    run->texts = deckDropTexts (target);
    run->onImported = std::move (onImported);
    run->generation = gate.getGeneration();
    run->paths = paths;
    gate.beginRun();
    run->cancel = gate.getCancelFlag();
    run->delivery = gate.getDelivery();
    current = run;

    run->trace = std::make_shared<ImportPerformanceTrace> (run->texts.traceFlow, paths.size(), deckDropNowMs());
    run->trace->logEvent ("begin", "total=" + juce::String (paths.size()));

    // The worker reads the library only through this copy.
    for (const auto& asset : services.library.getAssets())
        if (asset.sourcePathKey.isNotEmpty())
            run->snapshot[asset.sourcePathKey.toStdString()] = asset.id;
    run->trace->markDedupStarted (deckDropNowMs(), (int) run->snapshot.size());

    services.badge.begin (run->texts.badgeTitle);
    services.badge.setProgressSource (run->badgeProgress, 0.0);
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);

    const std::weak_ptr<Run> weakRun = run;
    run->step = std::make_shared<ImportCommitStep> (run->delivery, [safe = juce::WeakReference<DeckDropImportFlows> (this), weakRun]
    {
        auto r = weakRun.lock();
        if (r == nullptr)
            return;
        auto* self = safe.get();
        if (self == nullptr)
        {
            r->delivery->deliver();
            return;
        }
        self->commitTurn (*r);
    });

    const auto delivery = run->delivery;
    delivery->setCompletion ([safe = juce::WeakReference<DeckDropImportFlows> (this), weakRun, delivery]
    {
        if (auto r = weakRun.lock())
        {
            r->cancel->store (true);
            r->queue.cancelAndDrain();
        }
        if (auto* self = safe.get())
            self->services.gate.postBadgeCleanUp (self->services.badge, delivery);
    });

    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    auto onStage = [safeBadge, weakRun] (const juce::String& text)
    {
        auto r = weakRun.lock();
        auto* badge = safeBadge.getComponent();
        if (r == nullptr || badge == nullptr)
            return;
        r->badgeProgress->store (blendImportProgress (r->badgeProgress->load(), r->workerProgress.load(), 0, 1));
        badge->detail = text;
        badge->repaint();
    };

    auto& library = services.library;
    auto& worker = gate.worker;
    auto job = [run, &library, &worker]
    {
        auto& trace = *run->trace;
        trace.markScanStarted (deckDropNowMs());
        const auto cancel = run->cancel;
        const auto candidates = deckdrop::collectCandidates (run->paths, scanLimit, scanLimit,
                                                             [cancel] { return cancel->load(); });
        int audioFiles = 0;
        for (const auto& group : candidates.groups)
            audioFiles += group.files.size();
        trace.markScanFinished (deckDropNowMs(), audioFiles);
        trace.setTotal (audioFiles);
        trace.markDedupSnapshotTaken (deckDropNowMs());

        int duplicates = 0;
        std::unordered_map<std::string, int> firstOfKey;
        for (const auto& group : candidates.groups)
        {
            for (const auto& file : group.files)
            {
                Run::Item item { file, group.folderPath, {}, -1, -1 };
                const auto key = MediaLibrary::makeSourcePathKey (file.getFullPathName()).toStdString();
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
        run->assetIds.assign (run->distinct.size(), {});
        trace.markDedupFinished (deckDropNowMs(), (int) run->distinct.size());
        run->scanDone = true;

        const int n = (int) run->distinct.size();
        worker.setStage ("Importing " + juce::String (n) + " files...");
        const auto progress = [&run, &worker] (int done, int total, const juce::File& file)
        {
            run->workerProgress.store ((double) done / (double) std::max (1, total));
            worker.setStage ("Importing " + juce::String (done) + "/" + juce::String (total) + " - " + file.getFileName());
        };
        const auto stats = stageMediaImportsParallel (library, run->distinct, CancelToken (run->cancel), run->queue,
                                                      [&run] { run->step->schedule(); }, progress, run->trace);
        run->stagingAborted = stats.callbackFailed;
        run->queue.close();
        run->step->schedule();
    };

    const bool started = worker.start (
        "Scanning dropped media...", onStage, job,
        [weakRun]
        {
            if (auto r = weakRun.lock(); r != nullptr && r->delivery->isArmed())
                r->step->schedule();
        },
        [cancel = run->cancel] { cancel->store (true); },
        [cancel = run->cancel, delivery]
        {
            cancel->store (true);
            delivery->deliver();
        });
    if (! started)
    {
        delivery->deliver();
        ImportGate::hideImportCancelChip (services.badge);
        services.badge.finish();
        status (juce::String (run->texts.label) + ": import worker could not start.");
    }
}

//==============================================================================
void DeckDropImportFlows::commitTurn (Run& run)
{
    if (run.finished || ! run.scanDone.load())
        return;
    if (services.gate.getGeneration() != run.generation || ! services.library.isOpen())
    {
        run.delivery->deliver();
        ImportGate::hideImportCancelChip (services.badge);
        services.badge.finish();
        status (juce::String (run.texts.label) + ": import canceled - library/Set changed.");
        return;
    }

    ImportPerformanceTrace::TurnScope turn (run.trace, "flow=" + juce::String (run.texts.traceFlow));
    for (auto& item : run.queue.popBatch (commitsPerTurn))
    {
        ++run.processed;
        auto& staged = item.staged;
        const bool indexed = item.index >= 0 && item.index < (int) run.assetIds.size();
        if (! staged.ok)
        {
            ++run.tally.inaccessible;
            staged.discard();
        }
        else if (const auto existing = services.library.findAssetBySourcePathKey (staged.sourcePathKey))
        {
            // Imported by someone else since the snapshot.
            ++run.tally.duplicate;
            if (indexed)
                run.assetIds[(size_t) item.index] = existing->id;
            staged.discard();
        }
        else if (const auto id = services.library.commitStagedImport (staged); id.isNotEmpty())
        {
            ++run.tally.imported;
            if (indexed)
                run.assetIds[(size_t) item.index] = id;
        }
        else
        {
            ++run.tally.failed;
            run.tally.failedFiles.add (staged.originalSourcePath);
            staged.discard();
        }
    }
    run.badgeProgress->store (blendImportProgress (run.badgeProgress->load(), run.workerProgress.load(), run.processed,
                                                   (int) run.distinct.size()));

    // Closed and empty, read in one step: a file queued after this turn's
    // batch was taken asks for a turn of its own.
    if (run.queue.isDrained())
    {
        run.finished = true;
        turn.finish();
        finish (run);
        return;
    }
    if (! run.queue.isEmpty())
        run.step->schedule();
}

void DeckDropImportFlows::finish (Run& run)
{
    run.badgeProgress->store (1.0);
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();

    auto& t = run.tally;
    const int notReached = std::max (0, (int) run.distinct.size() - run.processed);
    if (run.stagingAborted.load())
        ++t.failed;

    juce::StringArray ids;
    for (const auto& item : run.items)
    {
        if (item.existingAssetId.isNotEmpty())
            ids.add (item.existingAssetId);
        else if (item.firstIndex >= 0)
        {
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
    line << "[deck.drop] " << label << " async" << " imported=" << t.imported << " duplicate=" << t.duplicate
         << " unsupported=" << t.unsupported << " inaccessible=" << t.inaccessible << " failed=" << t.failed
         << " not_reached=" << notReached;
    if (canceled)
        line << " canceled=1";
    if (run.scanLimitReached)
        line << " limitReached=1";
    juce::Logger::writeToLog (line);

    const juce::String limitText = run.scanLimitReached ? " - scan limit reached" : "";
    if (run.totalFiles > 0)
        status (formatImportSummary (label, t) + (canceled ? " - canceled" : "") + limitText);
    else
        status (label + ": no supported audio files"
                + (t.unsupported > 0 ? " (" + juce::String (t.unsupported) + " unsupported)." : juce::String ("."))
                + limitText);
    lastTally = t;
    if (callbacks.maybeShowImportRejections)
        callbacks.maybeShowImportRejections (t);

    if (! ids.isEmpty())
        deliver (run, ids);

    juce::Logger::writeToLog (run.trace->formatSummary (deckDropNowMs()));
    run.delivery->abandon();
}

void DeckDropImportFlows::deliver (Run& run, const juce::StringArray& ids)
{
    auto* store = services.queueStore;
    switch (run.target)
    {
        case DeckDropKind::savedPlaylist:
            run.onImported (ids);
            return;
        case DeckDropKind::playlist:
            if (store == nullptr || ! store->appendAssets (ids))
            {
                status (couldNotAddText (ids.size()));
                return;
            }
            if (deckTarget != nullptr)
                deckTarget->refreshPlaylist();
            return;
        case DeckDropKind::deck:
            if (store == nullptr || deckTarget == nullptr || ! deckTarget->loadAssetsOnDeck (ids))
                status (couldNotAddText (std::max (1, ids.size() - 1)));
            return;
    }
}

} // namespace tarvelo
