#pragma once

#include "audio/cache/SampleCache.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarvelo
{

// One full buffer waiting to be written into the disk cache. The writer
// reads the buffer itself, never a copy: the job holds a reader pin on it,
// so the buffer reaper leaves it alone, retired or not, until the job is
// written or dropped. A stored full buffer's samples and figures never
// change, so the writer reads them without a lock. Move-only.
class DiskWriteJob final
{
public:
    DiskWriteJob() = default;
    // Pins `buffer` until the job is destroyed.
    explicit DiskWriteJob (const SampleBuffer& buffer);
    ~DiskWriteJob();
    DiskWriteJob (DiskWriteJob&& other) noexcept;
    DiskWriteJob& operator= (DiskWriteJob&& other) noexcept;
    DiskWriteJob (const DiskWriteJob&) = delete;
    DiskWriteJob& operator= (const DiskWriteJob&) = delete;

    const SampleBuffer* buffer() const noexcept { return source; }
    const juce::String& cacheKey() const noexcept { return key; }

private:
    void release() noexcept;

    const SampleBuffer* source = nullptr;
    juce::String key;
};

DiskWriteJob makeDiskWriteJob (const SampleBuffer& buffer);

// Writes the .pcm, .wf and .json files of queued jobs, one job after the
// other, so the message thread never waits for the disk. Owned by the sample
// cache while a cache folder is set. Stopping abandons the file being written
// (between sample blocks) and drops the jobs still queued.
class SampleCache::DiskWriter final : public juce::Thread
{
public:
    DiskWriter();
    // Stops the thread (up to 5000 ms) and discards unwritten jobs.
    ~DiskWriter() override;

    // Message thread: queues a job to be written under `root`.
    void enqueue (const juce::File& root, DiskWriteJob job);

    // Jobs taken off the queue and finished (written or failed) so far.
    std::uint64_t jobsFinished() const noexcept { return finished.load(); }

    void run() override;

private:
    void write (const juce::File& root, const SampleBuffer& buffer);

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<DiskWriteJob> queue; // guarded by queueLock
    juce::File root;                // guarded by queueLock
    std::atomic<std::uint64_t> finished { 0 };
};

} // namespace tarvelo
