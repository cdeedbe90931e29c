#include "platform/WindowEventBacklog.h"

#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

using namespace tarvelo;

namespace
{
struct ClickedWindow final : juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++presses; }
    void mouseUp (const juce::MouseEvent&) override { ++releases; }
    int presses = 0, releases = 0;
};

// A button event from another client of the display, sent to `window`.
XEvent buttonEvent (::Display* display, ::Window window, int type)
{
    XEvent event {};
    event.xbutton.type = type;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (display);
    event.xbutton.x = event.xbutton.y = 20;
    event.xbutton.x_root = event.xbutton.y_root = 120;
    event.xbutton.button = Button1;
    event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    return event;
}
} // namespace

// A click that reaches the program while it asks the server where the pointer
// is (as its heartbeat and JUCE's own timers do) is read off the connection
// with the answer and sits in Xlib's queue, where the message loop's wait on
// the socket never sees it: it is handled when asked for, at once.
TEST (WindowEventBacklog, EventsReadWithAnXQuerysAnswerAreHandledAtOnce)
{
    ASSERT_TRUE (test::ensureGuiSession());
    ClickedWindow window;
    ASSERT_TRUE (test::showOnDesktop (window, { 100, 100, 200, 100 }));
    // Making and showing the window takes queries of its own: what they read
    // waits too (seen here), and is handled first.
    test::runMessageLoopFor (100);
    platform::handleWindowEventsAlreadyRead();
    EXPECT_FALSE (platform::handleWindowEventsAlreadyRead()) << "nothing waits now";

    ::Display* other = XOpenDisplay (test::guiDisplayName().c_str());
    ASSERT_NE (other, nullptr);
    const auto id = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    for (const int type : { ButtonPress, ButtonRelease })
    {
        auto event = buttonEvent (other, id, type);
        XSendEvent (other, id, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
    }
    // Answered: the server has sent both events to the program before it
    // reads the next request, the program's own query below.
    XSync (other, False);
    XCloseDisplay (other);

    juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    EXPECT_EQ (window.presses, 0);
    EXPECT_TRUE (platform::handleWindowEventsAlreadyRead());
    EXPECT_EQ (window.presses, 1);
    EXPECT_EQ (window.releases, 1);
    EXPECT_FALSE (platform::handleWindowEventsAlreadyRead()) << "nothing left";
}
