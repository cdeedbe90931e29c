#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo::test
{

// Polls `condition` every few milliseconds until it holds (true) or the
// time-out passes (false). For waiting on other threads' work without
// assuming how fast the machine is.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

} // namespace tarvelo::test
