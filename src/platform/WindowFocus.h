#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::platform
{

// Gives a window of this program the keyboard focus of the window system,
// now. Without a window manager a closed dialog leaves the focus with the
// root window, and the framework's own request carries the window's last
// user time, which the X server ignores when the dialog's focus was taken
// later. This request carries the current time, so it always applies.
// Message thread. False when there is no window system to ask.
bool giveInputFocusTo (juce::ComponentPeer& peer);

} // namespace tarvelo::platform
