// TarveloLookAndFeel: the document windows' title bar and tooltips.
#include "ui/theme/TarveloLookAndFeel.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// Paints the title bar of document windows, and sizes and paints tooltips. The title bar is filled
// first, then the icon and the window's name are placed from left to right in the space the caller
// grants, all of it dimmer while the window is inactive. A tooltip takes two calls that share
// layoutTooltipText: one lays the text out to choose the bounds, the other lays it out again for
// the width it was given, so the margins in both have to agree.
void TarveloLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                     bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const auto& t = currentTheme();
    const bool active = window.isActiveWindow();
    g.fillAll (active ? t.titleBarBackground : t.titleBarBackground.interpolatedWith (t.dialogBackground, 0.18f));

    int x = titleSpaceX + 8;
    int available = juce::jmax (0, titleSpaceW - 16);

    if (icon != nullptr && icon->isValid())
    {
        const int iconHeight = juce::jmin (18, h - 8);
        int iconWidth = iconHeight;
        // The width follows the image's proportions: a 64 by 32 icon drawn 18 high becomes 36
        // wide. The check keeps a height of zero out of the division.
        if (icon->getHeight() > 0)
            iconWidth = iconHeight * icon->getWidth() / icon->getHeight();
        // The slot adds 6 pixels around the icon but never exceeds the free space, so the name's
        // width can't turn negative.
        const int slot = juce::jmin (available, iconWidth + 6);
        g.setOpacity (active ? 1.0f : 0.72f);
        g.drawImageWithin (*icon, x + (slot - iconWidth) / 2, (h - iconHeight) / 2, juce::jmin (iconWidth, slot),
                           iconHeight, juce::RectanglePlacement::centred);
        x += slot;
        available -= slot;
    }

    g.setColour (t.titleBarText.withAlpha (active ? 1.0f : 0.76f));
    // A bar 30 high gives 13.8 * 4 / 3 = 18.4; at 24 the lower limit of 12 applies and gives 16.
    g.setFont (uiFontOfHeight (juce::jmax (0.46f * (float) h, 12.0f) * 1.3333334f));
    g.drawText (window.getName(), x, 0, available, h,
                drawTitleTextOnLeft ? juce::Justification::centredLeft : juce::Justification::centred, true);
}

//==============================================================================
juce::Rectangle<int> TarveloLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                           juce::Rectangle<int> parentArea)
{
    // Text wraps at 420 in a parent 1920 wide and at 360 in one 400 wide. In a parent under 160
    // the limit stays 120, and the bounds are then cut to the parent.
    const auto layout = layoutTooltipText (tipText, (float) juce::jlimit (120, 420, parentArea.getWidth() - 40));
    // The 20 is 4 more than the 16 that drawTooltip takes off again, which keeps rounding from
    // wrapping the text anew. The 12 in the height matches its margins of 6 above and below.
    const int w = juce::jmin (juce::roundToInt (layout.getWidth() + 20.0f), parentArea.getWidth());
    const int h = juce::jmin (juce::roundToInt (layout.getHeight() + 12.0f), parentArea.getHeight());
    return juce::Rectangle<int> (screenPos.x + 12, screenPos.y + 18, w, h).constrainedWithin (parentArea);
}

void TarveloLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& t = currentTheme();
    g.fillAll (t.barBackground);
    g.setColour (t.controlBorder);
    g.drawRect (0, 0, width, height, 1);
    layoutTooltipText (text, (float) juce::jmax (1, width - 16))
        .draw (g, juce::Rectangle<float> (8.0f, 6.0f, (float) (width - 16), (float) (height - 12)));
}

juce::TextLayout layoutTooltipText (const juce::String& text, float width)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, uiFontOfHeight (15.333334f), currentTheme().textPrimary);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

} // namespace tarvelo
