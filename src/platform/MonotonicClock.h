#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Milliseconds on the monotonic high-resolution counter, for measuring
// spans within one run (never wall-clock time). Any thread.
inline double nowMs() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}

} // namespace tarvelo::platform
