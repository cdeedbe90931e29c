/*
 * Runs posted jobs one by one on a thread started on demand. post() and run() share the queue
 * under one mutex, and the outstanding count covers queued jobs and the running one, which is what
 * idle() reads.
 */
#include "app/support/SerialJobThread.h"

namespace tarvelo
{

SerialJobThread::SerialJobThread (const juce::String& threadName) : juce::Thread (threadName) {}

SerialJobThread::~SerialJobThread()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        // Set under the lock so that run() cannot miss it between testing its condition and going
        // to sleep.
        stopping = true;
    }
    wake.notify_all();
    signalThreadShouldExit();
    stopThread (-1);
}

void SerialJobThread::post (std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        jobs.push_back (std::move (job));
        ++outstanding;
    }
    wake.notify_all();
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
}

bool SerialJobThread::idle() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return outstanding == 0;
}

void SerialJobThread::run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> hold (lock);
            wake.wait (hold, [this] { return stopping || ! jobs.empty(); });
            // Tested before the queue, so jobs still waiting are dropped.
            if (stopping)
                return;
            job = std::move (jobs.front());
            jobs.pop_front();
        }
        // Runs without the lock, so post() and idle() do not wait for a slow job.
        job();
        const std::lock_guard<std::mutex> hold (lock);
        --outstanding;
    }
}

} // namespace tarvelo
