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

// The sidebar's scrub on the zoomed strip: pauses a playing deck, follows
// the drag with a scrub position and seeks the deck live at most every
// 250 ms, then seeks once more on release. The clock is injectable for
// tests. Message thread.
class DeckScrubSession final
{
public:
    static constexpr juce::uint32 liveSeekIntervalMs = 250;
    static constexpr double maxFraction = 0.999999;

    struct Move
    {
        double fraction = 0.0;
        double overridePosition = 0.0;
        bool seekNow = false;
    };

    struct End
    {
        double fraction = 0.0;
        bool resume = false; // the deck played when the scrub began
    };

    // False (nothing started) without a duration above 0.
    bool start (double seconds, double duration, bool wasPlaying);
    // Nothing while no scrub is under way.
    std::optional<Move> move (double seconds);
    std::optional<End> end();

    bool isScrubbing() const noexcept { return scrubbing; }
    double getFraction() const noexcept { return fraction; }

    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

private:
    bool scrubbing = false;
    bool wasPlaying = false;
    double duration = 0.0;
    double fraction = -1.0;
    juce::uint32 lastSeekMs = 0;
};

// The sidebar's jog: a full turn of the wheel moves the jog position by
// 1.8 s, kept within 0..duration. Message thread.
class DeckJogSession final
{
public:
    static constexpr double secondsPerTurn = 1.8;

    // False without a duration above 0.
    bool begin (double position, double duration);
    // The new jog position for the degrees accumulated since the press;
    // nothing while no jog is under way.
    std::optional<double> turn (double totalDegrees);
    // True when a jog was under way.
    bool end();

    bool isJogging() const noexcept { return jogging; }
    double getPosition() const noexcept { return position; }

private:
    bool jogging = false;
    double position = 0.0;
    double duration = 0.0;
    double lastDegrees = 0.0;
};

} // namespace tarvelo
