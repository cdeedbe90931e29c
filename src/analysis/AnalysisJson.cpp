/*
 * Builds the text pieces of the JSON rows without keeping any state.
 */
#include "analysis/AnalysisJson.h"

#include <charconv>
#include <cmath>

namespace tarvelo
{

juce::String formatFixedDecimal (double value, int decimals)
{
    if (! std::isfinite (value))
        value = 0.0;
    char buf[512];
    const auto r = std::to_chars (buf, buf + sizeof (buf), value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return "0";
    return juce::String (buf, (size_t) (r.ptr - buf));
}

// Backslashes go first; in the other order the backslash added before a quote would itself be
// doubled.
juce::String escapeJsonText (const juce::String& text)
{
    return text.replace ("\\", "\\\\").replace ("\"", "\\\"");
}

} // namespace tarvelo
