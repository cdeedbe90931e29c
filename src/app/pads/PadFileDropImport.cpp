/*
 * Stages dropped audio files on the import worker and places them on cue pads in short commit
 * turns. start() matches the files against the Media Library, builds a Run and hands it to the
 * streaming or the batch pipeline. Streaming feeds a bounded queue that the turns empty while
 * staging goes on; batch collects its stages first and commits them after the job. Both stage
 * through PadDropStaging, place items through assignStagedImportToPad and end in finishRun. Job,
 * callbacks and turns share the Run, so the order of writing counts, closing the queue and
 * scheduling a turn matters.
 */
#include "app/pads/PadFileDropImport.h"

#include "app/pads/PadMediaFlows.h"
#include "app/sets/SetSession.h"
#include "library/BoundedStagedImportQueue.h"
#include "library/ImportCommitStep.h"
#include "library/MediaLibrary.h"
#include "library/ParallelStageRunner.h"
#include "model/PlaybackMediaResolver.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "ui/cartwall/CueGridDropPlanning.h"

#include <algorithm>
#include <mutex>

namespace tarvelo
{

namespace
{
constexpr const char* streamingPipelineKey = "import.streamingPipeline";
// How many of a run's failed files the summary names; the log names all.
constexpr int namedFailuresInSummary = 3;
} // namespace

//==============================================================================
// The files of one run that could not be placed, each with its reason
// ("tone4.wav: could not copy into …: No space left on device"), in the
// order they were found. Filled by the staging job (import worker) and
// the commit turns (message thread); read when the run ends.
struct PadFileDropImport::FailureNotes
{
    void add (const juce::String& sourcePath, const juce::String& reason)
    {
        // Logged before the lock is taken, so the mutex covers the list alone and is not held
        // during log output.
        juce::Logger::writeToLog ("[cgd2b.assign] failed file=" + sourcePath + " reason=" + reason);
        const std::lock_guard<std::mutex> hold (lock);
        notes.add (juce::File (sourcePath).getFileName() + ": " + reason);
    }

    // The first few notes for the summary, and how many more there are.
    juce::String summaryPart() const
    {
        // Five notes give the first three joined by "; " and then "(and 2 more, named in the
        // log)". No notes give an empty text, which finishRun leaves out.
        const std::lock_guard<std::mutex> hold (lock);
        juce::StringArray named;
        for (int i = 0; i < std::min (notes.size(), namedFailuresInSummary); ++i)
            named.add (notes[i]);
        auto text = named.joinIntoString ("; ");
        if (notes.size() > named.size())
            text << " (and " << (notes.size() - named.size()) << " more, named in the log)";
        return text;
    }

private:
    mutable std::mutex lock;
    juce::StringArray notes;
};

namespace
{
// Why a staged file was not taken for a pad, as the summary shows it.
juce::String padRejectionReason (const StagedImport& staged, bool inLibrary)
{
    // Tested first, because a library item was never staged: its StagedImport has only `ok` and
    // `ownsFiles` set and says nothing about the cause.
    if (inLibrary)
        return "its Media Library file is missing or not ready for a Cue Pad";
    if (staged.error.isNotEmpty())
        return staged.error;
    if (! staged.ok)
        return "could not be imported";
    // From here on staging itself succeeded but isCueReady() refused the result, so the remaining
    // tests look for the cause.
    if (staged.deferredAnalysis)
        return "too large to be measured on import";
    // At 48000 Hz the limit is 12000 frames: 11999 is too short, 12000 is not.
    if ((double) staged.frames < 0.25 * (double) staged.sampleRate)
        return "shorter than a quarter of a second";
    return "could not be prepared for a Cue Pad";
}
} // namespace

//==============================================================================
// What one run shares between the job, the staging workers and the commit
// turns. Whatever it still holds when it goes is removed from disk.
struct PadFileDropImport::Run
{
    PadDropCommitContext context;
    PadDropCommitState state;
    juce::StringArray files;
    std::vector<PadDropCandidate> candidates;
    int notAudioCount = 0;
    int targetCount = 0;
    bool streaming = true;
    std::shared_ptr<FailureNotes> failures = std::make_shared<FailureNotes>();

