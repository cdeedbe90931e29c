// Renaming, deleting and restoring Sets through the Set session flows, built
// with the program's services and no main window: what happens around the
// open Set (saved first, closed, opened again or replaced by the next
// listed Set), answers that come after the open Set changed, the Recently
// Deleted window's restore. Real Set files, a real registry and settings,
// real second processes for locks; the files are checked with the sqlite3
// and sha256sum tools.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"
#include "SetSessionRig.h"

#include "sets/views/RecentlyDeletedSetsComponent.h"

#include "support/ChildProcess.h"
#include "support/GuiSession.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::generousMs;

namespace
{

// Holds one Set session at a time together with what it reported: boxes records the questions and
// gives the answers, statuses collects the status texts. The helpers check results through
// separate tools, so that a test sees what reached the disk and not only what the model holds.
class SetFilesFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip returns before startRig(), yet GoogleTest still calls TearDown(), so stopRig()
        // has to cope with a rig that was never built and helpers that were never started.
        if (! test::haveProgram ("sqlite3") || ! test::haveProgram ("sha256sum"))
            GTEST_SKIP() << "needs the sqlite3 and sha256sum tools";
        startRig();
    }

    void TearDown() override { stopRig(); }

    // The Set session on an empty application-data folder (the test
    // process's own), with recorded message boxes and status texts.
    void startRig()
    {
        // Emptied before the rig is built, so that the session finds no registry, settings or
        // locks of an earlier run when it starts.
        app::appDataRoot().deleteRecursively();
        statuses.clear();
        // The log is shared with the message boxes handed to the rig: a test sets the answer here
        // and reads what was shown. A new log per start keeps questions and answers of one table
        // case out of the next.
        boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
        rig = std::make_unique<test::SetSessionRig>();
        rig->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        rig->statusObserver = [this] (const juce::String& text) { statuses.add (text); };
        setsFolder = rig->getDefaultSetsFolder();
        ASSERT_TRUE (setsFolder.createDirectory());
    }

    void stopRig()
    {
        // The helper processes go first because they hold locks on files in the data folder, then
        // the rig, and only then is the folder deleted, when nothing started here still works in
        // it.
        for (auto* child : { &holder, &writeLockHolder })
            child->kill();
        rig.reset();
        // Later tests of this process find the folder as a first start would.
        app::appDataRoot().deleteRecursively();
    }

    // Each case of a table starts afresh.
    void restartRig()
    {
        // Files and ids from addSet() belong to the round that made them: stopping deletes the
        // whole data folder, so each round of a loop adds its Sets again.
        stopRig();
        startRig();
    }

    SetSession& session() { return rig->getSetSession(); }

    // A Set file "<name>.tarvelo" in the Sets folder, listed in the registry.
    juce::File addSet (const juce::String& name, juce::String* stableSetId = nullptr)
    {
        const auto file = setsFolder.getChildFile (name + ".tarvelo");
        SetModel model;
        model.displayName = name;
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (model));
        EXPECT_TRUE (store.close());
        // Registered under the id the file was saved with, so deletedInFile() and
        // deletedInRegistry() speak of the same Set.
        rig->getSetsRegistry().registerOpenedInPlace (file, model.stableSetId, name, {});
        if (stableSetId != nullptr)
            *stableSetId = model.stableSetId;
        return file;
    }

    // Both parts are needed: a switch that has ended may have ended on another file, and a
    // matching file alone does not say that the switch is over.
    bool isSettledOn (const juce::File& file)
    {
        return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() == file;
    }

    void openSync (const juce::File& file)
    {
        session().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return isSettledOn (file); })) << file.getFullPathName();
    }

    // An edit of the open Set that is not saved yet.
    void editOpenSet (const juce::String& firstBankName)
    {
        // The name of bank 0 is the marker of an edit: tests look for it in the model and, through
        // firstBankNameInFile(), in the file, which tells whether the edit was saved.
        ASSERT_TRUE (rig->getSetModel().renameBank (0, firstBankName));
        session().saving.markDirty();
        session().saving.cancelAutoSave(); // left unsaved until something saves it
    }

    // Runs in a process of its own, so it sees only what was committed to the database. A failing
    // command fails the test but still returns its output, which then shows up in the caller's
    // comparison.
    static juce::String sqlite (const juce::File& database, const juce::String& sql)
    {
        const auto result = test::runCommand ({ "sqlite3", "-batch", database.getFullPathName().toStdString(),
                                                sql.toStdString() });
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return juce::String (result.output).trim();
    }
    static juce::String sha256 (const juce::File& file)
    {
        return juce::String (test::runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output)
            .upToFirstOccurrenceOf (" ", false, false);
    }
    // Gives "1" for a deleted Set and "0" for one that is not. There is no WHERE because a Set's
    // file is expected to hold a single row; a second row would add a line and fail the
    // comparison.
    static juce::String deletedInFile (const juce::File& file)
    {
        return sqlite (file, "SELECT deleted_at IS NOT NULL FROM sets;");
    }
    // A Set without a registry row gives an empty string, neither "0" nor "1", so a row that was
    // lost fails both kinds of check.
    juce::String deletedInRegistry (const juce::String& stableSetId)
    {
        return sqlite (rig->getSetsRegistry().file(),
                       "SELECT deleted_at IS NOT NULL FROM sets WHERE stable_set_id = '" + stableSetId + "';");
    }

    // Another instance (a real process) holding the Set's read-write lock.
    void holdLockInAnotherInstance (const juce::File& set)
    {
        const auto helper = test::builtExecutable ("tarvelo_runtime_helper");
        ASSERT_TRUE (helper.existsAsFile());
        const auto appData = app::appDataRoot();
        const auto ready = appData.getChildFile ("holder-ready.json");
        ASSERT_TRUE (holder.start ({ helper.getFullPathName().toStdString(), "hold", appData.getFullPathName().toStdString(),
                                     set.getFullPathName().toStdString(), ready.getFullPathName().toStdString(),
                                     appData.getChildFile ("holder-events.txt").getFullPathName().toStdString() }));
        // Waits until the file parses as a JSON object and not merely until it exists, since it
        // may be seen while the helper is still writing it. The -1 below makes a missing status
        // fail.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return juce::JSON::parse (ready.loadFileAsString()).isObject(); }));
        ASSERT_EQ ((int) juce::JSON::parse (ready.loadFileAsString()).getProperty ("status", -1), 0);
    }

    // Another process holding SQLite's write lock on the file until killed.
    void holdWriteLockInAnotherProcess (const juce::File& database)
    {
        const auto helper = test::builtExecutable ("tarvelo_sets_helper");
        ASSERT_TRUE (helper.existsAsFile());
        const auto ready = database.getSiblingFile ("write-lock-ready");
        ASSERT_TRUE (writeLockHolder.start ({ helper.getFullPathName().toStdString(), "hold-write-lock",
                                              database.getFullPathName().toStdString(),
                                              ready.getFullPathName().toStdString() }));
        // Also ends when the helper exits, so a helper that failed is not waited for until the
        // time-out. The next line then tells the two outcomes apart.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ready.existsAsFile() || ! writeLockHolder.isRunning(); }));
        ASSERT_TRUE (ready.existsAsFile());
    }

    // Declared first, so it is constructed before the other members and destroyed after them: the
    // rig's JUCE objects need the message manager for as long as they live.
    juce::ScopedJuceInitialiser_GUI gui;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes;
    std::unique_ptr<test::SetSessionRig> rig;
    juce::StringArray statuses;
    juce::File setsFolder;
    // holder keeps a Set's instance lock, writeLockHolder keeps SQLite's write lock on a database.
    // They are separate so that either can be ended alone; stopRig() ends both.
    test::ChildProcess holder, writeLockHolder;
};

