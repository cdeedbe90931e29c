#include "platform/MessageThreadTicker.h"

#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// JUCE's own turn of its message loop (what runDispatchLoop repeats): waits
// for the next event or message and handles it.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace tarvelo;

// The ticks come on the message thread from the kernel timer the loop waits
// on, and stop when asked; a new start ticks again.
TEST (MessageThreadTicker, TicksOnTheMessageThreadUntilStopped)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int ticks = 0, offThread = 0;
    platform::MessageThreadTicker ticker ([&]
    {
        ++ticks;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offThread;
    });
    EXPECT_FALSE (ticker.isRunning());
    ticker.start (200);
    EXPECT_TRUE (ticker.isRunning());
    EXPECT_TRUE (ticker.usesKernelTimer());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ticks >= 5; }));
    EXPECT_EQ (offThread, 0);

    ticker.stop();
    EXPECT_FALSE (ticker.isRunning());
    const int atStop = ticks;
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (ticks, atStop);

    ticker.start (200);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ticks >= atStop + 3; }));
}

// Ticks missed while the message thread was busy come as one, not as a burst:
// after the tick that takes them up, the next comes at the next point of the
// ticker's grid (a quarter of a second on the monotonic clock at 4 Hz), not
// before it. Where the busy spell ends against that grid does not matter.
TEST (MessageThreadTicker, TicksMissedWhileBusyAreNotMadeUp)
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<std::int64_t> tickNs;
    platform::MessageThreadTicker ticker ([&]
    {
        tickNs.push_back (std::chrono::duration_cast<std::chrono::nanoseconds> (
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count());
    });
    ticker.start (4);
    ASSERT_TRUE (ticker.usesKernelTimer());
    // The first expiry is at most one and a half periods away: two or more
    // have passed when the thread is free again.
    std::this_thread::sleep_for (std::chrono::milliseconds (625));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return tickNs.size() >= 2; }));
    constexpr std::int64_t periodNs = 250'000'000;
    const std::int64_t nextPointNs = (tickNs[0] / periodNs + 1) * periodNs;
    EXPECT_GE (tickNs[1], nextPointNs) << "the second tick came " << (nextPointNs - tickNs[1]) / 1000
                                       << " us before the grid's next point";
}

namespace
{
// How often the calling thread has gone to sleep and been woken so far.
long voluntarySwitchesOfThisThread()
{
    std::ifstream status ("/proc/thread-self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
            return std::stol (line.substr (line.find (':') + 1));
    return -1;
}
} // namespace

// The heartbeat's 30 Hz and a 60 Hz display's frames: every other frame
// falls on a heartbeat's instant and the message thread wakes once for both
// (60 times a second, not 90).
TEST (MessageThreadTicker, TickersOfDividingRatesWakeTheThreadTogether)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int slow = 0, fast = 0;
    platform::MessageThreadTicker heartbeat ([&] { ++slow; });
    platform::MessageThreadTicker frames ([&] { ++fast; });
    heartbeat.start (30);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return slow >= 1; }));
    // The frames start a quarter of a heartbeat after one, as a window shown
    // at any moment starts them.
    std::this_thread::sleep_for (std::chrono::milliseconds (8));
    frames.start (60);
    ASSERT_TRUE (heartbeat.usesKernelTimer() && frames.usesKernelTimer());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return slow >= 3; }));

    // The loop as the program runs it, each turn waiting for what comes
    // (the test's own wait loop sleeps a millisecond at a time), until 30
    // more heartbeats have come. Not runDispatchLoop with a stop: the stop
    // would end every later loop of a message manager that outlives this
    // test (a GUI session other tests of this binary keep). A turn waits at
    // most two seconds, so a heartbeat that stopped fails at the deadline.
    const long before = voluntarySwitchesOfThisThread();
    ASSERT_GE (before, 0);
    const int slowBefore = slow, fastBefore = fast;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (slow < slowBefore + 30)
    {
        ASSERT_LT (std::chrono::steady_clock::now(), deadline) << "the heartbeat stopped after " << slow - slowBefore;
        juce::dispatchNextMessageOnSystemQueue (false);
    }
    const long wakes = voluntarySwitchesOfThisThread() - before;
    const int fastTicks = fast - fastBefore;
    EXPECT_GE (fastTicks, 50);
    // Apart, the two would wake the thread about 90 times here.
    EXPECT_LE (wakes, fastTicks + 10) << fastTicks << " frames, " << slow - slowBefore << " heartbeats";
}

// The loop takes up every ready file's callback before it calls any, so a
// message that stops or destroys the ticker can run in the same turn as a
// tick already due: that tick must not come (the owner may be gone, the file
// closed and its number reused).
TEST (MessageThreadTicker, NoTickAfterAStopOrDestructionInTheSameTurn)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "stopped");
        int ticksAfter = 0;
        bool ended = false;
        auto ticker = std::make_unique<platform::MessageThreadTicker> ([&]
        {
            if (ended)
                ++ticksAfter;
        });
        ticker->start (1000);
        ASSERT_TRUE (ticker->usesKernelTimer());
        juce::MessageManager::callAsync ([&]
        {
            if (destroy)
                ticker.reset();
            else
                ticker->stop();
            ended = true;
        });
        // Both the message and the tick are ready before the loop looks.
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ended; }));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (ticksAfter, 0);
    }
}
