#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo::cart_editor_detail
{

// One inherited audio setting of a cue pad (volume, fade in, fade out) as a
// single slider: it starts at the value the pad really plays, and the pad
// overrides its Bank exactly when the slider is off the inherited value. A
// double-click returns it to the inherited value. Owned by the editor page
// that shows it; message thread only.
class AudioAxisRow final : public juce::Component
{
public:
    AudioAxisRow (const juce::String& title, double minimum, double maximum, double interval,
                  const juce::String& suffix);

    // mode 1: the pad's own value; else the inherited one. No notification.
    void setValues (int mode, double own, double inheritedValue);
    // True when the row needs its two-line layout at this width.
    static bool isNarrow (int width);
    // A value as the slider holds it: on the interval grid, in range.
    double snap (double v) const;

    std::function<void()> onChange;
    int overridden = 0;
    double value = 0.0;
    double inherited = 0.0;

    juce::Slider& getSlider() noexcept { return slider; }
    juce::String getStatusText() const { return statusLabel.getText(); }

    void resized() override;

private:
    void updateState();

    double minimum, maximum, interval;
    juce::Label titleLabel, statusLabel;
    juce::Slider slider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioAxisRow)
};

} // namespace tarvelo::cart_editor_detail