// Both rounds edit the open Set without saving and then delete it. The edit must be found in the
// deleted file, which shows that the save came before the close.
TEST_F (SetFilesFlowsTest, DeletingTheOpenSetSavesItClosesItAndOpensTheNextListedSetOrANewOne)
{
    for (const bool nextSetExists : { true, false })
    {
        SCOPED_TRACE (nextSetExists ? "next listed Set" : "no other Set on disk");
        restartRig();
        juce::String id;
        const auto current = addSet ("Current", &id);
        const auto next = addSet ("Next");
        if (! nextSetExists)
        {
            ASSERT_TRUE (next.deleteFile()); // still listed, but gone
        }
        // Bound before the delete so that the check at the end of the round has a binding to miss.
        ASSERT_TRUE (session().triggers.getSetTriggers().saveSetTriggerBinding ({ id, "ctrl + F5", 0, -1 }));
        openSync (current);
        editOpenSet ("Edited");
        // The path is taken and the file seen while the Set is open; otherwise the later check
        // that the lock file is gone would pass even if there had never been one.
        const auto lockFile = rig->getRuntime().locks.lockFileForPath (current.getFullPathName());
        ASSERT_TRUE (lockFile.existsAsFile());

        // The answer is the index of a button: 0 is "Delete" in the list checked below. It is set
        // before the call because the recorded boxes answer within it.
        boxes->answer = 0;
        session().files.confirmDeleteSetFile (current);
        ASSERT_EQ (boxes->shown.size(), 1u);
        EXPECT_EQ (boxes->shown[0].title, "Delete this set?");
        EXPECT_EQ (boxes->shown[0].buttons, juce::StringArray ({ "Delete", "Cancel" }));
        EXPECT_TRUE (boxes->shown[0].message.startsWith ("Close and delete \"Current\"?"));

        // Between the close and the next load there may be no open Set, which already differs from
        // the deleted one. Asking for an open file as well keeps the wait from ending in that gap.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] {
            return ! session().switching.isSetSwitchInProgress() && session().switching.isSetFileOpen()
                   && session().switching.getOpenSetFile() != current;
        })) << statuses.joinIntoString ("\n");
        if (nextSetExists)
        {
            EXPECT_EQ (session().switching.getOpenSetFile(), next);
        }
        else
            EXPECT_EQ (session().switching.getOpenSetFile().getParentDirectory(), setsFolder); // a new untitled Set

        EXPECT_TRUE (statuses.contains ("Removed Current")) << statuses.joinIntoString ("\n");
        EXPECT_EQ (test::firstBankNameInFile (current), "Edited"); // saved before it was closed
        EXPECT_EQ (deletedInFile (current), "1");
        EXPECT_EQ (deletedInRegistry (id), "1");
        EXPECT_FALSE (lockFile.exists());
        EXPECT_EQ (session().triggers.getSetTriggers().findBindingForSet (id), nullptr);
        // An exact count, so a missing entry and a repeated one both fail.
        EXPECT_EQ (sqlite (current, "SELECT count(*) FROM set_history_logs WHERE event_type = 'set.deleted';"), "2");
    }
}

