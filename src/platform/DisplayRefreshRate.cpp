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

std::vector<DisplayRate> giveEveryDisplayTheRate (juce::Array<juce::Displays::Display>& displays, double hz)
{
    std::vector<DisplayRate> had;
    for (auto& display : displays)
    {
        had.push_back ({ display.totalArea, display.verticalFrequencyHz });
        display.verticalFrequencyHz = hz;
    }
    return had;
}

void giveBackDisplayRates (juce::Array<juce::Displays::Display>& displays, const std::vector<DisplayRate>& saved,
                           double givenHz)
{
    for (auto& display : displays)
    {
        if (display.verticalFrequencyHz != givenHz)
            continue;
        display.verticalFrequencyHz.reset();
        for (const auto& before : saved)
            if (before.area == display.totalArea)
                display.verticalFrequencyHz = before.hz;
    }
    giveRatelessDisplaysTheCommonRate (displays);
}

juce::Array<juce::Displays::Display>& desktopDisplayList()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    // The desktop hands out its list read-only; the list itself is an
    // ordinary member of the desktop's own (non-const) Displays object, and
    // JUCE reads the rate from it only when a window is made or moved.
    return const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays;
}

void giveTheDesktopsRatelessDisplaysTheCommonRate()
{
    auto& displays = desktopDisplayList();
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
