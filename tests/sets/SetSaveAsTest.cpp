/*
 * Runs Save As and draft promotion against real Set files, a real registry and real lock files,
 * then checks the outcome from outside with hashes and the sqlite3 tool. A fixture opens one Set,
 * locks it and attaches its history; commitSaveAs or promoteDraft then works on those shared
 * objects. On success the store, model, registry and lock must all have moved to the target under
 * a new identity. On refusal or failure the Set that was open must still be open, with its old id
 * and its history attached. The draft tests reuse the fixture with a draft as the open Set.
 */
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/SetLockService.h"
#include "sets/SetDrafts.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetSaveAs.h"
#include "sets/SetsRegistry.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using test::sha256Of;
using test::sqliteCliQuery;
using Outcome = SaveAsResult::Outcome;

TEST (SaveAsTargetTest, TheTargetAlwaysEndsInTheSetExtension)
{
    const juce::File folder ("/shows");
    // Only the last extension is swapped, so "Late.Show.bak" keeps its "Late.Show". An extension
    // that already matches without regard to case stays as typed: "Show.TARVELO" is not rewritten.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "Show", "Show.tarvelo" },          { "Show.bak", "Show.tarvelo" },
        { "Show.tarvelo", "Show.tarvelo" },  { "Show.TARVELO", "Show.TARVELO" },
        { "Late.Show.bak", "Late.Show.tarvelo" },
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ (saveAsTargetFile (folder.getChildFile (chosen)).getFileName(), expected) << chosen;
    // No chosen file stays no file; the extension must not turn it into a name of its own.
    EXPECT_EQ (saveAsTargetFile ({}), juce::File());
}

// Holds everything Save As works on, under one temporary folder. `dir` has to be declared first:
// the paths below are taken from it as the members are built, and it is destroyed last, after the
// store and the registry that have files open inside it.
class SetSaveAsTest : public testing::Test
{
protected:
    test::TempDir dir;
    juce::File appData = dir.file ("appdata");
    juce::File drafts = appData.getChildFile ("drafts");
    juce::File current = dir.file ("shows/Current.tarvelo");
    juce::File target = dir.file ("elsewhere/Target.tarvelo");

    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    SetsRegistry registry;
    SetHistoryLog history;
    // Held by pointer so that the draft fixture can put a store that is already open in its place.
    std::unique_ptr<SQLiteSetStore> store = std::make_unique<SQLiteSetStore>();
    SetModel model;

    void SetUp() override
    {
        // The identity is assigned before the lock service is given it, because holdsLock later
        // compares the id recorded in a lock with this identity's.
        identity.assign (appData.getChildFile ("instances"), nullptr);
        locks.initialise (appData.getChildFile ("instances/locks"), identity);
        ASSERT_TRUE (registry.open (appData.getChildFile ("sets.db"))) << registry.lastError();
    }

    // The open Set: `file` written with a Bank renamed, opened, locked and
    // attached to the history like the main component's.
    void openCurrent (const juce::File& file)
    {
        test::writeSetFile (file, "Current");
        ASSERT_TRUE (store->open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store->loadInto (model));
        // Changed in the model only and not saved. A target that holds "Openers" therefore got it
        // from the model, not from a copy of the current file.
        ASSERT_TRUE (model.renameBank (0, "Openers"));
        ASSERT_EQ (locks.acquire (file.getFullPathName(), model.stableSetId, LockMode::readWrite).status,
                   SetLockService::LockStatus::acquired);
        history.attach (&store->database());
        history.reload();
    }

    SaveAsServices services() { return { *store, model, history, registry, locks }; }

    juce::StringArray historyOf (const juce::File& file)
    {
        // One event type per line, oldest first by id, so comparing the arrays checks order and
        // count as well as content.
        return juce::StringArray::fromLines (
            sqliteCliQuery (file, "SELECT event_type FROM set_history_logs ORDER BY id;"));
    }

    bool workingFileExists() const
    {
        // The working copy sits beside the file being written, as in "Target.tarvelo.tmp", so both
        // folders are looked at.
        return target.getSiblingFile (target.getFileName() + ".tmp").exists()
               || current.getSiblingFile (current.getFileName() + ".tmp").exists();
    }

