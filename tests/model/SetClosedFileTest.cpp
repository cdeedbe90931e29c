// Operations on Set files that are not the open Set.
#include "SetFileFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
using Mode = SQLiteSetStore::OpenMode;

namespace
{
// Writes the varied model to the file and returns the same object, so a test can compare what the
// static calls report with the stableSetId and contentFingerprint held in memory.
std::unique_ptr<SetModel> savedModel (const juce::File& file)
{
    auto model = makeVariedModel();
    writeCurrentFile (file, *model);
    return model;
}

// Loads the file through a store of its own, which is destroyed before the caller looks at the
// model. The checks are EXPECT, not ASSERT, because a failing ASSERT does a bare return, which
// does not compile in a function that returns a value. After a failed open the test therefore
// carries on with whatever the model holds.
std::unique_ptr<SetModel> readModel (const juce::File& file)
{
    auto model = std::make_unique<SetModel>();
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (file, Mode::ReadOnly)) << store.openFailureMessage();
    EXPECT_TRUE (store.loadInto (*model));
    return model;
}
} // namespace

TEST (SetClosedFileTest, IdentityAndDeletionStateAreReadWithoutTheGate)
{
    TempDir dir;
    const auto current = dir.file ("Current Show.tarvelo");
    const auto model = savedModel (current);
    juce::String id, fingerprint, name;
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (current, id, fingerprint, name));
    EXPECT_EQ (id, model->stableSetId);
    EXPECT_EQ (fingerprint, model->contentFingerprint);
    EXPECT_EQ (name, "Friday show");
    // The probe has three answers: 0 for a Set that is not deleted, 1 for a deleted one, and 2
    // where there is no state to read, as with no sets table or no file. isSoftDeleted is a plain
    // yes or no, and the missing file below, which probes as 2, comes out as false.
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (current), 0);
    EXPECT_FALSE (SQLiteSetStore::isSoftDeleted (current));

    // A file from before identities and deletion: its name comes from the file.
    const auto old = dir.file ("Old Show.tarvelo");
    // This table has neither identity nor deletion columns, and the stored name is empty. The read
    // must still succeed, and it has to overwrite the three strings, which hold the first file's
    // values by now.
    execOnFile (old, "CREATE TABLE sets(id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT '');"
                     "INSERT INTO sets VALUES ('main', '');");
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (old, id, fingerprint, name));
    EXPECT_EQ (id, "");
    EXPECT_EQ (fingerprint, "");
    EXPECT_EQ (name, "Old Show");
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (old), 0);

    const auto noSets = dir.file ("No Sets.tarvelo");
    // Without a sets table the two calls part ways: the probe answers 2, while the identity read
    // still succeeds and takes the name from the file, less its extension.
    execOnFile (noSets, "CREATE TABLE other(a);");
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (noSets), 2);
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (noSets, id, fingerprint, name));
    EXPECT_EQ (name, "No Sets");

    const auto missing = dir.file ("Missing.tarvelo");
    EXPECT_FALSE (SQLiteSetStore::readSetIdentity (missing, id, fingerprint, name));
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (missing), 2);
    EXPECT_FALSE (SQLiteSetStore::isSoftDeleted (missing));
    // SQLite by default creates a database file that it is asked to open and cannot find, so
    // looking at a missing Set could leave an empty one behind.
    EXPECT_FALSE (missing.exists());
}

