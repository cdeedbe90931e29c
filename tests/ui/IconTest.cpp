/*
 * Draws the built-in icons into images in memory and checks the pixels. The first test measures
 * where the ink lies and that unknown ids leave nothing; the second draws all icons in every theme
 * and saves one picture for each. Both go through the ids from 0 up to BuiltInIcon::count, so a
 * new icon is covered as soon as the count includes it.
 */
#include "UiTest.h"

#include "ui/theme/BuiltInIcons.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class IconTest : public UiTest {};

// The image starts fully transparent, so whatever has alpha afterwards was drawn by the icon.
juce::Image drawIcon (int id, int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    drawBuiltInIcon (g, id, image.getBounds().toFloat(), colour);
    return image;
}

// Bounds of the pixels with some alpha.
juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    // Stays empty if no pixel counts, which is how the tests recognise that nothing was drawn. The
    // alpha limit of 24 out of 255 leaves out the faintest edge pixels.
    juce::Rectangle<int> ink;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 24)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    return ink;
}

} // namespace

TEST_F (IconTest, EveryIdDrawsCentredInItsColourAndOthersDrawNothing)
{
    const auto colour = juce::Colour (0xff3a7bcc);
    // The values just outside the valid range on both sides, and one far beyond it.
    for (int id : { -1, (int) BuiltInIcon::count, 1000 })
        EXPECT_TRUE (inkBounds (drawIcon (id, 32, 32, colour)).isEmpty()) << id;

    for (int id = 0; id < BuiltInIcon::count; ++id)
    {
        const auto image = drawIcon (id, 40, 40, colour);
        const auto ink = inkBounds (image);
        ASSERT_FALSE (ink.isEmpty()) << "icon " << id;
        EXPECT_NEAR (ink.getCentreX(), 20, 4) << "icon " << id;
        EXPECT_NEAR (ink.getCentreY(), 20, 4) << "icon " << id;
        EXPECT_GT (countPixelsNear (image, colour, 8), 0) << "icon " << id;

        // In a 10 x 40 rectangle the icon is 10 units large, centred vertically.
        const auto tall = inkBounds (drawIcon (id, 10, 40, colour));
        // Ten units centred in a height of 40 reach from 15 to 25; the limits 13 and 27 allow two
        // pixels more on each side.
        EXPECT_GE (tall.getY(), 13) << "icon " << id;
        EXPECT_LE (tall.getBottom(), 27) << "icon " << id;
    }
}

// One sheet per theme with every icon in the theme's secondary text colour
// on its window background, for a reviewer.
TEST_F (IconTest, IconSheetsForEveryTheme)
{
    constexpr int cell = 36, columns = 12;
    // Rounds up so that a partly filled last row gets its space: 25 icons would give (25 + 11) /
    // 12 = 3 rows.
    const int rows = (BuiltInIcon::count + columns - 1) / columns;
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        juce::Image sheet (juce::Image::ARGB, columns * cell, rows * cell, true);
        {
            // The block ends the drawing context before the pixels are read back below.
            juce::Graphics g (sheet);
            g.fillAll (theme->windowBackground);
            for (int id = 0; id < BuiltInIcon::count; ++id)
            {
                // Taking 8 pixels off each side of a 36 pixel cell leaves 20 x 20 for the icon and
                // keeps the cell's corner free for the marker square.
                const auto r = juce::Rectangle<int> ((id % columns) * cell, (id / columns) * cell, cell, cell)
                                   .reduced (8).toFloat();
                // Set to a colour foreign to the icon, so the marker below would come out magenta
                // if drawing the icon did not change the current colour.
                g.setColour (juce::Colours::magenta);
                drawBuiltInIcon (g, id, r, theme->textSecondary);
                // The icon leaves the graphics colour set to its colour.
                g.fillRect ((id % columns) * cell, (id / columns) * cell, 2, 2);
            }
        }
        // Reads each cell's marker square, which lies outside the icon's rectangle and so shows
        // the colour left behind by the call.
        for (int id = 0; id < BuiltInIcon::count; ++id)
            EXPECT_EQ (sheet.getPixelAt ((id % columns) * cell, (id / columns) * cell), theme->textSecondary) << id;
        savePicture (sheet, "ui", "icons-" + shortName (*theme));
        EXPECT_GT (countPixelsNear (sheet, theme->textSecondary, 8), columns * rows);
    }
}
