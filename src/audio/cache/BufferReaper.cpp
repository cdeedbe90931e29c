#include "audio/cache/BufferReaper.h"

#include "platform/ThreadNames.h"
#include "platform/ThreadStop.h"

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
    std::vector<std::unique_ptr<SampleBuffer>> freeing;
    std::unique_lock<std::mutex> hold (queueLock);
    for (;;)
    {
        queueChanged.wait (hold, [this] { return ! queue.empty() || threadShouldExit(); });
        if (queue.empty())
            return;
        freeing.swap (queue);
        hold.unlock();
        const auto count = freeing.size();
        freeing.clear();
        freed += count;
        hold.lock();
    }
}

} // namespace tarvelo
