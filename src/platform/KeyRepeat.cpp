// JUCE's X11 window-system class is declared only with the X headers, so this
// file includes JUCE itself with them (and skips the precompiled header).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/KeyRepeat.h"

namespace tarvelo::platform
{

bool sendKeyReleasesOnlyWhenKeysGoUp()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    Bool supported = False;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XkbSetDetectableAutoRepeat (display, True, &supported);
    }
    return supported == True;
}

} // namespace tarvelo::platform
