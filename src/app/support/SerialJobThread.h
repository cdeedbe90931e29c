#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvelo
{

// One thread that runs the jobs posted to it in order, started by the first
// post. Jobs hold nothing of their poster: they hand their results back
// through a weak reference. Destruction lets the running job finish and
// drops the queued ones; the thread is stopped without a time limit, as a
// job may read or walk the disk for a while.
class SerialJobThread final : private juce::Thread
{
public:
    explicit SerialJobThread (const juce::String& threadName);
    ~SerialJobThread() override;

    void post (std::function<void()> job);

    // No job queued or running.
    bool idle() const;

private:
    void run() override;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    int outstanding = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE (SerialJobThread)
};

} // namespace tarvelo
