/*
 * Runs cart decodes as pool jobs and hands their outcomes back to the message thread. An enqueue
 * call stamps a JobOrder with rate, generation and time and wraps it in a Job; the Job decodes on
 * a pool thread, then post queues its Result and handleAsyncUpdate passes it to the callback for
 * its kind. Full decodes also pass a byte budget guarded by budgetLock: reserveOrHold takes a
 * reservation or parks the order in held, and release returns bytes and starts parked orders that
 * now fit. cancelAll raises the generation, which makes earlier orders and results stale.
 */
#include "audio/cache/PreloadWorker.h"

#include "platform/MonotonicClock.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/cache/SampleCache.h"
#include "audio/decode/SampleDecoding.h"
#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

#include <cmath>
#include <new>
#include <utility>

namespace tarvelo
{

namespace
{

// The MP3 frame walk behind the exact length can take a while on a long
// file: it ends early when the job must stop (the estimate then uses the
// header's length, and the decode after it stops at once).
std::uint64_t estimatePeakBytes (juce::AudioFormatManager& formats, const juce::File& file, double deviceRate,
                                 const DecodeStopPredicate& shouldStop)
{
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return 0; // the decode will fail at once
    const auto frames = exactLengthInSamples (file, *reader, shouldStop);
    // A reader that reports no rate is taken to be at the device rate, so the estimate assumes no
    // resampling.
    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : deviceRate;
    return fullDecodePeakBytes (frames, rate, deviceRate);
}
} // namespace

//==============================================================================
class PreloadWorker::Job final : public platform::WorkerPoolJob
{
public:
    // The base class reads order.kind before the member initialiser moves the order away. A
    // non-zero `reserved` means release has already booked the bytes for this job.
    Job (PreloadWorker& worker, JobOrder order, std::uint64_t reserved = 0)
        : platform::WorkerPoolJob (order.kind == headKind ? "Tarvelo preload (head)" : "Tarvelo preload"),
          worker (worker), order (std::move (order)), reserved (reserved)
    {
    }

    // A job removed from its pool before it ran gives its reservation back.
    ~Job() override { releaseReservation(); }

    // Copies the order into a Result, decodes, and posts that Result whether or not a buffer came
    // out. The one path without a post is a full decode that got no reservation.
    void runJob() override
    {
        platform::setCurrentThreadOsName (order.urgent ? "Tarvelo preload urgent" : getJobName());
        // Urgent jobs have a pool of their own, so lowering the priority here does not touch the
        // thread they run on.
        if (! order.urgent)
            platform::lowerCurrentThreadPriority();

        Result result;
        result.cartId = order.cartId;
        result.file = order.file;
        result.generation = order.generation;
        result.kind = order.kind;
        result.maxHeadFrames = order.maxHeadFrames;
        result.trimStartMs = order.trimStartMs;
        result.trimEndMs = order.trimEndMs;
        // A held order keeps its first queue time, so the span from queued to started includes the
        // time spent held.
        result.queuedAtMs = order.queuedAtMs;
        result.startedAtMs = platform::nowMs();

        // Memory running out anywhere in a decode or its analysis fails this
        // job like any other failed decode (no buffer); it never leaves the
        // worker thread.
        try
        {
            // Each job reads through its own format set: jobs share no reader state.
            juce::AudioFormatManager formats;
            registerAudioFormatSet (formats);

            // A job told to stop before it began skips the decode but still posts a Result with a
            // null buffer.
            if (! shouldExit())
            {
                if (order.kind == headKind)
                    decodeHead (formats, result);
                else if (! decodeFull (formats, result))
                    return; // held: it runs again once memory is free
            }
        }
        catch (const std::bad_alloc&)
        {
            result.buffer.reset();
            // The bytes go back before the result is posted, so held jobs need not wait for this
            // Job to be destroyed.
            releaseReservation();
            juce::Logger::writeToLog ("[preload] job failed reason=out-of-memory cartId=" + juce::String (order.cartId)
                                      + " kind=" + preloadJobKindName (order.kind) + " path=" + order.file.getFileName());
        }

        result.finishedAtMs = platform::nowMs();
        try
        {
            worker.post (std::move (result));
        }
        catch (const std::bad_alloc&)
        {
            // With no memory to queue the result, the log line is the only trace: no callback runs
            // for this job.
            juce::Logger::writeToLog ("[preload] result lost reason=out-of-memory cartId=" + juce::String (order.cartId));
        }
    }

private:
    void decodeHead (juce::AudioFormatManager& formats, Result& result)
    {
        // Heads take no reservation, so they are neither held nor counted against the decode
        // budget. A null buffer has two meanings, told apart by skippedBelowThreshold: a
        // deliberate skip or a failed decode.
        result.buffer = decodeHeadSampleBuffer (formats, order.file, order.sampleRate, order.maxHeadFrames,
                                                order.trimStartMs, order.trimEndMs, order.thresholdSeconds,
                                                &result.skippedBelowThreshold);
        const char* outcome = result.buffer != nullptr ? "ok"
                              : result.skippedBelowThreshold ? "skipped-below-threshold"
                                                             : "fail";
        juce::Logger::writeToLog ("[hotstart] head job " + juce::String (outcome) + " cartId=" + juce::String (order.cartId)
                                  + " maxHeadFrames=" + juce::String (order.maxHeadFrames)
                                  + " path=" + order.file.getFileName());
    }