TEST (SetClosedFileTest, SoftDeleteAndRestoreKeepHistory)
{
    TempDir dir;
    const auto file = dir.file ("Gone.tarvelo");
    const auto model = savedModel (file);
    juce::String error, stableId;

    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, stableId)) << error;
    EXPECT_EQ (stableId, model->stableSetId);
    EXPECT_TRUE (SQLiteSetStore::isSoftDeleted (file));
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (file), 1);
    // An old, fixed time makes a second stamp visible. Two deletions within the same second could
    // otherwise write equal times, and the comparison below would prove nothing.
    execOnFile (file, "UPDATE sets SET deleted_at = '2001-01-01 00:00:00';");
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, stableId)) << error;
    EXPECT_EQ (sqliteCli (file, "SELECT deleted_at FROM sets;"), "2001-01-01 00:00:00");

    ASSERT_TRUE (SQLiteSetStore::restoreSoftDeletedSetFile (file, error, stableId)) << error;
    EXPECT_EQ (stableId, model->stableSetId);
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (file), 0);
    // Restoring a Set that is not deleted succeeds as well, just as deleting a deleted one does.
    ASSERT_TRUE (SQLiteSetStore::restoreSoftDeletedSetFile (file, error, stableId)) << error;
    // Each row becomes type, message and a flag that is 1 when created_at is not empty, so the
    // test need not know the time. The inner query puts the rows in id order. Two deletions and
    // two restores give four entries: the repeated calls are logged too, though the second
    // deletion left deleted_at alone.
    EXPECT_EQ (sqliteCli (file, "SELECT group_concat(event_type || '|' || event_message || '|' || (created_at != ''), ';')"
                                " FROM (SELECT * FROM set_history_logs ORDER BY id);"),
               "set.deleted|Gone.tarvelo|1;set.deleted|Gone.tarvelo|1;set.restored|Gone.tarvelo|1;"
               "set.restored|Gone.tarvelo|1");
    EXPECT_EQ (sqliteCli (file, "PRAGMA integrity_check;"), "ok");
}

// A missing path must not turn into a new, empty Set marked deleted or
// restored with a success report.
TEST (SetClosedFileTest, EveryOperationReportsAMissingFile)
{
    TempDir dir;
    const auto missing = dir.file ("Nowhere.tarvelo");
    const juce::String expected = "File not found: Nowhere.tarvelo";
    // The id starts as "stale" to show that a failing call empties it rather than leaving an
    // earlier Set's id for the caller to act on.
    juce::String error, stableId = "stale";

    EXPECT_FALSE (SQLiteSetStore::softDeleteSetFile (missing, error, stableId));
    EXPECT_EQ (error, expected);
    EXPECT_EQ (stableId, "");
    EXPECT_FALSE (SQLiteSetStore::restoreSoftDeletedSetFile (missing, error, stableId));
    EXPECT_EQ (error, expected);

    SetCartDefaults defaults;
    SetOutputRoutingDefaults routing;
    SetKeyboardOverride keyboard;
    // All the lambdas capture by reference and share one error string. It is cleared before each
    // call, so a message left by the previous operation cannot pass for this one's.
    const std::function<bool()> operations[] = {
        [&] { return SQLiteSetStore::readSetCartDefaultsFromFile (missing, defaults, error); },
        [&] { return SQLiteSetStore::readOutputRoutingDefaultsFromFile (missing, routing, error); },
        [&] { return SQLiteSetStore::readKeyboardOverrideFromFile (missing, keyboard, error); },
        [&] { return SQLiteSetStore::writeSetCartDefaultsToFile (missing, defaults, error); },
        [&] { return SQLiteSetStore::writeOutputRoutingDefaultsToFile (missing, routing, error); },
        [&] { return SQLiteSetStore::writeKeyboardOverrideToFile (missing, keyboard, error); },
        [&] { return SQLiteSetStore::renameSetFile (missing, "New name", error); },
    };
    for (auto& operation : operations)
    {
        error.clear();
        EXPECT_FALSE (operation());
        EXPECT_EQ (error, expected);
    }
    EXPECT_FALSE (missing.exists());
    EXPECT_FALSE (dir.file ("Nowhere.tarvelo-wal").exists());
}

