/*
 * Runs a batch re-analysis: asset ids are resolved to files, decoded on worker threads, and
 * published one by one. The thread that calls start and pump works on the pending list, the counts
 * and the plain stats without a lock, and exchanges work with the workers through two queues
 * guarded by one mutex. A run goes forward through repeated pump calls, which drain results, then
 * handle a cancel or feed more files, then check for the end. A generation number stamped on each
 * item keeps results of an earlier run out of the current one.
 */
#include "analysis/MediaReanalysisCoordinator.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

#include <stdexcept>

namespace tarvelo
{

namespace
{
std::int64_t microsSinceTicks (std::int64_t startTicks)
{
    const auto elapsed = juce::Time::getHighResolutionTicks() - startTicks;
    return (std::int64_t) (juce::Time::highResolutionTicksToSeconds (elapsed) * 1.0e6);
}

std::int64_t payloadBytesOf (const ReanalysisDecode& d)
{
    return (std::int64_t) (d.overviewPayload.getSize() + d.seekerPayload.getSize() + d.detailPayload.getSize());
}

int defaultWorkerCount()
{
    const int physical = juce::SystemStats::getNumPhysicalCpus();
    return physical >= 1 ? physical : juce::SystemStats::getNumCpus();
}
} // namespace

class MediaReanalysisCoordinator::Worker final : public juce::Thread
{
public:
    Worker (MediaReanalysisCoordinator& c, int index)
        : juce::Thread (workerNamePrefix + juce::String (index)), coordinator (c)
    {
    }

