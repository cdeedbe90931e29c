#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo
{

// Text rules that must give the same answer on every machine and in every
// process, whatever locale the C library was set to: the framework's own
// lower-casing and trimming ask the C library's wide-character tables,
// which follow setlocale. Fingerprints and stored names go through these.

// Unicode simple lower-case mapping of one code point (A -> a, Ä -> ä,
// İ -> i, Σ -> σ); code points without a mapping come back unchanged.
juce::juce_wchar toLowerCaseInvariant (juce::juce_wchar) noexcept;

// Every code point through toLowerCaseInvariant.
juce::String toLowerCaseInvariant (const juce::String&);

// Unicode White_Space: tab, line feed, vertical tab, form feed, carriage
// return, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F, U+3000.
bool isWhitespaceInvariant (juce::juce_wchar) noexcept;

// Leading and trailing white space removed.
juce::String trimInvariant (const juce::String&);

namespace invariant_text_detail
{
    // Code points first..last, every `stride`-th, map to code point + delta.
    struct LowerCaseRun
    {
        juce::uint32 first, last;
        int stride, delta;
    };
    extern const LowerCaseRun lowerCaseRuns[];
    extern const int lowerCaseRunCount;
}

} // namespace tarvelo
