#include "platform/WindowFocus.h"

// Xlib last: its macros (None, KeyPress, Status...) must not meet JUCE's names.
#include <X11/Xlib.h>

namespace tarvelo::platform
{
namespace
{
// One connection of our own, opened on first use and kept for the process.
::Display* focusDisplay()
{
    static ::Display* display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

bool giveInputFocusTo (juce::ComponentPeer& peer)
{
    auto* display = focusDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    if (display == nullptr || window == 0)
        return false;
    XWindowAttributes attributes;
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XFlush (display);
    return true;
}

} // namespace tarvelo::platform