TEST (SetClosedFileTest, RefusedOrOlderFiles)
{
    TempDir dir;
    juce::String error, stableId;

    // Newer schema: refused with its text, nothing written.
    const auto newer = dir.file ("Newer.tarvelo");
    savedModel (newer);
    // Version 20 is one above the 19 that a migrated file ends at below. Setting deleted_at gives
    // the restore something it would change if it were not refused.
    execOnFile (newer, "PRAGMA user_version = 20; UPDATE sets SET deleted_at = datetime('now');");
    const auto before = fileBytes (newer);
    EXPECT_FALSE (SQLiteSetStore::restoreSoftDeletedSetFile (newer, error, stableId));
    EXPECT_TRUE (error.startsWith ("This Set was written by a newer Tarvelo schema version.")) << error;
    EXPECT_FALSE (SQLiteSetStore::softDeleteSetFile (newer, error, stableId));
    SetCartDefaults defaults;
    EXPECT_FALSE (SQLiteSetStore::readSetCartDefaultsFromFile (newer, defaults, error));
    EXPECT_TRUE (error.startsWith ("This Set was written by a newer Tarvelo schema version.")) << error;
    EXPECT_TRUE (fileBytes (newer) == before);

    // An older file: the reads answer the initial values without touching
    // it; a restore migrates it in the same call.
    const auto older = dir.file ("Older.tarvelo");
    writeSchema17File (older);
    execOnFile (older, "UPDATE sets SET deleted_at = datetime('now');");
    const auto olderBytes = fileBytes (older);
    // The values are set explicitly before the read, so that equality with a fresh SetCartDefaults
    // comes from the read itself. The error still holds the refusal text from the newer file, so
    // finding it empty afterwards shows that a successful read clears it.
    defaults = { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::multi };
    EXPECT_TRUE (SQLiteSetStore::readSetCartDefaultsFromFile (older, defaults, error));
    EXPECT_EQ (defaults, SetCartDefaults {});
    EXPECT_TRUE (error.isEmpty());
    SetOutputRoutingDefaults routing { 1, true };
    EXPECT_TRUE (SQLiteSetStore::readOutputRoutingDefaultsFromFile (older, routing, error));
    EXPECT_EQ (routing, SetOutputRoutingDefaults {});
    EXPECT_TRUE (fileBytes (older) == olderBytes);

    ASSERT_TRUE (SQLiteSetStore::restoreSoftDeletedSetFile (older, error, stableId)) << error;
    EXPECT_EQ (stableId, "stable-17");
    EXPECT_EQ (sqliteCli (older, "PRAGMA user_version;"), "19");
    EXPECT_EQ (SQLiteSetStore::probeSoftDeleteState (older), 0);
}

TEST (SetClosedFileTest, CuePadDefaultsWriteCascadesAndRestamps)
{
    TempDir dir;
    const auto file = dir.file ("Defaults.tarvelo");
    const auto model = savedModel (file);
    const SetCartDefaults wanted { CartPlayMode::piano, CartBehavior::looped, CartConcurrency::multi };

    juce::String error;
    // Every field starts out "stale", so each one checked below must have been filled in by the
    // write. The stable id stays the same while the content fingerprint changes.
    SetIdentityUpdate update { "stale", "stale", "stale", "stale" };
    ASSERT_TRUE (SQLiteSetStore::writeSetCartDefaultsToFile (file, wanted, error, &update)) << error;
    EXPECT_EQ (update.stableSetId, model->stableSetId);
    EXPECT_NE (update.contentFingerprint, model->contentFingerprint);
    EXPECT_EQ (update.sourcePackageId, "pkg-42");
    EXPECT_EQ (update.displayName, "Friday show");

    const auto readBack = readModel (file);
    const auto& read = *readBack;
    EXPECT_EQ (read.cartDefaults, wanted);
    EXPECT_EQ (read.contentFingerprint, update.contentFingerprint);
    // Three fingerprints have to agree: the one handed back, the one stored in the file, and the
    // one computed afresh from the loaded content.
    EXPECT_EQ (read.computeContentFingerprint(), update.contentFingerprint);
    for (auto& bank : read.banks)
    {
        // Writing the Set's defaults turns the Banks and carts back to inheriting. That changes
        // the content of a Bank, so its stored fingerprint must match a new computation too.
        EXPECT_EQ (bank.cartDefaults.playModeState, InheritState::inherit);
        EXPECT_EQ (bank.cartDefaults.behaviorState, InheritState::inherit);
        EXPECT_EQ (bank.bankFingerprint, read.computeBankFingerprint (bank));
    }
    for (auto& cart : read.carts)
        EXPECT_EQ (cart->playback.playModeState, InheritState::inherit);

    SetCartDefaults back;
    ASSERT_TRUE (SQLiteSetStore::readSetCartDefaultsFromFile (file, back, error));
    EXPECT_EQ (back, wanted);

    // A Set without Banks has no content to fingerprint.
    const auto empty = dir.file ("Empty.tarvelo");
    {
        // The inner scope destroys the store, so it no longer has the file open when the static
        // write below opens it.
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (empty, Mode::ReadWrite));
    }
    EXPECT_FALSE (SQLiteSetStore::writeSetCartDefaultsToFile (empty, wanted, error));
    EXPECT_EQ (error, "Could not load Set content for fingerprint update");
}

