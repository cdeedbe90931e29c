/*
 * Draws an option card and reports presses on it. The setters store their input and ask for a
 * repaint; paint first has updateIcon bring the cached drawable in line with the theme, then cuts
 * the card into icon, title, badge and description areas. Icon and badge are drawn here, while
 * frame and texts go to paintOptionCardFace. The mouse handlers change nothing but the hover
 * state, and the selection is only read.
 */
#include "ui/widgets/CuePadOptionCard.h"
#include "ui/widgets/OptionCardFace.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

CuePadOptionCard::CuePadOptionCard()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void CuePadOptionCard::configure (const juce::String& newTitle, const juce::String& newDescription,
                                  const juce::String& newBadge)
{
    title = newTitle;
    description = newDescription;
    badge = newBadge;
    repaint();
}

void CuePadOptionCard::setIconSvg (const juce::String& svgText)
{
    iconSvg = svgText;
    // The new SVG is not parsed here, so hasIcon() gives false until updateIcon() has run, at the
    // latest in the next paint.
    iconDrawable.reset();
    iconTint = juce::Colours::transparentBlack;
    repaint();
}

void CuePadOptionCard::updateIcon()
{
    if (iconSvg.isEmpty())
    {
        iconDrawable.reset();
        iconTint = juce::Colours::transparentBlack;
        return;
    }

    const auto tint = currentTheme().textPrimary;
    if (iconDrawable != nullptr && iconTint == tint)
        return;

    // A new tint needs a fresh parse: replaceColour() looks for black, which the earlier tint has
    // already overwritten in the old drawable. If parsing fails the drawable stays null, and the
    // card is laid out without an icon.
    iconDrawable.reset();
    iconTint = juce::Colours::transparentBlack;
    if (auto xml = juce::XmlDocument::parse (iconSvg))
        iconDrawable = juce::Drawable::createFromSVG (*xml);
    if (iconDrawable == nullptr)
        return;

    iconDrawable->replaceColour (juce::Colours::black, tint);
    iconDrawable->replaceColour (juce::Colour (0xff1d1d1b), tint);
    iconTint = tint;
}

void CuePadOptionCard::paint (juce::Graphics& g)
{
    updateIcon();

    const auto& t = currentTheme();
    const bool enabled = isEnabled();
    const float a = enabled ? 1.0f : 0.45f;
    const auto bounds = getLocalBounds();

    // Selected cards have margins one pixel smaller: with marginX 12 and a width of 200, the
    // content starts at 11 and is 178 wide instead of 12 and 176.
    const int mx = marginX - (selected ? 1 : 0);
    const int my = marginY - (selected ? 1 : 0);
    auto text = juce::Rectangle<int> (mx, my, juce::jmax (0, getWidth() - 2 * mx), juce::jmax (0, getHeight() - 2 * my));

    const auto drawIcon = [&] (juce::Rectangle<int> square) {
        iconDrawable->drawWithin (g, square.toFloat(), juce::RectanglePlacement::centred, a);
    };

    // Icons above 18 pixels stand beside title and description, in a vertically centred band; a
    // 32-pixel one takes 36 + 8 = 44 pixels from the text. Smaller ones sit in the title row below
    // and leave the description its full width.
    if (iconDrawable != nullptr && iconSize > 18)
    {
        const int bandHeight = juce::jmin (text.getHeight(), 52);
        auto band = text.withSizeKeepingCentre (text.getWidth(), bandHeight);
        const auto column = band.removeFromLeft (juce::jmin (band.getWidth(), iconSize + 4));
        drawIcon (juce::Rectangle<int> (iconSize, iconSize).withCentre (column.getCentre()));
        band.removeFromLeft (juce::jmin (band.getWidth(), 8));
        text = band;
    }

    auto titleRow = text.removeFromTop (juce::jmin (text.getHeight(), 18));
    const auto descriptionArea = text.withTrimmedTop (juce::jmin (text.getHeight(), 4));

    if (iconDrawable != nullptr && iconSize <= 18)
    {
        const auto column = titleRow.removeFromLeft (juce::jmin (titleRow.getWidth(), iconSize + 2));
        drawIcon (juce::Rectangle<int> (iconSize, iconSize).withCentre (column.getCentre()));
        titleRow.removeFromLeft (juce::jmin (titleRow.getWidth(), 6));
    }

    const auto boldFont = uiFontOfHeight (16.0f, true);
    if (badge.isNotEmpty())
    {
        // The badge takes its box and gap off the right end first, so the title gets only what is
        // left and cannot run under it.
        const int boxWidth = juce::jmin (titleRow.getWidth(), 20);
        const juce::Rectangle<int> box (titleRow.getRight() - boxWidth, titleRow.getY() + 1, boxWidth,
                                        juce::jmax (0, titleRow.getHeight() - 2));
        titleRow.removeFromRight (boxWidth);
        titleRow.removeFromRight (juce::jmin (titleRow.getWidth(), 6));

        g.setColour (t.controlBackground.withAlpha (a));
        g.fillRect (box);
        g.setColour ((selected ? t.accent : t.divider).withAlpha (a));
        g.drawRect (box, 1);
        g.setColour (t.textPrimary.withAlpha (a));
        g.setFont (boldFont);
        g.drawText (badge, box, juce::Justification::centred, true);
    }

    OptionCardFace face;
    face.bounds = bounds;
    // Selection wins over hover, and a disabled card shows no hover.
    face.frameColour = selected ? t.accent.withAlpha (enabled ? 1.0f : 0.5f)
                                : (hovered && enabled ? t.textMuted : t.divider).withAlpha (a);
    face.frameThickness = selected ? 2 : 1;
    face.title = title;
    face.titleArea = titleRow;
    face.titleFont = boldFont;
    face.titleColour = t.textPrimary.withAlpha (a);
    face.description = description;
    face.descriptionArea = descriptionArea;
    face.descriptionFont = uiFontOfHeight (16.0f);
    face.descriptionColour = t.textMuted.withAlpha (a);
    paintOptionCardFace (g, face);
}

void CuePadOptionCard::mouseDown (const juce::MouseEvent&)
{
    // Fires on the press, not the release, and for any mouse button.
    if (isEnabled() && onClick)
        onClick();
}

void CuePadOptionCard::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void CuePadOptionCard::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

} // namespace tarvelo
