#pragma once

#include "planner/DecodeJob.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo
{

// The planner's queue of decode jobs and the worker threads that take them,
// smallest priority first and, within a priority, smallest queue sequence
// first. Owned by the planner: the main loop queues, workers take, re-queue
// pre-empted jobs and ask whether a more urgent job waits; stopping leaves
// the queued jobs to the owner.
class DecodePool final
{
public:
    static constexpr const char* workerThreadName = "Tarvelo planner decode worker";
    static constexpr const char* workerOsThreadName = "TvPlanDecode";

    DecodePool();
    // The workers must have been joined (joinWorkers).
    ~DecodePool();

    // Starts `count` workers, each running `body` until it returns. Throws
    // std::system_error when a thread cannot be created (the ones already
    // started are stopped again first).
    void start (int count, std::function<void()> body);

    // Queues a job under the next sequence number and wakes one worker.
    void push (DecodeJob&& job);
    // Queues a pre-empted job again, keeping its sequence number, and wakes one worker.
    void requeue (DecodeJob&& job);
    // Worker: waits for a job; false once the pool no longer runs.
    bool take (DecodeJob& out);
    // Worker: whether a queued job has a smaller priority value.
    bool hasMoreUrgentThan (std::uint8_t priority) const;

    bool isRunning() const noexcept { return running.load(); }
    // Clears the running flag and wakes every worker; workers in a long
    // decode see it between chunks.
    void requestStop();
    // Waits for every worker to return.
    void joinWorkers();
    // Removes and returns every queued job.
    std::vector<DecodeJob> takeAllQueued();
    std::size_t queuedCount() const;

private:
    class Worker;
    static constexpr std::size_t bucketCount = 4;
    static std::size_t bucketOf (std::uint8_t priority) noexcept { return priority < bucketCount ? priority : bucketCount - 1; }

    mutable std::mutex poolLock;
    std::condition_variable jobQueued;
    std::array<std::deque<DecodeJob>, bucketCount> buckets; // by priority; guarded by poolLock
    std::uint64_t nextQueueSeq = 0;                         // guarded by poolLock
    std::atomic<bool> running { false };
    std::vector<std::unique_ptr<Worker>> workers;
};

} // namespace tarvelo
