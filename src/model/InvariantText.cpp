/*
 * Lower-cases and trims text by fixed data: a table of code point runs and a list of white space
 * characters. The single-character functions hold the rules, and the string functions apply them
 * one code point at a time.
 */
#include "model/InvariantText.h"

#include <algorithm>
#include <vector>

namespace tarvelo
{

juce::juce_wchar toLowerCaseInvariant (juce::juce_wchar c) noexcept
{
    using namespace invariant_text_detail;
    const auto cp = (juce::uint32) c;
    if (cp < 0x80)
        return (cp >= 'A' && cp <= 'Z') ? (juce::juce_wchar) (cp + 32) : c;

    // The binary search relies on the runs being sorted by their first code point.
    const auto* end = lowerCaseRuns + lowerCaseRunCount;
    // The last run that starts at or before the code point.
    const auto* run = std::upper_bound (lowerCaseRuns, end, cp,
                                        [] (juce::uint32 value, const LowerCaseRun& r) { return value < r.first; });
    if (run == lowerCaseRuns)
        return c;
    --run;
    // In a run starting at 0x100 with stride 2 and delta 1, 0x102 becomes 0x103, while 0x101 lies
    // between the steps and stays as it is.
    if (cp > run->last || (cp - run->first) % (juce::uint32) run->stride != 0)
        return c;
    return (juce::juce_wchar) ((juce::int64) cp + run->delta);
}

juce::String toLowerCaseInvariant (const juce::String& text)
{
    std::vector<juce::juce_wchar> lowered;
    // Each code point maps to exactly one other, so the length is known beforehand; the extra
    // place is for the closing zero.
    lowered.reserve ((size_t) text.length() + 1);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        lowered.push_back (toLowerCaseInvariant (*p));
    lowered.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (lowered.data()));
}

bool isWhitespaceInvariant (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680:
        case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

juce::String trimInvariant (const juce::String& text)
{
    auto start = text.getCharPointer();
    while (! start.isEmpty() && isWhitespaceInvariant (*start))
        ++start;

    // Walk forward once, remembering where the last non-space character ends.
    auto end = start;
    // White space inside the text is kept, because a later character moves the end past it. Text
    // of nothing but white space leaves end at start and gives an empty string.
    for (auto p = start; ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! isWhitespaceInvariant (c))
            end = p;
    }
    return juce::String (start, end);
}

} // namespace tarvelo