    // False when the job was held for lack of memory (no result then).
    bool decodeFull (juce::AudioFormatManager& formats, Result& result)
    {
        // A job started by release arrives with its bytes booked and goes straight to the decode;
        // booking again would count it twice.
        if (reserved == 0)
        {
            // Measured here on the pool thread because it opens and may walk the file. The figure
            // stays in the order, so a held job is not measured again.
            if (order.peakBytes < 0)
                order.peakBytes = (std::int64_t) estimatePeakBytes (formats, order.file, order.sampleRate,
                                                                    [this] { return shouldExit(); });
            // This must come before reserveOrHold, which admits a file of any size when nothing is
            // reserved or the order is urgent.
            if (worker.exceedsBudget ((std::uint64_t) std::max<std::int64_t> (0, order.peakBytes)))
            {
                result.longerThanBudget = true;
                juce::Logger::writeToLog ("[preload.budget] full decode skipped reason=longer-than-budget cartId="
                                          + juce::String (order.cartId) + " peakBytes="
                                          + juce::String ((juce::int64) order.peakBytes) + " budgetBytes="
                                          + juce::String ((juce::int64) worker.getDecodeMemoryBudget())
                                          + " path=" + order.file.getFileName() + " (plays from its head and the file)");
                // True means there is a result to post, here one without a buffer.
                return true;
            }
            if (! worker.reserveOrHold (order))
                return false;
            reserved = (std::uint64_t) order.peakBytes;
        }
        result.buffer = loadCachedOrDecodeFull (worker.cache, order.file, order.sampleRate, formats,
                                                [this] { return shouldExit(); });
        // Given back as soon as the decode returns; the finished buffer is no longer counted
        // against the decode budget.
        releaseReservation();
        return true;
    }

    void releaseReservation()
    {
        // The exchange zeroes the member first, so the calls from decodeFull, the out-of-memory
        // handler and the destructor return the bytes only once between them.
        if (reserved > 0)
            worker.release (std::exchange (reserved, 0));
    }

