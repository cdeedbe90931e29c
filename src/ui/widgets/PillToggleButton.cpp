#include "ui/widgets/PillToggleButton.h"
#include "ui/theme/Theme.h"

namespace tarvelo
{

PillToggleButton::PillToggleButton (const juce::String& name) : juce::Button (name)
{
    setClickingTogglesState (true);
}

juce::Colour PillToggleButton::pillColour (bool on, bool highlighted, bool down)
{
    auto colour = on ? currentTheme().accent : juce::Colour (0xff4b5560);
    if (highlighted)
        colour = colour.brighter (0.08f);
    if (down)
        colour = colour.darker (0.10f);
    return colour;
}

void PillToggleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool on = getToggleState();
    const auto pill = getLocalBounds().toFloat().reduced (1.0f);
    if (pill.isEmpty())
        return;
    auto fill = pillColour (on, highlighted, down);
    if (! isEnabled())
        fill = fill.withMultipliedAlpha (0.45f);
    g.setColour (fill);
    g.fillRoundedRectangle (pill, pill.getHeight() * 0.5f);

    const float knob = juce::jmax (0.0f, pill.getHeight() - 6.0f);
    const float y = pill.getCentreY() - knob * 0.5f;
    const float x = on ? pill.getRight() - 3.0f - knob : pill.getX() + 3.0f;
    g.setColour (on ? currentTheme().panelBackground : juce::Colour (0xffb5bec8));
    g.fillEllipse (x, y, knob, knob);
}

} // namespace tarvelo
