#include "platform/DisplayRefreshRate.h"

#include <gtest/gtest.h>

#include <limits>

using tarvelo::platform::commonDisplayRefreshHz;
using tarvelo::platform::giveRatelessDisplaysTheCommonRate;

// A display without a rate of its own (none, 0, or the division by zero of a
// mode without timings) gets the common rate; one with a rate keeps it, a
// slow one too.
TEST (DisplayRefreshRateTest, OnlyDisplaysWithoutARateGetTheCommonOne)
{
    const struct { std::optional<double> reported; double expected; } cases[] = {
        { std::nullopt, commonDisplayRefreshHz },
        { 0.0, commonDisplayRefreshHz },
        { 0.3, commonDisplayRefreshHz }, // rounds to 0, which JUCE takes as none
        { std::numeric_limits<double>::infinity(), commonDisplayRefreshHz },
        { std::numeric_limits<double>::quiet_NaN(), commonDisplayRefreshHz },
        { 59.94, 59.94 },
        { 144.0, 144.0 },
        { 24.0, 24.0 },
    };
    juce::Array<juce::Displays::Display> displays;
    for (const auto& c : cases)
    {
        juce::Displays::Display display;
        display.verticalFrequencyHz = c.reported;
        displays.add (display);
    }
    EXPECT_EQ (giveRatelessDisplaysTheCommonRate (displays), 5);
    for (int i = 0; i < displays.size(); ++i)
        EXPECT_EQ (displays[i].verticalFrequencyHz, std::optional<double> (cases[i].expected)) << "display " << i;
    EXPECT_EQ (giveRatelessDisplaysTheCommonRate (displays), 0);
}
