// The staging folder guard on a real folder: where entries are staged
// (joined as text, "~" a plain folder name), the entry paths it refuses, and
// the folder removed at cleanup or with the guard unless handed on.
#include "packages/TemporaryFolderGuard.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::TempDir;

TEST (TemporaryFolderGuardTest, ResolvesSafeEntriesInsideTheFolderOnly)
{
    TempDir dir;
    const auto staging = dir.file ("backup-import-1");
    TemporaryFolderGuard guard (staging);
    // A safe entry path maps to one file below the staging folder, part by part: "media/a.wav"
    // becomes "media" and then "a.wav" inside it.
    EXPECT_EQ (guard.resolveSafeStagingFile ("media/a.wav"), staging.getChildFile ("media").getChildFile ("a.wav"));
    // The expected path is joined as text because getChildFile ("~") on its own would expand to
    // the home folder.
    EXPECT_EQ (guard.resolveSafeStagingFile ("media/~/a.wav").getFullPathName(), staging.getFullPathName() + "/media/~/a.wav")
        << "not a home folder";
    // Each entry breaks one rule on its own, and a refusal comes back as a default juce::File, so
    // callers must test for that. "~" is refused only at the start: "~/a" fails here while
    // "media/~/a.wav" passed above.
    for (const auto* refused : { "", "../a", "a/../b", "./a", "a//b", "a/", "/a", "a\\b", "c:a", "~/a", "~x/a", "a\tb" })
        EXPECT_EQ (guard.resolveSafeStagingFile (refused), juce::File()) << refused;
    EXPECT_FALSE (staging.exists()) << "resolving touches nothing";

    // Without a folder there is nothing to resolve against, so even the well-formed "media/a.wav"
    // gives the empty file.
    TemporaryFolderGuard none;
    for (const auto* any : { "media/a.wav", "../a" })
        EXPECT_EQ (none.resolveSafeStagingFile (any), juce::File()) << any;
}

TEST (TemporaryFolderGuardTest, TheFolderGoesAtCleanupOrWithTheGuardUnlessReleased)
{
    TempDir dir;
    const auto outside = dir.file ("outside/keep.txt");
    ASSERT_TRUE (outside.create());
    const auto first = dir.file ("first"), second = dir.file ("second"), kept = dir.file ("kept");
    for (const auto& folder : { first, second, kept })
        ASSERT_TRUE (folder.getChildFile ("media/a.wav").create());
    // The call is made on the link's target; its argument is where the link goes.
    ASSERT_TRUE (outside.getParentDirectory().createSymbolicLink (first.getChildFile ("link"), true));
    {
        TemporaryFolderGuard guard (first);
        guard.cleanup();
        EXPECT_FALSE (first.exists());
        EXPECT_TRUE (outside.existsAsFile()) << "a link inside is removed, not followed";
        EXPECT_EQ (guard.getFolder(), juce::File());
        // After cleanup the guard holds no folder and can take a new one, which its destructor
        // removes at the closing brace.
        guard.set (second);
    }
    EXPECT_FALSE (second.exists());
    {
        TemporaryFolderGuard guard (kept);
        // release hands back the path and ends the guard's duty, so the destructor leaves the
        // folder alone.
        EXPECT_EQ (guard.release(), kept);
    }
    EXPECT_TRUE (kept.getChildFile ("media/a.wav").existsAsFile());
}
