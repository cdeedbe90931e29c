/*
 * Scans the raw UTF-8 bytes in one loop, without recursion, and hands the text to juce::JSON only
 * when nesting and integer lengths stay within the limits. The scan has to come first, because the
 * parser is where deep nesting would use up the stack.
 */
#include "packages/GuardedJson.h"

namespace tarvelo
{

namespace
{
bool isJsonDigit (char c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

juce::String findJsonLimitBreach (const char* utf8, std::size_t numBytes)
{
    int depth = 0;
    std::size_t i = 0;
    while (i < numBytes)
    {
        const char c = utf8[i];
        if (c == '"')
        {
            // Skip the string, escapes included; an unterminated one is the
            // parser's error to report.
            for (++i; i < numBytes && utf8[i] != '"'; ++i)
                if (utf8[i] == '\\')
                    ++i;
            ++i;
            continue;
        }
        // Strings were skipped above, so a bracket inside one does not count. With a limit of 64,
        // the 65th level of nesting is refused.
        if (c == '{' || c == '[')
        {
            if (++depth > maxJsonNestingDepth)
                return "JSON nesting is deeper than " + juce::String (maxJsonNestingDepth) + " levels";
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
        else if (isJsonDigit (c))
        {
            // A number: JUCE reads it as a double once a fraction or an
            // exponent follows its integer digits, else into 64 bits.
            std::size_t digits = 0;
            while (i < numBytes && isJsonDigit (utf8[i]))
            {
                ++digits;
                ++i;
            }
            const bool readAsDouble = i < numBytes && (utf8[i] == '.' || utf8[i] == 'e' || utf8[i] == 'E');
            // Eighteen digits always fit a signed 64-bit integer, whose largest value has 19. A
            // minus sign was passed over before the run and is not counted. 1234567890123456789 is
            // refused, while 1234567890123456789.0 passes as a double.
            if (! readAsDouble && digits > (std::size_t) maxJsonIntegerDigits)
                return "JSON holds an integer of more than " + juce::String (maxJsonIntegerDigits) + " digits";
            // The fraction and exponent are consumed too; otherwise the digits after a point would
            // be taken for a new integer.
            while (i < numBytes && (isJsonDigit (utf8[i]) || utf8[i] == '.' || utf8[i] == 'e' || utf8[i] == 'E'
                                    || utf8[i] == '+' || utf8[i] == '-'))
                ++i;
            continue;
        }
        ++i;
    }
    return {};
}

juce::Result parseGuardedJson (const juce::String& text, juce::var& result)
{
    result = juce::var();
    const auto breach = findJsonLimitBreach (text.toRawUTF8(), text.getNumBytesAsUTF8());
    if (breach.isNotEmpty())
        return juce::Result::fail (breach);
    const auto parsed = juce::JSON::parse (text, result);
    if (parsed.failed())
        result = juce::var();
    return parsed;
}

} // namespace tarvelo