// By the time the deletion fails the open Set has been saved and has to be opened again. Each case
// makes a different step fail and then expects the same end state: the Set open with its edit,
// unmarked in its file and with its trigger binding.
TEST_F (SetFilesFlowsTest, ADeleteThatDoesNotCompleteOpensTheSetAgainWithItsEdits)
{
    struct Case
    {
        const char* what;
        bool softDeleteFails;
        bool registryFails;
        const char* box;
    };
    const Case cases[] {
        { "the file refuses", true, false, "Could not delete \"Current\" (disk full)" },
        { "the registry refuses", false, true,
          "Couldn't update the Set list (registry write failed). The Set was NOT deleted. Try again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restartRig();
        juce::String id;
        const auto current = addSet ("Current", &id);
        addSet ("Other");
        ASSERT_TRUE (session().triggers.getSetTriggers().saveSetTriggerBinding ({ id, "ctrl + F5", 0, -1 }));
        openSync (current);
        editOpenSet ("Edited");
        if (c.softDeleteFails)
        {
            // Starts from the real operations and replaces only softDelete, so the rest of the
            // flow still works on the file. The text "disk full" set here is the reason expected
            // in the box.
            auto marks = SetFileMarks::fromStore();
            marks.softDelete = [] (const juce::File&, juce::String& error, juce::String&)
            {
                error = "disk full";
                return false;
            };
            session().files.setSetFileMarks (marks);
        }
        // The question stays open until answerHeld(), which leaves room to lock the registry after
        // the question was put and before the deletion starts.
        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        session().files.confirmDeleteSetFile (current);
        // Another process writes the registry past its busy time-out.
        if (c.registryFails)
            holdWriteLockInAnotherProcess (rig->getSetsRegistry().file());
        boxes->answerHeld (0);
        // Ended only after answerHeld() has returned, so the registry write met the lock for its
        // whole busy time-out, and before the waiting below, so that opening the Set again is not
        // held up by it.
        writeLockHolder.kill();
        ASSERT_TRUE (boxes->hasTitle ("Tarvelo")) << statuses.joinIntoString ("\n");
        EXPECT_EQ (boxes->messageOf ("Tarvelo"), c.box);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return isSettledOn (current); }));
        EXPECT_EQ (rig->getSetModel().banks[0].name, "Edited");
        EXPECT_EQ (test::firstBankNameInFile (current), "Edited");
        // Expected in the registry case too: a file marked as deleted while the registry still
        // lists it would leave the two in disagreement.
        EXPECT_EQ (deletedInFile (current), "0");
        EXPECT_NE (session().triggers.getSetTriggers().findBindingForSet (id), nullptr); // put back
    }
}

