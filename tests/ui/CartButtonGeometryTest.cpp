/*
 * Checks the pad's pure geometry and decision functions without creating a component: scale, note
 * names, title cutting and fitting, the level meter, and the mapping from a mouse press to an
 * action. Most expectations sit at the ends of a clamped range or on both sides of a limit, so
 * changing a constant shows up here first.
 */
#include "ui/cartwall/CartButtonGeometry.h"

#include <gmock/gmock.h>

#include <set>

namespace tarvelo
{
namespace
{

TEST (CartButtonGeometryTest, ScaleNotesAndTitles)
{
    EXPECT_NEAR (padScale (100, 80), 0.667f, 0.001f);
    EXPECT_FLOAT_EQ (padScale (50, 50), 0.6f);
    EXPECT_FLOAT_EQ (padScale (200, 200), 1.2f);

    struct Note { int note; const char* name; };
    // The octave is note / 12 - 2 and the remainder picks the name: 61 gives 5 - 2 = 3 and
    // remainder 1, so C#3. Note 300 is clamped to 127, which gives G8.
    for (const auto& n : { Note { 60, "C3" }, Note { 0, "C-2" }, Note { 127, "G8" }, Note { 300, "G8" },
                           Note { 61, "C#3" }, Note { 71, "B3" } })
        EXPECT_EQ (midiNoteName (n.note), n.name);

    EXPECT_EQ (padTitleText (""), "Untitled");
    EXPECT_EQ (padTitleText (juce::String::repeatedString ("a", 50)), juce::String::repeatedString ("a", 50));
    const auto sixty = "xx" + juce::String::repeatedString ("abcd ", 12); // character 47 is a space
    // The cut keeps 47 characters: "xx" and nine groups of five. The last one is a space, so 46
    // remain before the dots.
    EXPECT_EQ (padTitleText (sixty), sixty.substring (0, 47).trimEnd() + "...");
    EXPECT_EQ (padTitleText (sixty).length(), 46 + 3) << "trailing space of the cut removed";

    // The add mark: 16 % of the smaller side, between 8 and 16 px, centred.
    EXPECT_EQ (padAddMarkBounds ({ 0, 0, 120, 90 }, 0.75f).getWidth(), 85.5f * 0.16f);
    // For 400 px, 16 % would be far above 16, and for 20 px far below 8, so these two hit the
    // clamp. The 120 x 90 pad gives about 13.7 and is not clamped.
    EXPECT_EQ (padAddMarkBounds ({ 0, 0, 400, 400 }, 1.2f).getWidth(), 16.0f);
    EXPECT_EQ (padAddMarkBounds ({ 0, 0, 20, 20 }, 0.6f).getWidth(), 8.0f);
    EXPECT_EQ (padAddMarkBounds ({ 0, 0, 120, 90 }, 0.75f).getCentre(), juce::Point<float> (60.0f, 45.0f));
}

TEST (CartButtonGeometryTest, TitleFontFitting)
{
    // The last argument is a chosen size, clamped to 12..48; 0 asks for automatic fitting, which
    // goes down to 8 for an empty text or a box too narrow to hold it.
    EXPECT_EQ (fitPadTitleFont ("Anything", 100, 50, 2, 60), 48.0f);
    EXPECT_EQ (fitPadTitleFont ("Anything", 100, 50, 2, 5), 12.0f);
    EXPECT_EQ (fitPadTitleFont ("", 100, 50, 2, 0), 8.0f);
    EXPECT_EQ (fitPadTitleFont ("Title", 1, 50, 2, 0), 8.0f);

    // Short titles are capped by the box height; longer ones fit the width.
    EXPECT_LE (fitPadTitleFont ("Go", 400, 40, 1, 0), 24.0f);
    EXPECT_GE (fitPadTitleFont ("Go", 400, 400, 1, 0), 34.0f - 0.01f);
    EXPECT_LE (fitPadTitleFont ("Go", 400, 400, 1, 0), 34.0f);
    const auto narrow = fitPadTitleFont ("Station identification", 60, 200, 1, 0);
    const auto wide = fitPadTitleFont ("Station identification", 240, 200, 1, 0);
    EXPECT_LT (narrow, wide);
    EXPECT_GE (narrow, 8.0f);
    EXPECT_LE (wide, 48.0f);
    EXPECT_GE (fitPadTitleFont ("Station identification", 60, 200, 3, 0), narrow) << "more lines, larger text";
}

TEST (CartButtonGeometryTest, LevelMeterLayoutAndBars)
{
    const juce::Rectangle<int> inner { 3, 3, 134, 94 }, row { 8, 80, 124, 12 };
    const auto meter = layoutPadMeter (inner, row, 30, 100);
    ASSERT_TRUE (meter.has_value());
    EXPECT_EQ (meter->x, 8);
    EXPECT_EQ (meter->bottom, 91);
    EXPECT_EQ (meter->gap, 1);
    EXPECT_EQ (meter->barWidth, 4) << "inner width 134 gives q = 19, widest (19 - 3) / 4 = 4";
    EXPECT_EQ (meter->tallest, 10) << "inner height 94 gives r = 11, at most row height - 2";
    // Four 4 px bars and three 1 px gaps make the meter 19 px wide, so the text starts at 8 + 19 +
    // 3 = 30.
    EXPECT_EQ (meter->textX, 8 + meter->width() + 3);
    EXPECT_EQ (meter->textLimit, 97);

    EXPECT_FALSE (layoutPadMeter (inner, row, 82, 100).has_value()) << "no room beside the text";
    EXPECT_FALSE (layoutPadMeter (inner, {}, 10, 100).has_value());

    // Bars stay within 1..tallest, change 20 times a second and differ per bar.
    std::set<std::vector<int>> patterns;
    for (int step = 0; step < 40; ++step)
    {
        std::vector<int> heights;
        for (int bar = 0; bar < 4; ++bar)
        {
            const auto h = padMeterBarHeight (bar, 1000000.0 + step * 50.0, 12);
            EXPECT_GE (h, 1);
            EXPECT_LE (h, 12);
            heights.push_back (h);
        }
        patterns.insert (heights);
    }
    EXPECT_GT (patterns.size(), 20u);
    // 1000000 is a multiple of 50, so 40 ms later is still the same step. A base in mid-step could
    // cross into the next one.
    EXPECT_EQ (padMeterBarHeight (0, 1000000.0, 12), padMeterBarHeight (0, 1000040.0, 12)) << "steady within 50 ms";
}

TEST (CartButtonGeometryTest, PressClassification)
{
    using Mods = juce::ModifierKeys;
    const Mods none, ctrl (Mods::ctrlModifier), alt (Mods::altModifier), shift (Mods::shiftModifier),
        ctrlAlt (Mods::ctrlModifier | Mods::altModifier), ctrlShift (Mods::ctrlModifier | Mods::shiftModifier);
    using A = PadPressAction;
    struct Case { bool loaded, right; Mods mods; bool rcs, inMark; A expected; };
    // The right button is decided before the modifiers, so Ctrl+Alt with it still stops. Ctrl
    // beats Shift, and Ctrl+Alt together mean remove rather than drag or edit. An empty pad only
    // ever assigns, and only inside its add mark.
    const Case cases[] {
        { true, false, none, true, false, A::press },       { true, false, shift, true, false, A::editPressed },
        { true, false, alt, true, false, A::edit },         { true, false, ctrl, true, false, A::armDrag },
        { true, false, ctrlShift, true, false, A::armDrag }, { true, false, ctrlAlt, true, false, A::remove },
        { true, true, none, true, false, A::stop },         { true, true, none, false, false, A::none },
        { true, true, ctrlAlt, true, false, A::stop },      { false, true, none, true, true, A::none },
        { false, false, none, true, true, A::assign },      { false, false, none, true, false, A::none },
        { false, false, ctrlAlt, true, true, A::none },     { false, false, alt, true, true, A::assign },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classifyPadPress (c.loaded, c.right, c.mods, c.rcs, c.inMark), c.expected)
            << c.loaded << c.right << c.mods.getRawFlags() << c.rcs << c.inMark;
}

} // namespace
} // namespace tarvelo
