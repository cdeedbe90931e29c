#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// An on/off switch drawn as a pill with a round knob: the accent colour and
// the knob on the right when on, grey with the knob on the left when off.
// Clicking toggles it. Owned by the page that shows it; message thread.
class PillToggleButton final : public juce::Button
{
public:
    explicit PillToggleButton (const juce::String& name = {});

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The fill of the pill in the current theme, for a state and the
    // mouse's hover / press.
    static juce::Colour pillColour (bool on, bool highlighted, bool down);
};

} // namespace tarvelo
