#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// The texts a package, backup or import operation ends with when it was
// cancelled, and the lower-case "canceled"/"cancelled" that the analysis and
// staging steps begin their own cancel reports with. A cancel report begins
// with one of them; an error that only names something "canceled" further on
// (a file "/shows/canceled-set.wav") is no cancel.
const juce::StringArray& packageCancelTexts();

// True when `error` begins with one of packageCancelTexts(), in any letter
// case.
bool beginsWithPackageCancelText (const juce::String& error);

} // namespace tarvelo
