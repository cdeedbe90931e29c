#pragma once

#include "audio/LockedResultQueue.h"
#include "audio/cache/SampleBuffer.h"
#include "platform/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

class SampleCache;

// Decodes cue pads' audio ahead of time on background threads: full
// buffers, and hot-start heads (the first part of the playable range, so a
// press can start at once while the full decode still runs). Every finished
// decode comes back to the message thread through onFullResult or
// onHeadResult, where the owner installs it in the sample cache or drops it.
//
// Two pools: a shared one of clamp(physical cores - 1, 1, 12) threads at
// background priority, and an urgent one of a single thread at normal
// priority for decodes a press is waiting for.
//
// A full decode holds up to three times its audio at its peak, and on Linux
// the out-of-memory killer ends the process long before an allocation fails.
// So before a full decode starts it reserves its estimated peak (exact
// length at the device rate x 2 channels x 4 bytes x 3) against the decode
// memory budget; a background decode that does not fit is held, off the
// pool, until running decodes give memory back. A decode always runs when
// no other is in flight (so no file waits for ever), and an urgent decode
// is never held, though its reservation counts. A file whose peak alone
// exceeds the budget is never decoded whole, urgent or not: its result
// says so (longerThanBudget) and carries no buffer.
//
// Owned by the main component, created after and destroyed before the
// sample cache. Everything public belongs to the message thread, except the
// read-only figures marked otherwise.
class PreloadWorker final : private juce::AsyncUpdater
{
public:
    static constexpr std::int32_t fullKind = 0;
    static constexpr std::int32_t headKind = 1;
    static constexpr std::uint64_t defaultDecodeMemoryBudget = 512ull * 1024 * 1024;

    struct Result
    {
        std::int32_t cartId = 0;
        juce::File file;
        std::unique_ptr<SampleBuffer> buffer; // null when the decode failed, was skipped or never ran
        std::int64_t generation = 0;
        std::int32_t kind = fullKind;
        std::int32_t maxHeadFrames = 0;
        std::int32_t trimStartMs = 0;
        std::int32_t trimEndMs = -1;
        bool skippedBelowThreshold = false;
        // A full decode whose peak would exceed the decode memory budget on
        // its own: the file is not decoded whole (its head, and the bridge
        // that reads on from the file, play it).
        bool longerThanBudget = false;
        double queuedAtMs = 0.0;
        double startedAtMs = 0.0;
        double finishedAtMs = 0.0;
    };

    // What a queued job carries.
    struct JobOrder
    {
        std::int32_t cartId = 0;
        juce::File file;
        double sampleRate = 48000.0;
        std::int64_t generation = 0;
        std::int32_t kind = fullKind;
        std::int32_t maxHeadFrames = 0;
        double thresholdSeconds = 0.0;
        double queuedAtMs = 0.0;
        std::int32_t trimStartMs = 0;
        std::int32_t trimEndMs = -1;
        bool urgent = false;
        std::int64_t peakBytes = -1; // estimated full-decode peak; -1 until measured
    };

    class Job;

    explicit PreloadWorker (SampleCache& cache);
    // Interrupts running decodes (each stops at its next block) and waits for
    // them; drops queued and held jobs, results and both callbacks.
    ~PreloadWorker() override;

    PreloadWorker (const PreloadWorker&) = delete;
    PreloadWorker& operator= (const PreloadWorker&) = delete;

    // Called on the message thread in the order results were queued; each may
    // take the result's buffer over. Either may be empty (results dropped).
    std::function<void (Result&&)> onFullResult;
    std::function<void (Result&&)> onHeadResult;

    // Rates of 0 or less are ignored; queued jobs keep the rate they were given.
    void setDeviceSampleRate (double rate);
    double getDeviceSampleRate() const noexcept { return deviceSampleRate.load(); }