    std::shared_ptr<ImportDeliveryState> delivery;
    std::shared_ptr<ImportCommitStep> step;
    SharedProgress badgeProgress = std::make_shared<std::atomic<double>> (0.0);
    std::atomic<double> stagingFraction { 0.0 };
    // Written by the job before it closes the queue (streaming) or returns
    // (batch); read by the commit turns after that.
    std::atomic<int> failedStages { 0 };
    std::atomic<int> preflightSurplus { 0 };

    BoundedStagedImportQueue queue { queueCapacity }; // streaming
    std::vector<PadDropStage> stages;                   // batch, complete once the job returned
    bool finished = false;

    // The job and some callbacks hold the Run by shared_ptr, so this runs when the last of them
    // lets go, which can be after PadFileDropImport itself is gone. It must therefore touch
    // nothing but the Run's own members.
    ~Run()
    {
        queue.cancelAndDrain();
        discardUnplacedStages();
    }

    // Starts at nextRecord because earlier records have been handed to assignStagedImportToPad,
    // which keeps or discards them itself. With five stages and nextRecord 3, the stages 3 and 4
    // are discarded.
    void discardUnplacedStages()
    {
        for (auto i = (size_t) std::max<std::int64_t> (0, state.nextRecord); i < stages.size(); ++i)
            stages[i].staged.discard();
    }