    bool holdsLock (const juce::File& file)
    {
        // The lock of the file the path names (also one still filed under
        // the key the path had before Save As made or replaced the file).
        return locks.readLock (file.getFullPathName()).instanceId == identity.instanceId;
    }
};

TEST_F (SetSaveAsTest, AnExistingTargetIsReplacedWholeAndItsOldRegistryRowTombstoned)
{
    openCurrent (current);
    const auto previousId = model.stableSetId;
    const auto oldTargetId = test::writeSetFile (target, "Old target");
    // Gives the old target rows in three tables besides the Set itself. If the save only updated
    // the file's Set and Banks, these would survive; the "0|0" and the history of exactly two
    // events below show that they do not.
    sqliteCliQuery (target, "INSERT INTO set_history_logs (event_type, created_at) VALUES ('set.saved', 'x');"
                            "INSERT INTO cue_usage (stable_bank_id, slot, play_count) VALUES ('b', 1, 9);"
                            "INSERT INTO deck_queue (position, media_asset_id) VALUES (0, 'asset');");
    registry.registerOpenedInPlace (target, oldTargetId, "Old target", {});
    // The renamed Bank is still unsaved here, so an equal hash afterwards also shows that Save As
    // did not first save the edit into the previous file.
    const auto currentBytes = sha256Of (current);

    auto s = services();
    // The choice ends in "Target.bak" and the name has spaces around it; the save must land on
    // Target.tarvelo under "New Name".
    const auto result = commitSaveAs (s, target.withFileExtension ("bak"), "  New Name  ");
    ASSERT_EQ (result.outcome, Outcome::saved) << result.error;

    EXPECT_EQ (result.file, target);
    EXPECT_EQ (store->file(), target);
    EXPECT_NE (model.stableSetId, previousId);
    EXPECT_EQ (model.displayName, "New Name");
    EXPECT_EQ (sqliteCliQuery (target, "SELECT stable_set_id || '|' || name FROM sets;"), model.stableSetId + "|New Name");
    EXPECT_EQ (sqliteCliQuery (target, "SELECT name FROM banks WHERE idx = 0;"), "Openers");
    EXPECT_EQ (sqliteCliQuery (target, "SELECT (SELECT count(*) FROM cue_usage) || '|' || (SELECT count(*) FROM deck_queue);"),
               "0|0");
    EXPECT_EQ (historyOf (target), juce::StringArray ({ "set.created", "set.saved" }));
    EXPECT_FALSE (workingFileExists());

    EXPECT_TRUE (registry.findById (oldTargetId).deleted);
    // The one row is the old target's. The Set that was open has not been registered in this test,
    // so it has no row to count.
    EXPECT_EQ (result.tombstonedRows, 1);
    const auto row = registry.findById (model.stableSetId);
    EXPECT_TRUE (row.found && ! row.deleted);
    EXPECT_EQ (row.file, target);

    EXPECT_EQ (sha256Of (current), currentBytes) << "the previous file is left as it was";
    EXPECT_TRUE (holdsLock (target));
    EXPECT_TRUE (holdsLock (current)) << "the caller releases the previous lock once the new one is recorded";
}

TEST_F (SetSaveAsTest, ATargetHeldByAnotherLiveInstanceIsRefusedBeforeAnythingIsWritten)
{
    openCurrent (current);
    test::writeSetFile (target, "Theirs");
    test::ChildProcess other;
    ASSERT_TRUE (test::holdSetLockInAnotherProcess (other, appData, target));

    // Hashed once the other process has its lock, and as a pair, so a single comparison later
    // covers both files.
    const auto before = std::make_pair (sha256Of (current), sha256Of (target));
    const auto id = model.stableSetId;
    auto s = services();
    const auto result = commitSaveAs (s, target, "Mine");

    EXPECT_EQ (result.outcome, Outcome::lockRefused);
    EXPECT_TRUE (result.error.contains ("Instance ")) << result.error;
    EXPECT_EQ (std::make_pair (sha256Of (current), sha256Of (target)), before);
    EXPECT_EQ (store->file(), current);
    EXPECT_EQ (model.stableSetId, id);
    EXPECT_EQ (model.displayName, "Current");
    EXPECT_FALSE (workingFileExists());
    // The open Set goes on being edited after a refusal, so its history must still be attached to
    // its store.
    EXPECT_TRUE (history.isAttached());
}

