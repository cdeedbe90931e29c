// The editable copy of a Set another instance holds: its name (the first
// free of 99, gaps reused), its content (the owner's last save, even while it
// still sits in the owner's "-wal"), its identity (none until its first
// save) and what is left on disk when it cannot be made.
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "sets/SetTemporaryCopy.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

} // namespace

TEST (SetTemporaryCopyTest, TheCopyTakesTheFirstFreeOfNinetyNineNames)
{
    const struct
    {
        const char* held;
        std::vector<juce::String> existing;
        const char* expected; // "" for none left
    } cases[] = {
        { "Show.tarvelo", {}, "Show copy.tarvelo" },
        { "Show.tarvelo", { "Show copy.tarvelo", "Show copy (2).tarvelo" }, "Show copy (3).tarvelo" },
        { "Show.tarvelo", { "Show copy.tarvelo", "Show copy (3).tarvelo" }, "Show copy (2).tarvelo" },
        { "set_0123456789abcdef0123456789abcdef.tarvelo", {}, "set_0123456789abcdef0123456789abcdef copy.tarvelo" },
        { "Two.Dots.tarvelo", {}, "Two.Dots copy.tarvelo" },
    };
    for (const auto& c : cases)
    {
        test::TempDir dir;
        for (const auto& name : c.existing)
            ASSERT_TRUE (dir.file (name).create());
        const auto picked = nextCopyFileName (dir.file (c.held));
        EXPECT_EQ (picked.getFileName(), juce::String (c.expected)) << c.held;
        if (picked != juce::File())
        {
            EXPECT_EQ (picked.getParentDirectory(), dir.file (c.held).getParentDirectory());
        }
    }

    // All 99 taken: no name, and the copy is not attempted.
    test::TempDir dir;
    const auto held = dir.file ("Show.tarvelo");
    test::writeSetFile (held, "Show");
    ASSERT_TRUE (dir.file ("Show copy.tarvelo").create());
    for (int n = 2; n <= 99; ++n)
        ASSERT_TRUE (dir.file ("Show copy (" + juce::String (n) + ").tarvelo").create());
    EXPECT_EQ (nextCopyFileName (held), juce::File());
    const auto result = createTemporarySetCopy (held);
    EXPECT_EQ (result.fault, TemporaryCopyResult::Fault::noName);
    EXPECT_EQ (filesIn (held.getParentDirectory()).size(), 100); // the held Set and its 99 copies

    // One freed in the middle is taken again.
    ASSERT_TRUE (dir.file ("Show copy (57).tarvelo").deleteFile());
    EXPECT_EQ (nextCopyFileName (held).getFileName(), "Show copy (57).tarvelo");
}

TEST (SetTemporaryCopyTest, TheCopyHoldsTheOwnersLastSaveStillInItsLogAndNoIdentityUntilItsFirstSave)
{
    if (! test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "sqlite3 command-line tool missing";
    test::TempDir dir;
    const auto held = dir.file ("Show.tarvelo");
    const auto heldId = test::writeSetFile (held, "Show");
    ASSERT_TRUE (heldId.isNotEmpty());

    // The owner, live: its last save is committed into the "-wal" and not
    // yet folded into the file.
    SQLiteSetStore owner;
    ASSERT_TRUE (owner.open (held, SQLiteSetStore::OpenMode::ReadWrite));
    SetModel model;
    ASSERT_TRUE (owner.loadInto (model));
    model.renameBank (0, "Saved a moment ago");
    ASSERT_TRUE (owner.save (model));
    const auto wal = held.getSiblingFile ("Show.tarvelo-wal");
    ASSERT_TRUE (wal.existsAsFile());
    ASSERT_GT (wal.getSize(), 0);
    const auto heldBytes = test::sha256Of (held);

    const auto copy = createTemporarySetCopy (held);
    ASSERT_EQ (copy.fault, TemporaryCopyResult::Fault::none) << copy.detail;
    EXPECT_EQ (copy.file, dir.file ("Show copy.tarvelo"));
    EXPECT_EQ (test::sqliteCliQuery (copy.file, "SELECT name FROM banks WHERE idx = 0;"), "Saved a moment ago");
    EXPECT_EQ (test::sqliteCliQuery (copy.file, "SELECT stable_set_id || '|' || content_fingerprint FROM sets;"), "|");
    // Named so that the Sets list tells it from the held Set.
    EXPECT_EQ (test::sqliteCliQuery (copy.file, "SELECT name FROM sets;"), "Show (copy)");
    EXPECT_EQ (test::sqliteCliQuery (copy.file, "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ (test::sha256Of (held), heldBytes) << "the held Set is only read";
    // Nothing else is left beside it: no temporary file, no log of the copy.
    EXPECT_EQ (filesIn (dir.file ("Show copy.tarvelo").getParentDirectory()),
               juce::StringArray ({ "Show copy.tarvelo", "Show.tarvelo", "Show.tarvelo-shm", "Show.tarvelo-wal" }));
    ASSERT_TRUE (owner.close());

    // Its first save gives it a stable id of its own.
    SQLiteSetStore store;
    SetModel loaded;
    ASSERT_TRUE (store.open (copy.file, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.loadInto (loaded));
    EXPECT_TRUE (loaded.stableSetId.isEmpty());
    ASSERT_TRUE (store.save (loaded));
    ASSERT_TRUE (store.close());
    const auto newId = test::sqliteCliQuery (copy.file, "SELECT stable_set_id FROM sets;");
    EXPECT_TRUE (newId.isNotEmpty());
    EXPECT_NE (newId, heldId);

    // The next copy takes the next name.
    const auto second = createTemporarySetCopy (held);
    ASSERT_EQ (second.fault, TemporaryCopyResult::Fault::none) << second.detail;
    EXPECT_EQ (second.file.getFileName(), "Show copy (2).tarvelo");
}

TEST (SetTemporaryCopyTest, ACopyThatCannotBeMadeLeavesNothingBehind)
{
    test::TempDir dir;
    const auto held = dir.file ("Broken.tarvelo");
    ASSERT_TRUE (held.replaceWithText ("not a database"));
    const auto result = createTemporarySetCopy (held);
    EXPECT_EQ (result.fault, TemporaryCopyResult::Fault::copyFailed);
    EXPECT_EQ (result.file, dir.file ("Broken copy.tarvelo"));
    EXPECT_FALSE (result.detail.isEmpty());
    EXPECT_EQ (filesIn (held.getParentDirectory()), juce::StringArray ({ "Broken.tarvelo" }));
}

} // namespace tarvelo
