#include "ui/widgets/IconButton.h"
#include "ui/theme/BuiltInIcons.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

IconButton::IconButton (int iconIdToUse, const juce::String& name)
    : juce::Button (name), iconId (iconIdToUse)
{
    setTooltip (name);
}

void IconButton::setDrawable (std::unique_ptr<juce::Drawable> newDrawable, juce::Colour drawnIn)
{
    drawable = std::move (newDrawable);
    lastTint = drawnIn;
    repaint();
}

void IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& t = currentTheme();
    const auto fillWhenActive = activeFill.value_or (t.accent);
    const auto bounds = getLocalBounds().toFloat();

    if (framed)
    {
        const auto r = bounds.reduced (backgroundInset + 0.5f);
        g.setColour (active ? fillWhenActive
                            : down ? t.controlBorder
                                   : highlighted ? t.controlBackground : t.footerButtonBackground);
        g.fillRect (r);
        // A 1-pixel line centred on the background's edge: drawRect draws
        // inside its rectangle, so give it the rectangle half a pixel out.
        g.setColour (t.footerButtonBorder);
        g.drawRect (r.expanded (0.5f), 1.0f);
    }
    else if (! transparent && (active || down || highlighted))
    {
        g.setColour (active ? fillWhenActive : down ? t.controlBorder : t.controlBackground);
        g.fillRect (bounds.reduced (backgroundInset));
    }

    auto colour = iconColour.value_or (t.textSecondary);
    if (active)
        colour = juce::Colours::white;
    else if (highlighted)
        colour = colour.brighter (0.35f);

    juce::Rectangle<float> iconArea;
    if (framed)
    {
        const float side = (1.0f - 2.0f * iconInset) * juce::jmin (bounds.getWidth(), bounds.getHeight());
        iconArea = juce::Rectangle<float> (side, side).withCentre (bounds.getCentre());
    }
    else
    {
        iconArea = bounds.reduced (iconInset * bounds.getWidth(), iconInset * bounds.getHeight());
    }

    if (drawable != nullptr)
    {
        if (colour != lastTint)
        {
            drawable->replaceColour (lastTint, colour);
            lastTint = colour;
        }
        drawable->drawWithin (g, iconArea, juce::RectanglePlacement::centred, 1.0f);
        return;
    }
    drawBuiltInIcon (g, iconId, iconArea, colour);
}

} // namespace tarvelo
