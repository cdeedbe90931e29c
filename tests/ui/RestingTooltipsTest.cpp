#include "UiTest.h"

#include "ui/widgets/RestingTooltips.h"

#include "support/TestEnvironment.h"

using namespace tarvelo;

namespace
{

// On a display of its own, where the test moves the pointer.
class RestingTooltipsTest : public test::UiTest
{
protected:
    bool wantsOwnDisplay() const override { return true; }

    static int tooltipWindowsOnTheDesktop()
    {
        int count = 0;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            count += dynamic_cast<juce::TooltipWindow*> (desktop.getComponent (i)) != nullptr ? 1 : 0;
        return count;
    }

    // Moves the pointer and waits until the display reports it there.
    static void movePointerTo (juce::Point<float> where)
    {
        juce::Desktop::setMousePosition (where.roundToInt());
        for (int i = 0; i < 500 && juce::Desktop::getInstance().getMainMouseSource().getScreenPosition() != where; ++i)
            juce::Thread::sleep (2);
    }
};

// Awake from the start; put away once the pointer has rested; back as soon
// as it moves again, over any window or none. The clock is the test's: only
// the pointer is real.
TEST_F (RestingTooltipsTest, TheTooltipWindowIsThereWhileThePointerMovesAndGoesWhenItRests)
{
    movePointerTo ({ 200.0f, 200.0f });
    RestingTooltips tooltips (700);
    double now = 10000.0;
    tooltips.check (now);
    EXPECT_TRUE (tooltips.isAwake());
    EXPECT_EQ (tooltipWindowsOnTheDesktop(), 0); // made, not yet shown

    // Still, but not for long enough.
    for (; now < 10000.0 + RestingTooltips::restAfterStillMs - 100.0; now += 33.0)
        tooltips.check (now);
    EXPECT_TRUE (tooltips.isAwake());

    // Rested: gone (and with it the desktop's watch on the pointer).
    for (; now < 10000.0 + RestingTooltips::restAfterStillMs + 2 * RestingTooltips::lookEveryMs; now += 33.0)
        tooltips.check (now);
    EXPECT_FALSE (tooltips.isAwake());

    // Moved: back within one look.
    movePointerTo ({ 260.0f, 240.0f });
    const auto moved = now;
    for (; ! tooltips.isAwake() && now < moved + 2 * RestingTooltips::lookEveryMs; now += 33.0)
        tooltips.check (now);
    EXPECT_TRUE (tooltips.isAwake());
    EXPECT_LE (now - moved, RestingTooltips::lookEveryMs + 33.0);
}

// While no window of the program's is on screen no tip can show: the
// pointer's moves are not looked at and the tips rest as after a still
// pointer; on screen again, the next move wakes them.
TEST_F (RestingTooltipsTest, WithNoWindowOnScreenThePointerIsNotLookedAtAndTheTipsRest)
{
    movePointerTo ({ 200.0f, 200.0f });
    double now = 10000.0;
    RestingTooltips startedOffScreen (700);
    startedOffScreen.check (now, false);
    EXPECT_FALSE (startedOffScreen.isAwake()) << "no look, so no move, before a window is on screen";

    RestingTooltips tooltips (700);
    tooltips.check (now);
    ASSERT_TRUE (tooltips.isAwake());
    const auto end = now + RestingTooltips::restAfterStillMs + 2 * RestingTooltips::lookEveryMs;
    for (float x = 210.0f; now < end; x += 10.0f)
    {
        movePointerTo ({ x, 200.0f });
        tooltips.check (now += RestingTooltips::lookEveryMs, false);
    }
    EXPECT_FALSE (tooltips.isAwake()) << "moves while no window is on screen are not looked at";

    movePointerTo ({ 400.0f, 300.0f });
    tooltips.check (now += RestingTooltips::lookEveryMs, true);
    EXPECT_TRUE (tooltips.isAwake());
}

// A tip on screen keeps the window however long the pointer rests; once it
// is hidden the window goes at the next look.
TEST_F (RestingTooltipsTest, AShownTipKeepsItsWindow)
{
    movePointerTo ({ 300.0f, 300.0f });
    RestingTooltips tooltips (700);
    double now = 10000.0;
    tooltips.check (now);
    ASSERT_NE (tooltips.getWindow(), nullptr);
    tooltips.getWindow()->displayTip ({ 300, 300 }, "Master volume 80 %");
    ASSERT_EQ (tooltipWindowsOnTheDesktop(), 1);
    for (const auto end = now + 3 * RestingTooltips::restAfterStillMs; now < end; now += 33.0)
        tooltips.check (now);
    ASSERT_TRUE (tooltips.isAwake());
    EXPECT_TRUE (tooltips.getWindow()->isVisible());

    tooltips.getWindow()->hideTip();
    tooltips.check (now += RestingTooltips::lookEveryMs);
    EXPECT_FALSE (tooltips.isAwake());
    EXPECT_EQ (tooltipWindowsOnTheDesktop(), 0);
}

// Every text editor listens to the whole desktop's mouse, and while anything
// does JUCE asks the display for the pointer ten times a second. With the tips
// that poll rests; a real move over a window starts it again, and a real click
// after the rest still lands in the editor (presses reach it without a poll).
TEST_F (RestingTooltipsTest, TheDesktopsPointerPollRestsWithTheTipsAndAMoveWakesIt)
{
    if (! test::haveProgram ("xdotool"))
        GTEST_SKIP() << "xdotool is needed";
    movePointerTo ({ 700.0f, 700.0f });
    juce::Component window;
    juce::TextEditor editor;
    window.setBounds (100, 100, 300, 120);
    editor.setBounds (10, 10, 280, 30);
    window.addAndMakeVisible (editor);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return window.isShowing(); }, 10000));
    EXPECT_TRUE (RestingTooltips::isDesktopPointerPollRunning());

    RestingTooltips tooltips (700);
    double now = 10000.0;
    for (const auto end = now + RestingTooltips::restAfterStillMs + 2 * RestingTooltips::lookEveryMs; now < end; now += 33.0)
        tooltips.check (now);
    ASSERT_FALSE (tooltips.isAwake());
    EXPECT_FALSE (RestingTooltips::isDesktopPointerPollRunning());

    // An editor made (and gone) while resting starts the poll; the next look stops it.
    std::make_unique<juce::TextEditor>().reset();
    EXPECT_TRUE (RestingTooltips::isDesktopPointerPollRunning());
    tooltips.check (now += RestingTooltips::lookEveryMs);
    EXPECT_FALSE (RestingTooltips::isDesktopPointerPollRunning());

    // A real click into the editor: it takes the focus, and the mouse events
    // JUCE handed out on the way started the poll again.
    ASSERT_EQ (test::runCommand ({ "xdotool", "mousemove", "--sync", "160", "125", "click", "1" }).exitCode, 0);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return editor.hasKeyboardFocus (true); }, 10000));
    EXPECT_TRUE (RestingTooltips::isDesktopPointerPollRunning());
    tooltips.check (now += RestingTooltips::lookEveryMs);
    EXPECT_TRUE (tooltips.isAwake());
}

} // namespace
