/*
 * Checks how a palette index or grid slot becomes a pad colour, and how the colour picker and
 * swatch buttons edit and draw colours. The first test compares plain functions with tables and
 * needs no fixture. The pointer test passes handlePointer points worked out mostly from the
 * picker's own areas, and its steps must stay in order because they build on the colour left by
 * the step before. The paint test draws off screen under every built-in theme, saves the pictures
 * and reads pixels back.
 */
#include "UiTest.h"

#include "ui/cartwall/AutoPadColours.h"
#include "ui/cartwall/ColourPicker.h"

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

class ColourPickerTest : public UiTest {};

} // namespace

TEST (AutoPadColoursTest, PaletteIndicesAndGridSlots)
{
    // Indices wrap at 48 in both directions: 100 - 2 x 48 = 4, while -1 and -49 both land on 47.
    const std::pair<int, juce::uint32> palette[] = {
        { 0, 0xffe23b3b }, { 11, 0xffff6b6b }, { 12, 0xff9b1d20 }, { 47, 0xfff5c2c2 },
        { 48, 0xffe23b3b }, { -1, 0xfff5c2c2 }, { -49, 0xfff5c2c2 }, { 100, 0xff2ecc71 },
    };
    for (auto [index, argb] : palette)
        EXPECT_EQ (autoPadColour (index).getARGB(), argb) << index;

    // Positions run down the columns, as row + rows x column. Slot 99 of 10 x 10 is row 9, column
    // 9, so 9 + 10 x 9 = 99 and 99 - 96 = 3. In the single row, position 2 gives 2 x 48 / 3 = 32.
    const struct { int slot, rows, cols; int paletteIndex; } slots[] = {
        { 1, 4, 6, 8 },     // row 0, column 1: position 4, spread 4 x 48 / 24
        { 0, 4, 6, 0 },
        { -5, 4, 6, 0 },    // clamped to the first slot
        { 100, 4, 6, 46 },  // clamped to slot 23: position 3 + 4 x 5 = 23, 23 x 2
        { 99, 10, 10, 3 },  // more than 48 pads: position 99 mod 48
        { 5, 0, 0, 0 },     // a grid below 1 x 1 counts as one pad
        { 2, 1, 3, 32 },    // a single row: position = column
    };
    for (auto& s : slots)
        EXPECT_EQ (autoPadColourForSlot (s.slot, s.rows, s.cols), autoPadColour (s.paletteIndex))
            << s.slot << " in " << s.rows << "x" << s.cols;

    EXPECT_EQ (rainbowPadColour (1).getARGB(), 0xfff0a330u);
    EXPECT_EQ (rainbowPadColour (-1).getARGB(), 0xffe0517au);
}

TEST_F (ColourPickerTest, PointerStepsEditTheColourLive)
{
    std::vector<juce::Colour> changes;
    ColourPickerPopover picker (juce::Colour (0xff336699), [&] (juce::Colour c) { changes.push_back (c); });
    ASSERT_EQ (picker.getWidth(), 284);
    ASSERT_EQ (picker.getHeight(), 320);
    const auto& a = picker.getAreas();
    EXPECT_EQ (a.field, juce::Rectangle<int> (10, 40, 264, 150));
    EXPECT_EQ (a.hueBar, juce::Rectangle<int> (10, 200, 264, 18));
    EXPECT_EQ (a.rows[2], juce::Rectangle<int> (10, 278, 264, 24));

    // Far left and far right of the red row give 0 and 255; green and blue stay.
    const auto red = a.rows[0];
    picker.handlePointer ({ (float) red.getX() + 1.0f, (float) red.getCentreY() });
    EXPECT_EQ (picker.getColour().getARGB(), 0xff006699u);
    picker.handlePointer ({ (float) red.getRight() - 1.0f, (float) red.getCentreY() });
    EXPECT_EQ (picker.getColour().getARGB(), 0xffff6699u);
    // Editing one channel must update the picker's hue as well: 0xffff6699 has a hue of about
    // 0.944.
    EXPECT_NEAR (picker.getHue(), picker.getColour().getHue(), 1.0e-4f);

    // The bottom edge of the field is brightness 0 whatever the saturation.
    const auto field = a.field;
    // A JUCE rectangle does not contain its own bottom coordinate, 190 here, so the point sits
    // just above it.
    picker.handlePointer ({ (float) field.getCentreX(), (float) field.getBottom() - 0.001f });
    EXPECT_NEAR (picker.getBrightness(), 0.0f, 0.01f);
    EXPECT_EQ (picker.getColour().getRed(), 0);

    // This corner also prepares the hue step: at the brightness of 0 left by the previous step,
    // red would be below 10 for every hue.
    picker.handlePointer ({ (float) field.getRight() - 0.5f, (float) field.getY() });
    EXPECT_NEAR (picker.getSaturation(), 1.0f, 0.01f);
    EXPECT_NEAR (picker.getBrightness(), 1.0f, 0.01f);

    picker.handlePointer ({ (float) a.hueBar.getX() + 0.5f * (float) a.hueBar.getWidth(), (float) a.hueBar.getCentreY() });
    EXPECT_NEAR (picker.getHue(), 0.5f, 0.01f);  // cyan
    EXPECT_LT (picker.getColour().getRed(), 10);

    const auto count = changes.size();
    picker.handlePointer ({ 2.0f, 2.0f });  // outside every control
    EXPECT_EQ (changes.size(), count);
    // The five pointer calls that hit a control reported one change each, and building the picker
    // reported none.
    ASSERT_EQ (count, 5u);
    for (auto c : changes)
        EXPECT_EQ (c.getAlpha(), 0xff);
}