    PreloadWorker& worker;
    JobOrder order;
    std::uint64_t reserved = 0;
};

//==============================================================================
PreloadWorker::PreloadWorker (SampleCache& sampleCache)
    : cache (sampleCache),
      sharedPool ({ "Tarvelo preload", preloadSharedThreadCount (juce::SystemStats::getNumPhysicalCpus()), true })
{
}

PreloadWorker::~PreloadWorker()
{
    {
        // The lock covers only the flag and the list. Holding it during the waits below would
        // deadlock, since a finishing job needs it in release. With shuttingDown set, release
        // starts no further jobs.
        const std::lock_guard lock (budgetLock);
        shuttingDown = true;
        held.clear();
    }
    // However long a running decode takes to see the stop.
    sharedPool.removeAllJobsAndWait();
    urgentPool.removeAllJobsAndWait();
    // Only now, with both pools drained, can no job trigger another update.
    cancelPendingUpdate();
    results.clear();
    onFullResult = nullptr;
    onHeadResult = nullptr;
}

void PreloadWorker::setDeviceSampleRate (double rate)
{
    if (rate > 0.0)
        deviceSampleRate = rate;
}

void PreloadWorker::enqueueFull (std::int32_t cartId, const juce::File& file)
{
    // The zeros for rate, generation and queue time are placeholders that enqueue overwrites;
    // peakBytes keeps its default of -1, meaning not yet measured.
    enqueue ({ cartId, file, 0.0, 0, fullKind, 0, 0.0, 0.0, 0, -1, false });
}

void PreloadWorker::enqueueUrgentFull (std::int32_t cartId, const juce::File& file)
{
    enqueue ({ cartId, file, 0.0, 0, fullKind, 0, 0.0, 0.0, 0, -1, true });
}

void PreloadWorker::enqueueHead (std::int32_t cartId, const juce::File& file, std::int32_t maxHeadFrames,
                                 double thresholdSeconds, std::int32_t trimStartMs, std::int32_t trimEndMs)
{
    if (maxHeadFrames <= 0)
        return;
    juce::Logger::writeToLog ("[hotstart] head job queued cartId=" + juce::String (cartId)
                              + " maxHeadFrames=" + juce::String (maxHeadFrames)
                              + " thresholdSeconds=" + juce::String (thresholdSeconds, 1)
                              + " trimStartMs=" + juce::String (trimStartMs) + " path=" + file.getFileName());
    enqueue ({ cartId, file, 0.0, 0, headKind, maxHeadFrames, thresholdSeconds, 0.0, trimStartMs, trimEndMs, false });
}

void PreloadWorker::enqueue (JobOrder order)
{
    // Rate and generation are fixed at queue time, so a later device change or cancelAll does not
    // alter the order, and a comparison with the current generation shows that it is stale.
    order.sampleRate = deviceSampleRate.load();
    order.generation = generation.load();
    order.queuedAtMs = platform::nowMs();
    auto& pool = order.urgent ? urgentPool : sharedPool;
    pool.addJob (std::make_unique<Job> (*this, std::move (order)));
}

void PreloadWorker::cancelAll()
{
    // The generation rises first, so a job that holds itself meanwhile is
    // already stale and is dropped instead of started.
    ++generation;
    {
        const std::lock_guard lock (budgetLock);
        held.clear();
    }
    // Destroying a queued job can call release through its destructor. The held list is empty by
    // then, and an order of the old generation would be erased there instead of started.
    sharedPool.removeQueuedJobs();
    urgentPool.removeQueuedJobs();
    results.clear();
}

void PreloadWorker::post (Result&& result)
{
    results.push (std::move (result));
    // Several triggers may merge into one update, which is why the handler takes the whole queue
    // instead of one result.
    triggerAsyncUpdate();
}

void PreloadWorker::handleAsyncUpdate()
{
    for (auto& result : results.takeAll())
    {
        auto& callback = result.kind == headKind ? onHeadResult : onFullResult;
        if (callback)
            callback (std::move (result));
    }
}

//==============================================================================
bool PreloadWorker::fitsLocked (std::uint64_t bytes) const
{
    // The caller must hold budgetLock. The first test lets a lone decode through whatever its
    // size. With a budget of 0, background decodes with a non-zero estimate therefore run one at a
    // time.
    return reservedBytes == 0 || reservedBytes + bytes <= budgetBytes;
}

bool PreloadWorker::exceedsBudget (std::uint64_t peakBytes) const
{
    const std::lock_guard lock (budgetLock);
    // A budget of 0 rules out no file as too long.
    return budgetBytes > 0 && peakBytes > budgetBytes;
}

bool PreloadWorker::reserveOrHold (const JobOrder& order)
{
    const auto bytes = (std::uint64_t) std::max<std::int64_t> (0, order.peakBytes);
    std::uint64_t reservedNow = 0, budget = 0;
    {
        const std::lock_guard lock (budgetLock);
        if (order.urgent || fitsLocked (bytes))
        {
            reservedBytes += bytes;
            peakReservedBytes = std::max (peakReservedBytes, reservedBytes);
            return true;
        }
        // cancelAll raises the generation before it takes this lock. An order pushed before the
        // clear is cleared with the rest, and one arriving later sees the new generation and is
        // dropped without a result.
        if (! shuttingDown && order.generation == generation.load())
            held.push_back (order);
        reservedNow = reservedBytes;
        budget = budgetBytes;
    }
    juce::Logger::writeToLog ("[preload.budget] full decode held cartId=" + juce::String (order.cartId)
                              + " peakBytes=" + juce::String ((juce::int64) bytes)
                              + " reservedBytes=" + juce::String ((juce::int64) reservedNow)
                              + " budgetBytes=" + juce::String ((juce::int64) budget)
                              + " path=" + order.file.getFileName());
    return false;
}

void PreloadWorker::release (std::uint64_t bytes)
{
    std::vector<std::pair<JobOrder, std::uint64_t>> admitted;
    {
        const std::lock_guard lock (budgetLock);
        // Clamped so that the unsigned total cannot wrap below zero.
        reservedBytes -= std::min (reservedBytes, bytes);
        if (shuttingDown)
            return;
        // Scans in the order held, but a smaller order may pass a larger one. With a budget of 512
        // MiB and 300 reserved, a held 300 stays (600) while a 100 behind it starts (400).
        for (auto it = held.begin(); it != held.end();)
        {
            const auto peak = (std::uint64_t) std::max<std::int64_t> (0, it->peakBytes);
            if (it->generation != generation.load())
            {
                it = held.erase (it);
            }
            else if (fitsLocked (peak))
            {
                // Booked under the same lock as the test, so the next order in the scan and any
                // other thread see the new total.
                reservedBytes += peak;
                peakReservedBytes = std::max (peakReservedBytes, reservedBytes);
                admitted.emplace_back (std::move (*it), peak);
                it = held.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Jobs are added after the lock is let go, because a Job's own run and destructor may take it.
    // The shared pool is always right here, since urgent orders are never held.
    for (auto& [order, peak] : admitted)
        sharedPool.addJob (std::make_unique<Job> (*this, std::move (order), peak));
}

void PreloadWorker::setDecodeMemoryBudget (std::uint64_t bytes)
{
    {
        const std::lock_guard lock (budgetLock);
        budgetBytes = bytes;
    }
    // Returns no bytes, but makes release scan the held orders against the new budget.
    // Reservations already taken stay as they are when the budget shrinks.
    release (0);
}

std::uint64_t PreloadWorker::getDecodeMemoryBudget() const
{
    const std::lock_guard lock (budgetLock);
    return budgetBytes;
}

std::uint64_t PreloadWorker::reservedDecodeBytes() const
{
    const std::lock_guard lock (budgetLock);
    return reservedBytes;
}

std::uint64_t PreloadWorker::peakReservedDecodeBytes() const
{
    // A high-water mark that is never reset. It can exceed the budget, since urgent decodes
    // reserve without a fit test.
    const std::lock_guard lock (budgetLock);
    return peakReservedBytes;
}

int PreloadWorker::heldJobCount() const
{
    const std::lock_guard lock (budgetLock);
    return (int) held.size();
}

int PreloadWorker::pendingResultCount() const
{
    return (int) results.size();
}

//==============================================================================
juce::String preloadJobKindName (std::int32_t kind)
{
    switch (kind)
    {
        case PreloadWorker::fullKind: return "cart-full";
        case PreloadWorker::headKind: return "cart-head";
        default: return "?";
    }
}

int preloadSharedThreadCount (int physicalCores)
{
    // One core gives 1 thread, 8 give 7 and 16 give 12.
    return juce::jlimit (1, 12, physicalCores - 1);
}

std::uint64_t fullDecodePeakBytes (std::int64_t sourceFrames, double sourceRate, double deviceRate)
{
    // Written as a negated comparison so that a NaN rate also yields 0, which reserves nothing.
    if (sourceFrames <= 0 || ! (deviceRate > 0.0))
        return 0;
    const auto frames = (sourceRate > 0.0 && std::abs (sourceRate - deviceRate) >= 1.0)
                            ? resampledFrameCount (sourceFrames, sourceRate, deviceRate)
                            : sourceFrames;
    // That is 24 bytes per frame: one minute at 48 kHz is 2,880,000 frames, or 69,120,000 bytes.
    // The default budget of 512 MiB thus admits about 466 seconds at that rate.
    return (std::uint64_t) frames * 2u * 4u * 3u;
}

SampleBuffer* installPreloadResult (SampleCache& cache, PreloadWorker::Result&& result, std::int64_t currentGeneration)
{
    // On this early return the buffer is not moved, so it stays with the caller's result.
    if (result.generation != currentGeneration || result.buffer == nullptr)
        return nullptr;
    return result.kind == PreloadWorker::headKind ? cache.storeHead (result.cartId, std::move (result.buffer))
                                                  : cache.storeFull (result.cartId, std::move (result.buffer));
}

} // namespace tarvelo
