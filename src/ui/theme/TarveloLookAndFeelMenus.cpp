// TarveloLookAndFeel: popup menus and the menu bar, and the title bar menus'
// item sizes (TitleMenuLookAndFeel).
#include "ui/theme/TarveloLookAndFeel.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// Measures and paints popup menus and the menu bar. The size methods and the painters take their
// fonts from the same getters, so a font changed there changes both the room asked for and the
// text drawn. A menu item is painted by narrowing one free strip from both ends: indentation and
// icon move its start, while arrow, tick and shortcut take from its end, and the text gets the
// rest. The title bar's menus call the same measuring code and then replace only the width of
// ordinary items.
void TarveloLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& t = currentTheme();
    g.fillAll (t.controlBackground);
    g.setColour (t.controlBorder);
    g.drawRect (0, 0, width, height, 1);
}

void TarveloLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                            const juce::String& itemText, const juce::String& shortcutKeyText,
                                            const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto& t = currentTheme();

    if (isSeparator)
    {
        g.setColour (t.controlBorder);
        g.fillRect (area.getX() + 6, area.getY() + area.getHeight() / 2, juce::jmax (0, area.getWidth() - 12), 1);
        return;
    }

    juce::Colour colour;
    // An inactive item under the mouse gets no highlight. On a highlighted one the text is white,
    // even if the item brought its own text colour.
    if (isHighlighted && isActive)
    {
        g.setColour (t.selection);
        g.fillRect (area);
        colour = juce::Colours::white;
    }
    else
    {
        colour = textColour != nullptr ? *textColour : t.textPrimary;
        if (! isActive)
            colour = colour.withAlpha (0.5f);
    }

    const auto font = getPopupMenuFont();
    const int y = area.getY();
    const int h = area.getHeight();
    const float cy = (float) y + (float) h * 0.5f;
    // From here x and width describe the free strip. Each part below takes at most what width
    // still holds, so width never drops below zero in a narrow menu. An item 200 wide at x 0
    // starts with x 10 and width 180.
    int x = area.getX() + 10;
    int width = juce::jmax (0, area.getWidth() - 20);

    juce::Rectangle<int> arrowColumn;
    if (hasSubMenu)
    {
        // The arrow's column is taken first so that it lies outermost at the right; in the 200
        // wide item it covers 172 to 190 and leaves 162.
        const int reserve = juce::jmin (width, 18);
        arrowColumn = { x + width - reserve, y, reserve, h };
        width -= reserve;
    }

    auto text = itemText;
    // Leading spaces serve as indentation: each one is cut from the text and becomes 5 pixels, so
    // two of them move the icon and the text by 10. The loop ends because every pass removes a
    // character.
    while (text.startsWithChar (' '))
    {
        text = text.substring (1);
        const int step = juce::jmin (width, 5);
        x += step;
        width -= step;
    }

    g.setColour (colour);
    if (icon != nullptr)
    {
        // In a row 22 high the icon gets an 18 by 18 box, 2 pixels in from the strip's corner, and
        // the text moves on by 30. A larger icon is scaled down to fit, a smaller one is not
        // enlarged.
        const int iconWidth = juce::jmin (width, h + 8, h);
        icon->drawWithin (g, juce::Rectangle<int> (x + 2, y + 2, iconWidth - 4, h - 4).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const int advance = juce::jmin (width, h + 8);
        x += advance;
        width -= advance;
    }
    // A ticked item shows its check mark whether or not it has an icon (the
    // File menu's layout rows have both).
    if (isTicked)
    {
        // The tick takes the last 16 pixels still free, so it stands left of the arrow column when
        // there is one. Its points are offsets from the start of that slot and from the row's
        // middle.
        const int reserve = juce::jmin (width, 16);
        const float r = (float) (x + width - reserve);
        width -= reserve;
        juce::Path tick;
        tick.startNewSubPath (r + 4.0f, cy + 0.5f);
        tick.lineTo (r + 6.0f, cy + 2.5f);
        tick.lineTo (r + 10.0f, cy - 3.5f);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    if (hasSubMenu)
    {
        const float ax = (float) arrowColumn.getCentreX();
        strokeChevron (g, { ax - 4.0f, cy - 6.0f }, { ax + 4.0f, cy }, { ax - 4.0f, cy + 6.0f }, 2.0f);
    }

    if (shortcutKeyText.isNotEmpty())
    {
        // The shortcut comes after arrow and tick and therefore stands left of both. It gets 80
        // pixels at most, and longer text ends in an ellipsis.
        const int shortcutWidth = juce::jmin (width, 80);
        g.setFont (font.withHeight (font.getHeight() - 1.0f));
        g.drawText (shortcutKeyText, x + width - shortcutWidth, y, shortcutWidth, h,
                    juce::Justification::centredRight, true);
        width -= shortcutWidth;
    }

    // The full size font has to be set again here, as the shortcut may have left a smaller one in
    // place.
    g.setFont (font);
    g.drawFittedText (text, x, y, width, h, juce::Justification::centredLeft, 1);
}

void TarveloLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                     const juce::String& sectionName)
{
    // The side margin grows with the width up to 5: a header 60 wide gets 3, one of 100 or more
    // gets 5.
    const int p = juce::jmin (area.getWidth() / 20, 5);
    g.setColour (currentTheme().textPrimary);
    g.setFont (getPopupMenuFont());
    g.drawFittedText (sectionName, area.getX() + p + 1, area.getY() + 1,
                      juce::jmax (0, area.getWidth() - 2 - 2 * p), juce::jmax (0, area.getHeight() - 2),
                      juce::Justification::centredLeft, 1);
}

