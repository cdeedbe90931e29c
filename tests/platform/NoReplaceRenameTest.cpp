// The move that never replaces: a finished file takes a free name, and a
// file already at the name (made by someone else meanwhile) survives whole.
#include "platform/AtomicRename.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{

TEST (NoReplaceRenameTest, MovesOntoAFreeNameAndNeverOverAnExistingFile)
{
    test::TempDir dir;
    const auto finished = dir.file ("copy.tmp");
    const auto target = dir.file ("Show copy.tarvelo");
    ASSERT_TRUE (finished.replaceWithText ("the new copy"));

    // Someone else's file at the name: refused, both files as they were.
    ASSERT_TRUE (target.replaceWithText ("made meanwhile by another instance"));
    bool existed = false;
    EXPECT_FALSE (platform::renameWithoutReplacing (finished, target, &existed));
    EXPECT_TRUE (existed);
    EXPECT_EQ (target.loadFileAsString(), "made meanwhile by another instance");
    EXPECT_EQ (finished.loadFileAsString(), "the new copy");

    // The name free again: moved, the old name gone.
    ASSERT_TRUE (target.deleteFile());
    EXPECT_TRUE (platform::renameWithoutReplacing (finished, target, &existed));
    EXPECT_FALSE (existed);
    EXPECT_EQ (target.loadFileAsString(), "the new copy");
    EXPECT_FALSE (finished.exists());

    // Nothing to move, or no target: false, not "existed".
    EXPECT_FALSE (platform::renameWithoutReplacing (dir.file ("missing.tmp"), dir.file ("x"), &existed));
    EXPECT_FALSE (existed);
    EXPECT_FALSE (platform::renameWithoutReplacing (target, juce::File(), &existed));
    EXPECT_TRUE (target.existsAsFile());

    // A folder at the name is not replaced either.
    const auto second = dir.file ("second.tmp");
    ASSERT_TRUE (second.replaceWithText ("second"));
    const auto folder = dir.file ("taken");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_FALSE (platform::renameWithoutReplacing (second, folder, &existed));
    EXPECT_TRUE (existed);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE (second.existsAsFile());
}

} // namespace tarvelo
