#pragma once

#include "audio/SampleCache.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace tarvelo
{

// One full buffer waiting to be written into the disk cache. It owns deep
// copies, so the buffer it came from may be retired and freed meanwhile.
struct DiskWriteJob
{
    juce::String cacheKey;
    juce::AudioBuffer<float> audio;
    std::vector<float> overviewMin;
    std::vector<float> overviewMax;
    double sampleRate = 48000.0;
    double lengthSeconds = 0.0;
    juce::String sourcePath;
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
    float lufsDb = 0.0f;
    float truePeakDb = 0.0f;
    std::int32_t sourceChannels = 0;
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
    void write (const juce::File& root, DiskWriteJob& job);

    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<DiskWriteJob> queue; // guarded by queueLock
    juce::File root;                // guarded by queueLock
    std::atomic<std::uint64_t> finished { 0 };
};

} // namespace tarvelo
