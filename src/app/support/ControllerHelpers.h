#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// Counts a running callback: the owner raises the counter on entry and
// keeps one of these for the rest of the call, which lowers it again.
class ScopedReentrancyCount final
{
public:
    explicit ScopedReentrancyCount (std::int32_t* counterToLower) noexcept : counter (counterToLower) {}
    ~ScopedReentrancyCount()
    {
        if (counter != nullptr)
            *counter -= 1;
    }
    ScopedReentrancyCount (const ScopedReentrancyCount&) = delete;
    ScopedReentrancyCount& operator= (const ScopedReentrancyCount&) = delete;

private:
    std::int32_t* counter = nullptr;
};

// The deck playlist's text size from its stored text: 10 for an empty text,
// one with anything but digits, or 0; below 8 gives 8; the digits stop
// counting once the value would pass 16, which it then is.
int parsePlaylistFontSize (const juce::String& text);

} // namespace tarvelo
