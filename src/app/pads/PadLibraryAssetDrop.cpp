/*
 * Puts assets that are already in the library onto the pads of a bank, starting from the pad they
 * were dropped on. start copies what the library knows of each asset into a Run, and the import
 * worker then picks a file that exists for each one until enough are usable. After that,
 * completeResolution sets up a commit step whose turns place the prepared assets a few at a time,
 * and finishRun closes the badge and reports one summary. The Run is shared by pointer among the
 * job, its callbacks and the turns, while this object is reached from them only through a weak
 * reference. The job alone writes the prepared list until it completes; only then may the turns
 * read it.
 */
#include "app/pads/PadLibraryAssetDrop.h"

#include "app/pads/PadMediaFlows.h"
#include "app/sets/SetSession.h"
#include "library/ImportCommitStep.h"
#include "library/MediaLibrary.h"
#include "model/PlaybackMediaResolver.h"
#include "model/SetModel.h"
#include "ui/cartwall/CueGridDropPlanning.h"

#include <algorithm>

namespace tarvelo
{

//==============================================================================
LibraryDropStats resolveLibraryAssetDropItems (const std::vector<LibraryDropItem>& items, int count, int capacity,
                                               const std::atomic<bool>& cancel, std::vector<LibraryDropResolution>& out,
                                               std::atomic<double>& progress,
                                               const std::function<void (const juce::String&)>& setStage)
{
    LibraryDropStats stats;
    // Clamped so that a count larger than the list cannot index past its end.
    count = std::min (count, (int) items.size());
    for (int i = 0; i < count; ++i)
    {
        if (cancel.load())
            break;
        // Capacity counts usable assets only, so a failed one does not use up a pad and the next
        // asset is tried in its place. With 10 items, capacity 3 and one failure among the first
        // four, the loop stops at i = 4 with leftOver = 6.
        if (stats.resolved >= capacity)
        {
            stats.leftOver = count - i;
            break;
        }
        ++stats.attempted;
        const auto& item = items[(size_t) i];
        LibraryDropResolution resolution;
        resolution.assetId = item.assetId;
        resolution.displayName = item.displayName;
        if (item.found)
        {
            // The disk is probed here, in the job, and not while start gathers the candidates.
            const auto chosen = PlaybackMediaResolver::chooseVariant (
                item.candidates, [] (const juce::File& file) { return file.existsAsFile(); });
            resolution.resolvedPath = chosen.ok ? chosen.path : juce::String();
            resolution.variantKind = chosen.ok ? chosen.kind : 0;
            resolution.failureReason = chosen.reason;
            // A file may be found and the asset still be unusable, because its cue metadata must
            // be ready too.
            resolution.usable = chosen.ok && item.cueMetaReady;
        }
        else
        {
            resolution.failureReason = PlaybackMediaResolver::unknownAsset;
        }
        // Read before the move below, after which the resolution must not be relied on.
        const bool usable = resolution.usable;
        out.push_back (std::move (resolution));
        if (usable)
            ++stats.resolved;
        else
            ++stats.failed;
        // The divisor is at least 1, so a capacity of 0 cannot divide by zero. Failures leave the
        // fraction where it was.
        progress.store ((double) stats.resolved / (double) std::max (1, capacity));
        if (setStage)
            setStage ("Preparing " + juce::String (stats.resolved) + "/" + juce::String (capacity) + " Cue Pads");
    }
    return stats;
}

//==============================================================================
// What one library-asset drop shares between the job, its messages and the
// commit turns.
struct PadLibraryAssetDrop::Run
{
    PadDropCommitContext context;
    int targetCount = 0;
    std::vector<LibraryDropItem> items;                 // read-only once the job starts
    std::vector<LibraryDropResolution> prepared;        // the job's until onComplete
    // Items left untried because enough were usable; finishRun keeps them apart from those a
    // cancel cut off.
    std::atomic<int> surplus { 0 };
    std::atomic<double> workerProgress { 0.0 };
    SharedProgress badgeProgress = std::make_shared<std::atomic<double>> (0.0);
    std::shared_ptr<ImportDeliveryState> delivery;
    // The run owns its step, so the step's callback may hold the run only weakly; a shared pointer
    // there would keep both alive for good.
    std::shared_ptr<ImportCommitStep> step;
    LibraryDropCommitState state;
};

//==============================================================================
PadLibraryAssetDrop::PadLibraryAssetDrop (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

// Resetting current need not destroy the run, since the job's callbacks hold it too. They find the
// weak reference empty and leave this object alone.
PadLibraryAssetDrop::~PadLibraryAssetDrop()
{
    if (current != nullptr && current->delivery != nullptr)
        current->delivery->abandon();
    current.reset();
}

void PadLibraryAssetDrop::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

void PadLibraryAssetDrop::setDetail (const juce::String& text)
{
    services.badge.detail = text;
    services.badge.repaint();
}

void PadLibraryAssetDrop::start (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot,
                                 const juce::StringArray& assetIds, std::int64_t generation, int targetCount,
                                 bool singleTarget, int expectedCartId)
{
    auto& gate = services.gate;
    // A second drop during a run is refused with a log line only; the run in progress is not
    // disturbed.
    if (gate.worker.isBusy() || (gate.getDelivery() != nullptr && gate.getDelivery()->isArmed()))
    {
        juce::Logger::writeToLog ("[library.assign.batch] launch suppressed - importWorker_ busy");
        return;
    }
    auto& library = services.library;
    if (! library.isOpen())
        return;

    // All library queries happen here, before the job starts, so the job works on copies and never
    // touches the library. An id the library does not know keeps its item and is later counted as
    // failed, an empty id is dropped, and a repeated id gets an item each time.
    std::vector<LibraryDropItem> items;
    for (const auto& id : assetIds)
    {
        if (id.isEmpty())
            continue;
        LibraryDropItem item;
        item.assetId = id;
        if (const auto asset = library.findAssetById (id))
        {
            item.found = true;
            item.displayName = asset->title;
            item.cueMetaReady = library.isCueMetaReady (id);
            for (const auto& v : library.getVariants (id))
                if (const auto kind = PlaybackMediaResolver::variantKindFromType (v.variantType);
                    kind != 0 && v.filePath.isNotEmpty())
                    item.candidates.emplace_back (kind, v.filePath);
        }
        items.push_back (std::move (item));
    }
    if (items.empty())
        return;

    // The run takes its cancel flag and delivery from the gate after this call and keeps its own
    // pointers to them.
    gate.beginRun();
    auto run = std::make_shared<Run>();
    run->context = { stableBankId, bankToken, dropSlot, generation, singleTarget, expectedCartId, gate.getCancelFlag(),
                     {} };
    run->targetCount = targetCount;
    run->items = std::move (items);
    // Only a starting size: failed assets are stored as well, so the list may grow past the target
    // count.
    run->prepared.reserve ((size_t) std::max (1, targetCount));
    run->delivery = gate.getDelivery();
    current = run;

    services.badge.begin ("Assigning Library Cues");
    services.badge.setProgressSource (run->badgeProgress, 0.0);
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);

    // However the run ends early (canceled, abandoned by the worker, a turn
    // that could not be posted), its badge closes if it is still the
    // current run's.
    const auto delivery = run->delivery;
    delivery->setCompletion ([safe = juce::WeakReference<PadLibraryAssetDrop> (this), cancel = run->context.cancel, delivery]
    {
        // Set even when the owner is gone, so a job still resolving stops before its next item.
        cancel->store (true);
        if (auto* self = safe.get())
            self->services.gate.postBadgeCleanUp (self->services.badge, delivery);
    });

    auto& worker = gate.worker;
    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    gate.startRunJob (
        services.badge, "Preparing up to " + juce::String (targetCount) + " Cue Pads...",
        [safeBadge, run] (const juce::String& text)
        {
            if (auto* badge = safeBadge.getComponent())
            {
                // Nothing is committed while the job resolves, so the commit share is passed as 0
                // of 1.
                run->badgeProgress->store (
                    blendImportProgress (run->badgeProgress->load(), run->workerProgress.load(), 0, 1));
                badge->detail = text;
                badge->repaint();
            }
        },
        [run, w = &worker]
        {
            const auto stats = resolveLibraryAssetDropItems (
                run->items, (int) run->items.size(), run->targetCount, *run->context.cancel, run->prepared,
                run->workerProgress, [w] (const juce::String& text) { w->setStage (text); });
            run->surplus += stats.leftOver;
        },
        [safe = juce::WeakReference<PadLibraryAssetDrop> (this), run]
        {
            // Without the owner no commit turn can follow, so the delivery is completed right
            // here.
            if (auto* self = safe.get())
                self->completeResolution (run);
            else
                run->delivery->deliver();
        });
}

void PadLibraryAssetDrop::completeResolution (const std::shared_ptr<Run>& run)
{
    auto& state = run->state;
    state = {};
    state.searchSlot = run->context.dropSlot;
    const int bankIndex = findPadDropBank (services.model, run->context);
    const auto* bank = services.model.findBank (bankIndex);
    // A bank that has gone by now does not end the run at once: each prepared asset is counted as
    // stale and the summary is still shown.
    state.stopped = bank == nullptr;
    state.occupied = padOccupancy (services.model, bankIndex, bank != nullptr ? padDropCapacity (*bank) : 0);

    setDetail ("Adding Cue Pads...");
    const std::weak_ptr<Run> weakRun = run;
    run->step = std::make_shared<ImportCommitStep> (run->delivery,
                                                    [safe = juce::WeakReference<PadLibraryAssetDrop> (this), weakRun]
    {
        auto* self = safe.get();
        // The locked pointer keeps the run alive for the whole turn, which works on a plain
        // reference to it.
        auto r = weakRun.lock();
        if (self == nullptr || r == nullptr)
        {
            if (r != nullptr)
                r->delivery->deliver();
            return;
        }
        self->commitTurn (*r);
    });
    run->step->runIfArmed();
}

// Tries one prepared asset on the next free pad and raises exactly one of assigned, failed, stale
// or overflow, so the summary accounts for each prepared entry. After a cancel or a stop, the
// remaining entries are all counted as stale, even those that had failed to resolve.
void PadLibraryAssetDrop::commitAsset (Run& run, const LibraryDropResolution& prepared)
{
    auto& state = run.state;
    const auto& context = run.context;
    if (state.stopped || context.cancel->load())
    {
        ++state.stale;
        return;
    }
    if (! prepared.usable)
    {
        ++state.failed;
        return;
    }
    // Looked up again for each asset, because the model may change between turns and an earlier
    // index or pointer could be out of date.
    const int bankIndex = findPadDropBank (services.model, context);
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr)
    {
        ++state.stale;
        state.stopped = true;
        return;
    }
    // The bits of the last read carry over from turn to turn; a pad filled
    // since then is caught below as taken.
    const int capacity = padDropCapacity (*bank);
    // Read again only when the capacity has changed, so a pad emptied during the run stays marked
    // as occupied.
    if ((int) state.occupied.size() != capacity)
        state.occupied = padOccupancy (services.model, bankIndex, capacity);

