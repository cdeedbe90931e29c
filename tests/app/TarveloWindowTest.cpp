/*
 * Checks the arithmetic that places the main window in a screen's user area, then a live window on
 * an Xvfb display. The second test works in stages on one window: its first bounds, the hit-test
 * answers near its edges, then two drags by xdotool, the second starting where the first left the
 * edge. The window lives in the test's own process, so the message loop has to be pumped while the
 * test waits.
 */
#include "app/shell/MainComponent.h"
#include "app/shell/TarveloWindow.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using platform::WindowControlKind;

TEST (TarveloWindowTest, InitialBoundsAreCentredWithinTheUserArea)
{
    // The size is 1280x800 cut down to the area, with half the spare space before it: 1366 wide
    // gives (1366 - 1280) / 2 = 43, and the second screen gives x = 1920 + 320 and y = 40 + 120.
    const struct { juce::Rectangle<int> area, expected; } cases[] = {
        { { 0, 0, 1366, 728 }, { 43, 0, 1280, 728 } },
        { { 0, 0, 1024, 600 }, { 0, 0, 1024, 600 } },
        { { 0, 0, 1920, 1080 }, { 320, 140, 1280, 800 } },
        { { 1920, 40, 1920, 1040 }, { 2240, 160, 1280, 800 } }, // a second screen below a panel
        { { 0, 0, 1281, 801 }, { 0, 0, 1280, 800 } },           // integer halves truncate
    };
    for (const auto& c : cases)
        EXPECT_EQ (initialWindowBounds (c.area), c.expected) << c.area.toString();
}

TEST (TarveloWindowTest, OnASmallDisplayTheWindowFitsAndItsOwnFrameResizesIt)
{
    if (! test::XvfbDisplay::available() || ! test::haveProgram ("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    test::XvfbDisplay display;
    ASSERT_TRUE (display.start (1366, 728));
    // These atoms must exist before JUCE connects: it looks some of them up without creating them,
    // and a bare Xvfb server has no window manager to do so.
    ASSERT_TRUE (test::internWindowManagerAtoms (display.display()));
    test::ignoreXErrorsInThisProcess();
    juce::ScopedJuceInitialiser_GUI juce;
    auto* mm = juce::MessageManager::getInstance();

    auto window = std::make_unique<TarveloWindow> (juce::File());
    for (int i = 0; i < 400 && test::listTopLevelWindows (display.display(), (int) ::getpid()).empty(); ++i)
        mm->runDispatchLoopUntil (25);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return window->getBounds() == juce::Rectangle<int> (43, 0, 1280, 728); }))
        << window->getBounds().toString();
    ASSERT_NE (window->getMainComponent(), nullptr);
    EXPECT_EQ (window->getMainComponent()->getBounds(), window->getLocalBounds()); // no border of its own

    const struct { float x, y; WindowControlKind kind; } points[] = {
        { 2.0f, 3.0f, WindowControlKind::sizeTopLeft },
        { 2.0f, 10.0f, WindowControlKind::sizeLeft },
        { 1278.0f, 300.0f, WindowControlKind::sizeRight },
        { 640.0f, 726.0f, WindowControlKind::client }, // the bottom edge is client area
        { 640.0f, 300.0f, WindowControlKind::client },
    };
    for (const auto& p : points)
        EXPECT_EQ (window->findControlAtPoint ({ p.x, p.y }), p.kind) << p.x << "," << p.y;

    // Dragging the left edge 100 px to the right narrows the window; dragging
    // it far to the right stops at the 640 px minimum.
    auto drag = [&] (int fromX, int toX)
    {
        test::ChildProcess xdotool;
        ASSERT_TRUE (xdotool.start ({ "xdotool", "mousemove", std::to_string (fromX), "300", "sleep", "0.3",
                                      "mousedown", "1", "sleep", "0.3", "mousemove",
                                      std::to_string ((fromX + toX) / 2), "300", "sleep", "0.3", "mousemove",
                                      std::to_string (toX), "300", "sleep", "0.3", "mouseup", "1" }));
        // Waiting must dispatch events: a blocking wait would leave the drag unhandled until
        // xdotool had ended.
        for (int i = 0; i < 400 && xdotool.isRunning(); ++i)
            mm->runDispatchLoopUntil (25);
    };
    // A loaded machine may still be handling the drag's events once xdotool
    // ended: the window is awaited in its new place.
    drag (45, 145);
    // The grab at 45 is 2 px inside the left edge at 43. Moving 100 px puts that edge at 143 and
    // the width at 1180, while the right edge stays at 1323.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return window->getBounds() == juce::Rectangle<int> (143, 0, 1180, 728); }))
        << window->getBounds().toString();
    drag (145, 1200);
    // A pull of 1055 px would leave 1180 - 1055 = 125 px, so the minimum takes over and the right
    // edge must still hold at 1323.
    EXPECT_TRUE (test::runMessageLoopUntil ([&]
    {
        return window->getWidth() == TarveloWindow::minimumSize && window->getRight() == 1323;
    })) << window->getBounds().toString();

    window.reset();
}