    // assignStagedImportToPad raises exactly one of these counters per item, so the sum is the
    // number of items dealt with. Raising two for one item, or none, would throw off the
    // not-reached figure in commitStreamingTurn.
    int settled() const
    {
        return state.assigned + state.stale + state.canceled + state.overflow + state.failed;
    }
};

//==============================================================================
PadFileDropImport::PadFileDropImport (Services s, Callbacks c) : services (s), callbacks (std::move (c))
{
}

// Dropping `current` need not destroy the Run, as a job may still hold it. Callbacks that come
// later find their WeakReference to this object empty and leave it alone.
PadFileDropImport::~PadFileDropImport()
{
    if (current != nullptr && current->delivery != nullptr)
        current->delivery->abandon();
    current.reset();
}

// `current` is kept after a run has ended, so the last run's depth can still be read; before the
// first run the answer is 0.
int PadFileDropImport::getLastRunPeakQueueDepth() const
{
    return current != nullptr ? current->queue.peakDepth() : 0;
}

// Without a current run there is no summary to add to, so the same line goes to the log alone.
void PadFileDropImport::noteFailure (const juce::String& sourcePath, const juce::String& reason)
{
    if (current != nullptr)
        current->failures->add (sourcePath, reason);
    else
        juce::Logger::writeToLog ("[cgd2b.assign] failed file=" + sourcePath + " reason=" + reason);
}

void PadFileDropImport::status (const juce::String& text)
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

//==============================================================================
void PadFileDropImport::setDetail (const juce::String& text)
{
    services.badge.detail = text;
    services.badge.repaint();
}

void PadFileDropImport::start (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot,
                               const juce::StringArray& files, int notAudioCount, std::int64_t generation,
                               int targetCount, bool singleTarget, int expectedCartId)
{
    auto& gate = services.gate;
    // The worker can be idle while batch turns are still to come, so an armed delivery counts as
    // busy too. The return comes before beginRun(), and the run in progress stays in `current`.
    if (gate.worker.isBusy() || (gate.getDelivery() != nullptr && gate.getDelivery()->isArmed()))
    {
        juce::Logger::writeToLog ("[cgd2b.assign] launch suppressed - importWorker_ busy");
        return;
    }
    const int total = files.size();
    auto trace = std::make_shared<ImportPerformanceTrace> ("cue-grid-drop", total);
    trace->setCapacity (targetCount);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    trace->markScanStarted (now);
    trace->markScanFinished (now, total);
    trace->logEvent ("begin", "total=" + juce::String (total) + " capacity=" + juce::String (targetCount)
                                  + " notAudio=" + juce::String (notAudioCount));

    // Has to come before the delivery and the cancel flag are taken from the gate, so that this
    // Run holds the ones in force after it.
    gate.beginRun();
    auto run = std::make_shared<Run>();
    run->delivery = gate.getDelivery();
    run->files = files;
    run->notAudioCount = notAudioCount;
    run->targetCount = targetCount;
    run->context = { stableBankId, bankToken, dropSlot, generation, singleTarget, expectedCartId,
                     gate.getCancelFlag(), trace };

    // What the library already holds of these files.
    juce::StringArray keys;
    // keys[i] belongs to files[i]; the matching below relies on the two lists running in step.
    for (const auto& f : files)
        keys.add (MediaLibrary::makeSourcePathKey (f));
    trace->markDedupStarted (juce::Time::getMillisecondCounterHiRes(), total);
    std::vector<MediaLibrary::SourceKeyMatch> matches;
    // A failed lookup ends the run here with a delivery and a message. The badge has not begun yet
    // and `current` has not been replaced, so neither needs undoing.
    if (! services.library.lookupAssetsBySourcePathKeys (keys, matches))
    {
        run->delivery->deliver();
        // A library left closed by a failed open says which file and why.
        const auto failure = services.library.isOpen() ? MediaLibrary::OpenFailure {}
                                                        : services.library.getOpenFailure();
        status (failure.happened()
                    ? "Cue Pad import canceled: Media Library assignment state could not be read ("
                          + failure.file.getFullPathName() + ": " + failure.reason + ")."
                    : juce::String ("Cue Pad import canceled: Media Library assignment state could not be read."));
        return;
    }
    for (int i = 0; i < total; ++i)
    {
        PadDropCandidate candidate;
        candidate.sourcePath = files[i];
        // The first match with this file's key decides, and the search ends there even if none of
        // its variants is usable. Such a file keeps its existingAssetId with `reusable` false, so
        // it is later rejected as a library item and not staged as a new import.
        for (const auto& match : matches)
        {
            if (match.sourcePathKey.isEmpty() || match.sourcePathKey != keys[i])
                continue;
            candidate.existingAssetId = match.assetId;
            std::vector<MediaVariantCandidate> variants;
            // Variants whose type maps to kind 0 are left out of the choice.
            for (const auto& v : match.variants)
                if (const auto kind = PlaybackMediaResolver::variantKindFromType (v.variantType); kind != 0)
                    variants.emplace_back (kind, v.filePath);
            const auto chosen = PlaybackMediaResolver::chooseVariant (
                variants, [] (const juce::File& file) { return file.existsAsFile(); });
            if (chosen.ok)
            {
                candidate.resolvedPath = chosen.path;
                // Reuse needs both a chosen variant file and ready cue data; with either missing,
                // the candidate stays not reusable.
                candidate.reusable = match.cueReady;
            }
            break;
        }
        run->candidates.push_back (std::move (candidate));
    }
    trace->markDedupFinished (juce::Time::getMillisecondCounterHiRes(), (int) run->candidates.size());

    services.badge.begin ("Importing to Cue Pads");
    services.badge.setProgressSource (run->badgeProgress, 0.0);
    gate.showImportCancelChip (services.badge, callbacks.showStatusMessage);

    // Set before the pipeline starts, since noteFailure writes to the notes of `current`. The
    // previous Run loses this reference here.
    current = run;
    run->streaming = services.settings.getBool (streamingPipelineKey, true);
    if (run->streaming)
        startStreaming (run);
    else
        startBatch (run);
}

// Clears all counters, so anything the state should keep has to be written after this call. If the
// Bank is gone the occupancy stays empty, and the commits deal with the missing Bank themselves.
void PadFileDropImport::initialiseState (Run& run) const
{
    run.state = {};
    run.state.cursor = run.context.dropSlot;
    const int bankIndex = findPadDropBank (services.model, run.context);
    if (const auto* bank = services.model.findBank (bankIndex))
        run.state.occupancy = padOccupancy (services.model, bankIndex, padDropCapacity (*bank));
}

// The order of the checks decides which counter an item lands in: cancel, stopped run, failed
// staging, missing Bank, no free pad, verdict, library commit, pad assignment. Each return raises
// one counter. Bank, occupancy and cart are read anew for each item, because the Set can change
// between turns.
void PadFileDropImport::assignStagedImportToPad (PadDropStage& stage, PadDropCommitState& state,
                                                 const PadDropCommitContext& context)
{
    // Whatever is not handed to the library below is removed again.
    struct DiscardUnlessKept
    {
        StagedImport& staged;
        bool keep = false;
        ~DiscardUnlessKept()
        {
            if (! keep)
                staged.discard();
        }
    } discardGuard { stage.staged };

    if (context.cancel != nullptr && context.cancel->load())
    {
        ++state.canceled;
        return;
    }
    if (state.stop)
    {
        ++state.stale;
        return;
    }
    const bool existing = stage.existingAssetId.isNotEmpty();
    // A library item skips this test: its staged part holds no import, and its file is checked
    // through resolvedPath further down.
    if (! existing && ! stage.staged.ok)
    {
        ++state.failed;
        noteFailure (stage.sourcePath, padRejectionReason (stage.staged, false));
        return;
    }

    const int bankIndex = findPadDropBank (services.model, context);
    const auto* bank = services.model.findBank (bankIndex);
    const int capacity = bank != nullptr ? padDropCapacity (*bank) : 0;
    if ((int) state.occupancy.size() != capacity)
        state.occupancy.resize ((size_t) std::max (0, capacity), false);
    if (bank == nullptr)
    {
        ++state.stale;
        // Later items are then counted as stale by the test above without another search for the
        // Bank, unless a cancel claims them first.
        state.stop = true;
        return;
    }
    // Read again for each item, so a pad filled by other means since the last commit counts as
    // taken.
    state.occupancy = padOccupancy (services.model, bankIndex, capacity);

    // With a drop on slot 3 and slot 4 occupied, the first item goes onto 3, the second onto 5,
    // and the third is searched for from 6 on.
    const int slot = nextPadDropSlot (context.singleTarget, context.dropSlot, state.cursor, capacity, state.occupancy);
    if (slot < 0)
    {
        ++state.overflow;
        return;
    }

    // A library item needs its chosen variant on disk, a new import its original source file, even
    // though staging is done by now. An empty resolvedPath counts as missing without a juce::File
    // being made from it.
    const auto fileToPlace = existing ? stage.resolvedPath : stage.sourcePath;
    const auto* cart = services.model.findCart (bankIndex, slot);
    const int verdict = judgePadDropTarget (context.generation, services.gate.getGeneration(),
                                            fileToPlace.isNotEmpty() && juce::File (fileToPlace).existsAsFile(),
                                            context.expectedCartId, cart != nullptr ? cart->id : 0);
    if (verdict != padDropOk)
    {
        juce::Logger::writeToLog ("[cgd2b.assign] skipped reason=" + juce::String (padDropCommitVerdictName (verdict))
                                  + " slot=" + juce::String (slot));
        switch (verdict)
        {
            // Another generation concerns the whole drop, so the rest of the run is stopped along
            // with this item.
            case padDropStaleGeneration:
                ++state.stale;
                state.stop = true;
                break;
            // Met by a single file whose pad was empty at the drop and holds a cart now. In a drop
            // of several files the search above has just passed over the taken pads.
            case padDropSlotTaken:
                state.occupancy[(size_t) slot] = true;
                state.cursor = slot + 1;
                ++state.overflow;
                break;
            // Concerns the replaced cart alone, so the run is not stopped as it is for a changed
            // generation.
            case padDropCartChanged: ++state.stale; break;
            case padDropSourceMissing:
                ++state.failed;
                noteFailure (stage.sourcePath, "file not found: " + fileToPlace);
                break;
            default:
                ++state.failed;
                noteFailure (stage.sourcePath, juce::String ("not placed (") + padDropCommitVerdictName (verdict) + ")");
                break;
        }
        return;
    }

    auto assetId = stage.existingAssetId;
    if (! existing)
    {
        // The library takes the staged files over, or removes them itself.
        discardGuard.keep = true;
        assetId = services.library.commitStagedImport (stage.staged);
        if (assetId.isEmpty())
        {
            ++state.failed;
            noteFailure (stage.sourcePath, "could not be added to the Media Library: " + services.library.getLastError());
            return;
        }
    }
    const auto trace = context.trace;
    // Holds the trace by value, so the callback keeps it alive by itself, and does nothing when
    // the drop has no trace.
    const auto countTrim = [trace] (AssignTrimSource source)
    {
        if (trace == nullptr)
            return;
        switch (source)
        {
            case AssignTrimSource::disabled: trace->countTrimDisabled(); break;
            case AssignTrimSource::precomputed: trace->countTrimPrecomputed(); break;
            case AssignTrimSource::persisted: trace->countTrimPersisted(); break;
            case AssignTrimSource::decoded: trace->countTrimDecoded(); break;
        }
    };
    // Asked of new and reused assets alike; the assignment is not tried when the cue data is not
    // ready. A file committed just above is not taken out of the Media Library again if this
    // fails. The cursor stays where it is, so the next item may try the same pad.
    if (! services.library.isCueMetaReady (assetId)
        || ! services.padMedia.assignLibraryAssetToCart (assetId, bankIndex, slot, true, nullptr, countTrim))
    {
        ++state.failed;
        noteFailure (stage.sourcePath, "could not be placed on pad " + juce::String (slot + 1));
        return;
    }
    ++state.assigned;
    ImportPerformanceTrace::markPadAssigned (context.trace, state.assigned, slot);
    state.occupancy[(size_t) slot] = true;
    // Searching on from the pad after this one keeps the items in drop order: a later file does
    // not land in front of an earlier one.
    state.cursor = slot + 1;
    if (callbacks.refreshPad)
        callbacks.refreshPad (bankIndex, slot);
}

//==============================================================================
namespace
{
// The staging job both pipelines run on the import worker: stages as many
// files as there are target pads, in drop order, and hands each accepted
// one to `accepted` on the worker thread.
struct PadDropStaging
{
    // Library and worker are held by reference and must outlive the job. The candidates are a copy
    // of the Run's list, taken when the job is set up.
    MediaLibrary& library;
    PackageWorker& worker;
    std::vector<PadDropCandidate> candidates;
    int targetCount = 0;
    CancelToken cancel;
    std::shared_ptr<PadFileDropImport::FailureNotes> failures;

