/*
 * Raises real quit signals in the test process and checks that the bridge hands each one to its
 * callback on the message thread, then that its end restores the default handling of SIGTERM.
 */
#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using tarvelo::platform::QuitSignalBridge;

TEST (QuitSignalBridgeTest, EachQuitSignalArrivesOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<int> received;
    bool onMessageThread = true;

    {
        QuitSignalBridge bridge ([&] (int signalNumber)
        {
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
            received.push_back (signalNumber);
        });
        // Must hold before raising: without a handler the first signal would end the test process.
        ASSERT_TRUE (bridge.isActive());

        for (int signalNumber : { SIGTERM, SIGHUP, SIGINT })
        {
            const auto before = received.size();
            ASSERT_EQ (::raise (signalNumber), 0);
            // This thread is the message thread, so it has to dispatch for the callback to run; it
            // gives up after about 200 * 20 ms = 4 s.
            for (int i = 0; i < 200 && received.size() == before; ++i)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            ASSERT_EQ (received.size(), before + 1) << "signal " << signalNumber;
            EXPECT_EQ (received.back(), signalNumber);
        }
    }
    EXPECT_TRUE (onMessageThread);

    // The earlier handlers are back once the bridge is gone.
    struct sigaction current {};
    ::sigaction (SIGTERM, nullptr, &current);
    EXPECT_EQ (current.sa_handler, SIG_DFL);
}
