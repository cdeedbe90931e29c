/*
 * Guards fields against being read as formulas and quotes them. The apostrophe is added before
 * quoting, so it lands inside the quotes: =A1 is written as "'=A1".
 */
#include "platform/CsvText.h"

namespace tarvelo::platform
{
namespace
{
bool startsAsFormula (const juce::String& field)
{
    // For an empty field this is the terminating zero, which matches none of the characters.
    const auto first = field[0];
    return first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r';
}

juce::String quoted (const juce::String& text) { return "\"" + text.replace ("\"", "\"\"") + "\""; }
} // namespace

juce::String safeCsvField (const juce::String& field)
{
    if (startsAsFormula (field))
        return quoted ("'" + field);
    if (field.containsAnyOf (",\"\n\r"))
        return quoted (field);
    return field;
}

juce::String quotedSafeCsvField (const juce::String& field)
{
    return quoted (startsAsFormula (field) ? "'" + field : field);
}

} // namespace tarvelo::platform
