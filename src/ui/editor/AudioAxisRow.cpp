/*
 * Keeps a slider, a status text and three public results (value, inherited, overridden) in step.
 * User drags and setValues both end in updateState, which derives the results from the slider
 * position, but only a drag calls onChange. The override flag is therefore computed by comparison
 * and never stored from the caller's mode.
 */
#include "ui/editor/AudioAxisRow.h"

#include "ui/editor/SliderNumberEntry.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"

#include <cmath>

namespace tarvelo::cart_editor_detail
{

namespace
{
const char* const inheritedText = "Inherited from Bank";
const char* const overrideText = "Cue override";

// Shared by isNarrow and resized, so the width test and the actual layout agree.
int labelColumnWidth()
{
    const auto font = uiFontOfPoints (12.0f, false);
    return (int) std::ceil (std::max (font.getStringWidthFloat ("Volume"), font.getStringWidthFloat ("Fade Out"))) + 8;
}
} // namespace

AudioAxisRow::AudioAxisRow (const juce::String& title, double min, double max, double step, const juce::String& suffix)
    : minimum (min), maximum (max), interval (step)
{
    titleLabel.setText (title, juce::dontSendNotification);
    styleHeadingLabel (titleLabel);
    titleLabel.setBorderSize ({});
    styleHeadingLabel (statusLabel);
    // Its colour tells the state, so a theme pass must not reset it.
    statusLabel.getProperties().remove (textRoleProperty);
    statusLabel.setBorderSize ({});
    statusLabel.setJustificationType (juce::Justification::centredRight);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (minimum, maximum, interval);
    slider.setTextValueSuffix (suffix);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 72, 22);
    keepValueOnTextThatIsNotANumber (slider);
    slider.onValueChange = [this]
    {
        updateState();
        if (onChange)
            onChange();
    };
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &statusLabel, &slider })
        addAndMakeVisible (c);
    updateState();
}

// With a minimum of -60 and a step of 0.1, -3.14 lies 568.6 steps up, rounds to 569 and becomes
// -3.1. The limit comes last because rounding can step past a maximum that is off the grid.
double AudioAxisRow::snap (double v) const
{
    // A stored value that is not a number plays as 0.
    if (! std::isfinite (v))
        v = 0.0;
    if (interval > 0.0)
        v = minimum + std::round ((v - minimum) / interval) * interval;
    return juce::jlimit (minimum, maximum, v);
}

void AudioAxisRow::setValues (int mode, double own, double inheritedValue)
{
    // Snapped like the slider value, or an inherited value off the grid would show as an override.
    // It must be set before updateState compares against it.
    inherited = snap (inheritedValue);
    slider.setDoubleClickReturnValue (true, inherited);
    slider.setValue (mode == 1 ? snap (own) : inherited, juce::dontSendNotification);
    updateState();
}

void AudioAxisRow::updateState()
{
    value = snap (slider.getValue());
    // The tolerance absorbs floating point error: at a step of 0.1 it is 0.0001, far below one
    // slider step.
    overridden = std::abs (value - inherited) > interval * 0.001 ? 1 : 0;
    const auto& theme = currentTheme();
    statusLabel.setText (overridden == 1 ? overrideText : inheritedText, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, overridden == 1 ? theme.accent : theme.textSecondary);
}

// The status part is measured with the inherited text. If that were 110 px and the label column
// 60, widths below 182 would be narrow.
bool AudioAxisRow::isNarrow (int width)
{
    const int status = (int) std::ceil (uiFontOfPoints (12.0f, false).getStringWidthFloat (inheritedText));
    return width < status + labelColumnWidth() + 12;
}

void AudioAxisRow::resized()
{
    auto area = getLocalBounds();
    if (isNarrow (getWidth()))
    {
        titleLabel.setBounds (area.removeFromTop (18));
        statusLabel.setJustificationType (juce::Justification::centredLeft);
        statusLabel.setBounds (area.removeFromTop (18));
    }
    else
    {
        auto line = area.removeFromTop (18);
        titleLabel.setBounds (line.removeFromLeft (labelColumnWidth()));
        statusLabel.setJustificationType (juce::Justification::centredRight);
        statusLabel.setBounds (line);
    }
    area.removeFromTop (6);
    slider.setBounds (area.removeFromTop (26));
}

} // namespace tarvelo::cart_editor_detail