// Neither case puts a question: the only listed Set gets an information box without buttons, the
// vanished file nothing but a refreshed list. The answer of 0 would confirm a deletion if one were
// asked about after all.
TEST_F (SetFilesFlowsTest, TheOnlyListedSetAndAVanishedFileAreNotAskedAbout)
{
    juce::String id;
    const auto only = addSet ("Only", &id);
    openSync (only);
    statuses.clear();
    boxes->answer = 0;

    session().files.confirmDeleteSetFile (only);
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].icon, (int) CustomConfirmDialog::information);
    EXPECT_EQ (boxes->shown[0].title, "Tarvelo");
    EXPECT_EQ (boxes->shown[0].message, "This is your only Set - it can't be deleted.\n\nAdd a new Set first "
                                        "(Sets > New Set),\nthen delete this one.");
    EXPECT_TRUE (boxes->shown[0].buttons.isEmpty()); // a box, not a question
    EXPECT_EQ (deletedInFile (only), "0");
    EXPECT_EQ (session().switching.getOpenSetFile(), only);

    // A row whose file went away only leaves the list.
    const int refreshes = rig->setListRefreshes;
    // This file was never created, so the call takes the path for a missing file. The box count
    // stays at the 1 from the first half, and the list is refreshed once.
    session().files.confirmDeleteSetFile (setsFolder.getChildFile ("Gone.tarvelo"));
    EXPECT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (rig->setListRefreshes, refreshes + 1);
    EXPECT_TRUE (statuses.isEmpty());
}

