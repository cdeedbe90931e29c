/*
 * Runs numbered staging jobs on several low-priority threads and hands the results on one at a
 * time on the calling thread. runParallelStageJobs chooses the worker count and uses a plain loop
 * when fewer than two workers are wanted or can be started. Otherwise a ParallelStageRun feeds a
 * bounded queue, the workers fill one slot per job and the calling thread empties the slots.
 * runParallelCompactFillStageJobs repeats such runs over successive batches until enough results
 * pass a test. A job that throws is still handed on, as an empty result.
 */
#include "library/ParallelStageRunner.h"

#include "library/StageWorkerThread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

namespace
{
// One job's result. The worker sets done under the mutex; consumed marks that the result was
// taken, so finish does not discard it again. heldAhead is true while the slot counts towards
// held.
struct StageResultSlot
{
    bool done = false;
    bool consumed = false;
    bool heldAhead = false;
    double completedAtMs = 0.0;
    StagedImport staged;
};

double stageClockMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Counts only when discard reports true, so discarding an empty result need not raise the figure.
void discardCounted (StagedImport& staged, ParallelStageStats& stats)
{
    if (staged.discard())
        ++stats.discarded;
}

// Hands one staged import on, in its turn, unless the run was canceled; a
// hand-over that throws ends the run too. What is not handed on is removed.
// False when the run must end.
bool handStagedOn (int index, StagedImport& staged, int jobCount, const CancelToken& cancel,
                        const StageAcceptFunction& accept, const StageProgressFunction& progress,
                        ParallelStageStats& stats)
{
    // Tested before accept, so a result that was ready when the cancel came is discarded rather
    // than handed on.
    if (cancel.isCancelled())
    {
        stats.cancelled = true;
        discardCounted (staged, stats);
        return false;
    }
    try
    {
        // The count goes up between the two calls: if accept throws, the result is not counted as
        // emitted; if progress throws, it already is.
        accept (index, std::move (staged));
        ++stats.emitted;
        if (progress)
            progress (stats.emitted, jobCount);
    }
    catch (...)
    {
        stats.callbackFailed = true;
        discardCounted (staged, stats);
        return false;
    }
    return true;
}

ParallelStageStats runStageJobsSequentially (int jobCount, const CancelToken& cancel, const StageJobFunction& stage,
                                             const StageAcceptFunction& accept, const StageProgressFunction& progress)
{
    ParallelStageStats stats;
    for (int i = 0; i < jobCount; ++i)
    {
        // Both this test and the one in handStagedOn are needed: this one saves starting a job
        // after a cancel, the other catches a cancel that came while the job ran.
        if (cancel.isCancelled())
        {
            stats.cancelled = true;
            break;
        }
        ++stats.stageCalls;
        stats.maxActive = 1;
        stats.maxOutstanding = 1;
        StagedImport staged;
        try
        {
            staged = stage (i);
        }
        catch (...)
        {
            // An empty result takes the place of the failed one, so accept still hears of this
            // index.
            staged = {};
        }
        if (! handStagedOn (i, staged, jobCount, cancel, accept, progress, stats))
            break;
    }
    return stats;
}

// The shared state of one parallel run, on the calling thread's stack. One
// mutex guards the queue, the slots, the counters, `stop` and the
// statistics the workers update; stage and accept run with it released.
class ParallelStageRun final
{
public:
    ParallelStageRun (int jobs, const CancelToken& token, const StageJobFunction& stageFn, StageHandOver order,
                      ParallelStageStats& s)
        : jobCount (jobs), cancel (token), stage (stageFn), handOver (order), stats (s), slots ((std::size_t) jobs)
    {
    }

    // Joins every worker, also when an exception leaves the run early.
    ~ParallelStageRun() { stopAndJoin(); }

    // A thread that fails to start is dropped, so the return value can be lower than wanted and
    // the caller must check it. Workers that do start find an empty queue and wait.
    int startWorkers (int wanted)
    {
        for (int i = 0; i < wanted; ++i)
        {
            auto worker = std::make_unique<StageWorkerThread> (i, [this] { workerLoop(); });
            if (worker->startThread (juce::Thread::Priority::low))
                workers.push_back (std::move (worker));
        }
        return (int) workers.size();
    }

