#pragma once

#include "app/library/ImportGate.h"
#include "app/library/LibraryImportTally.h"
#include "app/library/StagedMediaImport.h"
#include "library/BoundedStagedImportQueue.h"
#include "ui/widgets/ProgressBadge.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

class ImportCommitStep;
class MediaLibrary;
struct StagedImport;

// What every staged import run shares between its job on the import worker,
// the stage workers and its commit turns on the message thread. Whatever is
// still queued when it goes is removed from disk. A flows class derives its
// own run from it.
struct StagedImportRun
{
    static constexpr int queueCapacity = 8;

    virtual ~StagedImportRun() { queue.cancelAndDrain(); }

    juce::String label; // starts the run's status texts
    std::int64_t generation = 0; // the gate's when the run began
    ImportGate::CancelFlag cancel;
    std::shared_ptr<ImportDeliveryState> delivery;
    std::shared_ptr<ImportCommitStep> step;
    std::shared_ptr<ImportPerformanceTrace> trace;
    BoundedStagedImportQueue queue { queueCapacity };
    SharedProgress progress = std::make_shared<std::atomic<double>> (0.0); // the badge's
    std::atomic<double> stageFraction { 0.0 }; // the job's share of the work done, 0..1
    std::atomic<bool> stagingAborted { false }; // a staged file could not be handed over
    int processed = 0; // staged files taken by the commit turns
    bool finished = false;
    // The files the library refused, by their index in the staged list:
    // commits come as files finish staging, the review lists them in order.
    std::map<int, juce::String> refusedByIndex;
};

// What became of one staged file at its commit.
struct StagedCommit
{
    enum Outcome
    {
        unreadable,  // staging failed
        alreadyHeld, // the library took its source in meanwhile
        imported,
        refused // the library would not commit it
    };
    Outcome outcome = refused;
    juce::String assetId;    // imported: the new asset; alreadyHeld: the one holding its source
    juce::String sourcePath; // refused: the file, for the rejected-media review
};

// Commits one staged file unless staging failed or the library already
// holds its source; the staged files of every outcome but `imported` are
// removed. Message thread.
StagedCommit commitStagedFile (MediaLibrary& library, StagedImport& staged);

// Counts one commit, and `repeats` more files of the run with the same
// source: the repeats of a new import count as duplicates, any other
// outcome counts them alike. A refused file's path is kept.
void countStagedCommit (LibraryImportTally& tally, const StagedCommit& commit, int repeats);

// The way every staged import run takes, from the import worker to the
// commits on the message thread: the gate taken, the progress badge with its
// Cancel, the job on the import worker, commit turns of at most 2 staged
// files and turnBudgetMs, and the end that closes the badge and disarms the
// gate. While the job stages, the library's write-ahead log is checkpointed
// on the import worker, never by a commit on the message thread. Used by the
// library's and the deck drop's imports; the flows class decides what is
// staged, how each commit counts and what ends the run.
//
// Owned by the flows class whose runs it drives: a turn reaches that class
// only while this driver lives. Message thread, apart from stageInto.
class StagedImportDriver final
{
public:
    struct Services
    {
        MediaLibrary& library;
        ImportGate& gate;
        ImportProgressBadge& badge;
    };

    static constexpr int commitsPerTurn = 2;
    // A turn takes no further staged file once its commits have used this
    // much of the message thread; the rest waits for the next turn.
    static constexpr double turnBudgetMs = 4.0;
    // The import worker checkpoints the library's log after every this many
    // staged files (and once more when staging ends).
    static constexpr int filesPerCheckpoint = 8;

    StagedImportDriver (Services services, std::function<void (const juce::String&)> showStatusMessage);

    StagedImportDriver (const StagedImportDriver&) = delete;
    StagedImportDriver& operator= (const StagedImportDriver&) = delete;

    // The clock, in milliseconds, that a turn's budget is measured with:
    // the high-resolution millisecond counter unless set.
    void setClock (std::function<double()> nowMs);

    // Takes the gate for `run`: the generation now, then a fresh cancel flag
    // and delivery gate.
    void arm (StagedImportRun& run);

    // The run's commit step (calling `commitTurn` while the run and this
    // driver live, delivering the run's gate when only the run does), the
    // badge `badgeTitle` with the run's progress and Cancel, the completion
    // that cancels and drains the run and closes the badge, then `job` on
    // the import worker. A worker that does not start ends the run:
    // "<label>: import worker could not start."
    void launch (const std::shared_ptr<StagedImportRun>& run, const juce::String& badgeTitle,
                 const juce::String& operationText, std::function<void()> job,
                 std::function<void (StagedImportRun&)> commitTurn);

    // The first check of a commit turn: false when the run is over, or, with
    // the run ended ("<label>: import canceled - library/Set changed."), when
    // another Set was opened, the library was reset or it closed.
    bool beginTurn (StagedImportRun& run);
    // Commits up to commitsPerTurn staged files in queue order (the order
    // their staging finished), handing each one's outcome to `counted` with
    // its index in the staged list; none after the first once turnBudgetMs
    // is spent (endTurn then asks for the next turn).
    void commitBatch (StagedImportRun& run, const std::function<void (int index, const StagedCommit&)>& counted);
    // The refused files of `run` in `failedFiles` in staged-list order,
    // whatever order their commits came in.
    static void listRefusedInStagedOrder (const StagedImportRun& run, juce::StringArray& failedFiles);
    // The end of a turn: the badge's progress, `total` commits in all; true,
    // with the run marked finished, once its queue is closed and empty; else
    // another turn when more is queued.
    bool endTurn (StagedImportRun& run, int total);

    // A finished run's first step: the badge closed at full progress.
    void closeBadge (StagedImportRun& run);
    // A finished run's last step: the trace's summary logged, the gate
    // disarmed.
    void endRun (StagedImportRun& run);

    // The job's staging, on the import worker: `items` staged into the
    // run's queue as each is done, a turn asked for at each, the stage text
    // "Importing d/t - <file>" and `fraction` (of done and total) as the
    // run's stage fraction; then the queue closed and one more turn asked
    // for. Meanwhile the library's connection checkpoints nothing at its
    // commits: a connection of the worker's own does, every
    // filesPerCheckpoint files and once at the end, after which the
    // library's own setting is back.
    static void stageInto (MediaLibrary& library, PackageWorker& worker, StagedImportRun& run,
                           const std::vector<ImportStageWorkItem>& items,
                           const std::function<double (int done, int total)>& fraction);

private:
    void status (const juce::String& text);

    Services services;
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    JUCE_DECLARE_WEAK_REFERENCEABLE (StagedImportDriver)
};

} // namespace tarvelo
