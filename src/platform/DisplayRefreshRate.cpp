#include "platform/DisplayRefreshRate.h"

#include <cmath>

namespace tarvelo::platform
{

int giveRatelessDisplaysTheCommonRate (juce::Array<juce::Displays::Display>& displays)
{
    int changed = 0;
    for (auto& display : displays)
    {
        // A mode without timings gives 0, or a division by zero.
        const auto hz = display.verticalFrequencyHz.value_or (0.0);
        if (std::isfinite (hz) && juce::roundToInt (hz) > 0)
            continue;
        display.verticalFrequencyHz = commonDisplayRefreshHz;
        ++changed;
    }
    return changed;
}

void giveTheDesktopsRatelessDisplaysTheCommonRate()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // The desktop hands out its list read-only; the list itself is an
    // ordinary member of the desktop's own (non-const) Displays object, and
    // JUCE reads the rate from it only when a window is made or moved.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
    const auto before = displays;
    if (giveRatelessDisplaysTheCommonRate (displays) == 0)
        return;
    for (int i = 0; i < displays.size(); ++i)
        if (before[i].verticalFrequencyHz != displays[i].verticalFrequencyHz)
            juce::Logger::writeToLog ("[display] " + displays[i].totalArea.toString()
                                      + " reports no refresh rate: windows on it repaint at "
                                      + juce::String (commonDisplayRefreshHz, 0) + " Hz");
}

} // namespace tarvelo::platform
