#pragma once

#include "analysis/IAnalysisMediaStore.h"
#include "analysis/IngestAnalysisProducerRegistry.h"

#include <deque>
#include <mutex>

namespace tarvelo
{

// Runs analysis producers on queued jobs, one at a time, on its own thread
// "Tarvelo ingest-analysis scheduler" (low priority, started by the first
// accepted job). Producers never write the database. Given a store, the
// thread files each finished result into it before it takes the next job
// (and counts as busy until then), so the owner's thread never waits for
// the database, which another instance may hold for seconds. Without one
// it keeps the results until the owner publishes them from its own thread.
// Owned by the ingest analysis service; enqueue, isIdle, publishCompleted
// and stop run on the owner's (message) thread.
class IngestAnalysisScheduler final : private juce::Thread
{
public:
    static constexpr const char* threadName = "Tarvelo ingest-analysis scheduler";
    static constexpr int wakeWaitMs = 50;
    static constexpr int destructorStopTimeoutMs = 3000;

    struct Job
    {
        juce::String mediaAssetId, mediaFile, producerId;
        std::int64_t generation = 0;
        std::int64_t fileSize = -1;    // -1: no such file when queued
        std::int64_t modifiedTime = 0; // ms since 1970; 0 when no file
    };

    struct CompletedJob
    {
        juce::String mediaAssetId, mediaFile;
        IngestAnalysisProducerDescriptor descriptor;
        IngestAnalysisResult result;
        std::int64_t generation = 0, fileSize = -1, modifiedTime = 0;
    };

    // `store` (may be null) receives the results on the scheduler's thread.
    explicit IngestAnalysisScheduler (const IngestAnalysisProducerRegistry& registry,
                                      IAnalysisMediaStore* store = nullptr);
    ~IngestAnalysisScheduler() override;

    // False (thread not started) for an empty id or a producer id that has
    // no producer. Jobs are not deduplicated.
    bool enqueue (const IngestAnalysisRequest& request, const juce::String& producerId);
    // Files every finished result still kept; returns how many READY rows
    // were stored (none are kept when the scheduler has a store).
    int publishCompleted (IAnalysisMediaStore& library);
    bool isIdle() const;
    // Asks the thread to exit, drops queued jobs and joins the thread. A
    // thread that has not ended within the timeout is logged and still
    // waited for: it is never killed.
    void stop (int timeoutMs);

    // The result still belongs to the job's asset and unchanged file.
    static bool analysisInputStillMatches (IAnalysisMediaStore& library, const CompletedJob& job);

private:
    void run() override;
    void storeRow (IAnalysisMediaStore& library, const CompletedJob& job, int& readyCount);

    const IngestAnalysisProducerRegistry& registry;
    IAnalysisMediaStore* const store;
    mutable std::mutex lock;
    std::deque<Job> jobs;
    std::deque<CompletedJob> completed;
    bool busy = false;
    std::int64_t generation = 0;
};

} // namespace tarvelo
