#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace tarvelo
{

// The program's tooltip window, put away while the pointer rests. JUCE's
// tooltip window looks at the pointer eight times a second and has the
// desktop look ten times more, for as long as it exists: in an idle program
// that is a good part of what still wakes it. This one exists while the
// pointer moves, for a few seconds after it stops, and for as long as a tip
// shows. `check` is called from a timer the owner already runs; it looks at
// the pointer a few times a second at most, so a pointer that moves again
// gets its tips back within a third of a second (before any tip's own delay
// has passed). Each change is logged ("[tooltips] resting ...", "[tooltips]
// awake ..."). While the tips rest, so does the desktop's own pointer poll
// (see the .cpp); JUCE starts it again with the next mouse event over any of
// the program's windows. Message thread only.
class RestingTooltips
{
public:
    static constexpr double lookEveryMs = 300.0;
    static constexpr double restAfterStillMs = 3000.0;

    explicit RestingTooltips (int millisecondsBeforeTipAppears) : tipDelayMs (millisecondsBeforeTipAppears) {}

    // `nowMs` from a monotonic millisecond clock. While no window of the
    // program's is on screen (`anyWindowOnScreen` false) no tip can show:
    // the display is not asked where the pointer is, and the tips go to rest
    // as they do after the pointer stopped.
    void check (double nowMs, bool anyWindowOnScreen = true);

    bool isAwake() const noexcept { return window != nullptr; }
    // Whether the desktop's own pointer poll runs now.
    static bool isDesktopPointerPollRunning();
    // The window while awake, else null.
    juce::TooltipWindow* getWindow() const noexcept { return window.get(); }

private:
    int tipDelayMs;
    std::unique_ptr<juce::TooltipWindow> window;
    std::optional<juce::Point<float>> lastPointer;
    double lastLookMs = 0.0, lastMoveMs = 0.0;
    bool pollRestLogged = false;
};

} // namespace tarvelo
