/*
 * Runs resolvedPath and fileIdentityText against a real temporary folder holding symbolic links, a
 * hard link and names that differ by one character. The first test compares resolved paths as
 * text, with targets that are missing or loop. The second checks that names of one file share an
 * identity and that lookalike names do not.
 */
#include "platform/FileIdentity.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
void link (const juce::String& target, const juce::File& at)
{
    // The target is stored as given and need not exist, so dangling links and loops can be made; a
    // relative one counts from the link's own folder. A failed assertion here leaves only this
    // helper, and the test goes on.
    ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
}
} // namespace

TEST (FileIdentityTest, ResolvedPathsFollowLinksAlsoWhereNothingExistsYet)
{
    TempDir dir;
    // Expected paths are built on the resolved root; otherwise a link above the temp folder would
    // make every absolute case differ.
    const auto root = platform::resolvedPath (dir.path().getFullPathName()); // the temp folder may lie behind a link
    ASSERT_TRUE (dir.file ("real").createDirectory());
    link (root + "/real", dir.file ("folder-link"));
    link ("real/made-later.tarvelo", dir.file ("dangling"));
    // Each names the other, so following them never reaches a file: loop-a gives loop-b, which
    // gives loop-a again.
    link ("loop-b", dir.file ("loop-a"));
    link ("loop-a", dir.file ("loop-b"));

    const struct { juce::String path; juce::String resolved; } cases[] = {
        { root + "/real", root + "/real" },
        { root + "/real/", root + "/real" },
        { root + "/folder-link/Show.tarvelo", root + "/real/Show.tarvelo" },     // missing file in a linked folder
        { root + "/dangling", root + "/real/made-later.tarvelo" },                // where the link would make it
        { root + "/missing/./x/../Show.tarvelo", root + "/missing/Show.tarvelo" },
        { root + "/real/Case.tarvelo", root + "/real/Case.tarvelo" },             // letter case kept
        { root + "/real/a\\b.tarvelo", root + "/real/a\\b.tarvelo" },             // a backslash is a name character
        { root + "/loop-a", root + "/loop-a" },                                   // a loop ends, unresolved
        { "relative/Show.tarvelo", "relative/Show.tarvelo" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (platform::resolvedPath (c.path), c.resolved) << c.path;
}

TEST (FileIdentityTest, EveryNameOfOneFileHasOneIdentityText)
{
    TempDir dir;
    ASSERT_TRUE (dir.file ("a").createDirectory());
    ASSERT_TRUE (dir.file ("a/b.tarvelo").replaceWithText ("in the folder"));
    ASSERT_TRUE (dir.file ("a\\b.tarvelo").replaceWithText ("backslash in the name"));
    ASSERT_TRUE (dir.file ("Show.tarvelo").replaceWithText ("show"));
    ASSERT_TRUE (dir.file ("show.tarvelo").replaceWithText ("another show"));
    link ("Show.tarvelo", dir.file ("Link.tarvelo"));
    // The leading :: picks the POSIX hard link call, not the helper above. A hard link has no
    // target to follow, so path resolution alone could not show that both names are one file.
    ASSERT_EQ (::link (dir.file ("Show.tarvelo").getFullPathName().toRawUTF8(),
                       dir.file ("Hard.tarvelo").getFullPathName().toRawUTF8()), 0);

    const auto identity = [&] (const char* name) { return platform::fileIdentityText (dir.file (name).getFullPathName()); };
    EXPECT_TRUE (identity ("Show.tarvelo").startsWith ("inode:"));
    EXPECT_EQ (identity ("Link.tarvelo"), identity ("Show.tarvelo"));
    EXPECT_EQ (identity ("Hard.tarvelo"), identity ("Show.tarvelo"));
    EXPECT_NE (identity ("show.tarvelo"), identity ("Show.tarvelo"));
    EXPECT_NE (identity ("a\\b.tarvelo"), identity ("a/b.tarvelo"));
    // A missing file has no inode to name it by, so its resolved path stands in.
    EXPECT_EQ (identity ("missing.tarvelo"), platform::resolvedPath (dir.file ("missing.tarvelo").getFullPathName()));
    EXPECT_EQ (platform::fileIdentityText (""), "");
}
