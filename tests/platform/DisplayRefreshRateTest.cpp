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

// The rest rate given to every display goes back as each display had it; a
// display that was made anew meanwhile (its rate no longer the given one)
// keeps its own, one whose place is new gets the common rate.
TEST (DisplayRefreshRateTest, RatesGivenToEveryDisplayGoBackAsTheyWere)
{
    using namespace tarvelo::platform;
    juce::Array<juce::Displays::Display> displays;
    for (const auto& [x, hz] : { std::pair (0, std::optional<double> (59.94)), std::pair (1920, std::optional<double> (144.0)),
                                 std::pair (3840, std::optional<double>()) })
    {
        juce::Displays::Display display;
        display.totalArea = { x, 0, 1920, 1080 };
        display.verticalFrequencyHz = hz;
        displays.add (display);
    }
    const auto saved = giveEveryDisplayTheRate (displays, 1.0);
    for (const auto& display : displays)
        EXPECT_EQ (display.verticalFrequencyHz, std::optional<double> (1.0));

    giveBackDisplayRates (displays, saved, 1.0);
    EXPECT_EQ (displays[0].verticalFrequencyHz, std::optional<double> (59.94));
    EXPECT_EQ (displays[1].verticalFrequencyHz, std::optional<double> (144.0));
    EXPECT_EQ (displays[2].verticalFrequencyHz, std::optional<double> (commonDisplayRefreshHz)) << "none: the common rate";

    const auto again = giveEveryDisplayTheRate (displays, 1.0);
    displays.getReference (0).verticalFrequencyHz = 75.0; // the list made anew while at rest
    displays.getReference (1).totalArea = { 0, 1080, 1920, 1080 };
    giveBackDisplayRates (displays, again, 1.0);
    EXPECT_EQ (displays[0].verticalFrequencyHz, std::optional<double> (75.0));
    EXPECT_EQ (displays[1].verticalFrequencyHz, std::optional<double> (commonDisplayRefreshHz));
    EXPECT_EQ (displays[2].verticalFrequencyHz, std::optional<double> (commonDisplayRefreshHz));
}