    // Call after startWorkers, whose worker count it uses, and before dispatchAndWake. It writes
    // without the mutex because no worker reads the limits while the queue is still empty. With 4
    // workers and q = 4, up to 8 jobs may be queued or running at once.
    void setLimits (int q, int h)
    {
        const int w = (int) workers.size();
        queueLimit = q;
        inFlightLimit = q + w;
        heldLimit = h;
    }

    void dispatchAndWake()
    {
        const std::lock_guard hold (mutex);
        dispatchLocked();
    }

    void runCallingThread (const StageAcceptFunction& accept, const StageProgressFunction& progress)
    {
        for (int emitted = 0; emitted < jobCount; ++emitted)
        {
            StagedImport staged;
            int j = emitted;
            {
                std::unique_lock lock (mutex);
                // In index order only the slot of the next index will do; as completed, any
                // finished job will.
                const auto ready = [&]
                {
                    return handOver == StageHandOver::asCompleted ? ! completed.empty() : slots[(std::size_t) j].done;
                };
                while (! ready() && ! cancel.isCancelled())
                {
                    // A worker that takes a job notifies but does not refill the queue, so this
                    // loop does it on waking. A cancel is likewise noticed on waking, which a
                    // worker brings about when its job ends.
                    if (! stop)
                        dispatchLocked();
                    condition.notify_all();
                    condition.wait (lock);
                }
                // The loop ended without a result, so the run was canceled. When a result is ready
                // as well, it is taken and handStagedOn discards it.
                if (! ready())
                {
                    stats.cancelled = true;
                    return;
                }
                if (handOver == StageHandOver::asCompleted)
                {
                    j = completed.front();
                    completed.pop_front();
                }
                auto& slot = slots[(std::size_t) j];
                staged = std::move (slot.staged);
                // As completed, no result waits for an earlier one.
                if (handOver == StageHandOver::inIndexOrder && slot.completedAtMs > 0.0)
                    stats.maxOrderedHoldMs = std::max (stats.maxOrderedHoldMs, stageClockMs() - slot.completedAtMs);
                // Taking a result that was held ahead makes room under heldLimit, which the
                // dispatch below can use at once.
                if (slot.heldAhead && held > 0)
                {
                    --held;
                    slot.heldAhead = false;
                }
                slot.consumed = true;
                // Raised before accept runs and with the mutex still held, so the workers can go
                // on with later jobs while the calling thread is busy with this one.
                ++emittedIndex;
                dispatchLocked();
            }

            if (! handStagedOn (j, staged, jobCount, cancel, accept, progress, stats))
                return;
        }
    }

    // Stops and joins the workers, then discards every result no one took.
    void finish()
    {
        // The join must come first: with no worker left, the slots can be read without the mutex
        // and no further result can arrive.
        stopAndJoin();
        for (auto& slot : slots)
            if (slot.done && ! slot.consumed)
            {
                slot.consumed = true;
                discardCounted (slot.staged, stats);
            }
        stats.cancelled = stats.cancelled || cancel.isCancelled();
    }

private:
    // Called by finish and again by the destructor; the second call finds no workers left. The
    // mutex is released before the join, because a worker needs it to see stop and return.
    void stopAndJoin()
    {
        {
            const std::lock_guard hold (mutex);
            stop = true;
            queue.clear();
            condition.notify_all();
        }
        for (auto& worker : workers)
            worker->stopThread (-1); // no time limit: JUCE's timed stop would kill the thread
        workers.clear();
    }

    // The caller must hold the mutex. Queues the next indices in rising order until a limit is
    // reached: with 4 workers, q = 4 and 20 jobs, the first call queues 0 to 3, and once the
    // workers have taken those, 4 to 7 can follow.
    void dispatchLocked()
    {
        while (! stop && ! cancel.isCancelled() && nextIndex < jobCount
               && active + (int) queue.size() < inFlightLimit && held < heldLimit && (int) queue.size() < queueLimit)
        {
            queue.push_back (nextIndex++);
            ++dispatched;
            stats.maxQueued = std::max (stats.maxQueued, (int) queue.size());
            stats.maxOutstanding = std::max (stats.maxOutstanding, dispatched - emittedIndex);
        }
        condition.notify_all();
    }

