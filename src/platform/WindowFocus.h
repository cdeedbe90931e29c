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

// Gives `component` the keyboard focus and keeps it there through the
// window's own focus notice. Back from a menu or a dialog, JUCE asks the X
// server for its window's focus and then whether it has it; the window's
// focus notice arrives with the answer and waits in Xlib's queue, and when it
// is handled (the next tick, or the next event) JUCE hands the focus back to
// whichever component of the window had it before the window lost it (the
// main component, after a menu): a field given the focus lost it at once, so
// an edit that ends with the focus ended, and what the operator typed next
// went to the hot keys. Here the window takes the focus and its notices are
// handled first, then the component takes it; keys already read meanwhile
// wait for it (WindowInputHold), so what the operator typed at once reaches
// the component. Message thread.
void grabKeyboardFocusAndSettle (juce::Component& component);

} // namespace tarvelo::platform
