// JUCE's X11 window-system class is declared only with the X headers, so this
// file includes JUCE itself with them (and skips the precompiled header).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The message loop's own call of a file's callback, which JUCE declares for
// its plug-in hosts only.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/WindowEventBacklog.h"

namespace tarvelo::platform
{

bool handleWindowEventsAlreadyRead()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    int waiting = 0, connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = XEventsQueued (display, QueuedAlready);
        connection = ConnectionNumber (display);
    }
    if (waiting <= 0)
        return false;
    // What the loop calls when the connection's socket is readable: it
    // handles every event Xlib holds, then whatever the socket has.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
    return true;
}

} // namespace tarvelo::platform