TEST_F (SetSaveAsTest, SideFilesBesideTheTargetStopTheReplaceAndThePreviousFileStaysOpen)
{
    openCurrent (current);
    test::writeSetFile (target, "Theirs");
    const auto wal = target.getSiblingFile (target.getFileName() + "-wal");
    // Plain text is enough, as the file's presence must stop the replace. SQLite finds a log by
    // the database's name, so a new file put under this name would be paired with a log that
    // belongs to the old one.
    ASSERT_TRUE (wal.replaceWithText ("a log another connection still needs"));
    const auto before = sha256Of (target);
    const auto id = model.stableSetId;

    auto s = services();
    const auto result = commitSaveAs (s, target, "Mine");
    // Nobody else holds the target's lock, so this is a failure and not lockRefused, and the
    // checks below require that no lock on the target stays with this instance.
    EXPECT_EQ (result.outcome, Outcome::failed);
    EXPECT_TRUE (result.error.startsWith ("Save failed: ")) << result.error;
    EXPECT_EQ (sha256Of (target), before);
    EXPECT_EQ (store->file(), current);
    EXPECT_EQ (model.stableSetId, id);
    EXPECT_FALSE (holdsLock (target));
    EXPECT_FALSE (workingFileExists());
}

// A write that fails names the whole path of the file Save As meant to
// write and why: the file system's cause where it tells one, else the
// store's reason, on one line. Nothing is left behind and the previous file
// stays open with its identity.
TEST_F (SetSaveAsTest, AFailedWriteNamesTheTargetAndWhy)
{
    openCurrent (current);
    const auto id = model.stableSetId;
    // With a plain file at "blocker", no path below it can be made. "blocker/Show" meets it as the
    // direct parent, "blocker/shows/Show.tarvelo" one level higher, and both must give the same
    // cause.
    ASSERT_TRUE (dir.file ("blocker").replaceWithText ("a file where a folder should be"));
    // A folder (not empty, so never deleted) where the working file goes.
    ASSERT_TRUE (dir.file ("taken/Show.tarvelo.tmp").createDirectory());
    ASSERT_TRUE (dir.file ("taken/Show.tarvelo.tmp/inside").replaceWithText ("x"));

    const struct
    {
        const char* name;
        juce::File chosen;
        const char* reason;
    } cases[] = {
        { "folder that is a file", dir.file ("blocker/Show"), "a part of its path is not a folder (ENOTDIR)" },
        { "folder below a file", dir.file ("blocker/shows/Show.tarvelo"), "a part of its path is not a folder (ENOTDIR)" },
        { "working file taken by a folder", dir.file ("taken/Show.tarvelo"),
          "Could not open the set file: it is not a file (a folder, or a link that leads nowhere)." },
    };
    // The cases share one fixture, so each failure has to leave the open Set fit for the next
    // attempt.
    for (const auto& c : cases)
    {
        auto s = services();
        const auto result = commitSaveAs (s, c.chosen, "Mine");
        // The message must name the file that would have been written: for the choice
        // "blocker/Show" that is "blocker/Show.tarvelo".
        const auto written = saveAsTargetFile (c.chosen);
        EXPECT_EQ (result.outcome, Outcome::failed) << c.name;
        EXPECT_EQ (result.error, "Save failed: could not write " + written.getFullPathName() + ": " + c.reason) << c.name;
        // The store's own message breaks the line after "Could not open the set file:"; in the
        // Save As error a space must stand there instead.
        EXPECT_FALSE (result.error.containsChar ('\n')) << c.name;
        EXPECT_FALSE (written.exists()) << c.name;
        EXPECT_EQ (store->file(), current) << c.name;
        EXPECT_EQ (model.stableSetId, id) << c.name;
        EXPECT_FALSE (holdsLock (written)) << c.name;
        EXPECT_TRUE (history.isAttached()) << c.name;
    }
}

