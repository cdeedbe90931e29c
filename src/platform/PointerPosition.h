#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarvelo::platform
{

struct PointerState
{
    juce::Point<int> position; // JUCE's logical screen coordinates
    bool buttonHeld = false;   // the left, middle or right button
    // When a release is still waiting among the program's unhandled events:
    // where it was let go (logical screen coordinates), for the drag events
    // queued before it. A button may be held again by then (a new press
    // after that release).
    std::optional<juce::Point<int>> releasedAt;
};

// Where the mouse pointer is on the screen right now and whether a button is
// held, asked of the X server. Unlike the positions in JUCE's mouse events,
// this stays right while the window under the pointer is being moved: an
// event's position is relative to where the window was when the server made
// the event, which can be behind the move just requested. It is the state of
// now, though, not of an event still waiting in the queue: hence
// `releasedAt`. Empty when there is no X display. Message thread only.
std::optional<PointerState> pointerState();

} // namespace tarvelo::platform