// Deleting the open Set begins with saving it. When that save fails the flow has to stop there,
// with the Set still open, the edit still in memory and no deletion mark in the file or the
// registry.
TEST_F (SetFilesFlowsTest, AnOpenSetWhoseSaveFailsIsNotDeleted)
{
    juce::String id;
    const auto current = addSet ("Current", &id);
    addSet ("Other");
    openSync (current);
    editOpenSet ("Edited");
    // Taken after the Set was opened and edited, so the save that the deletion starts is the first
    // write to meet the lock.
    holdWriteLockInAnotherProcess (current);

    boxes->answer = 0;
    session().files.confirmDeleteSetFile (current);
    // The file and why: the lock another program holds.
    EXPECT_EQ (statuses.joinIntoString ("\n"), "Could not save Current (the changes are still unsaved). Could not write "
                                                   + current.getFullPathName() + ": database is locked.");
    writeLockHolder.kill();

    EXPECT_EQ (session().switching.getOpenSetFile(), current);
    // Still marked as changed, so the edit can be saved later, now that the lock is gone.
    EXPECT_TRUE (session().saving.isDirty());
    EXPECT_EQ (rig->getSetModel().banks[0].name, "Edited");
    EXPECT_EQ (deletedInFile (current), "0");
    EXPECT_EQ (deletedInRegistry (id), "0");
}

// The question about A is answered with "Delete" only after B was asked for, once with B already
// open and once with its load still running. In both rounds the late answer must only refresh the
// list.
TEST_F (SetFilesFlowsTest, AnAnswerGivenAfterTheOpenSetChangedDeletesNothing)
{
    for (const bool switchStillRunning : { false, true })
    {
        SCOPED_TRACE (switchStillRunning ? "switch still running" : "switch done");
        restartRig();
        juce::String idA;
        const auto a = addSet ("A", &idA);
        const auto b = addSet ("B");
        openSync (a);

        boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
        session().files.confirmDeleteSetFile (a);
        ASSERT_TRUE (boxes->held != nullptr);
        // A Set trigger opens B while the question is open.
        session().switching.loadSetFile (b, ! switchStillRunning, nullptr, SetLoadRecovery::None);
        // Only the first round pumps messages until B is open. The second goes straight on, and
        // the ASSERT below makes sure that its switch really is still running when the answer
        // comes.
        if (! switchStillRunning)
        {
            ASSERT_TRUE (test::pumpMessagesUntil ([&] { return isSettledOn (b); }));
        }
        ASSERT_EQ (session().switching.isSetSwitchInProgress(), switchStillRunning);

        // Counted right before the answer, so refreshes caused by opening A or B are left out and
        // exactly one must come from the answer itself.
        const int refreshes = rig->setListRefreshes;
        boxes->answerHeld (0);
        EXPECT_EQ (rig->setListRefreshes, refreshes + 1);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return isSettledOn (b); }));
        EXPECT_EQ (deletedInFile (a), "0");
        EXPECT_EQ (deletedInFile (b), "0");
        EXPECT_EQ (deletedInRegistry (idA), "0");
        EXPECT_FALSE (boxes->hasTitle ("Tarvelo"));
    }
}

TEST_F (SetFilesFlowsTest, RenamingTheOpenSetSavesTheNameIntoItsFileAndTheRegistry)
{
    juce::String id;
    const auto current = addSet ("Morning", &id);
    openSync (current);

    // A name of spaces only is empty once trimmed, so the call changes nothing and reports
    // nothing. The next call shows the same trimming at work: "  Evening " is stored as "Evening".
    session().files.renameSetFromSidebar (current, "   ");
    EXPECT_TRUE (statuses.isEmpty());

    const int refreshes = rig->setListRefreshes;
    session().files.renameSetFromSidebar (current, "  Evening ");
    EXPECT_EQ (rig->getSetModel().displayName, "Evening");
    // The rename saves at once: right after the call, without any message pumped, nothing is left
    // unsaved and the single status text reports the save.
    EXPECT_FALSE (session().saving.isDirty());
    EXPECT_EQ (statuses.joinIntoString ("\n"), "Saved Evening");
    EXPECT_EQ (rig->setListRefreshes, refreshes + 1);
    EXPECT_EQ (sqlite (current, "SELECT name FROM sets;"), "Evening");
    EXPECT_EQ (sqlite (rig->getSetsRegistry().file(), "SELECT display_name FROM sets WHERE stable_set_id = '" + id + "';"),
               "Evening");
    EXPECT_EQ (session().switching.setDisplayNameForFile (current), "Evening");
}

