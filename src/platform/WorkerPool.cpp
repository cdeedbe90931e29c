/*
 * Runs queued jobs on a fixed set of threads that share one queue, one lock and a slot per worker
 * for the job it is running. A job goes from addJob into the queue, and runNextJob takes, runs and
 * deletes it on one worker. A stop empties the queue, signals running jobs through their slots,
 * then sleeps until the slots are empty and no job is still being deleted.
 */
#include "platform/WorkerPool.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadPriority.h"

#include <algorithm>

namespace tarvelo::platform
{

namespace
{
class FunctionJob final : public WorkerPoolJob
{
public:
    explicit FunctionJob (std::function<void()> toRun) : WorkerPoolJob ("job"), body (std::move (toRun)) {}
    void runJob() override
    {
        // Calling an empty std::function would throw, so a job made from one does nothing.
        if (body)
            body();
    }

private:
    std::function<void()> body;
};
} // namespace

// Loops over runNextJob until it returns false. The index is this worker's slot in running, from
// 0, while the thread's name counts from 1.
class WorkerPool::Worker final : public juce::Thread
{
public:
    Worker (WorkerPool& owner, int index)
        : juce::Thread (owner.name + " " + juce::String (index + 1)), pool (owner), workerIndex (index)
    {
    }

    ~Worker() override { waitForThreadToExit (-1); }

    void run() override
    {
        setCurrentThreadOsName (getThreadName());
        if (pool.background)
            lowerCurrentThreadPriority();
        while (pool.runNextJob (workerIndex))
        {
        }
    }

private:
    WorkerPool& pool;
    const int workerIndex;
};

WorkerPool::WorkerPool (Options options)
    : name (options.name.isNotEmpty() ? options.name : juce::String ("Tarvelo worker")), background (options.background)
{
    const int count = std::max (1, options.threadCount);
    // The slots exist before the first thread starts, because a worker writes to its own as soon
    // as it takes a job.
    running.assign ((size_t) count, nullptr);
    for (int i = 0; i < count; ++i)
    {
        auto worker = std::make_unique<Worker> (*this, i);
        if (worker->startThread())
            workers.push_back (std::move (worker));
    }
    jassert (! workers.empty());
}

WorkerPool::~WorkerPool()
{
    {
        // Set before the queue is emptied, so that addJob can put nothing into it afterwards.
        const std::lock_guard hold (queueLock);
        stopping = true;
    }
    removeAllJobsAndWait();
    wake.notify_all();
    for (auto& worker : workers)
        worker->waitForThreadToExit (-1);
    workers.clear();
}

void WorkerPool::addJob (std::unique_ptr<WorkerPoolJob> job)
{
    if (job == nullptr)
        return;
    {
        const std::lock_guard hold (queueLock);
        if (! stopping)
        {
            queued.push_back (std::move (job));
            wake.notify_one();
            return;
        }
    }
    job.reset(); // outside the lock: a job's destructor may queue again
}

void WorkerPool::addJob (std::function<void()> job)
{
    addJob (std::make_unique<FunctionJob> (std::move (job)));
}

void WorkerPool::removeQueuedJobs()
{
    std::deque<std::unique_ptr<WorkerPoolJob>> dropped;
    {
        const std::lock_guard hold (queueLock);
        dropped.swap (queued);
    }
    // Deleted outside the lock, as their destructors may queue again.
}

void WorkerPool::removeAllJobsAndWait()
{
    removeQueuedJobs();
    std::unique_lock hold (queueLock);
    for (auto* job : running)
        if (job != nullptr)
            job->signalJobShouldExit();
    // Waiting releases the lock, which the workers need to clear their slots.
    jobReturned.wait (hold, [this]
    {
        return jobsBeingDeleted == 0
            && std::all_of (running.begin(), running.end(), [] (auto* job) { return job == nullptr; });
    });
}

// A job whose destructor is running is not counted: 3 queued, 2 running and 1 being deleted give
// 5.
int WorkerPool::getNumJobs() const
{
    const std::lock_guard hold (queueLock);
    return (int) queued.size()
         + (int) std::count_if (running.begin(), running.end(), [] (auto* job) { return job != nullptr; });
}

bool WorkerPool::runNextJob (int workerIndex)
{
    std::unique_ptr<WorkerPoolJob> job;
    {
        std::unique_lock hold (queueLock);
        wake.wait (hold, [this] { return stopping || ! queued.empty(); });
        if (queued.empty())
            return false; // stopping, and nothing left to take
        job = std::move (queued.front());
        queued.pop_front();
        running[(size_t) workerIndex] = job.get();
        // A worker can take a job after the pool's destructor sets stopping but before it empties
        // the queue. That job still runs, with its exit signal already set.
        if (stopping)
            job->signalJobShouldExit();
    }
    job->runJob();
    // The job leaves `running` before it is deleted, so a removal never
    // signals a deleted job; a removal still waits for its destructor, which
    // may queue again (so no lock is held while it runs).
    {
        const std::lock_guard hold (queueLock);
        running[(size_t) workerIndex] = nullptr;
        ++jobsBeingDeleted;
    }
    job.reset();
    {
        const std::lock_guard hold (queueLock);
        --jobsBeingDeleted;
    }
    // Sent only after the deletion count has dropped, since the waiter needs that count at 0 as
    // well as the slots empty.
    jobReturned.notify_all();
    return true;
}

} // namespace tarvelo::platform