    const int slot = nextPadDropSlot (context.singleTarget, context.dropSlot, state.searchSlot, capacity, state.occupied);
    if (slot < 0)
    {
        ++state.overflow;
        return;
    }

    const auto* cart = services.model.findCart (bankIndex, slot);
    // The file is checked again since it may have vanished after the job saw it. The absolute path
    // test comes first because juce::File expects an absolute path. An empty pad is passed as cart
    // id 0.
    const int verdict = judgePadDropTarget (context.generation, services.gate.getGeneration(),
                                            juce::File::isAbsolutePath (prepared.resolvedPath)
                                                && juce::File (prepared.resolvedPath).existsAsFile(),
                                            context.expectedCartId, cart != nullptr ? cart->id : 0);
    if (verdict != padDropOk)
    {
        juce::Logger::writeToLog ("[library.assign.batch] skipped reason="
                                  + juce::String (padDropCommitVerdictName (verdict)) + " slot=" + juce::String (slot));
        // The pad is not at fault, so neither the occupancy nor the search position moves and the
        // next asset is offered the same pad.
        if (verdict == padDropSourceMissing)
        {
            ++state.failed;
            return;
        }
        ++state.stale;
        // A changed generation concerns the whole drop, so no later asset is tried.
        if (verdict == padDropStaleGeneration)
            state.stopped = true;
        if (verdict == padDropSlotTaken)
        {
            // The pad is taken now: later assets look past it instead of
            // each being refused by it in turn.
            state.occupied[(size_t) slot] = true;
            // If pad 5 turns out to be taken, the search goes on from 6. The asset that met it is
            // not retried and stays counted as stale.
            state.searchSlot = slot + 1;
        }
        return;
    }

