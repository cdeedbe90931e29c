#include "platform/WindowFocus.h"

#include "platform/WindowEventBacklog.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

// Xlib's KeyPress would hide juce::KeyPress.
constexpr int xKeyPress = KeyPress;
#undef KeyPress

using namespace tarvelo;

namespace
{
struct Field final : juce::Component
{
    Field() { setWantsKeyboardFocus (true); }
    // As an inline rename does: losing the focus ends the edit.
    void focusLost (FocusChangeType) override { ++losses; }
    bool keyPressed (const juce::KeyPress& key) override
    {
        typed << key.getTextCharacter();
        return true;
    }
    int losses = 0;
    juce::String typed;
};

struct TwoFields final : juce::Component
{
    TwoFields()
    {
        addAndMakeVisible (first);
        addAndMakeVisible (second);
        first.setBounds (10, 10, 80, 20);
        second.setBounds (10, 40, 80, 20);
    }
    Field first, second;
};

// Another client's window takes the display's focus from the program's, as a
// menu or dialog does, and goes again.
struct OtherWindow final
{
    OtherWindow()
    {
        display = XOpenDisplay (test::guiDisplayName().c_str());
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 600, 100, 100, 100, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    void takeFocus()
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }
    ~OtherWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XSync (display, False);
        XCloseDisplay (display);
    }
    ::Display* display = nullptr;
    ::Window window = 0;
};

// `first` takes the focus, and the window's notices of it are handled.
void focusFirstField (TwoFields& window)
{
    // Asked again until the window is mapped: JUCE asks for the display's
    // focus only for a window on screen.
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        window.first.grabKeyboardFocus();
        return window.first.hasKeyboardFocus (false);
    }, 10000));
    test::runMessageLoopFor (50);
    platform::handleWindowEventsAlreadyRead();
}

// The program's window gives up the focus to another window while `first`
// has it, and the other window goes.
void loseFocusToAnotherWindow (TwoFields& window)
{
    ASSERT_NO_FATAL_FAILURE (focusFirstField (window));
    {
        OtherWindow other;
        ASSERT_NE (other.display, nullptr);
        other.takeFocus();
        ASSERT_TRUE (test::runMessageLoopUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }, 10000));
    }
    test::runMessageLoopFor (50);
}
} // namespace

// Back from another window, a field asked for the focus keeps it and never
// loses it on the way: JUCE's own grab leaves the window's focus notice
// waiting, and when it is handled the focus goes back to the field that had
// it before the window lost it.
TEST (WindowFocusTest, AFieldGivenTheFocusKeepsItThroughTheWindowsOwnFocusNotice)
{
    // A display of its own: the display's focus is what these cases move.
    ASSERT_TRUE (test::ensureGuiSession (true));
    TwoFields window;
    ASSERT_TRUE (test::showOnDesktop (window, { 100, 100, 200, 100 }));

    // The fixture shows the fault with JUCE's grab alone: the waiting notice
    // takes the focus back.
    ASSERT_NO_FATAL_FAILURE (loseFocusToAnotherWindow (window));
    window.second.grabKeyboardFocus();
    ASSERT_TRUE (window.second.hasKeyboardFocus (false));
    platform::handleWindowEventsAlreadyRead();
    ASSERT_TRUE (window.first.hasKeyboardFocus (false)) << "the fixture no longer shows the window's late notice";

    ASSERT_NO_FATAL_FAILURE (loseFocusToAnotherWindow (window));
    window.second.losses = 0;
    platform::grabKeyboardFocusAndSettle (window.second);
    EXPECT_TRUE (window.second.hasKeyboardFocus (false));
    test::runMessageLoopFor (100);
    platform::handleWindowEventsAlreadyRead();
    EXPECT_TRUE (window.second.hasKeyboardFocus (false)) << "nothing left waiting moves it";
    EXPECT_EQ (window.second.losses, 0) << "an edit that ends with the focus goes on";
    window.removeFromDesktop();
}

// Keys that reached the program before a field took the focus (typed at once
// after a double click, or while the program was busy) go to that field, not
// to the one that had the focus before: JUCE's event handling, run to settle
// the window's focus, would give them to it.
TEST (WindowFocusTest, KeysWaitingWhenAFieldTakesTheFocusReachThatField)
{
    // A display of its own: the display's focus is what these cases move.
    ASSERT_TRUE (test::ensureGuiSession (true));
    TwoFields window;
    ASSERT_TRUE (test::showOnDesktop (window, { 100, 100, 200, 100 }));
    ASSERT_NO_FATAL_FAILURE (focusFirstField (window));

    // Another client sends the window "ab"; a query of the window's focus
    // then reads them off the connection into Xlib's queue, unhandled.
    auto* sender = XOpenDisplay (test::guiDisplayName().c_str());
    ASSERT_NE (sender, nullptr);
    const auto windowId = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    for (const auto* name : { "a", "b" })
        for (const int type : { xKeyPress, KeyRelease })
        {
            XEvent event {};
            event.xkey.type = type;
            event.xkey.display = sender;
            event.xkey.window = windowId;
            event.xkey.root = DefaultRootWindow (sender);
            event.xkey.keycode = XKeysymToKeycode (sender, XStringToKeysym (name));
            event.xkey.same_screen = True;
            XSendEvent (sender, windowId, True, type == xKeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }
    XSync (sender, False);
    XCloseDisplay (sender);
    ASSERT_TRUE (window.getPeer()->isFocused());
    {
        // The events are in the queue now: a hold takes the four of them.
        const platform::WindowInputHold hold;
        ASSERT_EQ (hold.size(), 4) << "the fixture no longer leaves the keys waiting";
    }

    platform::grabKeyboardFocusAndSettle (window.second);
    ASSERT_TRUE (window.second.hasKeyboardFocus (false));
    // Both keys handled, by whichever field.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window.first.typed.length() + window.second.typed.length() >= 2; },
                                            10000));
    EXPECT_EQ (window.second.typed, "ab");
    EXPECT_EQ (window.first.typed, "") << "the keys went to the field that had the focus before";
    window.removeFromDesktop();
}
