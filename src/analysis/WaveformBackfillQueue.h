#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace tarvelo
{

// One plain worker thread that runs a job for each queued asset id, oldest
// first; an id already queued or running is not queued again. Stopping
// drops what is queued and joins the worker after its running job, which
// can ask isStopping() to end early. Owned by the waveform provider.
class WaveformBackfillQueue final
{
public:
    using Job = std::function<void (const juce::String& assetId)>;

    explicit WaveformBackfillQueue (Job job);
    ~WaveformBackfillQueue();

    void enqueue (const juce::String& assetId);
    // Polls every 2 ms until nothing is queued or running (true) or the
    // timeout passes (false); 0 or less tests once.
    bool waitUntilIdle (int timeoutMs) const;
    void stop();

    bool isStopping() const noexcept { return stopFlag.load(); }
    std::int64_t getFinishedCount() const noexcept { return finished.load(); }

private:
    void workerLoop();

    Job job;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<juce::String> fifo;
    std::set<juce::String> queuedOrRunning;
    std::atomic<bool> stopFlag { false };
    std::atomic<int> busy { 0 };
    std::atomic<std::int64_t> finished { 0 };
    std::thread worker;
};

} // namespace tarvelo
