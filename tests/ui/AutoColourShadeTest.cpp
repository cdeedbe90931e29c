// The automatic pad colours: the palette by grid position, and the "Shades
// of bank colour" ramp checked against Python's colorsys (the HSV model the
// ramp is defined in), computed by the test.
#include "ui/cartwall/AutoPadColours.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

using namespace tarvelo;

namespace
{

// The eight shades of each seed as python3 computes them: one line per
// (seed, n) with red, green and blue in 0..255 as real numbers.
std::vector<std::array<double, 3>> colorsysShades (const std::vector<juce::uint32>& seeds, const std::vector<int>& steps)
{
    const char* script = R"(import colorsys, sys
seeds = [int(a, 16) for a in sys.argv[1].split(',')]
steps = [int(a) for a in sys.argv[2].split(',')]
clamp = lambda v, lo, hi: max(lo, min(hi, v))
for argb in seeds:
    r, g, b = ((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    for n in steps:
        t = (n % 8) / 7.0
        sat = clamp(clamp(s, 0.5, 0.95) - 0.3 * t, 0.38, 0.95)
        out = colorsys.hsv_to_rgb(h, sat, 0.12 + 0.88 * t)
        print(' '.join('%.6f' % (c * 255.0) for c in out))
)";
    juce::StringArray seedTexts, stepTexts;
    for (auto seed : seeds)
        seedTexts.add (juce::String::toHexString ((int) seed));
    for (int n : steps)
        stepTexts.add (juce::String (n));
    const auto result = test::runCommand ({ "python3", "-c", script, seedTexts.joinIntoString (",").toStdString(),
                                            stepTexts.joinIntoString (",").toStdString() },
                                          false);
    std::vector<std::array<double, 3>> rows;
    if (result.exitCode != 0)
        return rows;
    std::istringstream lines (result.output);
    std::array<double, 3> row {};
    while (lines >> row[0] >> row[1] >> row[2])
        rows.push_back (row);
    return rows;
}

} // namespace

TEST (AutoColourShadeTest, ShadesFollowColorsysWithinOneStep)
{
    if (! test::haveProgram ("python3"))
        GTEST_SKIP() << "needs python3";

    // Saturated, pale, dark, grey, black and white seeds; the saturation
    // clamps at both ends and the grey's hue of 0.
    const std::vector<juce::uint32> seeds { 0xFFE23B3B, 0xFF3060C0, 0xFF35B87A, 0xFFF5C2C2, 0xFF201008,
                                            0xFF808080, 0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0x80123456 };
    // Every step, the wrap past 8 and negative counters.
    const std::vector<int> steps { 0, 1, 2, 3, 4, 5, 6, 7, 8, 15, -1, -8 };
    const auto expected = colorsysShades (seeds, steps);
    ASSERT_EQ (expected.size(), seeds.size() * steps.size());

    size_t row = 0;
    for (auto seed : seeds)
        for (int n : steps)
        {
            const auto shade = autoColourShade (juce::Colour (seed), n);
            const auto& want = expected[row++];
            SCOPED_TRACE (juce::String::toHexString ((int) seed).toStdString() + " shade " + std::to_string (n));
            EXPECT_NEAR (shade.getRed(), want[0], 1.0);
            EXPECT_NEAR (shade.getGreen(), want[1], 1.0);
            EXPECT_NEAR (shade.getBlue(), want[2], 1.0);
            EXPECT_EQ (shade.getAlpha(), 255) << "shades are opaque whatever the seed";
        }
}

TEST (AutoColourShadeTest, PaletteCycleTakesTheEntryOfTheGridPosition)
{
    // Counted column by column, spread over the 48 entries up to 48 pads.
    const struct { int slot, rows, cols, entry; } cases[] = {
        { 1, 4, 6, 8 },  // row 0, column 1
        { 6, 4, 6, 2 },  // row 1, column 0
        { 1, 9, 8, 9 },  // 72 pads: position 9, taken modulo 48
        { 71, 9, 8, 23 }, // position 8 + 9 x 7 = 71, modulo 48
    };
    for (const auto& c : cases)
        EXPECT_EQ (autoPadColourForSlot (c.slot, c.rows, c.cols), autoPadColour (c.entry))
            << c.slot << " in " << c.rows << "x" << c.cols;
}