TEST_F (SetSaveAsTest, SaveAsOntoTheOpenFileGivesItANewIdentityInPlace)
{
    openCurrent (current);
    const auto oldId = model.stableSetId;
    registry.registerOpenedInPlace (current, oldId, "Current", {});

    auto s = services();
    // Target and open file are the same path, already locked by this instance. That must not count
    // as a refusal, and the lock must still be held afterwards.
    const auto result = commitSaveAs (s, current, "Current");
    ASSERT_EQ (result.outcome, Outcome::saved) << result.error;
    EXPECT_EQ (store->file(), current);
    EXPECT_NE (model.stableSetId, oldId);
    EXPECT_EQ (sqliteCliQuery (current, "SELECT stable_set_id FROM sets;"), model.stableSetId);
    // The file now carries the new id, so no live row may go on offering the old one at this path.
    EXPECT_TRUE (registry.findById (oldId).deleted);
    EXPECT_TRUE (holdsLock (current));
}

// Uses a new draft as the open Set in place of the file openCurrent writes; promoteDraft also
// needs the draft's path and the drafts folder.
class DraftPromotionTest : public SetSaveAsTest
{
protected:
    juce::File draft;

    void openNewDraft()
    {
        juce::String error;
        auto created = createDraftFile (drafts, error);
        // The store arrives already open; a null one means the draft could not be made, with the
        // reason in `error`.
        ASSERT_NE (created.store, nullptr) << error;
        draft = created.file;
        // Has to come before history.attach and before a test calls services(), since both take
        // whichever store is in place at that moment.
        store = std::move (created.store);
        ASSERT_TRUE (store->loadInto (model));
        ASSERT_EQ (locks.acquire (draft.getFullPathName(), model.stableSetId, LockMode::readWrite).status,
                   SetLockService::LockStatus::acquired);
        history.attach (&store->database());
        history.reload();
        // An event of the draft's own life. Promotion must not carry it over: the target's history
        // holds only created, saved and promoted.
        history.append ("set.edited_while_draft", {}, {});
        // Not saved here, so "Stings" read from disk later was put there by promoteDraft: in the
        // target when it succeeds, in the draft when it is refused.
        ASSERT_TRUE (model.renameBank (1, "Stings"));
    }
};

TEST_F (DraftPromotionTest, PromotionMovesTheSetAndLockAndRemovesTheDraft)
{
    openNewDraft();
    auto s = services();
    const auto result = promoteDraft (s, target, "Friday", draft, drafts);
    ASSERT_EQ (result.outcome, Outcome::saved) << result.error;

    EXPECT_EQ (historyOf (target), juce::StringArray ({ "set.created", "set.saved", "set.promoted_from_draft" }));
    EXPECT_EQ (sqliteCliQuery (target, "SELECT name FROM banks WHERE idx = 1;"), "Stings");
    // The draft file is gone by now, but its name stays on record as the message of the promotion
    // event.
    EXPECT_EQ (sqliteCliQuery (target, "SELECT event_message FROM set_history_logs WHERE event_type = 'set.promoted_from_draft';"),
               draft.getFileName());
    // Counts the whole folder, so a side file or working copy left beside the draft would fail
    // this too.
    EXPECT_EQ (drafts.getNumberOfChildFiles (juce::File::findFiles), 0);
    EXPECT_TRUE (holdsLock (target));
    EXPECT_FALSE (holdsLock (draft));
    // holdsLock would also be false for a lock left under another id; this asks that the lock file
    // itself is gone.
    EXPECT_FALSE (locks.lockFileForPath (draft.getFullPathName()).exists());
}

TEST_F (DraftPromotionTest, PromotionOntoATargetLockedElsewhereKeepsTheDraftOpen)
{
    openNewDraft();
    test::writeSetFile (target, "Theirs");
    test::ChildProcess other;
    ASSERT_TRUE (test::holdSetLockInAnotherProcess (other, appData, target));
    const auto targetBytes = sha256Of (target);

    auto s = services();
    const auto result = promoteDraft (s, target, "Friday", draft, drafts);
    // A refusal must undo nothing of the draft: its file, its open store and its lock all stay,
    // and the other instance's file keeps its bytes.
    EXPECT_EQ (result.outcome, Outcome::lockRefused);
    EXPECT_EQ (sha256Of (target), targetBytes);
    EXPECT_TRUE (draft.existsAsFile());
    EXPECT_EQ (store->file(), draft);
    EXPECT_TRUE (holdsLock (draft));
    // The draft was saved before the attempt: its edit is on disk.
    store->close();
    EXPECT_EQ (sqliteCliQuery (draft, "SELECT name FROM banks WHERE idx = 1;"), "Stings");
}

} // namespace
} // namespace tarvelo
