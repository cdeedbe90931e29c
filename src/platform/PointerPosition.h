#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarvelo::platform
{

// Where the mouse pointer is on the screen right now, asked of the X server
// (in JUCE's logical screen coordinates). Unlike the positions in JUCE's
// mouse events, this stays right while the window under the pointer is being
// moved: an event's position is relative to where the window was when the
// server made the event, which can be behind the move just requested. Empty
// when there is no X display. Message thread only.
std::optional<juce::Point<int>> pointerScreenPosition();

} // namespace tarvelo::platform
