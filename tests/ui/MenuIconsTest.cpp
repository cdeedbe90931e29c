/*
 * Paints icons and keycaps off screen into small images and counts the pixels near an expected
 * colour, so no reference pictures are needed. Menu icons come from an SVG file or, failing that,
 * a built-in drawing, and are recoloured with a tint. The toolbar's SVG texts must parse and draw,
 * and a keycap must drop its text when it is too small.
 */
#include "UiTest.h"
#include "support/TestEnvironment.h"
#include "ui/cartwall/MenuIcons.h"
#include "ui/cartwall/TriggerSquare.h"
#include "ui/theme/BuiltInIcons.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using MenuIconsTest = test::UiTest;

juce::Image imageOf (juce::Drawable& drawable)
{
    // The last argument clears the image to transparent; without it, leftover memory could be
    // counted as painted pixels.
    juce::Image image (juce::Image::ARGB, 22, 22, true);
    juce::Graphics g (image);
    drawable.draw (g, 1.0f);
    return image;
}

TEST_F (MenuIconsTest, TintedIconsFromFilesOrBuiltIn)
{
    constexpr juce::uint32 tint = 0xff3399ff;

    // No such file: the built-in icon in the tint.
    auto builtIn = makeTintedIconDrawable ("no-such-icon.svg", BuiltInIcon::settings, tint, 1.0f);
    ASSERT_NE (builtIn, nullptr);
    EXPECT_GT (test::countPixelsNear (imageOf (*builtIn), juce::Colour (tint), 8), 20);

    // A file drawn in black takes the tint; other colours stay.
    test::TempDir dir;
    const auto svg = dir.file ("square.svg");
    ASSERT_TRUE (svg.replaceWithText (R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)"
                                      R"(<rect x="0" y="0" width="10" height="5" fill="#000000"/>)"
                                      R"(<rect x="0" y="5" width="10" height="5" fill="#ff0000"/></svg>)"));
    auto fromFile = makeTintedIconDrawable (svg.getFullPathName(), BuiltInIcon::add, tint, 0.5f);
    const auto image = imageOf (*fromFile);
    EXPECT_GT (test::countPixelsNear (image, juce::Colour (tint), 8), 20);
    EXPECT_GT (test::countPixelsNear (image, juce::Colours::red, 8), 20);
    EXPECT_EQ (test::countPixelsNear (image, juce::Colours::black, 8), 0);
    // Half of 22 is 11, centred from 5.5 to 16.5, so columns 0 to 4 must stay untinted.
    EXPECT_EQ (test::countPixelsNear (image, juce::Colour (tint), 8, { 0, 0, 5, 22 }), 0)
        << "scale 0.5 keeps it within the middle 11 px";

    // The two flags are enabled, then ticked; they differ here so that swapping them fails the
    // test.
    const auto item = makeIconMenuItem (7, "Export bank...", {}, BuiltInIcon::packageGrid, "Ctrl+E", false, true, 1.0f);
    EXPECT_EQ (item.itemID, 7);
    EXPECT_EQ (item.text, "Export bank...");
    EXPECT_EQ (item.shortcutKeyDescription, "Ctrl+E");
    EXPECT_FALSE (item.isEnabled);
    EXPECT_TRUE (item.isTicked);
    EXPECT_NE (item.image, nullptr);
}

TEST_F (MenuIconsTest, PlaylistToolbarIconTextsAreDrawableSvg)
{
    for (auto text : { savedPlaylistsIconSvg(), loopPlaylistIconSvg(), shufflePlaylistIconSvg(), autoMixIconSvg() })
    {
        const auto xml = juce::parseXML (juce::String (text.data(), text.size()));
        ASSERT_NE (xml, nullptr) << text;
        auto drawable = juce::Drawable::createFromSVG (*xml);
        ASSERT_NE (drawable, nullptr) << text;
        // Recolouring reaches only what is drawn in black: an icon in another colour would keep it
        // and leave too few white pixels to pass.
        drawable->replaceColour (juce::Colours::black, juce::Colours::white);
        juce::Image image (juce::Image::ARGB, 48, 48, true);
        juce::Graphics g (image);
        drawable->drawWithin (g, image.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
        EXPECT_GT (test::countPixelsNear (image, juce::Colours::white, 40), 60) << text;
    }
}

TEST_F (MenuIconsTest, TinyKeycapPaintsNoText)
{
    TriggerSquare cap;
    cap.setContent ("W", "Shift", false);
    cap.setSize (8, 8);
    const auto image = test::paintComponent (cap);
    EXPECT_EQ (test::countPixelsNear (image, currentTheme().textPrimary, 40), 0);

    cap.setSize (80, 80);
    // The same cap shows its text at 80 pixels, so the zero above comes from the size and not from
    // a cap that never paints any.
    EXPECT_GT (test::countPixelsNear (test::paintComponent (cap), currentTheme().textPrimary, 40), 10);
    cap.setContent ("W", "Shift", true);
    EXPECT_EQ (test::countPixelsNear (test::paintComponent (cap), currentTheme().textPrimary, 10), 0) << "dimmed";
}

} // namespace
} // namespace tarvelo
