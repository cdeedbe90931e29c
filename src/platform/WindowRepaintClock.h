#pragma once

#include <memory>

namespace tarvelo::platform
{

// The rate JUCE's own repaint timers keep while this clock paints the windows.
inline constexpr double restingRepaintHz = 1.0;

// Paints the program's windows at their displays' rate from a kernel timer
// the message loop waits on, and not at all while none of them is on screen.
//
// JUCE repaints each window from a juce::Timer at its display's rate for as
// long as the window exists: every firing wakes JUCE's shared timer thread
// four or five times for its hand-over to the message thread (a third of the
// idle program's time here), and a minimised or hidden window goes on being
// painted 60 times a second. While this clock runs, the desktop's list of
// displays holds restingRepaintHz for each display (JUCE's timers take their
// rate from it; the real rates are kept here), and each frame of the clock
// paints what each window has waiting and calls the frame listeners
// (DisplayFrameAttachment). The frames stop while no window is mapped
// (minimised, hidden, not yet shown) and start again as the first one is
// mapped, before its first paint is due. A repaint asked of a window that is
// not mapped is kept from it (JUCE's resting timers would still paint it),
// and the whole window is painted once it is mapped again. On screen the
// frames rest too once three frames in a row found nothing to paint and no
// frame listener: each window's component tells the clock of every repaint
// asked of it (through a cached image that only passes the notice on, where
// it has none of its own), and the X server of each part of a window
// uncovered; either brings the frames back at their next point. The windows'
// map and unmap notices come over an X connection of the clock's own, which
// the message loop waits on beside JUCE's; a window takes its timer's new
// rate when it hears that its place may have changed (a gravity notice the
// clock sends it).
//
// Without X, a connection of its own or a kernel timer, the clock does
// nothing and JUCE's timers paint as they would. Owned by the main
// component, one at a time; message thread only.
class WindowRepaintClock final
{
public:
    WindowRepaintClock();
    // Gives the displays their rates back: JUCE's timers paint again.
    ~WindowRepaintClock();
    WindowRepaintClock (const WindowRepaintClock&) = delete;
    WindowRepaintClock& operator= (const WindowRepaintClock&) = delete;

    // Follows the program's windows as they are now (a window made since the
    // last call is watched from here on) and the desktop's list of displays
    // (a list JUCE made anew is taken over again). Costs a look at JUCE's
    // window list when nothing changed; the heartbeat calls it every tick.
    void followWindows();

    // Whether the clock paints the windows instead of JUCE's timers.
    bool drivesRepaints() const noexcept;
    // Whether some window is on screen (the frames come, or rest until a
    // repaint is asked for).
    bool isRunning() const noexcept;
    // Whether the frames come now.
    bool framesComing() const noexcept;
    // The frames' rate: the fastest display's (the common rate when no
    // display reports one).
    double frameRateHz() const noexcept;
    int watchedWindowCount() const noexcept;

    // The clock that paints the windows now, or null (none made, or it could
    // not take over).
    static WindowRepaintClock* current() noexcept;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace tarvelo::platform
