#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The deck's transport buttons: a round button with an accent ring (CUE,
// PLAY) or a bare icon toggle (listen). Clicks go through the framework
// button's onClick; CUE also needs the press and the release, which raise
// onPress and onRelease. Message thread only.
class GradientTransportButton final : public juce::TextButton
{
public:
    enum Style : int { circular = 1, iconToggle = 2 };

    GradientTransportButton() = default;
    explicit GradientTransportButton (const juce::String& name) : juce::TextButton (name) {}

    std::function<void()> onPress;   // after a press, while the button is enabled
    std::function<void()> onRelease; // after a release, enabled or not
    juce::Colour accentColour { 0xffe53935u };
    const juce::Path* icon = nullptr; // shared, owned elsewhere; null: the button text
    int style = circular;
    // Drawn as disabled but still clickable (listen without a headphone
    // output).
    bool unavailable = false;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

} // namespace tarvelo
