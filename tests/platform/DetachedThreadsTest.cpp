// Threads nobody joins, counted while they run: their owner waits for them
// as it goes, and no longer than its bound; one that outlives its owner
// still counts itself out safely.
#include "platform/DetachedThreads.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using namespace tarvelo;

namespace
{
int threadsOfThisProcess()
{
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator ("/proc/self/task"))
        ++n;
    return n;
}
} // namespace

TEST (DetachedThreadsTest, TheOwnerWaitsForWorkStillRunningAsItGoes)
{
    std::atomic<int> done { 0 };
    {
        platform::DetachedThreads threads;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE (threads.launch ([&done]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
                ++done;
            }));
    }
    EXPECT_EQ (done.load(), 3);
}

TEST (DetachedThreadsTest, WorkThatNeverEndsIsLeftAfterTheBoundAndCountsItselfOutLater)
{
    std::atomic<bool> release { false }, ended { false };
    const int threadsBefore = threadsOfThisProcess();
    {
        platform::DetachedThreads threads (20);
        ASSERT_TRUE (threads.launch ([&]
        {
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ended = true;
        }));
        EXPECT_FALSE (threads.waitUntilIdle (0));
        EXPECT_EQ (threads.running(), 1);
    }
    // The owner went with the work still running; its end touches only
    // what the work shares with the threads.
    EXPECT_FALSE (ended.load());
    release = true;
    EXPECT_TRUE (test::waitUntil ([&] { return ended.load(); }));
    // Its thread is gone before the test ends (and the process with it).
    EXPECT_TRUE (test::waitUntil ([&] { return threadsOfThisProcess() == threadsBefore; }));
}
