#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarvelo::platform
{

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no stray or missing continuation bytes.
bool isStrictUtf8 (const void* data, std::size_t size);

// What decodeWindows1252 does with the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
enum class Windows1252Gaps
{
    refuse,        // the text does not decode (as iconv has it)
    keepCodePoint  // each stands for the code point of its own value (as Windows has it)
};

// Decodes Windows-1252 by its full table: 0x80..0x9F are the euro sign,
// quotation marks and the like, not Latin-1 controls. NUL bytes are left
// out (a juce::String ends at one). False only for a gap byte under
// Windows1252Gaps::refuse.
bool decodeWindows1252 (const void* data, std::size_t size, juce::String& text,
                        Windows1252Gaps gaps = Windows1252Gaps::refuse);

// Decodes UTF-16 of either byte order (littleEndian or not), without a
// byte-order mark in front. A lone surrogate stands for U+FFFD; NUL units
// and an odd last byte are left out.
juce::String decodeUtf16 (const void* data, std::size_t size, bool littleEndian);

} // namespace tarvelo::platform
