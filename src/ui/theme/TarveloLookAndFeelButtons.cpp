// TarveloLookAndFeel: text buttons (background with its hover fade, text),
// toggle buttons and their tick boxes.
#include "ui/theme/TarveloLookAndFeel.h"

#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

// Paints buttons from the current theme, which is read again at each paint, so a theme change
// needs only a repaint to show. Background and text are separate calls that share no state: each
// works out its look from the button's toggle and enabled flags, and each has a tighter branch for
// a button inside a slider. Toggle buttons take another path, in which the row painter has the
// tick box painted first and then sets its text beside it. Disabled parts come out at half
// opacity.
void TarveloLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const auto& t = currentTheme();
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();

    auto base = on ? t.accent : t.buttonBackground;
    if (! enabled)
        base = base.withMultipliedAlpha (0.5f);

    // A pressed button takes the darkened colour at once; the hover fade is asked for only while
    // the button is up.
    if (down)
    {
        base = base.darker (0.08f);
    }
    else
    {
        const auto h = hoverAmount (button, highlighted);
        if (h > 0.0f)
        {
            // The accent takes over the alpha of the base, so a disabled button, already at half
            // alpha, stays faded while it blends. A button that is on is accent coloured to begin
            // with, so it moves towards a lighter shade instead.
            const auto target = on ? base.brighter (0.08f) : t.accent.withAlpha (base.getFloatAlpha());
            base = base.interpolatedWith (target, h);
        }
    }

    auto border = t.subtleBorder;
    if (! enabled)
        border = border.withMultipliedAlpha (0.5f);

    if (isInsideSlider (button))
    {
        // One pixel stays free on the left and on the right: a 33 wide button fills x 1 to 31. The
        // jmax keeps the width at zero for a button narrower than 2. The border is drawn here in
        // the on state too.
        const juce::Rectangle<int> r (1, 0, juce::jmax (0, button.getWidth() - 2), button.getHeight());
        g.setColour (base);
        g.fillRect (r);
        g.setColour (border);
        g.drawRect (r, 1);
        return;
    }

    g.setColour (base);
    g.fillRect (button.getLocalBounds());
    if (! on)
    {
        g.setColour (border);
        g.drawRect (button.getLocalBounds(), 1);
    }
}

juce::Font TarveloLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // 11.5 points give a font height of about 15.33, bold, whatever height is passed in.
    return uiFontOfPoints (11.5f, true);
}

void TarveloLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    auto colour = button.getToggleState() ? juce::Colours::white : currentTheme().buttonText;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setFont (font);
    g.setColour (colour);

    if (isInsideSlider (button))
    {
        g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 1);
        return;
    }

    // For a 100 by 24 button the vertical indent is 4, the corner size 12 and the capped font
    // height 9, so each side indent is min (9, 2 + 12 / 2) = 8 and 84 pixels are left for the
    // text. A side joined to a neighbour divides by 4 and gets 5.
    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth,
                          button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void TarveloLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                           bool down)
{
    // The box is 16 square from x 4 and centred vertically, so it ends at 20 and the text at 28
    // follows after a gap of 8.
    drawTickBox (g, button, 4.0f, (float) (button.getHeight() - 16) * 0.5f, 16.0f, 16.0f,
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    g.setColour (specifiedOr (button, juce::ToggleButton::textColourId, currentTheme().textPrimary));
    g.setFont (uiFontOfHeight (18.0f));
    // The opacity has to come after setColour, since setting a colour replaces the opacity in use.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(), 28, 0, juce::jmax (0, button.getWidth() - 28 - 2),
                      button.getHeight(), juce::Justification::centredLeft, 10);
}

void TarveloLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w,
                                      float h, bool ticked, bool isEnabled, bool, bool)
{
    const auto& t = currentTheme();
    auto boxColour = specifiedOr (component, juce::ToggleButton::tickDisabledColourId, t.controlBorder);
    auto tickColour = specifiedOr (component, juce::ToggleButton::tickColourId, t.accent);
    if (! isEnabled)
    {
        boxColour = boxColour.withAlpha (0.5f);
        tickColour = tickColour.withAlpha (0.5f);
    }

    g.setColour (boxColour);
    g.drawRoundedRectangle (x, y, w, h, 3.0f, 1.0f);

    if (ticked)
    {
        g.setColour (tickColour);
        // The points are fractions of the box, so the mark scales with it. In a 16 square box they
        // lie at (3.52, 8.32), (7.04, 11.84) and (12.8, 4.8) from the corner: a short stroke down,
        // then a long one up.
        strokeChevron (g, { x + 0.22f * w, y + 0.52f * h }, { x + 0.44f * w, y + 0.74f * h },
                       { x + 0.8f * w, y + 0.3f * h }, 2.0f);
    }
}

} // namespace tarvelo