// The other process must hold the lock before the Set is opened here, because the lock's content,
// read back as owner, is what the read-only load is given.
TEST_F (SetFilesFlowsTest, ASetOpenHereReadOnlyWhileALiveInstanceHoldsItIsNeitherRenamedNorDeleted)
{
    juce::String id;
    const auto held = addSet ("Held", &id);
    addSet ("Other");
    holdLockInAnotherInstance (held);
    const auto owner = rig->getRuntime().locks.readLock (held.getFullPathName());
    session().readOnly.loadSetFileNonExclusive (held, id, InstanceMode::readOnly, owner);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return isSettledOn (held); }));
    // Hashed once the read-only open is complete, so that only the rename and the delete lie
    // between the two hashes.
    const auto before = sha256 (held);
    statuses.clear();

    session().files.renameSetFromSidebar (held, "Renamed");
    session().files.confirmDeleteSetFile (held);

    ASSERT_EQ (statuses.size(), 2) << statuses.joinIntoString ("\n");
    for (const auto* verb : { "renamed", "deleted" })
    {
        // The rename is tried first, so its refusal is text 0 and the delete's is text 1. For the
        // first the ending reads ", so it can't be renamed here. Nothing was changed."
        const auto& text = statuses[juce::String (verb) == "renamed" ? 0 : 1];
        EXPECT_TRUE (text.startsWith ("\"Held\" is open in ")) << text;
        EXPECT_TRUE (text.endsWith (juce::String (", so it can't be ") + verb + " here. Nothing was changed.")) << text;
    }
    EXPECT_TRUE (boxes->shown.empty()); // no question, no "Action Disabled"
    EXPECT_EQ (rig->getSetModel().displayName, "Held");
    EXPECT_EQ (sha256 (held), before);
    EXPECT_EQ (deletedInRegistry (id), "0");
}

// Media that was removed from the library may be purged only once no Set uses it. The test follows
// one asset from its use in a saved Set, through its removal, to the deletion of that Set.
TEST_F (SetFilesFlowsTest, RemovedMediaOfASavedSetStaysUntilThatSetIsDeleted)
{
    auto& library = rig->getMediaLibrary();
    ASSERT_TRUE (library.open (app::appDataRoot().getChildFile ("library"))) << library.getLastError();
    ASSERT_TRUE (library.withConnection ([] (SQLiteDatabase& db) {
        return db.exec ("INSERT INTO media_assets (id, title, date_imported) VALUES ('media_0000000000a1', 'A',"
                        " '2020-01-15T10:00:00.000Z');");
    }));
    // The row was inserted by plain SQL behind the library's back, so the library has to read its
    // assets again to know of it.
    ASSERT_TRUE (library.reloadAssets());
    const auto purgeable = [&] { return ! library.getPurgeableTombstones().empty(); };

    const auto current = addSet ("Show");
    juce::String otherId;
    addSet ("Other", &otherId);
    openSync (current);
    auto& pad = rig->getSetModel().getOrCreateCart (0, 3);
    pad.assignSource ("/media/a.wav", "media_0000000000a1");
    session().saving.markDirty();
    // Saves now instead of waiting for the auto-save delay. The save alone is not enough for the
    // checks below, as the usage rows follow it later.
    session().saving.flushPendingAutoSave();
    // The usage rows are written on a worker after the save.
    ASSERT_TRUE (test::waitUntil ([&] { return session().saving.isMediaUsageWritten(); }));
    const auto rows = library.getMediaUsageRows ("media_0000000000a1");
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].setName, "Show");
    EXPECT_EQ (rows[0].slot, 3);
    EXPECT_EQ (rows[0].stableBankId, rig->getSetModel().banks[0].stableBankId);

    ASSERT_TRUE (library.removeAssetWithTombstone ("media_0000000000a1"));
    // The tombstone exists by now but is not offered for purging, because the usage row written
    // for "Show" still refers to the asset.
    EXPECT_FALSE (purgeable());

    boxes->answer = 0;
    session().files.confirmDeleteSetFile (current);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return ! session().switching.isSetSwitchInProgress() && session().switching.getOpenSetFile() != current; }));
    // Deleting the Set ended its use of the asset, so the same tombstone can now be purged
    // although nothing was done to the library directly.
    EXPECT_TRUE (purgeable());
}

