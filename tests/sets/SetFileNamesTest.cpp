/*
 * Pins down how titles become file names and when two paths count as one file. The naming tests
 * feed titles through sanitizeFileName and the export-name functions, then write the longest
 * results to disk to prove they fit. The path tests first compare paths by their text, then use
 * real links, where the file behind the name decides. The last test applies folder comparison to
 * drafts.
 */
#include "model/SameFile.h"
#include "sets/SetFileNames.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvelo
{
namespace
{

juce::String repeated (const char* utf8, int times)
{
    return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times);
}

TEST (SetFileNamesTest, SanitizeFileNameCases)
{
    struct Case
    {
        juce::String text, expected;
    };
    // Two limits apply, 100 characters and then a byte count, and the later rows reach the second
    // while some stay under the first: 80 characters of 2 bytes are 160 bytes, cut to 75. In the
    // last row 1 + 37 * 4 = 149 bytes, as a 38th character would make 153. Only a whole reserved
    // name gains an underscore, so "COM10" and "CON.txt" stay as they are.
    const Case cases[] = {
        { "  My: Show?.  ", "My_ Show_" },
        { "...", "" },
        { "   ", "" },
        { "lpt1", "lpt1_" },
        { "Con", "Con_" },
        { "COM10", "COM10" },
        { "CON.txt", "CON.txt" },
        { "a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j" },
        { "Tab\there", "Tab_here" },                      // control characters never reach a file name
        { juce::String ("Bell") + juce::String::charToString (7) + "s", "Bell_s" },
        { juce::String ("Del") + juce::String::charToString (0x7f), "Del_" },
        { "\tEdges\n", "Edges" },                         // white space at the ends is trimmed, not replaced
        { repeated ("x", 150), repeated ("x", 100) },
        { repeated ("x", 99) + " y", repeated ("x", 99) }, // the cut is trimmed again
        // 100 characters of 3 bytes are 300 bytes: cut at a character boundary to fit 150 bytes.
        { repeated ("\xe6\xbc\xa2", 100), repeated ("\xe6\xbc\xa2", 50) },
        { repeated ("\xc3\xa9", 80), repeated ("\xc3\xa9", 75) },
        { juce::String ("x") + repeated ("\xf0\x9f\x8e\xb5", 40), juce::String ("x") + repeated ("\xf0\x9f\x8e\xb5", 37) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.quoted().toStdString());
        const auto result = sanitizeFileName (c.text);
        EXPECT_EQ (result, c.expected);
        EXPECT_LE ((int) result.getNumBytesAsUTF8(), maxFileNameBaseBytes);
    }
}

TEST (SetFileNamesTest, LongestNamePlusTemporarySuffixFitsNameMaxOnDisk)
{
    test::TempDir dir;
    // The base is 150 bytes and ".tarvelo.tmp" adds 12, giving 162, well within the usual limit of
    // 255 bytes for a name. Uncut, the title alone would be 300.
    const auto base = sanitizeFileName (repeated ("\xe6\xbc\xa2", 100));
    auto file = dir.file (base + ".tarvelo.tmp");
    EXPECT_TRUE (file.replaceWithText ("x")) << file.getFileName().getNumBytesAsUTF8();
    // This suffix is longer: 13 bytes of text, 36 of UUID and 5 of extension make 54 on top of the
    // base.
    const auto history = dir.file (historyExportBaseName (repeated ("\xe6\xbc\xa2", 100)) + " History.tmp-"
                                   + juce::Uuid().toDashedString() + ".json");
    EXPECT_TRUE (history.replaceWithText ("x")) << history.getFileName().getNumBytesAsUTF8();
}

TEST (SetFileNamesTest, DefaultPackageAndHistoryExportNames)
{
    // The fallback is sanitized too, and is used only when the first name comes out empty. If both
    // do, a fixed name stands in.
    EXPECT_EQ (defaultPackageFileName ("", "???"), "___");
    EXPECT_EQ (defaultPackageFileName ("...", ""), "Untitled Set");
    EXPECT_EQ (defaultPackageFileName ("Show: live", "fallback"), "Show_ live");

    EXPECT_EQ (historyExportBaseName (" Show: A/B. "), "Show_ A_B");
    EXPECT_EQ (historyExportBaseName (juce::String ("Line\nbreak")), "Line_break");
    // Unlike sanitizeFileName, this function leaves a reserved device name without an underscore.
    EXPECT_EQ (historyExportBaseName ("con"), "con");
    EXPECT_EQ (historyExportBaseName (" . "), "Tarvelo Set");
}

TEST (SetFileNamesTest, SameFileComparesPathsExactlyAsStored)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    // The test creates nothing under /sets, so these rows rest on the path text. Dot segments and
    // a trailing slash are resolved away, while letter case and backslashes count as part of the
    // name.
    const Case cases[] = {
        { "/sets/Show.tarvelo", "/sets/Show.tarvelo", true },
        { "/sets/Show.tarvelo", "/sets/show.tarvelo", false },
        { "/sets/Show.tarvelo", "/SETS/Show.tarvelo", false },
        { "/sets/a\\b.tarvelo", "/sets/a/b.tarvelo", false },
        { "/sets/./x/../Show.tarvelo", "/sets/Show.tarvelo", true },
        { "/sets/", "/sets", true },
        { "", "", true },
        { "", "/sets", false },
        { "relative", "relative", true },
        { "relative", "/relative", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        EXPECT_EQ (pathsNameSameFile (c.a, c.b), c.same);
        // juce::File expects an absolute path, so the empty and relative rows go through the
        // string function alone.
        if (juce::File::isAbsolutePath (c.a) && juce::File::isAbsolutePath (c.b))
        {
            EXPECT_EQ (sameFile (juce::File (c.a), juce::File (c.b)), c.same);
        }
    }
}

TEST (SetFileNamesTest, SameFileKnowsEveryNameOfOneFileAndNoMore)
{
    test::TempDir dir;
    ASSERT_TRUE (dir.file ("a").createDirectory());
    // Four separate files, which needs a file system that tells upper from lower case and takes a
    // backslash as an ordinary character. Otherwise one write would replace another and the rows
    // expecting false would fail.
    for (auto* name : { "Show.tarvelo", "show.tarvelo", "a/b.tarvelo", "a\\b.tarvelo" })
        ASSERT_TRUE (dir.file (name).replaceWithText (name));
    const auto at = [&] (const char* name) { return dir.file (name); };
    ASSERT_EQ (::symlink ("Show.tarvelo", at ("Link.tarvelo").getFullPathName().toRawUTF8()), 0);
    // A hard link has no target path to follow, so resolving links is not enough to match it; the
    // identity of the file itself must be compared.
    ASSERT_EQ (::link (at ("Show.tarvelo").getFullPathName().toRawUTF8(), at ("Hard.tarvelo").getFullPathName().toRawUTF8()), 0);
    // Links the folder to itself, so "here/x" and "x" reach the same entry by different paths.
    ASSERT_EQ (::symlink (".", at ("here").getFullPathName().toRawUTF8()), 0);

    const struct { const char* a; const char* b; bool same; } cases[] = {
        { "Link.tarvelo", "Show.tarvelo", true },
        { "Hard.tarvelo", "Show.tarvelo", true },
        { "here/Show.tarvelo", "Show.tarvelo", true },
        { "here/Later.tarvelo", "Later.tarvelo", true }, // names no file yet: its resolved path
        { "show.tarvelo", "Show.tarvelo", false },
        { "a\\b.tarvelo", "a/b.tarvelo", false },
        { "a", "here/a", true },                         // folders too
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.a) + " vs " + c.b);
        EXPECT_EQ (sameFile (at (c.a), at (c.b)), c.same);
        EXPECT_EQ (pathsNameSameFile (at (c.a).getFullPathName(), at (c.b).getFullPathName()), c.same);
    }
}

TEST (SetFileNamesTest, DraftFilesLieDirectlyInTheDraftsFolder)
{
    const auto drafts = draftsFolder();
    EXPECT_EQ (drafts.getFileName(), "drafts");
    EXPECT_TRUE (isDraftSetFile (drafts.getChildFile ("1b2c.tarvelo")));
    EXPECT_FALSE (isDraftSetFile (drafts.getChildFile ("sub").getChildFile ("1b2c.tarvelo")));
    // Differs from the real folder only in letter case, and must not match.
    EXPECT_FALSE (isDraftSetFile (drafts.getSiblingFile ("Drafts").getChildFile ("1b2c.tarvelo")));
    EXPECT_FALSE (isDraftSetFile (juce::File()));
    // An empty drafts folder matches no file, even one whose parent happens to be called "drafts".
    EXPECT_FALSE (isDraftSetFile (juce::File ("/x/drafts/a.tarvelo"), juce::File()));
}

} // namespace
} // namespace tarvelo