TEST (SetClosedFileTest, RoutingAndKeyboardWrites)
{
    TempDir dir;
    const auto file = dir.file ("Routing.tarvelo");
    const auto model = savedModel (file);
    juce::String error;
    SetIdentityUpdate update;
    // The 3 passed here is not kept: it reads back as 0, while the headphone flag stays true. Both
    // values are also written down into the Banks and carts, as the loops below check.
    ASSERT_TRUE (SQLiteSetStore::writeOutputRoutingDefaultsToFile (file, { 3, true }, error, &update)) << error;

    const auto readBack = readModel (file);
    const auto& read = *readBack;
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the comma
    // inside the braces.
    EXPECT_EQ (read.routing, (SetOutputRoutingDefaults { 0, true }));
    EXPECT_EQ (read.computeContentFingerprint(), update.contentFingerprint);
    for (auto& bank : read.banks)
        EXPECT_EQ (bank.defaultRoutingMode, 0);
    for (auto& cart : read.carts)
    {
        EXPECT_EQ (cart->routingMode, 0);
        EXPECT_EQ (cart->outputBus, 0);
        EXPECT_TRUE (cart->cueToHeadphones);
    }

    // Taken after the routing write, as the baseline for the keyboard write. The override is not
    // part of the content fingerprint, so storing one must leave this value alone.
    const auto fingerprint = read.contentFingerprint;
    ASSERT_TRUE (SQLiteSetStore::writeKeyboardOverrideToFile (file, { "F5=1:2", false }, error)) << error;
    SetKeyboardOverride keyboard;
    ASSERT_TRUE (SQLiteSetStore::readKeyboardOverrideFromFile (file, keyboard, error));
    EXPECT_EQ (keyboard, (SetKeyboardOverride { "F5=1:2", false }));
    EXPECT_EQ (readModel (file)->contentFingerprint, fingerprint);
}

TEST (SetClosedFileTest, RenameWritesAndHandsBackTheStableId)
{
    TempDir dir;
    const auto file = dir.file ("Rename.tarvelo");
    const auto model = savedModel (file);
    juce::String error, stableId;
    // The bytes c3 a4 are one non-ASCII letter in UTF-8, and the second escape ends at the "t"
    // because that is no hex digit. The quotes would break an SQL statement that had the name
    // pasted in as text.
    const auto name = juce::String::fromUTF8 ("Sp\xc3\xa4t 'show'");
    ASSERT_TRUE (SQLiteSetStore::renameSetFile (file, name, error, &stableId)) << error;
    EXPECT_EQ (stableId, model->stableSetId);
    juce::String id, fingerprint, displayName;
    // Reading the name back from the file shows that it was stored. The file is still called
    // Rename.tarvelo, so the fallback to the file name would give "Rename" and fail.
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (file, id, fingerprint, displayName));
    EXPECT_EQ (displayName, name);
}
