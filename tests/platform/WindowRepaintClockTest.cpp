#include "platform/WindowRepaintClock.h"

#include "platform/DisplayFrameAttachment.h"
#include "platform/DisplayRefreshRate.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <functional>
#include <optional>
#include <vector>

using namespace tarvelo;
using platform::WindowRepaintClock;

namespace
{
struct Times
{
    void add() { at.push_back (juce::Time::getMillisecondCounterHiRes()); }
    size_t count() const { return at.size(); }
    std::vector<double> at;
};

// The firings of JUCE's own repaint timer of a window (its peer's
// vertical-blank notices come from the same timer).
struct JuceRepaintTimer final : juce::ComponentPeer::VBlankListener
{
    void onVBlank() override { firings.add(); }
    Times firings;
};

struct PaintedComponent final : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        paints.add();
    }
    Times paints;
};

struct ShownWindow final
{
    explicit ShownWindow (int x)
    {
        shown = test::showOnDesktop (component, { x, 100, 200, 100 });
        component.getPeer()->addVBlankListener (&juceTimer);
    }
    ~ShownWindow()
    {
        if (auto* peer = component.getPeer())
            peer->removeVBlankListener (&juceTimer);
    }
    ::Window id() { return (::Window) (juce::pointer_sized_uint) component.getPeer()->getNativeHandle(); }

    PaintedComponent component;
    bool shown = false;
    JuceRepaintTimer juceTimer;
    Times frames;
    platform::DisplayFrameAttachment attachment { &component, [this] { frames.add(); } };
};

// What a window manager does to minimise or restore a window, from another
// client of the display.
void setMapped (::Window window, bool mapped)
{
    ::Display* other = XOpenDisplay (test::guiDisplayName().c_str());
    ASSERT_NE (other, nullptr);
    if (mapped)
        XMapWindow (other, window);
    else
        XUnmapWindow (other, window);
    XSync (other, False);
    XCloseDisplay (other);
}

// Waits until two in a row come at most `ms` apart.
bool comeWithin (const Times& times, double ms)
{
    const auto from = times.count();
    return test::runMessageLoopUntil ([&]
    {
        for (auto i = std::max<size_t> (from, 1); i < times.count(); ++i)
            if (times.at[i] - times.at[i - 1] <= ms)
                return true;
        return false;
    }, 20000);
}

// Waits for `count` more; returns the gap between the last two (-1: none).
double gapOfNext (const Times& times, size_t count)
{
    const auto wanted = times.count() + count;
    if (! test::runMessageLoopUntil ([&] { return times.count() >= wanted; }, 20000))
        return -1.0;
    return times.at.back() - times.at[times.count() - 2];
}

std::vector<std::optional<double>> desktopRates()
{
    std::vector<std::optional<double>> rates;
    for (const auto& display : platform::desktopDisplayList())
        rates.push_back (display.verticalFrequencyHz);
    return rates;
}
} // namespace

