#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tarvelo
{

// Watches the jog wheel's display refreshes while the deck plays and logs a
// "[deck-vblank] jog gapMs=" line when one came late: later than
// max(20 ms, 1.5 refresh periods), so a display at 50 Hz or less does not
// log every frame, and at most one line a second. Message thread.
class DeckVBlankGapLog final
{
public:
    static constexpr double minimumThresholdMs = 20.0;
    static constexpr double minimumLineIntervalMs = 1000.0;

    static double thresholdMs (double refreshPeriodMs) noexcept;

    // One display refresh at nowMs (high-resolution milliseconds); returns
    // the line it wrote, else an empty text.
    juce::String refreshed (double nowMs, double refreshPeriodMs);
    // Playback stopped: the next refresh starts a new run.
    void reset() noexcept { previousMs = 0.0; }

    std::function<void (const juce::String&)> log = [] (const juce::String& line)
    { juce::Logger::writeToLog (line); };

private:
    double previousMs = 0.0;
    std::optional<double> lastLineMs;
};

} // namespace tarvelo
