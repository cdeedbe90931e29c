/*
 * Checks bytes for strict UTF-8 and turns Windows-1252 or UTF-16 bytes into a juce::String. The
 * two decoders share one path: each collects whole code points in a vector, then
 * stringOfCodePoints ends the list with a zero and builds the string from it. Since that zero
 * marks the end of the text, both decoders leave zero characters out while collecting. The UTF-8
 * check only reads, and stops at the first sequence that breaks a rule.
 */
#include "platform/TextEncodings.h"

#include <cstdint>
#include <vector>

namespace tarvelo::platform
{

namespace
{
// Windows-1252's 0x80..0x9F; 0 where the table leaves the byte undefined.
constexpr juce::juce_wchar windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Changes its argument: the terminator stays in the vector, so a caller passes a list it has
// finished with.
juce::String stringOfCodePoints (std::vector<juce::juce_wchar>& codePoints)
{
    // CharPointer_UTF32 carries no length and is read up to a zero; without this one the read
    // would run past the vector.
    codePoints.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
}
} // namespace

bool isStrictUtf8 (const void* data, std::size_t size)
{
    const auto* s = static_cast<const std::uint8_t*> (data);
    std::size_t i = 0;
    auto continuation = [&] (std::size_t at, std::uint8_t low = 0x80, std::uint8_t high = 0xBF)
    {
        // The size test comes first, so a sequence cut short by the end of the data fails without
        // a read past it.
        return at < size && s[at] >= low && s[at] <= high;
    };
    while (i < size)
    {
        const auto b = s[i];
        if (b < 0x80)
        {
            ++i;
        }
        else if (b >= 0xC2 && b <= 0xDF)
        {
            if (! continuation (i + 1))
                return false;
            i += 2;
        }
        else if (b >= 0xE0 && b <= 0xEF)
        {
            // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
            const std::uint8_t low = b == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t high = b == 0xED ? 0x9F : 0xBF;
            // E2 82 AC passes and moves i on by 3; E0 80 80 fails because its second byte is below
            // A0.
            if (! continuation (i + 1, low, high) || ! continuation (i + 2))
                return false;
            i += 3;
        }
        else if (b >= 0xF0 && b <= 0xF4)
        {
            // F0 needs 90..BF (no overlong form), F4 needs 80..8F (at most U+10FFFF).
            const std::uint8_t low = b == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t high = b == 0xF4 ? 0x8F : 0xBF;
            if (! continuation (i + 1, low, high) || ! continuation (i + 2) || ! continuation (i + 3))
                return false;
            i += 4;
        }
        else
        {
            return false; // a stray continuation byte, C0, C1 or F5..FF
        }
    }
    return true;
}

bool decodeWindows1252 (const void* data, std::size_t size, juce::String& text, Windows1252Gaps gaps)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (size + 1);
    for (std::size_t i = 0; i < size; ++i)
    {
        const auto b = bytes[i];
        if (b == 0)
            continue;
        juce::juce_wchar c = b;
        if (b >= 0x80 && b <= 0x9F)
        {
            // Byte 0x80 reads entry 0 and becomes 0x20AC; byte 0x81 reads entry 1, which is 0 and
            // so a gap.
            c = windows1252High[b - 0x80];
            if (c == 0)
            {
                // The caller's text is assigned only after the loop, so a refusal leaves it as it
                // was.
                if (gaps == Windows1252Gaps::refuse)
                    return false;
                c = b;
            }
        }
        codePoints.push_back (c);
    }
    text = stringOfCodePoints (codePoints);
    return true;
}

juce::String decodeUtf16 (const void* data, std::size_t size, bool littleEndian)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto unitCount = size / 2;
    auto unitAt = [&] (std::size_t i) -> std::uint32_t
    {
        const std::uint32_t first = bytes[2 * i], second = bytes[2 * i + 1];
        return littleEndian ? (first | (second << 8)) : ((first << 8) | second);
    };
    std::vector<juce::juce_wchar> codePoints;
    codePoints.reserve (unitCount + 1);
    for (std::size_t i = 0; i < unitCount; ++i)
    {
        const auto unit = unitAt (i);
        // A high surrogate in the last unit has no partner to read and falls through to the
        // replacement below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < unitCount)
        {
            const auto next = unitAt (i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF)
            {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                codePoints.push_back ((juce::juce_wchar) (0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00)));
                // Skips the low half just used. Where no low half follows, i stays put and the
                // next unit is decoded by itself.
                ++i;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            codePoints.push_back (0xFFFD);
        else if (unit != 0)
            codePoints.push_back ((juce::juce_wchar) unit);
    }
    return stringOfCodePoints (codePoints);
}

} // namespace tarvelo::platform