    // On failure the pad stays unmarked, so the next asset may still use it.
    if (! services.padMedia.assignLibraryAssetToCart (prepared.assetId, bankIndex, slot, true))
    {
        ++state.failed;
        return;
    }
    ++state.assigned;
    state.occupied[(size_t) slot] = true;
    state.searchSlot = slot + 1;
    if (callbacks.refreshPad)
        callbacks.refreshPad (bankIndex, slot);
    juce::Logger::writeToLog ("[library.assign.batch] assetId=" + prepared.assetId + " variant="
                              + PlaybackMediaResolver::variantKindName (prepared.variantKind)
                              + " bank=" + juce::String (bankIndex) + " slot=" + juce::String (slot));
}

// Commits up to commitsPerTurn entries, then schedules itself again or finishes. With 5 entries
// and 2 per turn, nextIndex ends the turns at 2, 4 and 5, and the third goes on to finishRun. An
// empty list finishes in its first turn.
void PadLibraryAssetDrop::commitTurn (Run& run)
{
    const auto count = (std::int64_t) run.prepared.size();
    for (int n = 0; n < commitsPerTurn && run.state.nextIndex < count; ++n)
    {
        const auto& prepared = run.prepared[(size_t) run.state.nextIndex];
        // Advanced before the commit, so whatever the outcome the entry is not taken twice.
        run.state.nextIndex += 1;
        commitAsset (run, prepared);
    }
    run.badgeProgress->store (blendImportProgress (run.badgeProgress->load(), run.workerProgress.load(),
                                                   (int) run.state.nextIndex, (int) count));
    if (run.state.nextIndex < count)
    {
        setDetail ("Adding " + juce::String (run.state.nextIndex) + "/" + juce::String (count) + " Cue Pads");
        run.step->schedule();
        return;
    }
    finishRun (run);
}

void PadLibraryAssetDrop::finishRun (Run& run)
{
    ImportGate::hideImportCancelChip (services.badge);
    run.badgeProgress->store (1.0);
    services.badge.finish();
    const int surplus = run.surplus.load();
    // Items a cancel kept the job from trying. With 10 items, 4 prepared and a surplus of 6 this
    // is 0; if a cancel stopped the job after 4, the surplus is 0 and this is 6.
    const int notReached = std::max (0, (int) run.items.size() - (int) run.prepared.size() - surplus);
    const bool canceled = run.context.cancel->load();
    const auto summary = formatLibraryAssetDropSummary (run.state, surplus, canceled, notReached);
    status (summary.status);
    juce::Logger::writeToLog (summary.logLine);
    if (callbacks.updateActiveBankHighlight)
        callbacks.updateActiveBankHighlight();
    services.setSession.saving.updateSetHeader();
    run.delivery->abandon();
}

} // namespace tarvelo
