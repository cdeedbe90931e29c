#include "platform/PointerPosition.h"

// Xlib last: its macros (None, KeyPress, Status...) must not meet JUCE's names.
#include <X11/Xlib.h>

namespace tarvelo::platform
{

namespace
{
// One connection of our own, opened on first use and kept for the process.
::Display* pointerDisplay()
{
    static ::Display* display = XOpenDisplay (nullptr);
    return display;
}
} // namespace

std::optional<PointerState> pointerState()
{
    auto* display = pointerDisplay();
    if (display == nullptr)
        return std::nullopt;

    ::Window rootReturn = 0, childReturn = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (XQueryPointer (display, DefaultRootWindow (display), &rootReturn, &childReturn, &rootX, &rootY, &windowX,
                       &windowY, &mask) == 0)
        return std::nullopt;

    return PointerState { juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (rootX, rootY)),
                          (mask & (Button1Mask | Button2Mask | Button3Mask)) != 0 };
}

} // namespace tarvelo::platform
