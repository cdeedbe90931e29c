#include "platform/ProcessWait.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>

using tarvelo::platform::ProcessWaitResult;
using tarvelo::platform::waitForProcessExit;
using tarvelo::test::ChildProcess;

namespace
{
double now() { return juce::Time::getMillisecondCounterHiRes(); }

// Waits until the kernel shows the (unreaped) child as a zombie: it has ended.
void waitUntilZombie (int pid)
{
    const juce::File stat ("/proc/" + juce::String (pid) + "/stat");
    for (;;)
    {
        // The state follows the command name's closing parenthesis.
        const auto text = stat.loadFileAsString();
        if (text.fromLastOccurrenceOf (")", false, false).trimStart().startsWithChar ('Z'))
            return;
        juce::Thread::sleep (5);
    }
}
} // namespace

TEST (ProcessWaitTest, WaitsForAnyProcessUntilItEndsOrTheTimeRunsOut)
{
    // No such process, or no id at all: nothing to wait for.
    EXPECT_EQ (waitForProcessExit (0, 1000), ProcessWaitResult::notRunning);
    EXPECT_EQ (waitForProcessExit (-7, 1000), ProcessWaitResult::notRunning);

    ChildProcess sleeper;
    ASSERT_TRUE (sleeper.start ({ "sleep", "60" }));
    auto start = now();
    EXPECT_EQ (waitForProcessExit (sleeper.pid(), 300), ProcessWaitResult::timedOut);
    EXPECT_GE (now() - start, 295.0);

    // Ends while waited for. (The test is its parent, so it stays a zombie
    // until reaped: that counts as ended.)
    ChildProcess shortLived;
    ASSERT_TRUE (shortLived.start ({ "sleep", "0.3" }));
    EXPECT_EQ (waitForProcessExit (shortLived.pid(), 600000), ProcessWaitResult::exited);

    // Already ended but not reaped: not waited for (a wait would answer
    // "exited" once it saw the end).
    ChildProcess exited;
    ASSERT_TRUE (exited.start ({ "true" }));
    const auto pid = exited.pid();
    waitUntilZombie (pid);
    EXPECT_EQ (waitForProcessExit (pid, 600000), ProcessWaitResult::notRunning);

    sleeper.kill();
}