    ParallelCompactFillStats run (std::atomic<double>& stagingFraction,
                                  const std::function<void (int, StagedImport&&)>& accepted) const
    {
        const auto& cands = candidates;
        auto& lib = library;
        const auto token = cancel;
        const auto stage = [&cands, &lib, token] (int i) -> StagedImport
        {
            const auto& c = cands[(size_t) i];
            if (c.existingAssetId.isNotEmpty())
            {
                // Nothing is staged for a file the library already holds. `ownsFiles` is false
                // because the files on disk are the library's and must survive the discarding of
                // this item.
                StagedImport reuse;
                reuse.ok = c.reusable;
                reuse.ownsFiles = false;
                return reuse;
            }
            return lib.stageImport (juce::File (c.sourcePath), {}, [token] { return token.isCancelled(); });
        };
        const auto notes = failures;
        // Decides which files use up a target pad. Rejections after a cancel are not noted, since
        // an interrupted import says nothing about the file.
        const auto predicate = [&cands, notes, token] (int i, const StagedImport& staged)
        {
            const auto& c = cands[(size_t) i];
            const bool inLibrary = c.existingAssetId.isNotEmpty();
            const bool accepted = inLibrary ? staged.ok : staged.isCueReady();
            if (! accepted && notes != nullptr && ! token.isCancelled())
                notes->add (c.sourcePath, padRejectionReason (staged, inLibrary));
            return accepted;
        };
        const int target = targetCount;
        auto* w = &worker;
        const auto progress = [&stagingFraction, target, w] (int acceptedSoFar, int, int)
        {
            // Three of eight accepted stores 0.375, and max (1, target) avoids a division by zero.
            // The fraction is stored before setStage, so that the stage callback, which blends it
            // into the badge, can find the new value.
            stagingFraction.store ((double) acceptedSoFar / (double) std::max (1, target));
            w->setStage ("Preparing " + juce::String (acceptedSoFar) + "/" + juce::String (target) + " Cue Pads");
        };
        return runParallelCompactFillStageJobs ((int) cands.size(), targetCount, cancel, {}, stage, predicate,
                                                accepted, progress);
    }
};

// Sorts the files that were not staged. With 10 files, 4 pads, 4 accepted and 1 rejected, 5
// unexamined files become surplus and read as "did not fit". If a cancel ends staging at 2
// accepted, the unexamined files are left out here and so turn up as not reached.
void foldStagingResult (const ParallelCompactFillStats& stats, ImportPerformanceTrace* trace,
                        std::atomic<int>& failedStages, std::atomic<int>& preflightSurplus, int targetCount)
{
    if (trace != nullptr)
        trace->addStageStats (stats.stageCalls, stats.maxActive, stats.maxQueued, stats.maxCompletedHeld,
                              stats.emitted, stats.orderedHeld, stats.maxOrderedHoldMs);
    failedStages += stats.rejected;
    // Files never looked at because every target pad was already taken.
    if (stats.accepted >= targetCount)
        preflightSurplus += stats.unexamined;
}
} // namespace

// The Run owns the step, so the step's callback holds the Run weakly: a shared_ptr there would
// form a cycle, and ~Run would not get to remove the staged files. The owner is held weakly too,
// as a turn may come due after it has been destroyed.
void PadFileDropImport::makeCommitStep (const std::shared_ptr<Run>& run)
{
    const std::weak_ptr<Run> weakRun = run;
    run->step = std::make_shared<ImportCommitStep> (run->delivery, [safe = juce::WeakReference<PadFileDropImport> (this), weakRun]
    {
        auto* self = safe.get();
        auto r = weakRun.lock();
        if (self == nullptr || r == nullptr)
        {
            // The flows are gone: the run ends, leaving nothing staged.
            if (r != nullptr)
            {
                r->discardUnplacedStages();
                r->delivery->deliver();
            }
            return;
        }
        if (r->streaming)
            self->commitStreamingTurn (*r);
        else
            self->commitBatchTurn (*r);
    });
}

// The callback keeps the Run alive but not the badge: text that arrives after the badge is gone is
// dropped.
PackageWorker::StageCallback PadFileDropImport::makeStageText (const std::shared_ptr<Run>& run)
{
    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&services.badge);
    return [safeBadge, run] (const juce::String& text)
    {
        if (auto* badge = safeBadge.getComponent())
        {
            // Passes 0 of 1 as the settled part, so this call reports staging alone; the commit
            // turns pass their real counts.
            run->badgeProgress->store (blendImportProgress (run->badgeProgress->load(), run->stagingFraction.load(), 0, 1));
            badge->detail = text;
            badge->repaint();
        }
    };
}

