#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarvelo
{

// JSON read from outside (packages, records of other instances) goes through
// here, never straight into juce::JSON::parse: JUCE's parser recurses once
// per nesting level, so a deep document can exhaust the stack, and it wraps
// integers too long for 64 bits into other values without a word. A quick
// scan first refuses both, then the text is parsed.
constexpr int maxJsonNestingDepth = 64;
constexpr int maxJsonIntegerDigits = 18;

// The scan alone: an empty text when the document stays within both limits,
// else why it does not ("JSON nesting is deeper than 64 levels", "JSON holds
// an integer of more than 18 digits"). Only the limits are checked; syntax is
// the parser's business.
juce::String findJsonLimitBreach (const char* utf8, std::size_t numBytes);

// The scan, then juce::JSON::parse (an object or an array at the top). On
// failure result is void and the Result holds the scan's or the parser's
// error text.
juce::Result parseGuardedJson (const juce::String& text, juce::var& result);

} // namespace tarvelo
