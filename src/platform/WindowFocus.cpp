#include "platform/WindowFocus.h"

#include "platform/WindowEventBacklog.h"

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

void grabKeyboardFocusAndSettle (juce::Component& component)
{
    const juce::Component::SafePointer<juce::Component> target (&component);
    // The window's own focus first: JUCE's request and its question whether
    // it has it bring the window's focus notice in with the answer, and it
    // is handled now, before the component holds the focus (a field that
    // ends its edit when it loses the focus would end it at once).
    if (auto* peer = component.getPeer(); peer != nullptr && ! peer->isFocused())
    {
        peer->grabFocus();
        [[maybe_unused]] const bool focused = peer->isFocused();
    }
    {
        // Keys that reached the program before the field took the focus
        // (typed at once, or while the program was busy) wait for it:
        // handled now, they would go to the hot keys.
        const WindowInputHold typedMeanwhile;
        handleWindowEventsAlreadyRead();
        if (target == nullptr)
            return;
        target->grabKeyboardFocus();
    }
    // What was held, and whatever the grab itself brought in.
    handleWindowEventsAlreadyRead();
    if (target != nullptr && target->isShowing() && ! target->hasKeyboardFocus (false))
        target->grabKeyboardFocus();
}

} // namespace tarvelo::platform
