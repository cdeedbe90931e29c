#include "ui/widgets/RestingTooltips.h"

#include <utility>

namespace tarvelo
{

namespace
{
// The desktop's own pointer poll: a timer that asks the X server where the
// pointer is ten times a second (fifty after a move) for as long as anything
// listens to the whole desktop's mouse, which every text editor does (only
// to learn where presses land, which reach it without the poll). The
// desktop's timer is a private base in JUCE; a cast in the C style reaches
// it, and `Timer`'s own methods are what JUCE calls on it too.
juce::Timer& desktopPointerPoll()
{
    return (juce::Timer&) juce::Desktop::getInstance();
}

// Nothing relies on the poll while no button is held and no menu or modal
// window is up: a move over any of the program's windows starts it again
// (JUCE restarts it with every mouse event it hands out).
// True when it stopped the poll.
bool restDesktopPointerPoll()
{
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
        || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return false;
    auto& poll = desktopPointerPoll();
    if (! poll.isTimerRunning())
        return false;
    poll.stopTimer();
    return true;
}
} // namespace

bool RestingTooltips::isDesktopPointerPollRunning()
{
    return desktopPointerPoll().isTimerRunning();
}

void RestingTooltips::check (double nowMs, bool anyWindowOnScreen)
{
    if (lastPointer.has_value() && nowMs - lastLookMs < lookEveryMs)
        return;
    lastLookMs = nowMs;
    // Asks the display where the pointer is, wherever it is, so a move over
    // any of the program's windows (a dialog too) wakes the tips: a round
    // trip to the display, not made while none of them is on screen.
    const auto pointer = anyWindowOnScreen ? std::optional (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition())
                                           : std::nullopt;
    if (pointer.has_value() && lastPointer != pointer)
    {
        lastPointer = pointer;
        lastMoveMs = nowMs;
        if (window == nullptr)
        {
            window = std::make_unique<juce::TooltipWindow> (nullptr, tipDelayMs);
            pollRestLogged = false;
            juce::Logger::writeToLog ("[tooltips] awake: the pointer moved");
        }
        return;
    }
    if (window != nullptr && ! window->isVisible() && nowMs - lastMoveMs >= restAfterStillMs)
    {
        window.reset();
        juce::Logger::writeToLog ("[tooltips] resting: the pointer has been still for "
                                  + juce::String ((int) (restAfterStillMs / 1000.0)) + " s");
    }
    // While resting, the desktop's pointer poll rests too; a text editor made
    // since (or a mouse event JUCE handed out) may have started it again.
    // Logged once a rest.
    if (window == nullptr && restDesktopPointerPoll() && ! std::exchange (pollRestLogged, true))
        juce::Logger::writeToLog ("[tooltips] resting: the desktop's pointer poll stopped");
}

} // namespace tarvelo
