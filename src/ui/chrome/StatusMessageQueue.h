#pragma once

#include <juce_core/juce_core.h>

#include <deque>

namespace tarvelo
{

// The status bar's short queue of notifications: one current message and up
// to four waiting behind it. A message stays current for 2800 ms of time
// during which the status area was on screen, then the next one takes its
// place. Times are the millisecond counter, compared by wrap-around
// subtraction, so a counter that wraps past 2^32 changes nothing. A plain
// member of StatusBarComponent; message thread only.
struct StatusMessageQueue
{
    static constexpr int maxPending = 4;
    static constexpr int minimumVisibleMs = 2800;

    juce::String current;
    std::deque<juce::String> pending;
    juce::uint32 shownSinceMs = 0; // start of the current visible stretch
    int visibleMs = 0;             // visible time of earlier stretches
    bool isVisible = false;        // the status area was visible at the last check

    // The text trimmed; refused when empty, equal to the current message or
    // to the newest pending one. A fifth pending message drops the oldest.
    bool push (const juce::String& text, juce::uint32 nowMs);

    // The status area's visibility at `nowMs`: while a message is current,
    // a change closes or opens a visible stretch.
    void noteVisibility (bool visible, juce::uint32 nowMs);

    // How long the current message has been on screen, all stretches.
    juce::int64 visibleTotalMs (juce::uint32 nowMs) const noexcept;

    // Rotates once the current message was visible for more than 2799 ms:
    // the oldest pending message becomes current, or none is. True when it
    // rotated.
    bool rotateIfDue (juce::uint32 nowMs);
};

// Milliseconds from `earlier` to `later` of a 32-bit counter that may have
// wrapped in between.
inline juce::uint32 millisecondsSince (juce::uint32 later, juce::uint32 earlier) noexcept
{
    return later - earlier;
}

} // namespace tarvelo
