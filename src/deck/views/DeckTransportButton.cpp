/*
 * Adds press and release callbacks to the framework button and paints it from its toggle, enabled
 * and pointer state. Both mouse handlers let the base class act first and then call their own
 * callback only if the button still exists. Painting takes one of two paths: a bare icon that
 * returns early, or a disc with rings, content and a hover sheen laid over each other in that
 * order.
 */
#include "deck/views/DeckTransportButton.h"

#include "ui/theme/TextStyles.h"

namespace tarvelo
{

void GradientTransportButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class can run listeners that delete this button; the pointer then turns null and no
    // member is read.
    juce::Component::SafePointer<GradientTransportButton> alive (this);
    juce::TextButton::mouseDown (e);
    if (alive != nullptr && onPress && isEnabled())
        onPress();
}

void GradientTransportButton::mouseUp (const juce::MouseEvent& e)
{
    // The framework's release may run onClick, which may take the button away.
    juce::Component::SafePointer<GradientTransportButton> alive (this);
    juce::TextButton::mouseUp (e);
    // There is no isEnabled() test, so a button disabled while held still delivers the release
    // that pairs with its onPress.
    if (alive != nullptr && onRelease)
        onRelease();
}

void GradientTransportButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto b = getLocalBounds();
    // The half-pixel inset puts the 1 px outline on pixel centres and inside the bounds; jmax
    // keeps an empty button from giving a negative size.
    const juce::Rectangle<float> area ((float) b.getX() + 0.5f, (float) b.getY() + 0.5f,
                                       (float) juce::jmax (b.getWidth() - 1, 0),
                                       (float) juce::jmax (b.getHeight() - 1, 0));
    const bool lit = getToggleState() || down;
    const bool shownEnabled = isEnabled() && ! unavailable;
    const bool hover = highlighted && ! down;

    if (style == iconToggle)
    {
        if (icon == nullptr)
            return;
        auto colour = getToggleState() ? juce::Colour (0xffe8ac3eu) : juce::Colour (0xff6a6d71u);
        if (! getToggleState() && hover)
            colour = colour.brighter (0.35f);
        if (! shownEnabled)
            colour = colour.withMultipliedAlpha (0.5f);
        const juce::Rectangle<float> box (area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax (area.getWidth() - 2.0f, 0.0f),
                                          juce::jmax (area.getHeight() - 2.0f, 0.0f));
        // A button up to 3 px wide or high has no room left after the insets.
        if (box.isEmpty())
            return;
        g.setColour (colour);
        g.fillPath (*icon, icon->getTransformToScaleToFit (box, true));
        return;
    }

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff26282bu), area.getY() + area.getHeight() * 0.34f,
                                                       juce::Colour (0xff141517u), area.getBottom()));
    g.fillEllipse (area);
    g.setColour (juce::Colour (0xff2a2c2fu));
    g.drawEllipse (area, 1.0f);

    if (lit)
    {
        g.setColour (accentColour.withAlpha (down && ! getToggleState() ? 0.45f : 0.35f));
        g.drawEllipse (area.reduced (3.5f), 3.5f);
    }
    g.setColour (accentColour.withAlpha (lit ? 0.95f : 0.33f));
    g.drawEllipse (area.reduced (5.0f), 2.0f);

    auto content = lit ? accentColour.brighter (0.55f) : accentColour.withMultipliedSaturation (0.45f);
    if (! shownEnabled)
        content = content.withMultipliedAlpha (0.5f);
    g.setColour (content);
    if (icon != nullptr)
    {
        // The inset is 30 % of the width on each side: a 41 px button has a 40 px area, and the
        // icon gets 16 px.
        const auto box = area.reduced (area.getWidth() * 0.3f);
        if (! box.isEmpty())
            g.fillPath (*icon, icon->getTransformToScaleToFit (box, true));
    }
    else
    {
        g.setFont (uiFontOfHeight (12.0f, true));
        g.drawText (getButtonText(), area, juce::Justification::centred, false);
    }

    if (hover)
    {
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillEllipse (area);
    }
}

} // namespace tarvelo
