/*
 * Compares each refresh with the one before it and writes a line when the gap passes the
 * threshold; previousMs moves on at every call, lastLineMs only when a line is written.
 */
#include "deck/views/DeckVBlankGapLog.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

double DeckVBlankGapLog::thresholdMs (double refreshPeriodMs) noexcept
{
    return std::max (minimumThresholdMs, 1.5 * refreshPeriodMs);
}

juce::String DeckVBlankGapLog::refreshed (double nowMs, double refreshPeriodMs)
{
    juce::String line;
    const double threshold = thresholdMs (refreshPeriodMs);
    // A previousMs of 0 marks a new run, so the first refresh after reset() has no gap to report.
    if (previousMs > 0.0 && nowMs - previousMs > threshold
        && (! lastLineMs || nowMs - *lastLineMs >= minimumLineIntervalMs))
    {
        const bool whole = std::abs (threshold - std::round (threshold)) < 0.05;
        line = "[deck-vblank] jog gapMs=" + juce::String (nowMs - previousMs, 1) + " (>"
               + (whole ? juce::String (juce::roundToInt (threshold)) : juce::String (threshold, 1))
               + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 MT blocked this frame)"));
        lastLineMs = nowMs;
        if (log)
            log (line);
    }
    previousMs = nowMs;
    return line;
}

} // namespace tarvelo