void PadFileDropImport::startStreaming (const std::shared_ptr<Run>& run)
{
    // The state must be ready before the job starts, because turns commit the first files while
    // later ones are still being staged.
    initialiseState (*run);
    setDetail ("Adding Cue Pads...");
    makeCommitStep (run);
    const std::weak_ptr<Run> weakRun = run;
    const auto delivery = run->delivery;
    // Completing the delivery raises the cancel flag, which staging polls, and drains the queue,
    // so that no staged file is left waiting for a turn. The Run is held weakly here, since it
    // owns a reference to the delivery itself.
    delivery->setCompletion ([safe = juce::WeakReference<PadFileDropImport> (this), weakRun, delivery]
    {
        if (auto r = weakRun.lock())
        {
            r->context.cancel->store (true);
            r->queue.cancelAndDrain();
        }
        if (auto* self = safe.get())
            self->services.gate.postBadgeCleanUp (self->services.badge, delivery);
    });

    auto& worker = services.gate.worker;
    const auto targetText = "Preparing up to " + juce::String (run->targetCount) + " Cue Pads...";
    const PadDropStaging staging { services.library, worker, run->candidates, run->targetCount,
                                   CancelToken (run->context.cancel), run->failures };
    const bool started = services.gate.startRunJob (
        services.badge, targetText, makeStageText (run),
        [staging, run]
        {
            const auto stats = staging.run (run->stagingFraction, [&run] (int i, StagedImport&& staged)
            {
                // Each push that succeeds schedules a turn, so an item does not wait in the queue
                // unnoticed; a refused one needs none.
                if (! run->queue.push (i, std::move (staged), CancelToken (run->context.cancel)))
                    return;
                ImportPerformanceTrace::markFirstStageReady (run->context.trace, i);
                run->step->schedule();
            });
            // The counts go in before close(): the turn that finds the queue closed and empty
            // reads them for the summary.
            foldStagingResult (stats, run->context.trace.get(), run->failedStages, run->preflightSurplus,
                               run->targetCount);
            if (run->context.trace != nullptr)
                run->context.trace->noteQueueDepth (run->queue.peakDepth());
            // A turn must follow the close. The turn of the last pushed item may have run while
            // the queue was still open, and then it did not finish the run.
            run->queue.close();
            run->step->schedule();
        },
        [run]
        {
            if (run->delivery->isArmed())
                run->step->schedule();
        });
    if (! started)
        run->step->schedule();
}

