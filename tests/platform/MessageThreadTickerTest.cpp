#include "platform/MessageThreadTicker.h"

#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <thread>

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

// Ticks missed while the message thread was busy come as one, not as a burst.
TEST (MessageThreadTicker, TicksMissedWhileBusyAreNotMadeUp)
{
    juce::ScopedJuceInitialiser_GUI gui;
    int ticks = 0;
    platform::MessageThreadTicker ticker ([&] { ++ticks; });
    ticker.start (4);
    // Two and a half periods: the third expiry is half a period away when
    // the tick for the first two has come.
    std::this_thread::sleep_for (std::chrono::milliseconds (625));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ticks >= 1; }));
    EXPECT_EQ (ticks, 1);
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
