// The one entry-path rule, as a table of paths and verdicts.
#include "packages/PackageEntryPath.h"

#include <gtest/gtest.h>

using namespace tarvelo;

TEST (PackageEntryPathTest, PathsAndVerdicts)
{
    struct Case
    {
        juce::String path;
        bool safe;
    };
    // A "~" is refused only at the start of the whole path: "~root/x" fails, but
    // "media/assets/~backup/a.wav" passes. Empty segments fail wherever they occur, so "a/" and
    // "a//b" do too. The control characters refused reach beyond ASCII, as U+0085 shows, while
    // other non-ASCII letters pass.
    const Case cases[] = {
        { "media/a.wav", true },
        { "media/assets/x/y.mp3", true },
        { "manifest.json", true },
        { "media/assets/~backup/a.wav", true },
        { "media/assets/a~.wav", true },
        { juce::String (juce::CharPointer_UTF8 ("media/assets/Caf\xc3\xa9.wav")), true },
        { "", false },
        { "/abs", false },
        { "//x", false },
        { "a//b", false },
        { "a/", false },
        { "./a", false },
        { "a/./b", false },
        { "a/../b", false },
        { "..", false },
        { ".", false },
        { "C:x", false },
        { "media\\a.wav", false },
        { "~/x", false },
        { "~root/x", false },
        { "~", false },
        { "media/a\tb.wav", false },
        { "media/a\nb.wav", false },
        { juce::String::charToString (0x7f) + "a", false },
        { "a" + juce::String::charToString (0x85), false },
    };
    // The path is printed in quotes so that an empty one stays visible.
    for (const auto& c : cases)
        EXPECT_EQ (isSafePackageEntryPath (c.path), c.safe) << "\"" << c.path << "\"";
}