void PadFileDropImport::commitStreamingTurn (Run& run)
{
    ImportPerformanceTrace::TurnScope turn (run.context.trace, "flow=cue-grid-drop mode=streaming");
    // At most commitsPerTurn items are placed in one turn, so the message thread gets to its other
    // work in between.
    for (auto& item : run.queue.popBatch (commitsPerTurn))
    {
        // The index is the file's place in the drop and links the staged result back to its source
        // path and asset id.
        const auto& candidate = run.candidates[(size_t) item.index];
        PadDropStage stage { candidate.sourcePath, candidate.resolvedPath, std::move (item.staged),
                             candidate.existingAssetId };
        assignStagedImportToPad (stage, run.state, run.context);
    }
    run.badgeProgress->store (blendImportProgress (run.badgeProgress->load(), run.stagingFraction.load(), run.settled(),
                                                   run.targetCount));
    // One read of "closed and empty": an item pushed after this turn took
    // its batch schedules a turn of its own.
    if (run.queue.isDrained())
    {
        // Several turns may be scheduled by the time the queue drains, and more than one can find
        // it drained; the first of them finishes the run.
        if (run.finished)
            return;
        run.finished = true;
        // The worker's rejections join `failed` before settled() is read, or they would count as
        // not reached. Ten files with 3 assigned, 2 rejected in staging and no surplus leave 5 not
        // reached.
        run.state.failed += run.failedStages.load();
        const int notReached = run.files.size() - (run.settled() + run.preflightSurplus.load());
        // The turn is ended by hand here, because finishRun writes the trace summary while `turn`
        // is still in scope.
        turn.finish();
        finishRun (run, notReached);
        return;
    }
    setDetail ("Adding " + juce::String (run.state.assigned) + " Cue Pads");
    // An empty queue that is still open needs no turn now: the next push or the close schedules
    // one.
    if (! run.queue.isEmpty())
        run.step->schedule();
}

