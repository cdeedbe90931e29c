#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The gain fader's audio taper: position 0..1 (top = 1) to dB. 0 is silence
// (-100 dB), 0.8 is unity, the top 20 % run linearly in dB up to +12.
float faderPositionToDecibels (float position) noexcept;
// Its inverse, for placing the thumb: dB to position 0..1.
float decibelsToFaderPosition (float decibels) noexcept;

// A vertical fader of the sidebar deck: the value text on top, a track with
// ticks, a lit fill, a thumb and a caption below. It only reports what the
// operator did; the deck view sets `value` and `enabled` from the deck's
// state. Message thread only.
class DeckFader : public juce::Component
{
public:
    // Raised with every new value the mouse gives (also when unchanged).
    std::function<void (float)> onChange;
    float value = 0.0f;
    bool enabled = false;
    bool dragging = false;

    // Enables or disables the fader; disabling also ends a drag.
    void setFaderEnabled (bool shouldBeEnabled);

    // The track's top and bottom in local coordinates, as mouse handling
    // uses them (the bottom may lie above the top on a short fader).
    int trackTop() const noexcept { return 19; }
    int trackBottom() const noexcept { return getHeight() < 11 ? -9 : getHeight() - 19; }
    // The track's centre x.
    int trackCentreX() const noexcept { return 6 + juce::jmax (getWidth() - 12, 0) / 2; }
    // The thumb's y for the current value.
    int thumbY() const noexcept;
    // The text above the track: "-inf" or the dB with one decimal for the
    // gain fader, the signed percent for the tempo fader.
    juce::String valueText() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

protected:
    explicit DeckFader (bool isGainFader) : gain (isGainFader) {}

private:
    void followMouse (float mouseY);

    const bool gain;
};

// The deck's gain fader; its value is in dB (-100 = silence, 0 = unity).
class DeckControlStrip final : public DeckFader
{
public:
    DeckControlStrip() : DeckFader (true) {}
};

// The deck's tempo fader; its value is in percent (+16 at the top, -16 at the
// bottom, 0 = normal tempo).
class PitchRail final : public DeckFader
{
public:
    PitchRail() : DeckFader (false) {}
};

} // namespace tarvelo