TEST_F (SetFilesFlowsTest, DeletingAClosedSetAndRestoringItFromTheRecentlyDeletedWindow)
{
    if (! test::ensureGuiSession())
        GTEST_SKIP() << "needs an X display";
    const auto open = addSet ("Open");
    juce::String id;
    const auto closed = addSet ("Closed", &id);
    openSync (open);

    boxes->answer = 0;
    session().files.confirmDeleteSetFile (closed);
    EXPECT_EQ (boxes->shown.size(), 1u);
    EXPECT_EQ (boxes->shown[0].title, "Delete set?");
    EXPECT_EQ (statuses.joinIntoString ("\n"), "Deleted Closed");
    EXPECT_EQ (session().switching.getOpenSetFile(), open);
    EXPECT_EQ (deletedInFile (closed), "1");
    // The deletion of another Set is recorded in the history of the Set that is open, with the
    // name of the deleted file as its message.
    EXPECT_EQ (sqlite (open, "SELECT event_message FROM set_history_logs WHERE event_type = 'set.deleted_other';"),
               "Closed.tarvelo");

    session().files.showRecentlyDeletedSetsView();
    RecentlyDeletedSetsComponent* view = nullptr;
    // Becomes null by itself when the window is deleted, which is how the end of the test sees
    // that it closed. The plain view pointer has no such protection and is not used after the
    // close button was clicked.
    juce::Component::SafePointer<juce::TopLevelWindow> window;
    ASSERT_TRUE (test::runMessageLoopUntil ([&] {
        // The window is found by its title among the top-level windows and looked for again on
        // each check, as it may not be showing yet when the first one runs.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
                w != nullptr && w->getName() == "Recently Deleted Sets" && w->isShowing())
            {
                window = w;
                view = dynamic_cast<RecentlyDeletedSetsComponent*> (w->getContentComponent());
            }
        return view != nullptr;
    }));
    ASSERT_EQ (view->getRows().size(), 1u);
    EXPECT_EQ (view->getRows()[0].stableSetId, id);

    view->getList().selectRow (0);
    ASSERT_TRUE (view->getRestoreButton().isEnabled());
    // triggerClick() only posts the click, so the restore runs in the message loop and its status
    // text is the sign that it has finished.
    view->getRestoreButton().triggerClick();
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return statuses.contains ("Restored Closed.tarvelo"); }))
        << statuses.joinIntoString ("\n");
    EXPECT_TRUE (view->getRows().empty()); // the window listed the registry again
    EXPECT_EQ (view->getCountText(), "0 deleted Sets");
    EXPECT_FALSE (view->getRestoreButton().isEnabled());
    EXPECT_EQ (deletedInFile (closed), "0");
    EXPECT_EQ (deletedInRegistry (id), "0");
    EXPECT_EQ (rig->getSetsRegistry().listForSidebar().size(), 2u) << "both Sets listed again";
    // The newest entry alone is read, and its JSON is compared as exact text, so a change in the
    // order of the keys or in the spacing fails here too.
    EXPECT_EQ (sqlite (closed, "SELECT details_json FROM set_history_logs WHERE event_type = 'set.restored' "
                               "ORDER BY id DESC LIMIT 1;"),
               "{\"restored_via\": \"recently_deleted_ui\", \"file_path\": \"" + closed.getFullPathName()
                   + "\", \"stable_set_id\": \"" + id + "\"}");

    view->getCloseButton().triggerClick();
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return window == nullptr; }));
}

} // namespace
