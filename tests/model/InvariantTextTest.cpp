#include "model/InvariantText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace tarvelo;

TEST (InvariantTextTest, LowerCaseFollowsTheUnicodeSimpleMapping)
{
    const struct { juce::juce_wchar from, to; } cases[] = {
        { 'A', 'a' }, { 'Z', 'z' }, { 'a', 'a' }, { '@', '@' }, { '[', '[' },
        { 0xC4, 0xE4 },       // Ä
        { 0xD7, 0xD7 },       // multiplication sign sits between capitals
        { 0xDE, 0xFE },       // Þ
        { 0xDF, 0xDF },       // ß has no simple upper/lower pair
        { 0x100, 0x101 },     // Ā, alternating pairs
        { 0x101, 0x101 },
        { 0x130, 0x69 },      // İ -> i (simple mapping, no combining dot)
        { 0x178, 0xFF },      // Ÿ
        { 0x1C4, 0x1C6 },     // Ǆ
        { 0x1C5, 0x1C6 },     // ǅ title case
        { 0x3A3, 0x3C3 },     // Σ -> σ
        { 0x3A9, 0x3C9 },     // Ω
        { 0x410, 0x430 },     // А
        { 0x42F, 0x44F },     // Я
        { 0x401, 0x451 },     // Ё
        { 0x531, 0x561 },     // Armenian Ա
        { 0x10A0, 0x2D00 },   // Georgian Ⴀ
        { 0x1E9E, 0xDF },     // capital sharp s
        { 0x2126, 0x3C9 },    // Ohm sign
        { 0x212A, 'k' },      // Kelvin sign
        { 0x2160, 0x2170 },   // Roman numeral one
        { 0xFF21, 0xFF41 },   // fullwidth A
        { 0x10400, 0x10428 }, // Deseret
        { 0x1E900, 0x1E922 }, // Adlam
        { 0x4E2D, 0x4E2D },   // CJK: unchanged
        { 0x1F600, 0x1F600 }, // emoji: unchanged
    };
    for (auto& c : cases)
        EXPECT_EQ (toLowerCaseInvariant (c.from), c.to) << std::hex << (int) c.from;

    EXPECT_EQ (toLowerCaseInvariant (juce::String (juce::CharPointer_UTF8 ("Straße ÄÖÜ ΚΑΛΗΜΕΡΑ 𐐀"))),
               juce::String (juce::CharPointer_UTF8 ("straße äöü καλημερα 𐐨")));
}

TEST (InvariantTextTest, AnswersDoNotDependOnTheProcessLocale)
{
    const auto mixed = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x83" "ÄRGER Ω" "\xe3\x80\x80"));
    const std::string previous = std::setlocale (LC_ALL, nullptr);

    juce::StringArray results;
    for (auto* locale : { "C", "C.UTF-8", "POSIX" })
    {
        ASSERT_NE (std::setlocale (LC_ALL, locale), nullptr) << locale;
        results.add (toLowerCaseInvariant (trimInvariant (mixed)));
    }
    std::setlocale (LC_ALL, previous.c_str());

    const auto expected = juce::String (juce::CharPointer_UTF8 ("ärger ω"));
    for (auto& r : results)
        EXPECT_EQ (r, expected);
}

TEST (InvariantTextTest, TrimRemovesUnicodeWhiteSpaceOnly)
{
    const struct { const char* in; const char* out; } cases[] = {
        { "  name  ", "name" },
        { "\t\r\n name \x0b\x0c", "name" },
        { "\xc2\xa0name\xe2\x80\x8a", "name" },            // no-break space, hair space
        { "\xe3\x80\x80" "a b" "\xe2\x80\xa9", "a b" },    // ideographic space, paragraph separator
        { "\xe2\x80\x8b" "name", "\xe2\x80\x8b" "name" },  // zero-width space is no white space
        { "   ", "" },
        { "", "" },
        { "x", "x" },
    };
    for (auto& c : cases)
        EXPECT_EQ (trimInvariant (juce::String (juce::CharPointer_UTF8 (c.in))),
                   juce::String (juce::CharPointer_UTF8 (c.out))) << c.in;
}
