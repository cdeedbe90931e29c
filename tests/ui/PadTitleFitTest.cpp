// Pad names on a crowded cart wall: one size for the pads of a Bank panel,
// lines broken between words, never inside one.
#include "CartwallFixtures.h"
#include "UiTest.h"
#include "ui/cartwall/CartButtonGeometry.h"
#include "ui/theme/TextStyles.h"

namespace tarvelo
{
namespace
{
using PadTitleFitTest = test::UiTest;
} // namespace

TEST_F (PadTitleFitTest, NamesBreakBetweenWordsAndEveryWordFitsTheBox)
{
    const auto font = uiFontOfPoints (20.0f, true);
    EXPECT_EQ (wrapPadTitleByWords ("Tone 440 Warm", font, 1000.0f), juce::StringArray ("Tone 440 Warm"));
    EXPECT_EQ (wrapPadTitleByWords ("  Missing   file ", font, 10.0f), juce::StringArray ("Missing", "file"))
        << "a word wider than the line keeps a line of its own";
    EXPECT_TRUE (wrapPadTitleByWords ("   ", font, 100.0f).isEmpty());

    const struct
    {
        const char* title;
        float w, h;
        int lines;
    } cases[] = { { "Missing file", 48.0f, 40.0f, 2 },
                  { "Tone 440 Warm Sine", 48.0f, 46.0f, 2 },
                  { "Intro", 30.0f, 20.0f, 1 },
                  { "Supercalifragilistic", 40.0f, 60.0f, 3 } };
    for (const auto& c : cases)
    {
        const auto points = fitPadTitleByWords (c.title, c.w, c.h, c.lines, 0);
        EXPECT_LE (points, fitPadTitleFont (c.title, c.w, c.h, c.lines, 0)) << c.title;
        const auto fitted = uiFontOfPoints (points, true);
        const auto lines = wrapPadTitleByWords (c.title, fitted, c.w);
        if (points > 8.0f)
        {
            EXPECT_LE (lines.size(), c.lines) << c.title;
            for (const auto& line : lines)
                EXPECT_LE (fitted.getStringWidthFloat (line), c.w) << c.title << ": " << line;
        }
    }
    EXPECT_EQ (fitPadTitleByWords ("Missing file", 48.0f, 40.0f, 2, 30), 30.0f) << "a name's own size stands";
}

TEST_F (PadTitleFitTest, PadsOfAPanelShareOneTitleSizeAt1280By800)
{
    SetModel model;
    model.resetToNewSet();
    const char* names[] = { "Tone 440 Warm Sine", "Missing file", "Intro", "A", "Station ID", "Bed" };
    for (int slot = 0; slot < 6; ++slot)
        test::placeCart (model, 0, slot, names[slot]);
    test::placeCart (model, 0, 6, "BIG").nameFontSize = 30;

    // A quarter of the cart wall of a 1280 x 800 window with both sidebars.
    BankPanelComponent panel (model, 0, 0, 4, 6);
    panel.setBounds (0, 0, 366, 318);
    panel.showCartsFromModel ([] (const Cart&) { return juce::String ("0:30"); });
    const auto image = test::paintComponent (panel);
    test::savePicture (image, "ui", "pad-titles-1280x800");

    const auto shared = panel.sharedPadTitlePoints();
    ASSERT_GT (shared, 8.0f);
    float smallest = 1000.0f;
    for (int slot = 0; slot < 6; ++slot)
    {
        const auto own = panel.getPad (slot)->fittedTitlePoints();
        EXPECT_GE (own, shared) << names[slot];
        smallest = std::min (smallest, own);
    }
    EXPECT_EQ (shared, smallest) << "the smallest fit is every pad's size";
    EXPECT_EQ (panel.getPad (6)->fittedTitlePoints(), 0.0f) << "a name with its own size does not take part";

    // A longer name elsewhere in the panel makes every pad's title smaller.
    test::placeCart (model, 0, 10, "Station ID Long Version");
    panel.showCartsFromModel ([] (const Cart&) { return juce::String ("0:30"); });
    EXPECT_LE (panel.sharedPadTitlePoints(), shared);
}

} // namespace tarvelo
