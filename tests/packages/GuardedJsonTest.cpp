// The scan before JSON parsing: nesting over 64 levels and integers of more
// than 18 digits are refused with their reason, everything else is parsed.
#include "packages/GuardedJson.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// Wraps `inner` in `depth` arrays, so the total nesting is `depth` plus what `inner` adds: nested
// (62, "{}") is 63 levels deep.
juce::String nested (int depth, const juce::String& inner = "1")
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (GuardedJsonTest, DeepNestingAndLongIntegersAreRefusedBeforeParsing)
{
    const juce::String deep = "JSON nesting is deeper than 64 levels";
    const juce::String longInteger = "JSON holds an integer of more than 18 digits";
    struct Case
    {
        juce::String text;
        juce::String error; // empty: parsed; else a part of the error text
    };
    // The limits are met from both sides: 64 levels pass and 65 do not, 18 digits pass and 19 do
    // not. Objects count like arrays, so one object around 62 arrays around "{}" makes 64 levels.
    // A minus sign is no digit. Digits and brackets inside a string count for nothing, and an
    // escaped quote does not end the string, so the long integer after it is still found.
    const Case cases[] = {
        { nested (100), deep },
        { nested (65), deep },
        { nested (64), {} },
        { "{\"a\":" + nested (62, "{}") + "}", {} },
        { "{\"a\":" + nested (63, "{}") + "}", deep },
        { "{\"n\":12345678901234567890}", longInteger },
        { "{\"n\":-12345678901234567890}", longInteger },
        { "[1234567890123456789]", longInteger },
        { "[123456789012345678]", {} },
        { "[-123456789012345678]", {} },
        { "[12345678901234567890.5]", {} },  // read as a double
        { "[12345678901234567890e3]", {} },
        { "[0.12345678901234567890123]", {} },
        { "{\"s\":\"12345678901234567890 " + juce::String::repeatedString ("[{", 100) + "\"}", {} },
        { "{\"s\":\"an \\\"escaped\\\" [[[[ quote\",\"n\":12345678901234567890}", longInteger },
        { "{\"unterminated\":", "Syntax error" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.substring (0, 80));
        juce::var result;
        const auto parsed = parseGuardedJson (c.text, result);
        if (c.error.isEmpty())
        {
            EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
            EXPECT_FALSE (result.isVoid());
        }
        else
        {
            EXPECT_TRUE (parsed.getErrorMessage().contains (c.error)) << parsed.getErrorMessage();
            EXPECT_TRUE (result.isVoid());
        }
    }
}

TEST (GuardedJsonTest, ParsedValuesAreJucesOwn)
{
    juce::var result;
    ASSERT_TRUE (parseGuardedJson ("{\"size\":123456789012345678,\"name\":\"x\"}", result).wasOk());
    // A double cannot hold this number and would give 123456789012345680, so equality shows that
    // it was kept as a 64-bit integer.
    EXPECT_EQ ((juce::int64) result["size"], 123456789012345678LL);
    EXPECT_EQ (result["name"].toString(), "x");
}
