#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvelo::platform
{

// One piece of background work for a WorkerPool. A long job looks at
// shouldExit() between its steps and returns early once it is set.
class WorkerPoolJob
{
public:
    explicit WorkerPoolJob (juce::String name) : jobName (std::move (name)) {}
    virtual ~WorkerPoolJob() = default;

    // Runs once, on one of the pool's threads.
    virtual void runJob() = 0;

    const juce::String& getJobName() const noexcept { return jobName; }
    bool shouldExit() const noexcept { return exitSignalled.load(); }
    void signalJobShouldExit() noexcept { exitSignalled.store (true); }

private:
    juce::String jobName;
    std::atomic<bool> exitSignalled { false };

    JUCE_DECLARE_NON_COPYABLE (WorkerPoolJob)
};

// A fixed set of worker threads running queued jobs in the order they came.
// Unlike juce::ThreadPool, it never stops a thread against a clock: JUCE 7's
// pool kills a thread whose job outlives its 500 ms stop, and on Linux that
// ends the process. Here every stop signals the running jobs, wakes the
// threads and waits for them however long they take. Owned by whoever queues
// on it; addJob and the removals may be called from any thread, but not from
// one of this pool's own jobs (a job would wait for itself).
class WorkerPool final
{
public:
    struct Options
    {
        juce::String name;          // each thread's name, with its number after it
        int threadCount = 1;
        bool background = false;    // the threads run at the background nice value
    };

    explicit WorkerPool (Options options);
    // Queued jobs are dropped, running ones asked to stop and waited for
    // without a time limit, then the threads end.
    ~WorkerPool();

    // Takes the job; it is deleted on the pool's thread once it ran, or where
    // it is removed. A job added while the pool is being destroyed is deleted
    // at once, without running.
    void addJob (std::unique_ptr<WorkerPoolJob> job);
    void addJob (std::function<void()> job);

    // Deletes every queued job; running ones go on.
    void removeQueuedJobs();
    // Deletes every queued job, asks the running ones to stop and waits until
    // they have returned, however long that takes.
    void removeAllJobsAndWait();

    // Queued and running jobs.
    int getNumJobs() const;
    int getNumThreads() const noexcept { return (int) workers.size(); }

private:
    class Worker;
    // Worker: waits for a job and runs it; false once the pool stops.
    bool runNextJob (int workerIndex);

    const juce::String name;
    const bool background;
    mutable std::mutex queueLock;
    std::condition_variable wake;          // a job was queued, or the pool stops
    std::condition_variable jobReturned;   // a running job returned
    std::deque<std::unique_ptr<WorkerPoolJob>> queued;  // guarded by queueLock
    std::vector<WorkerPoolJob*> running;                // one slot per worker; guarded by queueLock
    int jobsBeingDeleted = 0;                           // finished jobs whose destructor runs; guarded by queueLock
    bool stopping = false;                              // guarded by queueLock
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (WorkerPool)
};

} // namespace tarvelo::platform
