/*
 * Holds the state of the scrub and jog drags and of the refresh gap log without touching a deck:
 * callers get positions, seek requests and a resume flag back and act on them. A drag must be
 * started with a duration above 0; before that, and after end(), moves return nothing.
 */
#include "deck/views/DeckViewGestures.h"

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
    if (previousMs > 0.0 && nowMs - previousMs > threshold
        && (! lastLineMs || nowMs - *lastLineMs >= minimumLineIntervalMs))
    {
        // A threshold within 0.05 of an integer prints without decimals: 25.005 shows as 25, but
        // 22.5 stays 22.5.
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

bool DeckScrubSession::start (double seconds, double trackDuration, bool deckWasPlaying)
{
    // The negated comparison also refuses a NaN duration.
    if (! (trackDuration > 0.0))
        return false;
    scrubbing = true;
    wasPlaying = deckWasPlaying;
    duration = trackDuration;
    fraction = std::clamp (seconds / duration, 0.0, maxFraction);
    // The interval counts from the start, so the first live seek comes 250 ms into the drag at the
    // earliest.
    lastSeekMs = clock();
    return true;
}

std::optional<DeckScrubSession::Move> DeckScrubSession::move (double seconds)
{
    if (! scrubbing)
        return std::nullopt;
    fraction = std::clamp (seconds / duration, 0.0, maxFraction);
    Move result { fraction, duration * fraction, false };
    const auto now = clock();
    // Unsigned subtraction stays right when the millisecond counter wraps.
    if (now - lastSeekMs >= liveSeekIntervalMs)
    {
        result.seekNow = true;
        lastSeekMs = now;
    }
    return result;
}

std::optional<DeckScrubSession::End> DeckScrubSession::end()
{
    if (! scrubbing)
        return std::nullopt;
    const End result { fraction, wasPlaying };
    scrubbing = false;
    wasPlaying = false;
    fraction = -1.0;
    return result;
}

bool DeckJogSession::begin (double startPosition, double trackDuration)
{
    if (! (trackDuration > 0.0))
        return false;
    jogging = true;
    duration = trackDuration;
    position = std::clamp (startPosition, 0.0, duration);
    lastDegrees = 0.0;
    return true;
}

std::optional<double> DeckJogSession::turn (double totalDegrees)
{
    if (! jogging)
        return std::nullopt;
    // Only the change since the last call counts, so turning back from a track end acts at once.
    // From 10 s, a total of 90 degrees gives 10.45 s, and a following total of 45 gives 10.225 s.
    position = std::clamp (position + (totalDegrees - lastDegrees) / 360.0 * secondsPerTurn, 0.0, duration);
    lastDegrees = totalDegrees;
    return position;
}

bool DeckJogSession::end()
{
    const bool was = jogging;
    jogging = false;
    return was;
}

} // namespace tarvelo
