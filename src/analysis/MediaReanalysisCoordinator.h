#pragma once

#include "analysis/ReanalysisDecode.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

// Re-analyses every asset of the media library on request: each asset's
// playable file is decoded again on a pool of low-priority workers
// ("tarvelo-reanalyze-N", one per physical core), and the message thread
// publishes the results in bounded slices (a time budget per pump and a
// byte budget on results waiting), so it stays responsive while a large
// library is re-decoded. A generation number keeps an earlier run's results
// out of a later one. It knows nothing of the library: the five things it
// does to the outside world are callbacks. Owned by the main component's
// re-analysis flow, which pumps it from a 100 ms timer; every call but the
// decode runs on the message thread.
class MediaReanalysisCoordinator final
{
public:
    struct Callbacks
    {
        std::function<juce::StringArray()> enumerateAssets;
        // The asset's playable file; an empty File when it has none.
        std::function<juce::File (const juce::String& assetId)> resolveFile;
        // On a worker. `shouldStop` answers true once the coordinator is
        // being destroyed: the decode is to end within a block then (its
        // result is dropped).
        std::function<ReanalysisDecode (const juce::File&, const std::function<bool()>& shouldStop)> decode;
        std::function<bool (const juce::String& assetId, const RecomputedAnalysis&)> publish;
        std::function<void (const juce::String& assetId)> invalidate;
    };

    struct Budgets
    {
        std::int64_t pumpTimeBudgetMicros = 20000;
        std::int64_t doneBytesBudget = 64 * 1024 * 1024;
    };

    struct WorkItem
    {
        juce::String assetId;
        juce::File file;
        std::int32_t generation = 0;
    };

    struct DoneItem
    {
        juce::String assetId;
        ReanalysisDecode result;
        std::int32_t generation = 0;
    };

    struct Counts
    {
        std::int32_t total = 0, analyzed = 0, skippedMissing = 0, deferred = 0, failed = 0;
        bool cancelled = false, finished = false;
    };

    // Times in microseconds.
    struct Stats
    {
        std::int32_t pumps = 0, feeds = 0, drains = 0, peakDoneBacklog = 0, peakInFlight = 0, droppedOnCancel = 0,
                     staleDropped = 0, workers = 0, drainBudgetHits = 0, feedBudgetHits = 0, byteBudgetHits = 0;
        std::int64_t peakDoneBytes = 0;
        std::int32_t resolveCount = 0;
        std::int64_t resolveMicros = 0;
        std::int32_t publishCount = 0;
        std::int64_t publishMicros = 0;
        std::int32_t invalidateCount = 0;
        std::int64_t invalidateMicros = 0;
        std::int64_t enumerateMicros = 0, totalMicros = 0;
        std::int64_t preflightMicros = 0, readerOpenMicros = 0, metadataMicros = 0, mpegScanMicros = 0,
                     wavLengthMicros = 0, decodePassMicros = 0, fingerprintMicros = 0, packMicros = 0;
        std::int32_t readerOpens = 0, fullFileReads = 0;
        std::vector<std::int64_t> perFileMicros;
        std::int32_t decodeCount = 0;
        std::int64_t decodeMicros = 0, workerIdleMicros = 0;
    };

    static constexpr const char* workerNamePrefix = "tarvelo-reanalyze-";

    // workerCount below 1: one per physical core (the logical count when
    // that cannot be read); maxInFlight below 1: twice the workers. Throws
    // std::runtime_error when no worker thread starts.
    MediaReanalysisCoordinator (Callbacks callbacks, int maxInFlight, int workerCount, Budgets budgets);
    // Tells the running decodes to stop and joins the workers: the program
    // quits within a block of each decode, however long its file.
    ~MediaReanalysisCoordinator();

    // False while a run is going (the flag is then not adopted).
    bool start (std::shared_ptr<std::atomic<bool>> cancelFlag);
    // One bounded message-thread step of the running run.
    void pump();

    bool isRunning() const noexcept { return running.load(); }
    Counts getCounts() const { return counts; }
    double getProgress() const;
    Stats getStats() const;
    int getWorkerCount() const noexcept { return workerCount; }
    int getMaxInFlight() const noexcept { return maxInFlight; }

private:
    class Worker;

    void workerLoop();
    void finishRun (bool cancelled);
    void drainOne (DoneItem& item);

    Callbacks callbacks;
    Budgets budgets;
    int maxInFlight = 1, workerCount = 1;
    std::vector<std::unique_ptr<Worker>> workers;

    // Guarded by `lock`; workers wait on `workAvailable`.
    std::mutex lock;
    std::condition_variable workAvailable;
    std::deque<WorkItem> workQueue;
    std::deque<DoneItem> doneQueue;
    bool stopFlag = false;
    // Set with stopFlag; what the running decodes ask.
    std::atomic<bool> stopping { false };

    // Message thread only.
    std::deque<juce::String> pending;
    std::int32_t inFlight = 0;
    Counts counts;
    Stats stats;
    std::int64_t runStartTicks = 0;
    std::shared_ptr<std::atomic<bool>> cancelFlag;

    std::atomic<std::int64_t> doneBytes { 0 };
    std::atomic<std::int32_t> generation { 0 };
    std::atomic<bool> running { false };
    std::atomic<std::int32_t> decodeCount { 0 };
    std::atomic<std::int64_t> decodeMicros { 0 }, workerIdleMicros { 0 };
};

} // namespace tarvelo
