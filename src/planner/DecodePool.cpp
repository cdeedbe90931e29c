/*
 * Queues decode jobs in one deque per priority and runs the threads that take them. Jobs, sequence
 * numbers and changes to the running flag go through poolLock, while the worker list has no lock
 * and belongs to the thread that starts and joins. To shut down, requestStop must come before
 * joinWorkers, since a worker blocked in take returns only once the flag is clear.
 */
#include "planner/DecodePool.h"

#include <juce_core/juce_core.h>

#include <system_error>

namespace tarvelo
{

class DecodePool::Worker final : public juce::Thread
{
public:
    Worker (int number, std::function<void()> workerBody)
        : juce::Thread (juce::String (workerThreadName) + " " + juce::String (number)), body (std::move (workerBody))
    {
    }

    // Waits without a time-out, so the body is not destroyed while the thread still runs it.
    ~Worker() override { waitForThreadToExit (-1); }

    void run() override
    {
        juce::Thread::setCurrentThreadName (workerOsThreadName);
        body();
    }

private:
    std::function<void()> body;
};

DecodePool::DecodePool() = default;

DecodePool::~DecodePool()
{
    requestStop();
    joinWorkers();
}

void DecodePool::start (int count, std::function<void()> body)
{
    // Set before the first thread starts, because take returns false at once while the flag is
    // clear.
    running.store (true);
    for (int i = 0; i < count; ++i)
    {
        auto worker = std::make_unique<Worker> (i + 1, body);
        if (! worker->startThread())
        {
            requestStop();
            joinWorkers();
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again),
                                     "cannot start a planner decode worker");
        }
        workers.push_back (std::move (worker));
    }
}

void DecodePool::push (DecodeJob&& job)
{
    {
        const std::lock_guard<std::mutex> hold (poolLock);
        job.queueSeq = nextQueueSeq++;
        buckets[bucketOf (job.priority)].push_back (std::move (job));
    }
    jobQueued.notify_one();
}

void DecodePool::requeue (DecodeJob&& job)
{
    {
        const std::lock_guard<std::mutex> hold (poolLock);
        // The job was the first of its priority when it was taken, and every
        // job queued since has a larger sequence number.
        auto& bucket = buckets[bucketOf (job.priority)];
        // The walk keeps the deque sorted when several jobs come back: with 3 and 7 queued, job 4
        // goes between them.
        auto at = bucket.begin();
        while (at != bucket.end() && at->queueSeq < job.queueSeq)
            ++at;
        bucket.insert (at, std::move (job));
    }
    jobQueued.notify_one();
}

bool DecodePool::take (DecodeJob& out)
{
    std::unique_lock<std::mutex> hold (poolLock);
    for (;;)
    {
        // Checked before the deques, so a stop leaves queued jobs for takeAllQueued.
        if (! running.load())
            return false;
        for (auto& bucket : buckets)
        {
            if (! bucket.empty())
            {
                out = std::move (bucket.front());
                bucket.pop_front();
                return true;
            }
        }
        // Every wake-up goes round the loop again, as another worker may have taken the job first.
        jobQueued.wait (hold);
    }
}

bool DecodePool::hasMoreUrgentThan (std::uint8_t priority) const
{
    const std::lock_guard<std::mutex> hold (poolLock);
    // Priority 2 looks at deques 0 and 1; priority 0 looks at none and gets false.
    for (std::size_t b = 0; b < bucketOf (priority); ++b)
        if (! buckets[b].empty())
            return true;
    return false;
}

void DecodePool::requestStop()
{
    {
        const std::lock_guard<std::mutex> hold (poolLock);
        // Changed under the lock so that a worker between its check and its wait cannot miss the
        // wake-up.
        running.store (false);
    }
    jobQueued.notify_all();
}

void DecodePool::joinWorkers()
{
    for (auto& worker : workers)
        worker->waitForThreadToExit (-1);
    workers.clear();
}

std::vector<DecodeJob> DecodePool::takeAllQueued()
{
    std::vector<DecodeJob> taken;
    const std::lock_guard<std::mutex> hold (poolLock);
    for (auto& bucket : buckets)
    {
        for (auto& job : bucket)
            taken.push_back (std::move (job));
        bucket.clear();
    }
    return taken;
}

std::size_t DecodePool::queuedCount() const
{
    const std::lock_guard<std::mutex> hold (poolLock);
    std::size_t count = 0;
    for (auto& bucket : buckets)
        count += bucket.size();
    return count;
}

} // namespace tarvelo
