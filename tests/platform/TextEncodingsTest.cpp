// The text encodings of files from outside: strict UTF-8, Windows-1252 by its
// full table (iconv as the oracle) and UTF-16 of either byte order.
#include "platform/TextEncodings.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace tarvelo;
using namespace tarvelo::platform;

TEST (TextEncodingsTest, StrictUtf8RefusesMalformedSequences)
{
    // Rows come from string literals, so a row would end at its first zero byte; a raw NUL can't
    // be listed here. The limits are tested from both sides: F4 8F BF BF is the last code point,
    // F4 90 80 80 the first one past it. C1 BF would decode to 0x7F, which fits in one byte, hence
    // overlong. In "\xE2\x82x" the escape stops at the x, which is no hex digit, so a letter
    // stands where the third byte belongs.
    const struct { std::string bytes; bool valid; } cases[] = {
        { "plain", true },
        { "\xE2\x82\xAC", true },           // U+20AC
        { "\xF0\x9F\x8E\xB5", true },       // U+1F3B5
        { "\xF4\x8F\xBF\xBF", true },       // U+10FFFF
        { "\xC0\x80", false },              // overlong NUL
        { "\xC1\xBF", false },              // overlong
        { "\xE0\x80\x80", false },          // overlong
        { "\xF0\x80\x80\x80", false },      // overlong
        { "\xED\xA0\x80", false },          // surrogate U+D800
        { "\xF4\x90\x80\x80", false },      // above U+10FFFF
        { "\x80", false },                  // stray continuation
        { "\xE2\x82", false },              // missing continuation
        { "\xE2\x82x", false },
        { "\xF5\x80\x80\x80", false },
        { "\xFF", false },
    };
    // The failing row is printed as hex, since malformed bytes would not show readably as text.
    for (const auto& c : cases)
        EXPECT_EQ (isStrictUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
}

TEST (TextEncodingsTest, Windows1252MatchesIconv)
{
    if (! test::haveProgram ("iconv"))
        GTEST_SKIP() << "iconv is not installed";
    test::TempDir dir;
    // Each call overwrites the same file, so iconv reads just the bytes of that call. The write is
    // checked with EXPECT because ASSERT can't be used in a lambda that returns a value; callers
    // judge the exit code themselves.
    const auto iconv = [&] (const std::string& bytes)
    {
        const auto file = dir.file ("bytes");
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return test::runCommand ({ "iconv", "-f", "CP1252", "-t", "UTF-8", file.getFullPathName().toStdString() }, false);
    };

    // Every byte the table defines, in one text.
    const juce::uint8 undefined[] = { 0x81, 0x8D, 0x8F, 0x90, 0x9D };
    // Zero is left out along with the five gaps, which gives 255 - 5 = 250 bytes. The counter is
    // an int because a juce::uint8 would wrap after 255 and the loop would never end.
    std::string defined;
    for (int b = 1; b < 256; ++b)
        if (std::find (std::begin (undefined), std::end (undefined), (juce::uint8) b) == std::end (undefined))
            defined.push_back ((char) b);
    juce::String text;
    ASSERT_TRUE (decodeWindows1252 (defined.data(), defined.size(), text));
    const auto oracle = iconv (defined);
    ASSERT_EQ (oracle.exitCode, 0);
    EXPECT_EQ (text.toStdString(), oracle.output);
    // Counts characters, not UTF-8 bytes: one for each input byte, though 0x80 alone takes three
    // bytes (E2 82 AC) in the output.
    EXPECT_EQ (text.length(), (int) defined.size());

    // The five it leaves out fail here as in iconv, alone or inside a text.
    for (const auto byte : undefined)
    {
        // The casts are needed: a juce::uint8 variable inside braces would be a narrowing
        // conversion to char.
        const std::string bytes { 'a', (char) byte, 'b' };
        EXPECT_FALSE (decodeWindows1252 (bytes.data(), bytes.size(), text)) << (int) byte;
        EXPECT_NE (iconv (bytes).exitCode, 0) << "iconv decoded byte " << (int) byte;
    }
}

TEST (TextEncodingsTest, Windows1252GapsCanStandForTheirOwnCodePoints)
{
    // The brace list keeps all seven bytes, where a string literal would end at the zero. 0x80
    // sits between two gaps to show that a defined byte still goes through the table.
    const std::string bytes { 'a', (char) 0x81, (char) 0x80, (char) 0x9D, 'b', '\0', 'c' };
    juce::String text;
    ASSERT_TRUE (decodeWindows1252 (bytes.data(), bytes.size(), text, Windows1252Gaps::keepCodePoint));
    // Six characters from seven bytes: the zero byte is dropped and the text goes on with 'c'. The
    // last 0 only terminates the array for CharPointer_UTF32.
    const juce::juce_wchar expected[] = { 'a', 0x81, 0x20AC, 0x9D, 'b', 'c', 0 };
    EXPECT_EQ (text, juce::String (juce::CharPointer_UTF32 (expected)));
}

TEST (TextEncodingsTest, Utf16OfEitherByteOrderMatchesIconv)
{
    if (! test::haveProgram ("iconv"))
        GTEST_SKIP() << "iconv is not installed";
    test::TempDir dir;
    const auto source = dir.file ("source.txt");
    // The literal is split before the 5 because "\xAC5" would be read as one hex escape. The text
    // ends in U+1F3B5, which needs a surrogate pair in UTF-16; the cut below relies on that.
    const std::string utf8 = "Caf\xC3\xA9 \xE2\x82\xAC" "5 Don\xE2\x80\x99t \xF0\x9F\x8E\xB5";
    ASSERT_TRUE (source.replaceWithData (utf8.data(), utf8.size()));
    for (const bool littleEndian : { true, false })
    {
        // Naming the byte order makes iconv write no byte order mark, so the output holds the text
        // alone.
        const auto r = test::runCommand ({ "iconv", "-f", "UTF-8", "-t", littleEndian ? "UTF-16LE" : "UTF-16BE",
                                           source.getFullPathName().toStdString() },
                                         false);
        ASSERT_EQ (r.exitCode, 0);
        EXPECT_EQ (decodeUtf16 (r.output.data(), r.output.size(), littleEndian).toStdString(), utf8) << littleEndian;
        // Cut inside the last pair: the odd byte goes, the lone high surrogate reads as U+FFFD.
        const auto cut = decodeUtf16 (r.output.data(), r.output.size() - 1, littleEndian);
        // The last pair is D83C DFB5. One byte less leaves D83C and half a unit, so only the final
        // character differs from the source.
        EXPECT_EQ (cut.toStdString(), "Caf\xC3\xA9 \xE2\x82\xAC" "5 Don\xE2\x80\x99t \xEF\xBF\xBD") << littleEndian;
    }
}
