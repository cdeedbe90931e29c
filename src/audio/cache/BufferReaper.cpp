#include "audio/cache/BufferReaper.h"

#include "platform/MemoryAdvice.h"
#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

#include <chrono>

namespace tarvelo
{

SampleCache::BufferReaper::BufferReaper()
    : juce::Thread ("Tarvelo buffer reaper")
{
}

SampleCache::BufferReaper::~BufferReaper()
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> hold (queueLock);
        queueChanged.notify_all();
    }
    platform::stopThreadAndWait (*this, 5000, "cache.reaper");
    freed += queue.size();
    queue.clear();
}

void SampleCache::BufferReaper::handOver (std::vector<std::unique_ptr<SampleBuffer>> buffers)
{
    if (buffers.empty())
        return;
    const std::lock_guard<std::mutex> hold (queueLock);
    for (auto& b : buffers)
        queue.push_back (std::move (b));
    queueChanged.notify_one();
}

void SampleCache::BufferReaper::run()
{
    platform::setCurrentThreadOsName (getThreadName());
    using Clock = std::chrono::steady_clock;
    // What a batch gave back leaves the resident size soon after, however
    // the heap was cut up meanwhile (a head bridge's ring and its thread's
    // decoding buffers, say); not more than once a second, since the walk
    // holds the heap's locks for a few milliseconds.
    constexpr auto trimInterval = std::chrono::seconds (1);
    auto nextTrimAt = Clock::now();
    bool trimPending = false;

    std::vector<std::unique_ptr<SampleBuffer>> freeing;
    std::unique_lock<std::mutex> hold (queueLock);
    for (;;)
    {
        const auto woken = [this] { return ! queue.empty() || threadShouldExit(); };
        if (trimPending)
            queueChanged.wait_until (hold, nextTrimAt, woken);
        else
            queueChanged.wait (hold, woken);
        if (queue.empty() && threadShouldExit())
            return;

        freeing.swap (queue);
        hold.unlock();
        const auto count = freeing.size();
        freeing.clear();
        freed += count;
        trimPending = trimPending || count > 0;
        if (trimPending && Clock::now() >= nextTrimAt)
        {
            platform::returnFreeHeapPages();
            trimPending = false;
            nextTrimAt = Clock::now() + trimInterval;
        }
        hold.lock();
    }
}

} // namespace tarvelo
