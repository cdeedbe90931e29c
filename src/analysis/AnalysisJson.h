#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Number and text forms of the analysis rows' JSON, the same in every
// locale: a "." point, exactly `decimals` digits after it, never an
// exponent (std::to_chars never consults the locale).
juce::String formatFixedDecimal (double value, int decimals);
// A backslash and a double quote escaped for embedding in a JSON string.
juce::String escapeJsonText (const juce::String& text);

} // namespace tarvelo
