/*
 * Draws one hot cue pad and routes its clicks. The owner hands over the cue through show(), which
 * repaints only on a change; paintButton then layers face, glow, flash, hover, outlines and texts,
 * in that order, so later layers cover earlier ones.
 */
#include "ui/widgets/HotCuePad.h"

#include "model/DeckMarker.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// The index is clamped because paintButton uses it to look up palette colours.
HotCuePad::HotCuePad (int i)
    : juce::Button ("hotcue" + juce::String (i + 1)), index (juce::jlimit (0, 7, i))
{
}

bool HotCuePad::show (bool cue, const juce::String& cueLabel, std::uint32_t cueColour)
{
    // An empty pad drops label and colour, so differing leftovers passed along with no cue do not
    // count as a change.
    const auto newLabel = cue ? cueLabel : juce::String();
    const auto newColour = cue ? cueColour : 0u;
    if (cue == hasCue && newLabel == label && newColour == colour)
        return false;
    hasCue = cue;
    label = newLabel;
    colour = newColour;
    repaint();
    return true;
}

void HotCuePad::mouseDown (const juce::MouseEvent& e)
{
    // A context click ends here even when the pad is disabled; it never reaches the base class, so
    // it cannot press the pad.
    if (e.mods.isPopupMenu())
    {
        if (isEnabled() && onContextMenu)
            onContextMenu (e);
        return;
    }
    juce::Button::mouseDown (e);
}

void HotCuePad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& theme = currentTheme();
    const bool enabled = isEnabled();
    const auto dim = [enabled] (juce::Colour c, float factor) { return enabled ? c : c.withMultipliedAlpha (factor); };
    const auto palette = juce::Colour (deck::hotCuePalette[index]);
    const auto cueColour = juce::Colour (colour);
    const auto area = getLocalBounds().toFloat().reduced (0.5f);

    const auto face = hasCue ? cueColour.withMultipliedSaturation (1.15f).withMultipliedBrightness (1.18f)
                             : palette.withMultipliedSaturation (0.78f).withMultipliedBrightness (0.52f);
    g.setColour (dim (face, 0.45f));
    g.fillRoundedRectangle (area, 3.0f);

    if (enabled && hasCue)
    {
        const auto glow = cueColour.brighter (0.55f);
        // The three strokes share one path and grow from 1.1 to 3.3 pixels while fading, so they
        // overlap most along the edge and the glow thins out away from it.
        const float alphas[] = { 0.26f, 0.19f, 0.12f };
        for (int ring = 0; ring < 3; ++ring)
        {
            g.setColour (glow.withAlpha (alphas[ring]));
            g.drawRoundedRectangle (area, 3.0f, 1.1f * (float) (ring + 1));
        }
        g.setColour (juce::Colours::white.withAlpha (0.1f));
        g.drawRoundedRectangle (area.reduced (1.5f), 2.0f, 1.0f);
        // The flash level scales both layers: at 0.5 the white fill has alpha 0.125 and the inner
        // outline 0.45. Empty or disabled pads show no flash.
        if (flashLevel > 0.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.25f * flashLevel));
            g.fillRoundedRectangle (area, 3.0f);
            g.setColour (juce::Colours::white.withAlpha (0.9f * flashLevel));
            g.drawRoundedRectangle (area.reduced (1.0f), 3.0f, 1.0f);
        }
    }
    if (enabled && (down || highlighted))
    {
        g.setColour (juce::Colours::white.withAlpha (down ? 0.1f : 0.05f));
        g.fillRoundedRectangle (area, 3.0f);
    }

    juce::Colour outline;
    // A cue that still has its pad's own palette colour gets the theme's matching dark shade; any
    // other colour has no such partner, so its outline is derived by darkening it.
    if (hasCue)
        outline = colour == deck::hotCuePalette[index] ? theme.padPaletteDark[(size_t) index] : cueColour.darker (0.45f);
    else
        outline = palette.withMultipliedBrightness (0.8f);
    g.setColour (dim (outline, 0.45f));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    // Comes after the normal outline so that the green ring stays visible on top; it does not
    // depend on the pad holding a cue.
    if (enabled && launchCue)
    {
        g.setColour (juce::Colour (0xFF2ECC71));
        g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 2.0f);
    }

    juce::Colour numberColour;
    if (hasCue)
        numberColour = theme.hotCueText;
    else
        numberColour = face.getBrightness() > 0.55f ? juce::Colours::black.withAlpha (0.88f)
                                                    : juce::Colours::white.withAlpha (0.92f);
    g.setColour (dim (numberColour, 0.6f));
    g.setFont (uiFontOfHeight (17.33f, true));
    g.drawText (juce::String (index + 1), juce::Rectangle<int> (5, 3, getWidth() - 5, 14),
                juce::Justification::topLeft, false);
    if (hasCue && label.isNotEmpty())
    {
        g.setColour (dim (theme.hotCueTextDim, 0.6f));
        g.setFont (uiFontOfHeight (10.67f));
        g.drawText (label, juce::Rectangle<int> (5, getHeight() - 13, getWidth() - 8, 10),
                    juce::Justification::bottomLeft, true);
    }
}

} // namespace tarvelo