    void run() override
    {
        platform::setCurrentThreadOsName (getThreadName());
        platform::lowerCurrentThreadPriority();
        coordinator.workerLoop();
    }

private:
    MediaReanalysisCoordinator& coordinator;
};

MediaReanalysisCoordinator::MediaReanalysisCoordinator (Callbacks c, int inFlightLimit, int workers_, Budgets b)
    : callbacks (std::move (c)), budgets (b)
{
    workerCount = std::max (1, workers_ >= 1 ? workers_ : defaultWorkerCount());
    // Values below 1 select the defaults; four workers then get a limit of eight items.
    maxInFlight = std::max (1, inFlightLimit >= 1 ? inFlightLimit : 2 * workerCount);
    try
    {
        for (int i = 0; i < workerCount; ++i)
        {
            auto worker = std::make_unique<Worker> (*this, i);
            // A thread that does not start ends the loop, and the coordinator carries on with
            // those already running; having none is an error.
            if (! worker->startThread (juce::Thread::Priority::low))
                break;
            workers.push_back (std::move (worker));
        }
        if (workers.empty())
            throw std::runtime_error ("MediaReanalysisCoordinator: no decode worker could be started");
    }
    catch (...)
    {
        {
            // The destructor does not run for a constructor that throws, and the started threads
            // still refer to this object, so they are stopped and joined here.
            const std::lock_guard<std::mutex> held (lock);
            stopFlag = true;
        }
        workAvailable.notify_all();
        for (auto& w : workers)
            w->waitForThreadToExit (-1);
        throw;
    }
}

MediaReanalysisCoordinator::~MediaReanalysisCoordinator()
{
    {
        // stopFlag changes under the lock so that a worker between testing its condition and going
        // to sleep cannot miss the wake-up. stopping is what a running decode polls.
        const std::lock_guard<std::mutex> held (lock);
        stopFlag = true;
        stopping = true;
    }
    workAvailable.notify_all();
    // A worker in the middle of a decode sees the stop within a block; its
    // thread is never killed.
    for (auto& w : workers)
    {
        w->signalThreadShouldExit();
        w->waitForThreadToExit (-1);
    }
    workers.clear();
    const std::lock_guard<std::mutex> held (lock);
    workQueue.clear();
    doneQueue.clear();
}

bool MediaReanalysisCoordinator::start (std::shared_ptr<std::atomic<bool>> flag)
{
    bool expected = false;
    // Claims the run in one step; a second start during a run returns false and leaves that run
    // untouched.
    if (! running.compare_exchange_strong (expected, true))
        return false;
    cancelFlag = std::move (flag);
    counts = {};
    stats = {};
    inFlight = 0;
    pending.clear();
    runStartTicks = juce::Time::getHighResolutionTicks();
    int runningWorkers = 0;
    for (auto& w : workers)
        runningWorkers += w->isThreadRunning() ? 1 : 0;
    stats.workers = runningWorkers;
    {
        const std::lock_guard<std::mutex> held (lock);
        workQueue.clear();
        doneQueue.clear();
        doneBytes = 0;
        // Items a worker still holds from a run that ended through the catch below carry the old
        // number and are dropped by pump.
        ++generation;
    }
    decodeCount = 0;
    decodeMicros = 0;
    workerIdleMicros = 0;

    try
    {
        const auto enumerateStart = juce::Time::getHighResolutionTicks();
        const auto ids = callbacks.enumerateAssets ? callbacks.enumerateAssets() : juce::StringArray();
        stats.enumerateMicros = microsSinceTicks (enumerateStart);
        for (const auto& id : ids)
            if (id.isNotEmpty())
                pending.push_back (id);
        counts.total = (std::int32_t) pending.size();
        if (! pending.empty())
        {
            pump();
            return true;
        }
        finishRun (cancelFlag != nullptr && cancelFlag->load());
    }
    catch (...)
    {
        // An enumeration that throws ends the run as finished and not cancelled, and start still
        // answers true.
        finishRun (false);
    }
    return true;
}

void MediaReanalysisCoordinator::finishRun (bool cancelled)
{
    stats.totalMicros = microsSinceTicks (runStartTicks);
    counts.cancelled = cancelled;
    counts.finished = true;
    running = false;
}

void MediaReanalysisCoordinator::drainOne (DoneItem& item)
{
    // The slot is given back before any return, whatever the outcome, or the run would not end.
    // Each result then adds to exactly one of deferred, failed and analyzed.
    --inFlight;
    ++stats.drains;
    const auto& d = item.result;
    stats.preflightMicros += d.preflightUs;
    stats.readerOpenMicros += d.readerOpenUs;
    stats.metadataMicros += d.metadataUs;
    stats.mpegScanMicros += d.mpegScanUs;
    stats.wavLengthMicros += d.wavLengthUs;
    stats.decodePassMicros += d.decodePassUs;
    stats.fingerprintMicros += d.fingerprintUs;
    stats.packMicros += d.packUs;
    stats.readerOpens += d.readerOpens;
    stats.fullFileReads += d.fullFileReads;
    stats.perFileMicros.push_back (d.preflightUs + d.readerOpenUs + d.metadataUs + d.mpegScanUs + d.wavLengthUs
                                   + d.decodePassUs + d.fingerprintUs + d.packUs);

    if (d.status == 1)
    {
        ++counts.deferred;
        return;
    }
    if (d.status != 0)
    {
        ++counts.failed;
        return;
    }
    bool published = false;
    const auto publishStart = juce::Time::getHighResolutionTicks();
    try
    {
        // Without a publish callback the result counts as failed. A throw from publish has the
        // same effect, while one from invalidate is ignored, as publish has already answered true
        // by then.
        published = callbacks.publish && callbacks.publish (item.assetId, RecomputedAnalysis::from (d));
    }
    catch (...)
    {
        published = false;
    }
    ++stats.publishCount;
    stats.publishMicros += microsSinceTicks (publishStart);
    if (! published)
    {
        ++counts.failed;
        return;
    }
    if (callbacks.invalidate)
    {
        const auto invalidateStart = juce::Time::getHighResolutionTicks();
        try
        {
            callbacks.invalidate (item.assetId);
        }
        catch (...)
        {
        }
        ++stats.invalidateCount;
        stats.invalidateMicros += microsSinceTicks (invalidateStart);
    }
    ++counts.analyzed;
}

void MediaReanalysisCoordinator::pump()
{
    if (! running.load())
        return;
    ++stats.pumps;
    {
        const std::lock_guard<std::mutex> held (lock);
        stats.peakDoneBacklog = std::max (stats.peakDoneBacklog, (std::int32_t) doneQueue.size());
    }
    stats.peakDoneBytes = std::max (stats.peakDoneBytes, doneBytes.load());
    const auto pumpStart = juce::Time::getHighResolutionTicks();
    // Shared by the drain and the feed, which both test it after their first item, so even a
    // budget of 0 moves the run forward.
    const auto overBudget = [&] { return microsSinceTicks (pumpStart) >= budgets.pumpTimeBudgetMicros; };

    // Drain.
    for (int taken = 0;; ++taken)
    {
        DoneItem item;
        {
            const std::lock_guard<std::mutex> held (lock);
            if (doneQueue.empty())
                break;
            if (taken > 0 && overBudget())
            {
                ++stats.drainBudgetHits;
                break;
            }
            item = std::move (doneQueue.front());
            doneQueue.pop_front();
        }
        // Taken off before the generation test, because stale results were added to doneBytes too.
        // inFlight is left alone for them, as start has reset it.
        doneBytes -= payloadBytesOf (item.result);
        if (item.generation != generation.load())
        {
            ++stats.staleDropped;
            continue;
        }
        drainOne (item);
    }

    // Cancel.
    const bool cancelled = cancelFlag != nullptr && cancelFlag->load();
    if (cancelled)
    {
        std::int32_t dropped = 0;
        {
            const std::lock_guard<std::mutex> held (lock);
            dropped = (std::int32_t) workQueue.size();
            workQueue.clear();
        }
        // Files already with a worker are left to finish, and their results are still drained and
        // published: with 8 in flight and 5 of them queued, 3 remain and the run ends once they
        // are in.
        inFlight -= dropped;
        stats.droppedOnCancel += dropped;
    }
    else
    {
        // Feed.
        if (! pending.empty() && doneBytes.load() > budgets.doneBytesBudget)
            ++stats.byteBudgetHits;
        for (int taken = 0; ! pending.empty(); ++taken)
        {
            // inFlight covers queued, decoding and finished but undrained files. Together with the
            // byte budget it limits the results that pile up when publishing is slower than
            // decoding.
            if (inFlight >= maxInFlight || doneBytes.load() > budgets.doneBytesBudget)
                break;
            if (taken > 0 && overBudget())
            {
                ++stats.feedBudgetHits;
                break;
            }
            const auto id = pending.front();
            pending.pop_front();
            juce::File file;
            const auto resolveStart = juce::Time::getHighResolutionTicks();
            try
            {
                if (callbacks.resolveFile)
                    file = callbacks.resolveFile (id);
            }
            catch (...)
            {
                file = juce::File();
            }
            ++stats.resolveCount;
            stats.resolveMicros += microsSinceTicks (resolveStart);
            // A missing file takes no slot, so a short list of nothing but missing files can end
            // within one pump.
            if (file == juce::File() || ! file.existsAsFile())
            {
                ++counts.skippedMissing;
                continue;
            }
            {
                const std::lock_guard<std::mutex> held (lock);
                workQueue.push_back ({ id, file, generation.load() });
            }
            workAvailable.notify_one();
            ++inFlight;
            ++stats.feeds;
            stats.peakInFlight = std::max (stats.peakInFlight, inFlight);
        }
        // Lies in the feed branch, so that a cancelled run can end with ids still pending.
        if (! pending.empty())
            return;
    }

    // Finish.
    if (inFlight != 0)
        return;
    finishRun (cancelled);
}

void MediaReanalysisCoordinator::workerLoop()
{
    for (;;)
    {
        WorkItem item;
        {
            std::unique_lock<std::mutex> held (lock);
            // Idle time counts when the wait began inside a run, and the generation check leaves
            // out a wait that lasted into the next one.
            const bool idleInRun = running.load() && workQueue.empty();
            const auto waitGeneration = generation.load();
            const auto waitStart = juce::Time::getHighResolutionTicks();
            workAvailable.wait (held, [this] { return stopFlag || ! workQueue.empty(); });
            if (idleInRun && generation.load() == waitGeneration)
                workerIdleMicros += microsSinceTicks (waitStart);
            if (stopFlag)
                return;
            item = std::move (workQueue.front());
            workQueue.pop_front();
        }

        ReanalysisDecode result;
        const auto decodeStart = juce::Time::getHighResolutionTicks();
        if (callbacks.decode)
        {
            try
            {
                // The decode is told to stop by the destructor, not by the run's cancel flag.
                result = callbacks.decode (item.file, [this] { return stopping.load(); });
            }
            catch (...)
            {
                // A decode that throws still yields a default result that is queued below, as does
                // an absent callback; without it inFlight would not reach 0.
                result = ReanalysisDecode();
            }
        }
        const bool current = item.generation == generation.load();
        if (current)
            decodeMicros += microsSinceTicks (decodeStart);

        // Measured before the result is moved into the queue. pump subtracts the same measure,
        // which brings doneBytes back to 0.
        const auto bytes = payloadBytesOf (result);
        {
            // Counted in the same hold as the queueing: a reader that sees the
            // count finds the result waiting once it takes the lock, and the
            // pump that drains the last result (and so ends the run) always
            // sees it counted.
            const std::lock_guard<std::mutex> held (lock);
            if (current)
                ++decodeCount;
            doneQueue.push_back ({ item.assetId, std::move (result), item.generation });
            doneBytes += bytes;
        }
    }
}

double MediaReanalysisCoordinator::getProgress() const
{
    // A finished run reads 1.0 even if it was cancelled, and so does an empty one. With 10 assets,
    // 3 analysed, 1 missing and 1 failed give 0.5.
    if (counts.finished || counts.total <= 0)
        return 1.0;
    const double done = counts.analyzed + counts.skippedMissing + counts.deferred + counts.failed;
    return juce::jlimit (0.0, 1.0, done / counts.total);
}

MediaReanalysisCoordinator::Stats MediaReanalysisCoordinator::getStats() const
{
    auto copy = stats;
    // Workers update these three as atomics; the rest of stats is plain data of the pumping
    // thread, which is where this call belongs.
    copy.decodeCount = decodeCount.load();
    copy.decodeMicros = decodeMicros.load();
    copy.workerIdleMicros = workerIdleMicros.load();
    return copy;
}

} // namespace tarvelo
