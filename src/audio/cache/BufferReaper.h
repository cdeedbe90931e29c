#pragma once

#include "audio/cache/SampleCache.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tarvelo
{

// The thread that frees retired sample buffers, so that sample memory is
// never released on the message thread while the cache lives, and hands
// the freed pages back to the system soon after (at most once a second).
// Owned by the sample cache; buffers arrive only once no voice can still
// touch them.
class SampleCache::BufferReaper final : public juce::Thread
{
public:
    BufferReaper();
    // Stops the thread (up to 5000 ms), then frees whatever is still queued.
    ~BufferReaper() override;

    // Message thread: queues buffers to be freed and wakes the thread.
    void handOver (std::vector<std::unique_ptr<SampleBuffer>> buffers);

    std::uint64_t buffersFreed() const noexcept { return freed.load(); }

    void run() override;

private:
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::vector<std::unique_ptr<SampleBuffer>> queue; // guarded by queueLock
    std::atomic<std::uint64_t> freed { 0 };
};

} // namespace tarvelo
