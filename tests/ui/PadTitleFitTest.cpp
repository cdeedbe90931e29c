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

TEST_F (PadTitleFitTest, ANameInALargeSizeOfItsOwnNeverCoversThePadsTime)
{
    // The same playing pad with a long name, once at 48 pt and once at
    // 12 pt: in the rows of its time both draw the very same pixels, at
    // every pad size.
    const auto paintPad = [] (const char* name, int points, int width, int height)
    {
        SetModel model;
        model.resetToNewSet();
        test::placeCart (model, 0, 0, name).nameFontSize = points;
        BankPanelComponent panel (model, 0, 0, 1, 1);
        panel.setBounds (0, 0, width, height);
        panel.showCartsFromModel ([] (const Cart&) { return juce::String ("0:06"); });
        auto* pad = panel.getPad (0);
        pad->meterClockMs = [] { return 1000.0; };
        pad->setPlaying (true);
        pad->setDurationText ("0:01.2 / 0:06.0");
        return test::paintComponent (*pad);
    };
    for (const auto& [width, height] : { std::pair { 91, 52 }, std::pair { 150, 90 }, std::pair { 120, 64 } })
    {
        SCOPED_TRACE (testing::Message() << width << " x " << height);
        const char* name = "Station ID Morning Show Long Intro Version 2 FINAL";
        const auto big = paintPad (name, 48, width, height);
        const auto small = paintPad (name, 12, width, height);
        test::savePicture (big, "ui", "pad-title-own-size-" + juce::String (width) + "x" + juce::String (height));
        ASSERT_EQ (big.getBounds(), small.getBounds());
        // The rows of the lower half in which the pad at 12 pt draws its time
        // (dark text on the pad's colour, inside its frame); its title stays
        // above them.
        int timeRows = 0, differing = 0;
        for (int y = big.getHeight() / 2; y < big.getHeight(); ++y)
        {
            bool timeRow = false;
            for (int x = 4; x < small.getWidth() - 4 && ! timeRow; ++x)
                timeRow = small.getPixelAt (x, y).getBrightness() < 0.45f;
            if (! timeRow)
                continue;
            ++timeRows;
            for (int x = 0; x < big.getWidth(); ++x)
                differing += big.getPixelAt (x, y) != small.getPixelAt (x, y) ? 1 : 0;
        }
        ASSERT_GE (timeRows, 2);
        EXPECT_EQ (differing, 0);
    }
}

} // namespace tarvelo
