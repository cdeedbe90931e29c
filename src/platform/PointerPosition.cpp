// JUCE's X11 window-system class is declared only with the X headers, so this
// file includes JUCE itself with them (and skips the precompiled header).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/PointerPosition.h"

namespace tarvelo::platform
{

namespace
{
// Looks through the events already read from the server and not yet handled
// for the first button release, without taking any out of the queue.
Bool findRelease (::Display*, XEvent* event, XPointer found)
{
    auto* release = reinterpret_cast<std::optional<juce::Point<int>>*> (found);
    if (event->type == ButtonRelease && ! release->has_value())
        *release = juce::Point<int> (event->xbutton.x_root, event->xbutton.y_root);
    return False;
}

bool anyButtonHeld (unsigned int mask) { return (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0; }
} // namespace

std::optional<PointerState> pointerState()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return std::nullopt;

    ::Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    std::optional<juce::Point<int>> release;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (XQueryPointer (display, DefaultRootWindow (display), &rootReturn, &childReturn, &rootX, &rootY, &windowX,
                           &windowY, &mask) == 0)
            return std::nullopt;
        // The query goes over JUCE's own connection, whose events come in
        // the order the server made them: a release made before the answer
        // is in the queue by the time the answer is read. It is looked for
        // even while a button is held: that can be the next press, made after
        // the release of the drag whose events are still being read.
        XEvent unused;
        XCheckIfEvent (display, &unused, findRelease, reinterpret_cast<XPointer> (&release));
    }

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    PointerState state;
    state.position = displays.physicalToLogical (juce::Point<int> (rootX, rootY));
    state.buttonHeld = anyButtonHeld (mask);
    if (release)
        state.releasedAt = displays.physicalToLogical (*release);
    return state;
}

} // namespace tarvelo::platform