    void workerLoop()
    {
        std::unique_lock lock (mutex);
        for (;;)
        {
            condition.wait (lock, [this]
                            {
                                // The job the calling thread waits for may run even when held is
                                // at its limit; otherwise both sides would wait for ever. Indices
                                // are queued in order, so that job, if not yet taken, is at the
                                // front of the queue.
                                return stop || cancel.isCancelled()
                                       || (! queue.empty() && (queue.front() <= emittedIndex || held < heldLimit));
                            });
            if (stop || cancel.isCancelled())
            {
                // Clearing the queue and notifying lets the other workers and the calling thread
                // wake and see the end of the run.
                queue.clear();
                condition.notify_all();
                return;
            }
            const int f = queue.front();
            queue.pop_front();
            ++active;
            ++stats.stageCalls;
            stats.maxActive = std::max (stats.maxActive, active);
            condition.notify_all();
            // Released while the job runs; holding the mutex would let only one job run at a time.
            lock.unlock();

            StagedImport result;
            try
            {
                result = stage (f);
            }
            catch (...)
            {
                // The slot must still be marked done after a failure, or the calling thread would
                // wait for this index without end.
                result = {};
            }

            lock.lock();
            auto& slot = slots[(std::size_t) f];
            slot.staged = std::move (result);
            slot.done = true;
            slot.completedAtMs = stageClockMs();
            // As completed, nothing is held for its turn, so held stays 0 and heldLimit has no
            // effect.
            if (handOver == StageHandOver::asCompleted)
            {
                completed.push_back (f);
            }
            else if (f > emittedIndex)
            {
                ++stats.orderedHeld;
                ++held;
                slot.heldAhead = true;
                stats.maxCompletedHeld = std::max (stats.maxCompletedHeld, held);
            }
            // Lowered before the dispatch, so that the finished job's place in flight can be
            // filled again. The dispatch also wakes the calling thread.
            --active;
            dispatchLocked();
        }
    }

    // The references point to the caller's objects, which must outlive the run.
    const int jobCount;
    const CancelToken& cancel;
    const StageJobFunction& stage;
    const StageHandOver handOver;
    ParallelStageStats& stats;

    std::mutex mutex;
    std::condition_variable condition;
    // Sized once for all jobs and never resized, so a job's index stays the index of its slot.
    std::vector<StageResultSlot> slots;
    std::deque<int> queue;
    std::deque<int> completed; // done jobs not yet handed on, as they finished (asCompleted only)
    // emittedIndex: the results handed on so far (in index order, also the
    // index the calling thread waits for).
    int nextIndex = 0, dispatched = 0, active = 0, held = 0, emittedIndex = 0;
    int queueLimit = 1, inFlightLimit = 1, heldLimit = 1;
    bool stop = false;
    std::vector<std::unique_ptr<StageWorkerThread>> workers;
};
} // namespace

int stageMachineCores()
{
    // Falls back to the logical count when the physical one is not known.
    const int physical = juce::SystemStats::getNumPhysicalCpus();
    return physical > 0 ? physical : juce::SystemStats::getNumCpus();
}

int parallelStageWorkerCount (int jobCount, const ParallelStageOptions& options, int physicalCores)
{
    if (jobCount <= 0 || options.sequential)
        return 0;
    // By default one core is left free: 8 cores give 4 workers, 3 cores give 2, and 2 cores give
    // 1, which means the sequential loop. A set maxWorkers is not held to 4, but neither choice
    // exceeds the number of jobs.
    const int count = options.maxWorkers > 0 ? options.maxWorkers : std::clamp (physicalCores - 1, 1, 4);
    return std::clamp (count, 1, jobCount);
}

ParallelStageStats runParallelStageJobs (int jobCount, const CancelToken& cancel, const ParallelStageOptions& options,
                                         const StageJobFunction& stage, const StageAcceptFunction& accept,
                                         const StageProgressFunction& progress)
{
    if (jobCount <= 0 || stage == nullptr || accept == nullptr)
        return {};
    const int wanted = parallelStageWorkerCount (jobCount, options, stageMachineCores());
    if (wanted < 2)
        return runStageJobsSequentially (jobCount, cancel, stage, accept, progress);

    // Declared outside the block because the run refers to it until its destructor has joined the
    // workers.
    ParallelStageStats stats;
    {
        ParallelStageRun run (jobCount, cancel, stage, options.handOver, stats);
        const int w = run.startWorkers (wanted);
        // Nothing has been dispatched yet, so no job has run. The run is closed, its figures are
        // cleared and the sequential loop below starts from job 0.
        if (w < 2)
        {
            run.finish();
            stats = {};
        }
        else
        {
            const int q = std::max (1, options.maxQueued > 0 ? options.maxQueued : w);
            // With 4 workers and no options set, q is 4 and h is 8. A maxCompletedHeld of 1 is
            // raised to 3, one less than the workers.
            const int h = std::max (std::max (1, w - 1), options.maxCompletedHeld > 0 ? options.maxCompletedHeld : 2 * w);
            run.setLimits (q, h);
            run.dispatchAndWake();
            run.runCallingThread (accept, progress);
            run.finish();
            return stats;
        }
    }
    return runStageJobsSequentially (jobCount, cancel, stage, accept, progress);
}