// Both pipelines end here, after their last commit. The Bank highlight and the Set header are
// brought up to date once per run, not per pad. The Run stays in `current` afterwards.
void PadFileDropImport::finishRun (Run& run, int notReached)
{
    ImportGate::hideImportCancelChip (services.badge);
    run.badgeProgress->store (1.0);
    services.badge.finish();
    const bool canceled = run.context.cancel != nullptr && run.context.cancel->load();
    const auto summary = formatPadDropSummary (run.state, run.notAudioCount, run.preflightSurplus.load(), canceled,
                                               notReached);
    // The counts first, then which files failed and why.
    auto text = summary.status;
    if (const auto named = run.failures->summaryPart(); named.isNotEmpty())
        text << " " << named;
    status (text);
    juce::Logger::writeToLog (summary.logLine);
    if (callbacks.updateActiveBankHighlight)
        callbacks.updateActiveBankHighlight();
    services.setSession.saving.updateSetHeader();
    if (run.context.trace != nullptr)
        juce::Logger::writeToLog (run.context.trace->formatSummary (juce::Time::getMillisecondCounterHiRes()));
    run.delivery->abandon();
}

//==============================================================================
void PadFileDropImport::startBatch (const std::shared_ptr<Run>& run)
{
    makeCommitStep (run);
    const std::weak_ptr<Run> weakRun = run;

    auto& worker = services.gate.worker;
    const auto targetText = "Preparing up to " + juce::String (run->targetCount) + " Cue Pads...";
    const PadDropStaging staging { services.library, worker, run->candidates, run->targetCount,
                                   CancelToken (run->context.cancel), run->failures };
    services.gate.startRunJob (
        services.badge, targetText, makeStageText (run),
        [staging, run]
        {
            const auto stats = staging.run (run->stagingFraction, [&run] (int i, StagedImport&& staged)
            {
                const auto& c = run->candidates[(size_t) i];
                // Until the job has returned, the commit turns leave `stages` alone, so appending
                // from the worker needs no lock.
                run->stages.push_back ({ c.sourcePath, c.resolvedPath, std::move (staged), c.existingAssetId });
                ImportPerformanceTrace::markFirstStageReady (run->context.trace, i);
            });
            foldStagingResult (stats, run->context.trace.get(), run->failedStages, run->preflightSurplus,
                               run->targetCount);
        },
        [safe = juce::WeakReference<PadFileDropImport> (this), run]
        {
            auto* self = safe.get();
            // With the owner gone nothing is committed; ~Run removes the stages once the last
            // reference goes.
            if (self == nullptr)
                return;
            // Called after staging, so that the occupancy is that of this moment. It clears the
            // counters, so the staging failures have to be written after it or they would be lost.
            self->initialiseState (*run);
            run->state.failed = run->failedStages.load();
            self->setDetail ("Adding Cue Pads...");
            const std::weak_ptr<Run> weak = run;
            run->delivery->setCompletion ([safe, weak, delivery = run->delivery]
            {
                if (auto r = weak.lock())
                {
                    r->context.cancel->store (true);
                    // Discarding comes before nextRecord is moved to the end, because it starts at
                    // nextRecord: the other way round it would remove nothing. The moved cursor
                    // then leaves no record for a later turn or ~Run to handle again.
                    r->discardUnplacedStages();
                    r->state.nextRecord = (std::int64_t) r->stages.size();
                }
                if (auto* s = safe.get())
                    s->services.gate.postBadgeCleanUp (s->services.badge, delivery);
            });
            // The completion has to be in place before this call, since a run of up to
            // commitsPerTurn records finishes within its first turn.
            run->step->runIfArmed();
        },
        [weakRun]
        {
            // If the Run is already gone, its destructor has discarded the stages.
            if (auto r = weakRun.lock())
                r->discardUnplacedStages();
        });
}

