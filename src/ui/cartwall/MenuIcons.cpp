/*
 * Turns an SVG file or a built-in icon into a small tinted bitmap, puts such bitmaps on popup menu
 * items, and holds four SVG documents as constants. The tint is drawn into the pixels, so a menu
 * item keeps the colour of the theme that was current when it was made; build the items again
 * after a theme change.
 */
#include "ui/cartwall/MenuIcons.h"

#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{
namespace
{

constexpr int iconSide = 22;

std::unique_ptr<juce::Drawable> drawableOfImage (const juce::Image& image)
{
    auto drawable = std::make_unique<juce::DrawableImage>();
    drawable->setImage (image);
    return drawable;
}

} // namespace

// On macOS this lies inside the application bundle, because currentExecutableFile is the binary
// itself and not the .app folder.
juce::File menuIconFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("icons");
}

std::unique_ptr<juce::Drawable> makeTintedIconDrawable (const juce::String& svgFileName, int builtInIcon,
                                                        juce::uint32 tint, float scale)
{
    const auto tintColour = juce::Colour (tint);
    // The limits give a side of 7.7 to 25.3 px. Above a scale of 1 the square reaches past the 22
    // px image, which clips it: at 1.15 by 1.65 px on each side.
    const auto side = (float) iconSide * juce::jlimit (0.35f, 1.15f, scale);
    const auto square = juce::Rectangle<float> (side, side).withCentre ({ iconSide * 0.5f, iconSide * 0.5f });
    // Cleared to transparent (the last argument), since the icon covers only part of the image and
    // the menu background must show through the rest.
    juce::Image image (juce::Image::ARGB, iconSide, iconSide, true);

    if (svgFileName.isNotEmpty())
    {
        const auto file = menuIconFolder().getChildFile (svgFileName);
        if (file.existsAsFile())
        {
            // Null when the file does not parse as SVG; control then falls through to the built-in
            // icon, just as for a missing file or an empty name.
            if (auto svg = juce::Drawable::createFromSVGFile (file))
            {
                // replaceColour changes exact matches only, so other colours in the file keep
                // their own value. This must come before drawWithin, which draws the pixels that
                // are returned.
                svg->replaceColour (juce::Colour (0xff000000), tintColour);
                svg->replaceColour (juce::Colour (0xff1d1d1b), tintColour);
                juce::Graphics g (image);
                svg->drawWithin (g, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                                 1.0f);
                return drawableOfImage (image);
            }
        }
    }

    juce::Graphics g (image);
    drawBuiltInIcon (g, builtInIcon, square.reduced (1.0f), tintColour);
    return drawableOfImage (image);
}

juce::PopupMenu::Item makeIconMenuItem (int itemId, const juce::String& text, const juce::String& svgFileName,
                                        int builtInIcon, const juce::String& shortcutText, bool enabled, bool ticked,
                                        float scale)
{
    // itemId must not be 0, which PopupMenu reports when a menu is dismissed without a choice.
    juce::PopupMenu::Item item (text);
    item.itemID = itemId;
    item.shortcutKeyDescription = shortcutText;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    item.image = makeTintedIconDrawable (svgFileName, builtInIcon, currentTheme().textSecondary.getARGB(), scale);
    return item;
}

std::string_view savedPlaylistsIconSvg() noexcept
{
    // Static storage keeps the returned view valid for the whole run. The two lower bars are half
    // as long as the upper ones, which leaves room for the triangle at the right.
    static constexpr std::string_view svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none">)"
        R"(<rect x="2" y="4" width="20" height="2.4" rx="1.2" fill="#000000"/>)"
        R"(<rect x="2" y="9" width="20" height="2.4" rx="1.2" fill="#000000"/>)"
        R"(<rect x="2" y="14" width="10" height="2.4" rx="1.2" fill="#000000"/>)"
        R"(<rect x="2" y="19" width="10" height="2.4" rx="1.2" fill="#000000"/>)"
        R"(<path d="M15.2 14.6c0-.8.9-1.3 1.6-.9l5.2 3.3c.6.4.6 1.3 0 1.7l-5.2 3.3c-.7.4-1.6-.1-1.6-.9z" fill="#000000"/>)"
        R"(</svg>)";
    return svg;
}

std::string_view loopPlaylistIconSvg() noexcept
{
    // The second arrow is the first one turned by half a circle about the centre (7.5, 7.5): the
    // tip at 13.5,4 becomes 1.5,11. Change both together.
    static constexpr std::string_view svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 15 15" fill="none">)"
        R"(<path d="M3.5 3H10.5V1L13.5 4L10.5 7V5H3.5C3 5 2.5 5.5 2.5 6V7.5H0.5V6C0.5 4.3 1.8 3 3.5 3Z" fill="#000000"/>)"
        R"(<path d="M11.5 12H4.5V14L1.5 11L4.5 8V10H11.5C12 10 12.5 9.5 12.5 9V7.5H14.5V9C14.5 10.7 13.2 12 11.5 12Z" fill="#000000"/>)"
        R"(</svg>)";
    return svg;
}

std::string_view shufflePlaylistIconSvg() noexcept
{
    // Drawn with strokes, not fills, so the line width scales with the icon. The paths inherit
    // stroke and width from the svg element.
    static constexpr std::string_view svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#000000" )"
        R"(stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
        R"(<path d="M3 6h3.5c2.2 0 3.6 1.1 4.8 3l2.4 6c1.2 1.9 2.6 3 4.8 3H21"/>)"
        R"(<path d="M3 18h3.5c2.2 0 3.6-1.1 4.8-3l2.4-6c1.2-1.9 2.6-3 4.8-3H21"/>)"
        R"(<path d="M18 3l3 3-3 3"/><path d="M18 15l3 3-3 3"/>)"
        R"(</svg>)";
    return svg;
}

std::string_view autoMixIconSvg() noexcept
{
    // The pieces join without a line break, so the blanks at their ends matter: without the first
    // one, "-24" and "120" would become one number. The even-odd rule makes the two inner outlines
    // holes.
    static constexpr std::string_view svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512">)"
        R"(<path fill="#000000" fill-rule="evenodd" d="M136 152c-57 0-104 47-104 104s47 104 104 104c41 0 72-24 )"
        R"(120-78 48 54 79 78 120 78 57 0 104-47 104-104S433 152 376 152c-41 0-72 24-120 78-48-54-79-78-120-78zm0 )"
        R"(56c22 0 44 14 82 48-38 34-60 48-82 48-27 0-48-21-48-48s21-48 48-48zm240 0c27 0 48 21 48 48s-21 48-48 )"
        R"(48c-22 0-44-14-82-48 38-34 60-48 82-48z"/>)"
        R"(</svg>)";
    return svg;
}

} // namespace tarvelo
