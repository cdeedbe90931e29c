#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The keycap of a trigger tile: the key or MIDI note that fires a cue pad or
// a Bank as one large text, with an optional small line underneath (modifier
// group, MIDI channel, or a hint such as "not set"). Dimmed while unset or
// learning. It only paints; the tile that owns it sets the texts.
class TriggerSquare final : public juce::Component
{
public:
    TriggerSquare();

    void setContent (const juce::String& mainText, const juce::String& subText, bool dimmed);

    const juce::String& getMainText() const noexcept { return mainText; }
    const juce::String& getSubText() const noexcept { return subText; }
    bool isDimmed() const noexcept { return dimmed; }

    void paint (juce::Graphics&) override;

private:
    juce::String mainText, subText;
    bool dimmed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerSquare)
};

} // namespace tarvelo