// Each pass stages no more candidates than there are places left. With 10 candidates and a
// capacity of 4, the first pass stages 0 to 3; if two are accepted, the second stages only 4 and
// 5.
ParallelCompactFillStats runParallelCompactFillStageJobs (int candidateCount, int capacity, const CancelToken& cancel,
                                                          const ParallelStageOptions& options,
                                                          const StageJobFunction& stage,
                                                          const CompactFillPredicate& predicate,
                                                          const CompactFillCommit& commit,
                                                          const CompactFillProgress& progress)
{
    ParallelCompactFillStats totals;
    if (candidateCount <= 0)
        return totals;
    if (capacity <= 0)
    {
        // With no place to fill, no candidate is staged and all count as unexamined.
        totals.unexamined = candidateCount;
        return totals;
    }
    if (stage == nullptr || predicate == nullptr || commit == nullptr)
        return totals;

    // Slots fill in candidate order: every pass hands on in index order.
    ParallelStageOptions passOptions = options;
    passOptions.handOver = StageHandOver::inIndexOrder;
    int offset = 0;
    int lastReported = -1;
    while (totals.accepted < capacity && ! cancel.isCancelled())
    {
        // Rejected candidates leave places open, and the next pass tries that many more.
        const int batch = std::min (candidateCount - offset, capacity - totals.accepted);
        const int base = offset;
        const auto pass = runParallelStageJobs (
            batch, cancel, passOptions, [&stage, base] (int i) { return stage (base + i); },
            [&] (int i, StagedImport&& staged)
            {
                // Jobs are numbered from 0 within a pass; adding base gives the candidate's index
                // over the whole list.
                const int k = base + i;
                ++totals.examined;
                if (predicate (k, staged))
                {
                    ++totals.accepted;
                    commit (k, std::move (staged));
                }
                else
                {
                    ++totals.rejected;
                    discardCounted (staged, totals);
                }
                // Reports when the accepted count changes and at the last candidate. As
                // lastReported starts at -1, the first candidate reports even when rejected, with
                // an accepted count of 0.
                if (progress && (totals.accepted != lastReported || totals.examined == candidateCount))
                {
                    progress (totals.accepted, totals.examined, candidateCount);
                    lastReported = totals.accepted;
                }
            },
            {});

        // Peaks take the highest value of the passes, while counters add up. discarded also holds
        // the rejects counted above, which the pass does not count itself.
        totals.maxActive = std::max (totals.maxActive, pass.maxActive);
        totals.maxQueued = std::max (totals.maxQueued, pass.maxQueued);
        totals.maxOutstanding = std::max (totals.maxOutstanding, pass.maxOutstanding);
        totals.maxCompletedHeld = std::max (totals.maxCompletedHeld, pass.maxCompletedHeld);
        totals.maxOrderedHoldMs = std::max (totals.maxOrderedHoldMs, pass.maxOrderedHoldMs);
        totals.stageCalls += pass.stageCalls;
        totals.emitted += pass.emitted;
        totals.orderedHeld += pass.orderedHeld;
        totals.discarded += pass.discarded;
        totals.cancelled = totals.cancelled || pass.cancelled;
        totals.callbackFailed = totals.callbackFailed || pass.callbackFailed;
        // Moves on by what was handed on, accepted or rejected, so the next pass starts at the
        // first candidate not yet examined.
        offset += pass.emitted;

        if (pass.cancelled || pass.callbackFailed || pass.emitted < batch || offset >= candidateCount)
            break;
    }

    if (totals.cancelled || cancel.isCancelled())
    {
        totals.cancelled = true;
        return totals;
    }
    totals.cancelled = false;
    // In the example of 10 candidates, a capacity filled after the second pass leaves offset at 6
    // and 4 candidates unexamined.
    if (totals.accepted >= capacity)
        totals.unexamined = std::max (0, candidateCount - offset);
    return totals;
}

} // namespace tarvelo
