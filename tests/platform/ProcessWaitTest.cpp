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
    start = now();
    EXPECT_EQ (waitForProcessExit (shortLived.pid(), 20000), ProcessWaitResult::exited);
    EXPECT_LT (now() - start, 15000.0);

    // Already ended but not reaped: not waited for.
    ChildProcess exited;
    ASSERT_TRUE (exited.start ({ "true" }));
    const auto pid = exited.pid();
    ::usleep (300000);
    start = now();
    EXPECT_EQ (waitForProcessExit (pid, 20000), ProcessWaitResult::notRunning);
    EXPECT_LT (now() - start, 15000.0);

    sleeper.kill();
}
