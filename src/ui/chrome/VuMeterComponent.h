#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace tarvelo
{

// The toolbar's stereo meter: two horizontal bars, left above right, green up
// to 85 % of full scale and accent above, each with a peak-hold marker. The
// owner writes the four levels every heartbeat tick and repaints; 1.0 is full
// scale. Message thread only.
class VuMeterComponent final : public juce::Component
{
public:
    float levelLeft = 0.0f, levelRight = 0.0f; // linear peaks, 0..1.5
    float holdLeft = 0.0f, holdRight = 0.0f;   // peak-hold levels

    // The owner's tick, after it wrote the levels: repaints only when a level
    // moved by more than a thousandth of full scale since the last repaint
    // here (a decaying hold settles, and silence repaints nothing). True when
    // it repainted.
    bool repaintIfChanged();

    void paint (juce::Graphics&) override;

    // One bar in `bar`: bevel, fill, the 85 % marker and the hold marker.
    static void drawBar (juce::Graphics&, juce::Rectangle<int> bar, float level, float hold);

private:
    std::array<int, 4> shownSteps { -1, -1, -1, -1 };
};

} // namespace tarvelo
