#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tarvelo
{

namespace form
{

// A label that reports the height its wrapped text needs, and asks its
// parent to lay out again whenever its text changes.
class AutoHeightLabel : public juce::Label
{
public:
    using juce::Label::Label;

    int getHeightForWidth (int width) const;

    int minimumHeight = 0;

protected:
    void textWasChanged() override;
};

} // namespace form

// One form row taken from the top of `column`: the label (plain heading
// style) 18 high, 4 free, the field `fieldHeight` high, 14 free; each step
// takes no more than what is left. Returns the field's rectangle.
juce::Rectangle<int> layoutLabelledField (juce::Rectangle<int>& column, juce::Label& label, juce::Component& field,
                                          int fieldHeight);

// "0 B", "1023 B", "1.5 KB", "1.0 MB", "1.50 GB".
juce::String formatByteSize (std::int64_t bytes);

// Switches off the compositor's open and close animations of the window that
// holds this component. False when the component has no native window or the
// system cannot do it (always so on Linux).
bool disableWindowTransitions (juce::Component& component);

} // namespace tarvelo
