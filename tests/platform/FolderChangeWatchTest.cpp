/*
 * Checks a watch that answers whether a folder may have changed since it was last asked. Asking
 * uses up the answer, so the tests ask twice: the first reply shows whether a change was seen, the
 * second that it is not told again. When the folder cannot be watched the answer stays yes, so a
 * caller never takes missing knowledge for quiet.
 */
#include "platform/FolderChangeWatch.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

// Each kind of change to the folder's entries, made by another process, is
// reported once; a quiet folder is not. Changes inside a subfolder are not
// the folder's own.
TEST (FolderChangeWatch, EachChangeOfAnEntryIsReportedOnceAndAQuietFolderIsNot)
{
    TempDir dir;
    const auto folder = dir.file ("inbox");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (dir.file ("outside.txt").replaceWithText ("x"));
    // Made before the watch begins, so that its own creation is not taken for a change in the
    // cases below.
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    platform::FolderChangeWatch watch;
    watch.watch (folder);
    ASSERT_TRUE (watch.isWatching());
    EXPECT_TRUE (watch.mayHaveChanged()) << "the first question is always yes";
    EXPECT_FALSE (watch.mayHaveChanged());

    const auto in = folder.getFullPathName().toStdString();
    const auto outside = dir.file ("outside.txt").getFullPathName().toStdString();
    const struct
    {
        const char* what;
        std::string script;
        // The cases share their files and depend on this order: outside.txt moves in as
        // b.cmd.json, becomes c.cmd.json and moves out again, which puts it back for the read
        // case.
        bool reported;
    } cases[] = {
        { "a file made", "printf a > '" + in + "/a.cmd.json'", true },
        { "a file written again", "printf b >> '" + in + "/a.cmd.json'", true },
        { "a file moved in", "mv '" + outside + "' '" + in + "/b.cmd.json'", true },
        { "a file renamed", "mv '" + in + "/b.cmd.json' '" + in + "/c.cmd.json'", true },
        { "a file moved out", "mv '" + in + "/c.cmd.json' '" + outside + "'", true },
        { "a file removed", "rm '" + in + "/a.cmd.json'", true },
        { "a file read", "cat '" + outside + "' > /dev/null", false },
        { "a file inside a subfolder", "printf a > '" + in + "/sub/deep.txt'", false },
    };
    for (const auto& c : cases)
    {
        // The shell has ended before the question is put, so the change is complete and no waiting
        // is needed.
        ASSERT_EQ (runCommand ({ "sh", "-c", c.script }).exitCode, 0) << c.what;
        EXPECT_EQ (watch.mayHaveChanged(), c.reported) << c.what;
        EXPECT_FALSE (watch.mayHaveChanged()) << c.what << ", asked again";
    }
}

// Without a folder to watch every answer is yes; a folder removed and made
// again is watched again.
TEST (FolderChangeWatch, AMissingOrRemadeFolderIsListedAsChanged)
{
    TempDir dir;
    const auto folder = dir.file ("inbox");
    platform::FolderChangeWatch watch;
    watch.watch (folder);
    EXPECT_FALSE (watch.isWatching());
    EXPECT_TRUE (watch.mayHaveChanged());
    // Unlike with a watched folder, asking does not settle anything here: the second answer is yes
    // too.
    EXPECT_TRUE (watch.mayHaveChanged());

    ASSERT_TRUE (folder.createDirectory());
    // The question itself takes up the watch once the folder exists, with no new call to watch(),
    // so it must come before isWatching() is checked.
    EXPECT_TRUE (watch.mayHaveChanged());
    EXPECT_TRUE (watch.isWatching());
    EXPECT_FALSE (watch.mayHaveChanged());

    ASSERT_TRUE (folder.deleteRecursively());
    EXPECT_TRUE (watch.mayHaveChanged());
    EXPECT_FALSE (watch.isWatching());
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (watch.mayHaveChanged());
    EXPECT_TRUE (watch.isWatching());
    ASSERT_TRUE (folder.getChildFile ("x.cmd.json").replaceWithText ("{}"));
    // Shows that the watch is on the folder made anew and not still tied to the removed one.
    EXPECT_TRUE (watch.mayHaveChanged());
    EXPECT_FALSE (watch.mayHaveChanged());

    // An empty file names no folder, so the watch falls back to answering yes each time, even
    // though inbox still exists.
    watch.watch ({});
    EXPECT_TRUE (watch.mayHaveChanged());
    EXPECT_TRUE (watch.mayHaveChanged());
}
