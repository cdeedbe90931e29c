#include "platform/WindowFocus.h"

#include "platform/WindowEventBacklog.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

using namespace tarvelo;

namespace
{
struct Field final : juce::Component
{
    Field() { setWantsKeyboardFocus (true); }
    // As an inline rename does: losing the focus ends the edit.
    void focusLost (FocusChangeType) override { ++losses; }
    int losses = 0;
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

// The program's window gives up the focus to another window while `first`
// has it, and the other window goes.
void loseFocusToAnotherWindow (TwoFields& window)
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
    ASSERT_TRUE (test::ensureGuiSession());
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