juce::Font TarveloLookAndFeel::getPopupMenuFont() { return uiFontOfHeight (16.0f); }

void TarveloLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }
    const auto font = getPopupMenuFont();
    // A font 16 high gives a row of 22, and the width is then that of the text plus 2 * 22 + 28 =
    // 72 for margins, icon and the parts at the right.
    idealHeight = juce::roundToInt (font.getHeight()) + 6;
    idealWidth = textWidthRoundedUp (font, text) + 2 * idealHeight + 28;
}

void TarveloLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int, int, bool, juce::MenuBarComponent&)
{
    g.fillAll (currentTheme().barBackground);
}

int TarveloLookAndFeel::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& text)
{
    // The padding grows with the bar: at a height of 24 it is 9.6, rounded to 10, and
    // drawMenuBarItem's centring splits it between the two sides.
    return textWidthRoundedUp (getMenuBarFont (bar, itemIndex, text), text)
           + juce::roundToInt (0.4 * bar.getHeight());
}

juce::Font TarveloLookAndFeel::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return uiFontOfHeight (17.333334f);
}

void TarveloLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex,
                                          const juce::String& itemText, bool isMouseOverItem, bool isMenuOpen,
                                          bool, juce::MenuBarComponent& bar)
{
    const auto& t = currentTheme();
    // The item of an open menu stays lit after the mouse has moved off it into the menu.
    if (isMenuOpen || isMouseOverItem)
    {
        g.setColour (t.controlBackground);
        g.fillRect (1, 1, width - 2, height - 2);
        g.setColour (t.textPrimary);
    }
    else
    {
        g.setColour (t.textSecondary);
    }
    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

// The title bar's menus keep the items' heights and separators, with items
// only as wide as their text and never narrower than the widest of them.
void TitleMenuLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                                      int& idealWidth, int& idealHeight)
{
    TarveloLookAndFeel::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // The 20 matches the margin of 10 that drawPopupMenuItem leaves on each side. With a minimum
    // of 100, a text of 60 gives 100 and a text of 130 gives 150.
    if (! isSeparator)
        idealWidth = juce::jmax (textWidthRoundedUp (getPopupMenuFont(), text) + 20, minimumItemWidth);
}

} // namespace tarvelo
