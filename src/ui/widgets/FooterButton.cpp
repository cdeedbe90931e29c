/*
 * Paints footer buttons by kind and arranges them along the bottom of a dialog. Painting takes its
 * base colours from coloursForKind and then adjusts them for the button's state; layout asks
 * footerButtonWidth for each button's size and reads the kind only to find the cancel buttons.
 */
#include "ui/widgets/FooterButton.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo
{

FooterButton::FooterButton (int kindToUse, const juce::String& text)
    : juce::TextButton (text), kind (kindToUse)
{
}

FooterButton::Colours FooterButton::coloursForKind (int k)
{
    const auto& t = currentTheme();
    const juce::Colour white = juce::Colours::white;
    const juce::Colour darkText (0xff111114);
    switch (k)
    {
        case primary:
        case primaryLike: return { t.accent, juce::Colour (0xfff05050), white };
        case cancel:      return { juce::Colour (0xfff1f1f3), juce::Colour (0xffd4d4d8), darkText };
        case secondary:
            return { t.footerButtonBackground, t.footerButtonBorder,
                     t.footerButtonBackground.getPerceivedBrightness() > 0.5f ? darkText : white };
        default:          return { t.buttonBackground, t.controlBorder, white };
    }
}

void FooterButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto [fill, border, text] = coloursForKind (kind);

    // Disabled comes before pressed, and pressed before hover, so only one adjustment applies.
    // Cancel darkens on hover because its near-white fill has hardly any room to brighten.
    if (! isEnabled())
    {
        fill = fill.withMultipliedAlpha (0.42f);
        text = text.withMultipliedAlpha (0.48f);
        border = border.withMultipliedAlpha (0.35f);
    }
    else if (down)
    {
        fill = fill.darker (0.08f);
    }
    else if (highlighted)
    {
        fill = kind == cancel ? fill.darker (0.06f) : fill.brighter (0.08f);
    }

    g.setColour (fill);
    g.fillRect (getLocalBounds());
    g.setColour (border);
    g.drawRect (getLocalBounds(), 1);

    g.setColour (text);
    g.setFont (uiFontOfHeight (15.333334f, true));
    g.drawFittedText (getButtonText(), 8, 0, getWidth() - 16, getHeight(), juce::Justification::centred, 1);
}

int footerButtonWidth (const juce::Button& button)
{
    const auto textWidth = (int) std::ceil (uiFontOfPoints (11.5f, true).getStringWidthFloat (button.getButtonText()));
    // The 28 covers the 8 pixels paintButton keeps free on each side, with 12 to spare. A 60-pixel
    // text gives the minimum of 96, a 100-pixel one 128.
    return juce::jmax (96, textWidth + 28);
}

juce::Rectangle<int> layoutFooterButtons (juce::Rectangle<int>& area, const std::vector<juce::Button*>& buttons,
                                          int gap)
{
    std::vector<juce::Button*> ordered, cancels;
    for (auto* b : buttons)
    {
        if (b == nullptr)
            continue;
        // A button that is no FooterButton has no kind and counts as an ordinary one.
        auto* footer = dynamic_cast<FooterButton*> (b);
        (footer != nullptr && footer->kind == FooterButton::cancel ? cancels : ordered).push_back (b);
    }
    ordered.insert (ordered.end(), cancels.begin(), cancels.end());

    const auto full = area;
    const int stripHeight = juce::jmin (32, full.getHeight());
    gap = juce::jmax (0, gap);
    area.setHeight (full.getHeight() - stripHeight - juce::jmin (full.getHeight() - stripHeight, gap));

    const int stripY = full.getBottom() - stripHeight;
    int remaining = full.getWidth();
    // Runs from the last button back, so the cancels land at the right edge. In a width of 300,
    // two 96-pixel buttons get x = 204 and x = 100. When the room runs out, the buttons first in
    // order shrink, down to zero width.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it)
    {
        const int width = juce::jmin (remaining, footerButtonWidth (**it));
        (*it)->setBounds (full.getX() + remaining - width, stripY, width, stripHeight);
        remaining -= width;
        remaining -= juce::jmin (remaining, 8);
    }
    return area;
}

} // namespace tarvelo
