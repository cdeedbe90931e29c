#include "platform/ThreadStop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using tarvelo::platform::stopThreadAndWait;

namespace
{

// Keeps the lines logged while it is installed and wakes whoever waits on them.
struct RecordingLogger : juce::Logger
{
    std::mutex lock;
    std::condition_variable changed;
    juce::StringArray lines;

    RecordingLogger() { juce::Logger::setCurrentLogger (this); }
    ~RecordingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        {
            const std::lock_guard hold (lock);
            lines.add (message);
        }
        changed.notify_all();
    }
    void waitForLineContaining (const juce::String& text)
    {
        std::unique_lock hold (lock);
        changed.wait (hold, [&] { return lines.joinIntoString ("\n").contains (text); });
    }
    juce::String all()
    {
        const std::lock_guard hold (lock);
        return lines.joinIntoString ("\n");
    }
};

// A worker that, once asked to exit, still finishes the step it is in: it
// leaves only when the gate opens, then marks that it ran to its end.
struct StepThread : juce::Thread
{
    explicit StepThread (bool finishesPromptly) : juce::Thread ("Stop test worker"), prompt (finishesPromptly) {}
    ~StepThread() override { stopThread (-1); }

    void run() override
    {
        started.signal();
        while (! threadShouldExit())
            wait (-1);
        if (! prompt)
            gate.wait (-1);
        ranToItsEnd = true;
    }

    const bool prompt;
    juce::WaitableEvent started, gate;
    std::atomic<bool> ranToItsEnd { false };
};

} // namespace

TEST (ThreadStopTest, AThreadSlowerThanTheLimitIsWaitedForNotKilledAndTheWaitIsLogged)
{
    RecordingLogger log;
    StepThread worker (false);
    worker.startThread();
    ASSERT_TRUE (worker.started.wait (-1));

    // Opens the worker's gate only once the slow stop has been logged, so the
    // worker outlives the limit whatever the machine's load.
    std::thread opener ([&] {
        log.waitForLineContaining ("[stop.test] thread \"Stop test worker\" still running 20 ms after its stop");
        worker.gate.signal();
    });

    EXPECT_FALSE (stopThreadAndWait (worker, 20, "stop.test"));
    opener.join();
    EXPECT_TRUE (worker.ranToItsEnd.load());
    EXPECT_FALSE (worker.isThreadRunning());
}

TEST (ThreadStopTest, AThreadThatStopsInTimeIsJoinedWithoutALogLine)
{
    RecordingLogger log;
    StepThread worker (true);
    worker.startThread();
    ASSERT_TRUE (worker.started.wait (-1));

    EXPECT_TRUE (stopThreadAndWait (worker, 60000, "stop.test"));
    EXPECT_TRUE (worker.ranToItsEnd.load());
    EXPECT_FALSE (worker.isThreadRunning());
    EXPECT_FALSE (log.all().contains ("stop.test"));
}
