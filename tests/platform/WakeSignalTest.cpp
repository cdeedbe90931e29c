#include "platform/WakeSignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvelo::platform;
using namespace std::chrono_literals;

// A notice between taking the ticket and sleeping is never lost; a sleeper is
// woken by another thread; a deadline ends a sleep nobody ends.
TEST (WakeSignalTest, ANoticeIsNeverLostAndASleeperWakesOnNoticeOrDeadline)
{
    WakeSignal wake;

    // Notified after the ticket, before the sleep: the sleep returns at once.
    auto ticket = wake.ticket();
    wake.notify();
    wake.sleep (ticket);

    // Notified by another thread while asleep.
    std::atomic<bool> woken { false };
    ticket = wake.ticket();
    std::thread sleeper ([&] { wake.sleep (ticket); woken = true; });
    wake.notify();
    sleeper.join();
    EXPECT_TRUE (woken.load());

    // Many notifies from another thread while a worker loops: every round of
    // the worker ends, and the last notice is seen.
    std::atomic<int> sent { 0 }, seen { 0 };
    std::atomic<bool> done { false };
    std::thread worker ([&]
    {
        while (! done.load())
        {
            const auto t = wake.ticket();
            seen = sent.load();
            if (! done.load())
                wake.sleep (t);
        }
    });
    for (int i = 1; i <= 10000; ++i)
    {
        sent = i;
        wake.notify();
    }
    while (seen.load() != 10000)
        wake.notify();
    done = true;
    wake.notify();
    worker.join();

    // Nobody notifies: the deadline ends the sleep.
    const auto from = std::chrono::steady_clock::now();
    wake.sleepUntil (wake.ticket(), from + 20ms);
    EXPECT_GE (std::chrono::steady_clock::now() - from, 19ms);
    // A deadline already past returns at once.
    wake.sleepUntil (wake.ticket(), std::chrono::steady_clock::now() - 1s);
}
