#include "ui/widgets/RestingTooltips.h"

namespace tarvelo
{

void RestingTooltips::check (double nowMs)
{
    if (lastPointer.has_value() && nowMs - lastLookMs < lookEveryMs)
        return;
    lastLookMs = nowMs;
    // Asks the display where the pointer is, wherever it is, so a move over
    // any of the program's windows (a dialog too) wakes the tips.
    const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    if (lastPointer != pointer)
    {
        lastPointer = pointer;
        lastMoveMs = nowMs;
        if (window == nullptr)
        {
            window = std::make_unique<juce::TooltipWindow> (nullptr, tipDelayMs);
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
}

} // namespace tarvelo
