#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tarvelo
{

// The number typed into a slider's text box: blanks around it and the unit
// the box shows (" dB", " ms", " pt": with or without its space, in any
// case) are allowed; nothing for text that is not a plain decimal number.
std::optional<double> parseSliderNumberText (const juce::String& text, const juce::String& suffix);

// The cue pad editor's numeric text boxes: text that is not a number leaves
// the slider's value as it was, and the box shows that value again (JUCE's
// own parsing reads such text as 0, a 60 dB jump on a volume box).
void keepValueOnTextThatIsNotANumber (juce::Slider& slider);

} // namespace tarvelo
