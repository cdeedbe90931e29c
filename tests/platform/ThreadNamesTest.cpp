/*
 * Checks the short form of thread names, first as a plain string result and then as read back from
 * a running thread.
 */
#include "platform/ThreadNames.h"

#include <gtest/gtest.h>

#include <thread>

using tarvelo::platform::shortThreadName;

TEST (ThreadNamesTest, LongNamesFitTheLinuxLimit)
{
    // Linux keeps 15 characters and a terminator, so "MediaCache writer" (17) loses its last two.
    const struct { const char* full; const char* os; } cases[] = {
        { "Tarvelo buffer reaper", "buffer reaper" },
        { "Tarvelo MediaCache writer", "MediaCache writ" },
        { "Tarvelo-SetLoader", "SetLoader" },
        { "short", "short" },
    };
    for (auto& c : cases)
        EXPECT_EQ (shortThreadName (c.full), juce::String (c.os)) << c.full;
}

TEST (ThreadNamesTest, TheOsSeesTheShortName)
{
    std::string seen;
    std::thread t ([&] {
        // Set and read inside the thread, as both calls act on the current one.
        tarvelo::platform::setCurrentThreadOsName ("Tarvelo session writer");
        char buf[32] {};
        pthread_getname_np (pthread_self(), buf, sizeof (buf));
        seen = buf;
    });
    t.join();
    EXPECT_EQ (seen, "session writer");
}
