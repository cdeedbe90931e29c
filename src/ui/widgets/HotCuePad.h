#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

// One of the eight hot cue pads of a media asset, as the deck and the cue
// pad editor's Trim page show them: the pad number, the cue's label and
// colour, a flash when it fires and a green outline on the cue a cue pad
// launches from. A left click is the button's click; a right-button press
// calls onContextMenu instead. Its owner sets the fields and repaints, and
// lowers flashLevel over time. Message thread only.
class HotCuePad final : public juce::Button
{
public:
    explicit HotCuePad (int index);

    const int index;
    bool hasCue = false;
    juce::String label;
    std::uint32_t colour = 0;
    float flashLevel = 0.0f;
    // Only the cue pad editor sets it.
    bool launchCue = false;

    std::function<void (const juce::MouseEvent&)> onContextMenu;

    // Shows a cue (or none); true when the pad looks different now.
    bool show (bool cue, const juce::String& cueLabel, std::uint32_t cueColour);

    void mouseDown (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotCuePad)
};

} // namespace tarvelo
