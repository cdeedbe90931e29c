#pragma once

#include "library/CancelToken.h"
#include "library/StagedImport.h"

#include <functional>

namespace tarvelo
{

// In which order a run hands its results on.
enum class StageHandOver
{
    inIndexOrder, // strictly by index: a later result waits for every earlier one
    asCompleted   // each as soon as its job is done, whatever its index
};

// Limits of one parallel staging run; a value-initialised record is the
// default (automatic workers and limits, parallel, in index order).
struct ParallelStageOptions
{
    int maxWorkers = 0;       // 0 or less: physical cores - 1, clamped to 1..4
    int maxQueued = 0;        // dispatched jobs not yet started; 0 or less: the worker count
    int maxCompletedHeld = 0; // results waiting for an earlier index; 0 or less: twice the workers
    bool sequential = false;  // every job on the calling thread
    StageHandOver handOver = StageHandOver::inIndexOrder;
};

// What a run did, for the import logs.
struct ParallelStageStats
{
    int maxActive = 0;
    int maxQueued = 0;
    int maxOutstanding = 0;
    int maxCompletedHeld = 0;
    int stageCalls = 0;
    int emitted = 0;
    int orderedHeld = 0;
    double maxOrderedHoldMs = 0.0;
    int discarded = 0;
    bool cancelled = false;
    bool callbackFailed = false;
};

// A compact-fill run: the statistics of its passes (maxima kept, counts
// summed, flags or-ed), then its own counts.
struct ParallelCompactFillStats : ParallelStageStats
{
    int accepted = 0;
    int rejected = 0;
    int unexamined = 0;
    int examined = 0;
};

using StageJobFunction = std::function<StagedImport (int index)>;
using StageAcceptFunction = std::function<void (int index, StagedImport&& staged)>;
using StageProgressFunction = std::function<void (int emitted, int jobCount)>;
using CompactFillPredicate = std::function<bool (int candidate, const StagedImport& staged)>;
using CompactFillCommit = std::function<void (int candidate, StagedImport&& staged)>;
using CompactFillProgress = std::function<void (int accepted, int examined, int candidateCount)>;

// Stages jobs 0..jobCount-1 on up to four "Tarvelo import stage N" workers
// and hands every result to `accept` on the calling thread, strictly in
// index order or, with `StageHandOver::asCompleted`, as each job finishes
// (a long job then holds back no result behind it); then calls `progress`
// (optional). Jobs start in index order either way. Memory stays bounded
// whatever jobCount is: at most Q + w jobs run or wait, and once H results
// wait for an earlier index no job ahead of the calling thread starts. A
// cancelled token stops the run as soon as the calling thread notices it;
// an exception from `stage` yields an empty (not ok) result, one from
// `accept` or `progress` stops the run (callbackFailed). Every staged
// import not handed to `accept` is discarded before it returns, and every
// worker is joined. Blocks the calling thread, which must not be the
// message thread.
ParallelStageStats runParallelStageJobs (int jobCount, const CancelToken& cancel, const ParallelStageOptions& options,
                                         const StageJobFunction& stage, const StageAcceptFunction& accept,
                                         const StageProgressFunction& progress);

// Fills `capacity` slots from `candidateCount` candidates: stages only as
// many as there are free slots, lets `predicate` refuse some (their copies
// discarded) and stages further candidates only to replace them. Accepted
// ones go to `commit`; all three callbacks run on the calling thread in
// candidate order.
ParallelCompactFillStats runParallelCompactFillStageJobs (int candidateCount, int capacity, const CancelToken& cancel,
                                                          const ParallelStageOptions& options,
                                                          const StageJobFunction& stage,
                                                          const CompactFillPredicate& predicate,
                                                          const CompactFillCommit& commit,
                                                          const CompactFillProgress& progress);

// The worker count of a run on a machine with `physicalCores` cores (0 or
// less: unknown): 0 for no jobs or `sequential`, else maxWorkers or cores
// - 1 clamped to 1..4, at most jobCount.
int parallelStageWorkerCount (int jobCount, const ParallelStageOptions& options, int physicalCores);
// This machine's physical cores (its logical processors when unknown).
int stageMachineCores();

} // namespace tarvelo