TEST_F (ColourPickerTest, PickerAndSwatchesPaintInEveryTheme)
{
    for (auto* theme : builtInThemes())
    {
        useTheme (*theme);
        const auto& t = currentTheme();
        ColourPickerPopover picker (juce::Colour (0xff4a6bff), {});
        const auto image = paintComponent (picker);
        savePicture (image, "ui", "colour-picker-" + shortName (*theme));
        const auto name = theme->id.toStdString();
        EXPECT_TRUE (coloursClose (image.getPixelAt (2, 2), t.cardSelected)) << name;
        EXPECT_TRUE (coloursClose (image.getPixelAt (40, 20), juce::Colour (0xff4a6bff))) << name;  // preview
        // Two pixels into the field the brightness is already about 1 - 2/150, some 3 levels below
        // white, so an exact match cannot be expected.
        EXPECT_TRUE (coloursClose (image.getPixelAt (12, 42), juce::Colours::white, 6)) << name;  // field top left
        EXPECT_TRUE (coloursClose (image.getPixelAt (12, 188), juce::Colours::black, 6)) << name;  // field bottom
        EXPECT_GT (countPixelsNear (image, juce::Colour (0xffe23b3b), 4, picker.getAreas().rows[0]), 20) << name;

        SwatchButton plain, none, chosen;
        plain.colour = juce::Colour (0xff2ecc71);
        none.isNone = true;
        chosen.colour = juce::Colour (0xff8e44ad);
        chosen.selected = true;
        chosen.showsPlus = true;
        juce::Image swatches (juce::Image::ARGB, 3 * 36, 32, true);
        {
            // The enclosing block ends the Graphics before the image is saved and read.
            juce::Graphics g (swatches);
            g.fillAll (t.dialogBackground);
            int i = 0;
            for (auto* s : { &plain, &none, &chosen })
            {
                s->setSize (32, 32);
                // setOrigin adds to the current origin, so each pass must restore it. Otherwise
                // the third swatch would start at 36 + 72 = 108, beyond the image's right edge.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (i++ * 36, 0);
                s->paintEntireComponent (g, true);
            }
        }
        savePicture (swatches, "ui", "swatches-" + shortName (*theme));
        EXPECT_TRUE (coloursClose (swatches.getPixelAt (16, 16), plain.colour)) << name;
        EXPECT_TRUE (coloursClose (swatches.getPixelAt (36 + 4, 10), t.padSurfaceAlt)) << name;
        EXPECT_GT (countPixelsNear (swatches, t.textMuted, 30, { 36, 0, 32, 32 }), 10) << name;  // the diagonal
        EXPECT_TRUE (coloursClose (swatches.getPixelAt (72 + 2, 16), juce::Colours::white)) << name;  // selected
        // The square starts at the swatch's centre. At least 7 of its 144 pixels must differ from
        // the fill colour, which the plus sign brings about.
        EXPECT_LT (countPixelsNear (swatches, chosen.colour, 30, { 72 + 16, 16, 12, 12 }), 12 * 12 - 6) << name;  // plus
    }
}
