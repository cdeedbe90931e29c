/*
 * Checks two steps in giving an open Set a new file: writing the model alone into a fresh file,
 * and telling whether a path still names the file that was opened. The first test reads the new
 * file back with the sqlite3 tool, so the check does not rest on the store's own reading. The
 * second takes one path through a replacement, a deletion and a reuse of its name.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetRehome.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

TEST (SetRehomeTest, TheNewFileHoldsTheSetWithoutItsIdentity)
{
    test::TempDir dir;
    SetModel model;
    model.resetToNewSet();
    model.displayName = "Rescued";
    ASSERT_TRUE (model.renameBank (2, "Beds"));
    model.stableSetId = "lost-set-id";

    const auto file = writeModelToNewFile (dir.path(), model);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.getFileName().matchesWildcard ("set_*.tarvelo", false));
    // "set_" is 4 characters and 32 follow; the wildcard above would accept a tail of any length.
    EXPECT_EQ (file.getFileNameWithoutExtension().length(), 4 + 32);
    // Both identity columns must come back empty although the model carried "lost-set-id", so the
    // row reads as two bars and then the name.
    EXPECT_EQ (test::sqliteCliQuery (file, "SELECT stable_set_id || '|' || content_fingerprint || '|' || name FROM sets;"),
               "||Rescued");
    EXPECT_EQ (test::sqliteCliQuery (file, "SELECT count(*) FROM banks WHERE stable_bank_id <> '';"), "0");
    EXPECT_EQ (test::sqliteCliQuery (file, "SELECT name FROM banks WHERE idx = 2;"), "Beds");
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles), 1) << "no working or side file is left";

    // A folder that does not exist yields the empty File, which is how a caller sees the failure.
    EXPECT_EQ (writeModelToNewFile (dir.file ("missing-folder"), model), juce::File());
}

TEST (SetRehomeTest, AnInPlaceSaveIsAllowedOnlyWhileThePathNamesTheOpenedFile)
{
    test::TempDir dir;
    const auto file = dir.file ("Show.tarvelo");
    ASSERT_TRUE (file.replaceWithText ("v1"));
    OpenSetFileIdentity identity;
    identity.noteOpened (file);
    EXPECT_TRUE (identity.stillNamesOpenFile (file));
    EXPECT_FALSE (identity.stillNamesOpenFile (dir.file ("Other.tarvelo")));

    // Replaced by a rename (what an atomic writer or a restore does).
    const auto replacement = dir.file ("incoming");
    ASSERT_TRUE (replacement.replaceWithText ("v2"));
    ASSERT_EQ (std::rename (replacement.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    // A file still exists at the path, so existence alone is not enough for a yes.
    EXPECT_FALSE (identity.stillNamesOpenFile (file));

    identity.noteOpened (file);
    EXPECT_TRUE (identity.stillNamesOpenFile (file));
    // Held open, as the store's connection holds it: its inode cannot be
    // reused by the file created next.
    juce::FileInputStream holder (file);
    ASSERT_TRUE (holder.openedOk());
    ASSERT_TRUE (file.deleteFile());
    EXPECT_FALSE (identity.stillNamesOpenFile (file));
    ASSERT_TRUE (file.replaceWithText ("v3")); // a new file under the old name
    EXPECT_FALSE (identity.stillNamesOpenFile (file));

    // With no file noted the answer is no, so an in-place save needs a noteOpened first.
    identity.forget();
    EXPECT_FALSE (identity.stillNamesOpenFile (file));
}

} // namespace
} // namespace tarvelo
