#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// One field of a CSV file the program writes for a spreadsheet to open. A
// field that contains a comma, a double quote, a line feed or a carriage
// return is enclosed in double quotes with each double quote doubled. A
// field that begins with "=", "+", "-", "@", a tab or a carriage return
// would be read as a formula: it gets a leading "'" and is always enclosed
// in double quotes, so that a name or message from outside stays text.
juce::String safeCsvField (const juce::String& field);

// The same, always enclosed in double quotes.
juce::String quotedSafeCsvField (const juce::String& field);

} // namespace tarvelo::platform