    void enqueueFull (std::int32_t cartId, const juce::File& file);
    void enqueueUrgentFull (std::int32_t cartId, const juce::File& file);
    // Nothing is queued for maxHeadFrames of 0 or less.
    void enqueueHead (std::int32_t cartId, const juce::File& file, std::int32_t maxHeadFrames, double thresholdSeconds,
                      std::int32_t trimStartMs, std::int32_t trimEndMs);

    // Drops every job not yet started (held ones too) and every queued
    // result, and raises the generation. Running jobs finish and deliver
    // with their old generation, which the owner ignores.
    void cancelAll();

    // Results of older generations are stale. Any thread.
    std::int64_t currentGeneration() const noexcept { return generation.load(); }

    // The memory that full decodes in flight may reserve together (the
    // owner passes its cache budget). A larger budget releases held jobs.
    void setDecodeMemoryBudget (std::uint64_t bytes);
    // Figures of the reservation (any thread).
    std::uint64_t getDecodeMemoryBudget() const;
    std::uint64_t reservedDecodeBytes() const;
    std::uint64_t peakReservedDecodeBytes() const;
    int heldJobCount() const;
    // Jobs waiting in or running on the pools, and results not yet delivered.
    int queuedJobCount() const { return sharedPool.getNumJobs() + urgentPool.getNumJobs(); }
    int pendingResultCount() const;

    int sharedThreadCount() const noexcept { return sharedPool.getNumThreads(); }

    // Delivers the queued results now (message thread).
    void deliverResults() { handleUpdateNowIfNeeded(); }

private:
    friend class Job;

    void enqueue (JobOrder order);
    void handleAsyncUpdate() override;
    void post (Result&& result);

    // Takes the job's reservation when its peak fits (or it is urgent, or no
    // decode is in flight); otherwise holds the job. One lock for both, so a
    // release can never slip between them.
    bool reserveOrHold (const JobOrder& order);
    // Gives a finished or dropped job's reservation back and starts the held
    // jobs that fit now.
    void release (std::uint64_t bytes);
    bool fitsLocked (std::uint64_t bytes) const;
    bool exceedsBudget (std::uint64_t peakBytes) const;

    SampleCache& cache;
    std::atomic<double> deviceSampleRate { 48000.0 };
    std::atomic<std::int64_t> generation { 0 };

    LockedResultQueue<Result> results;

    mutable std::mutex budgetLock; // guards the five fields below
    std::uint64_t budgetBytes = defaultDecodeMemoryBudget;
    std::uint64_t reservedBytes = 0;
    std::uint64_t peakReservedBytes = 0;
    std::deque<JobOrder> held;
    bool shuttingDown = false;

    // Last, so they are destroyed first: their threads must be gone before
    // anything their jobs touch.
    platform::WorkerPool sharedPool;
    platform::WorkerPool urgentPool { { "Tarvelo preload urgent", 1, false } };
};

// "cart-full" (0), "cart-head" (1), else "?".
juce::String preloadJobKindName (std::int32_t kind);

// Threads of the shared pool: physical cores - 1, at least 1 and at most 12.
int preloadSharedThreadCount (int physicalCores);

// The estimated peak of a full decode: frames at the device rate x 2
// channels x 4 bytes x 3 (the read, the stereo fold and the resampled copy).
std::uint64_t fullDecodePeakBytes (std::int64_t sourceFrames, double sourceRate, double deviceRate);

// What the owner's onFullResult / onHeadResult do with a delivered result:
// a full buffer goes to the cache with storeFull (which may queue a disk
// write), a head with storeHead. A result of a generation older than
// `currentGeneration`, or without a buffer, stores nothing. Returns the
// stored buffer (whose loudnessFault the owner reports), or null when
// nothing was stored, also when the cache refused a buffer off its rate.
SampleBuffer* installPreloadResult (SampleCache& cache, PreloadWorker::Result&& result, std::int64_t currentGeneration);

} // namespace tarvelo