void PadFileDropImport::commitBatchTurn (Run& run)
{
    ImportPerformanceTrace::TurnScope turn (run.context.trace, "flow=cue-grid-drop mode=batch");
    const auto records = (std::int64_t) run.stages.size();
    // When staging accepted nothing, the loop is skipped and the run is finished in this same
    // turn.
    for (int n = 0; n < commitsPerTurn && run.state.nextRecord < records; ++n)
    {
        auto& stage = run.stages[(size_t) run.state.nextRecord];
        // Moved on before the commit: from here the record is assignStagedImportToPad's to keep or
        // discard, and discardUnplacedStages must not reach it again.
        run.state.nextRecord += 1;
        assignStagedImportToPad (stage, run.state, run.context);
    }
    run.badgeProgress->store (blendImportProgress (run.badgeProgress->load(), run.stagingFraction.load(),
                                                   (int) run.state.nextRecord, (int) records));
    if (run.state.nextRecord < records)
    {
        setDetail ("Adding " + juce::String (run.state.nextRecord) + "/" + juce::String (records) + " Cue Pads");
        run.step->schedule();
        return;
    }
    // By now each record has its outcome, so the records are counted whole. Ten files with 4
    // records, 1 rejected in staging and no surplus leave 5 not reached.
    const int notReached = run.files.size()
                           - ((int) records + run.failedStages.load() + run.preflightSurplus.load());
    turn.finish();
    finishRun (run, notReached);
}

} // namespace tarvelo