// Without a clock, frame listeners follow JUCE's repaint timer. With one, the
// clock paints what a window asks for at once and calls the listeners at the
// display's rate while JUCE's timer rests; minimised, nothing comes;
// restored, the frames come again; a window made at rest wakes the clock when
// it shows; the clock's end gives JUCE its timers back.
TEST (WindowRepaintClockTest, TheClockPaintsTheWindowsAtTheDisplaysRateWhileOneIsOnScreen)
{
    ASSERT_TRUE (test::ensureGuiSession());
    platform::giveTheDesktopsRatelessDisplaysTheCommonRate();
    const auto ratesOnScreen = desktopRates();
    const double framePeriodMs = 1000.0 / platform::commonDisplayRefreshHz;
    const double restPeriodMs = 1000.0 / platform::restingRepaintHz;

    ShownWindow first (100);
    ASSERT_TRUE (first.shown);
    EXPECT_TRUE (comeWithin (first.frames, 3 * framePeriodMs)) << "no clock: at JUCE's vertical blank";
    EXPECT_EQ (platform::displayFramePeriodMs (first.component), framePeriodMs);

    auto clock = std::make_unique<WindowRepaintClock>();
    clock->followWindows();
    ASSERT_TRUE (clock->drivesRepaints());
    EXPECT_EQ (WindowRepaintClock::current(), clock.get());
    EXPECT_EQ (clock->watchedWindowCount(), 1);
    EXPECT_TRUE (clock->isRunning());
    EXPECT_EQ (clock->frameRateHz(), platform::commonDisplayRefreshHz);
    for (const auto& rate : desktopRates())
        EXPECT_EQ (rate, std::optional<double> (platform::restingRepaintHz));
    clock->followWindows(); // nothing changed: nothing to do
    EXPECT_GE (gapOfNext (first.juceTimer.firings, 3), 0.9 * restPeriodMs) << "JUCE's timer rests";
    EXPECT_TRUE (comeWithin (first.frames, 3 * framePeriodMs)) << "the clock's frames";

    // A repaint asked for just after a firing of JUCE's timer is painted by
    // the clock before the next one.
    ASSERT_GT (gapOfNext (first.juceTimer.firings, 1), 0.0);
    const auto juceFirings = first.juceTimer.firings.count();
    const auto paints = first.component.paints.count();
    first.component.repaint();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return first.component.paints.count() > paints; }, 20000));
    EXPECT_EQ (first.juceTimer.firings.count(), juceFirings) << "painted by the clock's frame";

    // Minimised: no frames and no paints while JUCE's timer fires twice.
    ASSERT_NO_FATAL_FAILURE (setMapped (first.id(), false));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! clock->isRunning(); }, 10000));
    gapOfNext (first.juceTimer.firings, 1);
    const auto framesAtRest = first.frames.count();
    EXPECT_GE (gapOfNext (first.juceTimer.firings, 2), 0.9 * restPeriodMs);
    EXPECT_EQ (first.frames.count(), framesAtRest);
    // A repaint asked of it meanwhile is not painted either (JUCE's resting
    // timer would paint it within one of its periods).
    const auto paintsAtRest = first.component.paints.count();
    first.component.repaint();
    EXPECT_GE (gapOfNext (first.juceTimer.firings, 2), 0.9 * restPeriodMs);
    EXPECT_EQ (first.component.paints.count(), paintsAtRest);

    // Restored: painted as it is now, and frames again.
    ASSERT_NO_FATAL_FAILURE (setMapped (first.id(), true));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return clock->isRunning(); }, 10000));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return first.component.paints.count() > paintsAtRest; }, 20000));
    EXPECT_TRUE (comeWithin (first.frames, 3 * framePeriodMs));

    // At rest again, a new window that shows wakes the clock once followed.
    ASSERT_NO_FATAL_FAILURE (setMapped (first.id(), false));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! clock->isRunning(); }, 10000));
    {
        ShownWindow second (400);
        ASSERT_TRUE (test::runMessageLoopUntil ([&]
        {
            clock->followWindows();
            return clock->isRunning();
        }, 10000));
        EXPECT_EQ (clock->watchedWindowCount(), 2);
        EXPECT_TRUE (comeWithin (second.frames, 3 * framePeriodMs));
        EXPECT_GT (second.component.paints.count(), 0u);
        // Gone: the other one is still minimised.
        second.component.removeFromDesktop();
        ASSERT_TRUE (test::runMessageLoopUntil ([&]
        {
            clock->followWindows();
            return ! clock->isRunning();
        }, 10000));
        EXPECT_EQ (clock->watchedWindowCount(), 1);
    }

    // Gone: the displays have their rates back and JUCE's timer paints again.
    ASSERT_NO_FATAL_FAILURE (setMapped (first.id(), true));
    clock.reset();
    EXPECT_EQ (WindowRepaintClock::current(), nullptr);
    EXPECT_EQ (desktopRates(), ratesOnScreen);
    EXPECT_TRUE (comeWithin (first.juceTimer.firings, 3 * framePeriodMs));
    EXPECT_TRUE (comeWithin (first.frames, 3 * framePeriodMs)) << "frame listeners follow JUCE's timer again";
}

// With no frame listener, the frames rest while nothing waits to be painted:
// a repaint asked of the window, a part of it uncovered (an Expose from the
// X server, as another window moving away sends it) or a new window brings
// them back, and the clock paints what waits before JUCE's resting timer
// would.
TEST (WindowRepaintClockTest, OnScreenTheFramesRestUntilARepaintIsAskedFor)
{
    ASSERT_TRUE (test::ensureGuiSession());
    platform::giveTheDesktopsRatelessDisplaysTheCommonRate();
    PaintedComponent window;
    ASSERT_TRUE (test::showOnDesktop (window, { 100, 100, 200, 100 }));
    JuceRepaintTimer juceTimer;
    window.getPeer()->addVBlankListener (&juceTimer);

    WindowRepaintClock clock;
    clock.followWindows();
    ASSERT_TRUE (clock.drivesRepaints());
    ASSERT_TRUE (clock.isRunning());
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! clock.framesComing(); }, 20000)) << "the frames rest";
    EXPECT_TRUE (clock.isRunning()) << "the window is still on screen";

    const auto paintedByTheClock = [&] (const std::function<void()>& ask)
    {
        // Just after a firing of JUCE's resting timer: what paints before
        // its next one is the clock.
        if (gapOfNext (juceTimer.firings, 1) < 0.0)
            return false;
        const auto firings = juceTimer.firings.count();
        const auto paints = window.paints.count();
        ask();
        return test::runMessageLoopUntil ([&] { return window.paints.count() > paints; }, 20000)
            && juceTimer.firings.count() == firings;
    };

    EXPECT_TRUE (paintedByTheClock ([&] { window.repaint(); })) << "a repaint asked for";
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! clock.framesComing(); }, 20000));

    const auto windowId = (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle();
    EXPECT_TRUE (paintedByTheClock ([&]
    {
        ::Display* other = XOpenDisplay (test::guiDisplayName().c_str());
        ASSERT_NE (other, nullptr);
        XClearArea (other, windowId, 10, 10, 50, 30, True);
        XSync (other, False);
        XCloseDisplay (other);
    })) << "a part of the window uncovered";
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! clock.framesComing(); }, 20000));

    {
        ShownWindow second (400);
        ASSERT_TRUE (second.shown);
        ASSERT_TRUE (test::runMessageLoopUntil ([&]
        {
            clock.followWindows();
            return clock.framesComing() && clock.watchedWindowCount() == 2;
        }, 20000)) << "a new window";
        EXPECT_TRUE (comeWithin (second.frames, 3 * 1000.0 / platform::commonDisplayRefreshHz))
            << "a frame listener keeps the frames coming";
        EXPECT_TRUE (clock.framesComing());
    }
    window.getPeer()->removeVBlankListener (&juceTimer);
}
