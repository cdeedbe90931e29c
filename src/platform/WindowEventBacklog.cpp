// JUCE's X11 window-system class is declared only with the X headers, so this
// file includes JUCE itself with them (and skips the precompiled header).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
// The message loop's own call of a file's callback, which JUCE declares for
// its plug-in hosts only.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/WindowEventBacklog.h"

#include <vector>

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

namespace
{
// JUCE's header takes Xlib's KeyPress away (it would hide juce::KeyPress);
// its value in X.h.
constexpr int xKeyPress = 2;
static_assert (KeyRelease == xKeyPress + 1);

bool isKey (const XEvent& event) noexcept
{
    return event.type == xKeyPress || event.type == KeyRelease;
}
} // namespace

struct WindowInputHold::Held
{
    ::Display* display = nullptr;
    std::vector<XEvent> events;
};

WindowInputHold::WindowInputHold() : held (std::make_unique<Held>())
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    held->display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (held->display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // Only what the queue holds: never a read from the server.
    std::vector<XEvent> others;
    for (int waiting = XEventsQueued (held->display, QueuedAlready); waiting > 0; --waiting)
    {
        XEvent event;
        XNextEvent (held->display, &event);
        (isKey (event) ? held->events : others).push_back (event);
    }
    // Back at the front, last first: the rest keep their order.
    for (auto it = others.rbegin(); it != others.rend(); ++it)
        XPutBackEvent (held->display, &*it);
}

WindowInputHold::~WindowInputHold()
{
    if (held->display == nullptr || held->events.empty())
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    for (auto it = held->events.rbegin(); it != held->events.rend(); ++it)
        XPutBackEvent (held->display, &*it);
}

int WindowInputHold::size() const noexcept
{
    return (int) held->events.size();
}

} // namespace tarvelo::platform
