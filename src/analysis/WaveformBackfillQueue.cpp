/*
 * Feeds asset ids to a job on one background thread. enqueue puts an id in both the queue and the
 * duplicate set; the worker pops it from the queue but leaves it in the set until the job returns.
 * The mutex covers these changes, while the job itself runs unlocked, so callers can enqueue
 * meanwhile.
 */
#include "analysis/WaveformBackfillQueue.h"

namespace tarvelo
{

WaveformBackfillQueue::WaveformBackfillQueue (Job j) : job (std::move (j))
{
    worker = std::thread ([this] { workerLoop(); });
}

WaveformBackfillQueue::~WaveformBackfillQueue()
{
    stop();
    const std::lock_guard<std::mutex> held (lock);
    fifo.clear();
    queuedOrRunning.clear();
    job = nullptr;
}

void WaveformBackfillQueue::enqueue (const juce::String& assetId)
{
    {
        const std::lock_guard<std::mutex> held (lock);
        if (stopFlag.load() || assetId.isEmpty() || queuedOrRunning.count (assetId) != 0)
            return;
        queuedOrRunning.insert (assetId);
        fifo.push_back (assetId);
    }
    wake.notify_one();
}

bool WaveformBackfillQueue::waitUntilIdle (int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            if (fifo.empty() && busy.load() == 0)
                return true;
        }
        if (timeoutMs <= 0 || juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
}

void WaveformBackfillQueue::stop()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        // Changed under the mutex, so the worker cannot miss the wake-up between testing its
        // condition and falling asleep.
        stopFlag = true;
    }
    wake.notify_all();
    // A job that calls stop would otherwise have its thread join itself.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();
}

void WaveformBackfillQueue::workerLoop()
{
    for (;;)
    {
        juce::String assetId;
        {
            std::unique_lock<std::mutex> held (lock);
            wake.wait (held, [this] { return stopFlag.load() || ! fifo.empty(); });
            if (stopFlag.load())
                return;
            assetId = fifo.front();
            fifo.pop_front();
            // Raised under the lock that pops the id; otherwise waitUntilIdle could see an empty
            // queue and no running job.
            busy = 1;
        }
        if (job)
            job (assetId);
        const std::lock_guard<std::mutex> held (lock);
        // From here the id can be queued again; a request for it during the job was dropped.
        queuedOrRunning.erase (assetId);
        busy = 0;
        ++finished;
    }
}

} // namespace tarvelo
