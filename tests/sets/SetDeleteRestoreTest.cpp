// Deleting, restoring and renaming Sets on real Set files, a real registry
// and real settings, checked from outside with the sqlite3 tool; failures
// made by real second processes (the settings lock, the registry's write
// lock, a live instance holding a Set) or, for the rollback itself, by an
// injected file write.
#include "SetsTestSupport.h"

#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/SetLockService.h"
#include "settings/SettingsTestSupport.h"
#include "sets/SetDeletion.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetNaming.h"
#include "sets/SetRename.h"
#include "sets/SetRestore.h"
#include "sets/SetTriggerStore.h"
#include "sets/SetsRegistry.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <gmock/gmock.h>

namespace tarvelo
{
namespace
{

using test::sha256Of;
using test::sqliteCliQuery;
using DeleteKind = SetDeleteConfirmation::Kind;

// Another process holding the write lock of an SQLite file until killed.
bool holdWriteLockInAnotherProcess (test::ChildProcess& child, const juce::File& database)
{
    // Without the built helper this returns false, which the callers turn into a failed assertion
    // and not a skipped test.
    const auto helper = test::builtExecutable ("tarvelo_sets_helper");
    if (! helper.existsAsFile())
        return false;
    // A fresh name for each call, so a marker left by an earlier holder on the same database
    // cannot be taken for this one's.
    const auto ready = database.getSiblingFile ("write-lock-" + juce::Uuid().toString());
    if (! child.start ({ helper.getFullPathName().toStdString(), "hold-write-lock",
                         database.getFullPathName().toStdString(), ready.getFullPathName().toStdString() }))
        return false;
    // The wait also ends when the helper dies, so the marker is checked once more to tell a held
    // lock from a helper that failed.
    return test::waitUntil ([&] { return ready.existsAsFile() || ! child.isRunning(); }) && ready.existsAsFile();
}

// Gives each test its own app data folder with a registry, settings, trigger store and lock
// service, wired together as one instance. A delete runs in steps: planSetDeleteConfirmation
// builds the question, beginSetDelete clears the trigger, and finishSetDelete marks the file and
// then the registry. The helpers below read the results from disk with separate connections, so a
// value that changed just in memory would not pass.
class SetFileOperationsTest : public testing::Test
{
protected:
    test::TempDir dir;
    juce::File appData = dir.file ("appdata");
    juce::File setsFolder = appData.getChildFile ("sets");
    juce::File drafts = appData.getChildFile ("drafts");
    juce::File registryFile = appData.getChildFile ("sets.db");

    InstanceIdentity identity = makeInstanceIdentity();
    SetLockService locks;
    SetsRegistry registry;
    // The trigger store is built on settings->store, so settings is declared first and therefore
    // destroyed last.
    std::unique_ptr<test::SettingsInstance> settings;
    std::unique_ptr<SetTriggerStore> triggers;
    juce::StringArray triggerNotices;

    // The open Set, when a test opens one.
    std::unique_ptr<SQLiteSetStore> store = std::make_unique<SQLiteSetStore>();
    SetModel model;
    SetHistoryLog history;

    // The identity must be assigned before the lock service is initialised with it, and the
    // settings must exist before the trigger store that reads them.
    void SetUp() override
    {
        identity.assign (appData.getChildFile ("instances"), nullptr);
        locks.initialise (appData.getChildFile ("instances/locks"), identity);
        ASSERT_TRUE (registry.open (registryFile)) << registry.lastError();
        settings = std::make_unique<test::SettingsInstance> (appData);
        triggers = std::make_unique<SetTriggerStore> (settings->store,
                                                      [this] (const juce::String& t) { triggerNotices.add (t); });
        triggers->loadSetTriggers();
    }

    // The history works on the store's database connection, so it is detached before that
    // connection closes. This also covers tests that never opened a Set.
    void TearDown() override
    {
        history.detach();
        store->close();
    }

    // A Set file named "<name>.tarvelo" in the Sets folder, listed in the
    // registry; returns the file.
    juce::File addSet (const juce::String& name, juce::String* stableSetId = nullptr)
    {
        const auto file = setsFolder.getChildFile (name + ".tarvelo");
        const auto id = test::writeSetFile (file, name);
        // The row is registered under the id that was written into the file, so file and registry
        // agree from the start. Tests that need them to disagree change one of them afterwards.
        registry.registerOpenedInPlace (file, id, name, {});
        if (stableSetId != nullptr)
            *stableSetId = id;
        return file;
    }

    // The Set is loaded before it is locked, because the lock is taken under the stable id that
    // loadInto puts into the model. A failed assertion here leaves just this helper, and the
    // calling test goes on.
    void openSet (const juce::File& file)
    {
        ASSERT_TRUE (store->open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store->loadInto (model));
        ASSERT_EQ (locks.acquire (file.getFullPathName(), model.stableSetId, LockMode::readWrite).status,
                   SetLockService::LockStatus::acquired);
        history.attach (&store->database());
        history.reload();
    }

    // What the controller does between the two halves for the open Set.
    void closeOpenSetForDelete()
    {
        // The row is appended while the history is still attached, then the history is detached
        // and the store closed. It has to run between beginSetDelete and finishSetDelete, so that
        // the second half finds the file closed.
        history.append ("set.deleted", store->file().getFileName(), {});
        history.detach();
        ASSERT_TRUE (store->close());
    }

    // The services refer to the fixture's registry, so closing it after this call makes a later
    // step fail; several tests rely on that. The marks are the functions that mark a file deleted
    // or restored, real by default and replaced where a failed file write is needed.
    SetDeleteServices services (SetFileMarks marks = SetFileMarks::fromStore())
    {
        return { registry, *triggers, locks, identity.instanceId, std::move (marks) };
    }

    // Reads the settings file itself and not the trigger store's copy, so it shows what another
    // instance would read.
    juce::String storedTriggers() { return test::readSettingsFile (appData)["set.triggers"]; }

    // Gives "1" for a file marked deleted and "0" for one that is not, as sqlite3 prints the
    // comparison.
    static juce::String deletedInFile (const juce::File& f)
    {
        return sqliteCliQuery (f, "SELECT deleted_at IS NOT NULL FROM sets;");
    }
    // Rows come oldest first, each as "type message". They are std::string so that a failed
    // matcher prints them readably.
    static std::vector<std::string> historyOf (const juce::File& f)
    {
        std::vector<std::string> rows;
        for (const auto& line : juce::StringArray::fromLines (
                 sqliteCliQuery (f, "SELECT event_type || ' ' || event_message FROM set_history_logs ORDER BY id;")))
            rows.push_back (line.toStdString());
        return rows;
    }
    // Gives "deleted|removed from sidebar|name". "1|0|Jingles" is a deleted Set, while "0|1|Old
    // Show" is merely hidden from the list.
    juce::String registryRow (const juce::String& id)
    {
        return sqliteCliQuery (registryFile, "SELECT deleted_at IS NOT NULL, removed_from_sidebar, display_name "
                                             "FROM sets WHERE stable_set_id = '" + id + "';");
    }
    std::vector<std::string> sidebarNames()
    {
        std::vector<std::string> names;
        for (const auto& row : registry.listForSidebar())
            names.push_back (row.displayName.toStdString());
        return names;
    }
};

//==============================================================================
TEST_F (SetFileOperationsTest, TheDeleteQuestionForEachKindOfFile)
{
    const auto current = addSet ("Current");
    const auto other = addSet ("Jingles");
    auto s = services();

    // The last argument is the open Set's name. This question is about the other file, so its
    // message must say "Jingles" and not "Current (edited)".
    auto plan = planSetDeleteConfirmation (s, other, current, "Current (edited)");
    EXPECT_EQ (plan.kind, DeleteKind::ask);
    EXPECT_FALSE (plan.request.isCurrent);
    EXPECT_EQ (plan.title, "Delete set?");
    EXPECT_EQ (plan.message, "Delete \"Jingles\"?\n\nThe set is marked deleted and hidden from the list. The .tarvelo "
                             "file stays on disk and any audio files it references are left untouched. Use Recently "
                             "Deleted to restore.");
    EXPECT_EQ (plan.confirmButton, "Delete");

    // When the file asked about is the open one, the name comes from the caller and not from the
    // file, where it is still "Current".
    plan = planSetDeleteConfirmation (s, current, current, "Current (edited)");
    EXPECT_TRUE (plan.request.isCurrent);
    EXPECT_EQ (plan.request.displayName, "Current (edited)"); // the model's name
    EXPECT_EQ (plan.title, "Delete this set?");
    EXPECT_TRUE (plan.message.startsWith ("Close and delete \"Current (edited)\"?\n\n"));

    // A damaged file: only its removal from the list is offered, under the
    // registry row's name.
    const auto damaged = setsFolder.getChildFile ("Broken.tarvelo");
    ASSERT_TRUE (damaged.replaceWithText ("not a database"));
    registry.registerOpenedInPlace (damaged, "broken-id", "Old Show", {});
    plan = planSetDeleteConfirmation (s, damaged, current, "Current");
    EXPECT_EQ (plan.kind, DeleteKind::ask);
    EXPECT_TRUE (plan.request.damaged);
    EXPECT_TRUE (plan.request.registryRowFound);
    EXPECT_EQ (plan.title, "Remove damaged set from list?");
    EXPECT_EQ (plan.message, "Remove \"Old Show\" from the Set list?\n\nTarvelo cannot verify this Set database, so it "
                             "cannot be moved to Recently Deleted. The .tarvelo file stays on disk and any audio files "
                             "it references are left untouched.");
    EXPECT_EQ (plan.confirmButton, "Remove");

    // A vanished file asks nothing.
    EXPECT_EQ (planSetDeleteConfirmation (s, setsFolder.getChildFile ("Gone.tarvelo"), current, "Current").kind,
               DeleteKind::vanished);

    // The only Set left in the list cannot be deleted.
    ASSERT_TRUE (registry.removeFromSidebar (other, {}).ok);
    // With the other two rows hidden, "Current" is the last one listed. The same call that asked a
    // question above now refuses, so the outcome depends on the list at the time of the call.
    ASSERT_TRUE (registry.removeFromSidebar (damaged, {}).ok);
    plan = planSetDeleteConfirmation (s, current, current, "Current");
    EXPECT_EQ (plan.kind, DeleteKind::onlySet);
    EXPECT_EQ (plan.title, "Tarvelo");
    EXPECT_EQ (plan.message, "This is your only Set - it can't be deleted.\n\nAdd a new Set first (Sets > New "
                             "Set),\nthen delete this one.");
}

TEST_F (SetFileOperationsTest, DeletingAClosedSetMarksItTombstonesItAndRestoringBringsItBack)
{
    const auto current = addSet ("Current");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    openSet (current);
    // The trigger exists so that the delete has something to clear; without it removedTrigger
    // would be empty.
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ id, "ctrl + F5", 0, -1 }));
    auto s = services();

    const auto plan = planSetDeleteConfirmation (s, other, current, model.displayName);
    ASSERT_EQ (plan.kind, DeleteKind::ask);
    ASSERT_TRUE (deleteRequestStillApplies (plan.request, current, false));
    // The first half clears the trigger before the file is touched, and returns the removed
    // binding in start so that the second half can put it back if a later step fails.
    const auto start = beginSetDelete (s, plan.request, model.stableSetId);
    ASSERT_TRUE (start.proceed) << start.status;
    EXPECT_EQ (start.stableSetId, id);
    ASSERT_TRUE (start.removedTrigger.has_value());
    EXPECT_EQ (storedTriggers(), "[]");

    // The history passed here belongs to the open Set, which gets its own entry about the deletion
    // of the other one.
    const auto finish = finishSetDelete (s, plan.request, start, &history);
    ASSERT_TRUE (finish.deleted()) << finish.text;
    EXPECT_EQ (finish.text, "Deleted Jingles");
    EXPECT_FALSE (finish.reopenDeletedFile);

    // The file: marked, and two "set.deleted" rows, the second with details.
    EXPECT_EQ (deletedInFile (other), "1");
    // The first row comes with the mark on the file. The second is added once the registry has
    // accepted the delete, so a rolled back delete does not have it.
    EXPECT_THAT (historyOf (other), testing::ElementsAre ("set.deleted Jingles.tarvelo",
                                                          "set.deleted Jingles.tarvelo"));
    const auto details = "{\"file_path\": \"" + other.getFullPathName()
                         + "\", \"file_name\": \"Jingles.tarvelo\", \"display_name\": \"Jingles\", \"stable_set_id\": \""
                         + id + "\", \"deleted_via\": \"set_settings_remove\"}";
    EXPECT_EQ (sqliteCliQuery (other, "SELECT details_json FROM set_history_logs WHERE event_type = 'set.deleted' "
                                      "ORDER BY id DESC LIMIT 1;"),
               details);
    EXPECT_EQ (sqliteCliQuery (other, "SELECT details_json IS NULL FROM set_history_logs WHERE event_type = "
                                      "'set.deleted' ORDER BY id LIMIT 1;"),
               "1");
    // The open Set records it too.
    ASSERT_FALSE (history.getEntries().empty());
    EXPECT_EQ (history.getEntries().front().eventType, "set.deleted_other");
    EXPECT_EQ (history.getEntries().front().detailsJson, details);

    // The registry: tombstoned (deleted_at and updated_at one stamp) and gone
    // from the Set list.
    EXPECT_EQ (registryRow (id), "1|0|Jingles");
    EXPECT_EQ (sqliteCliQuery (registryFile, "SELECT deleted_at = updated_at FROM sets WHERE stable_set_id = '" + id + "';"),
               "1");
    EXPECT_THAT (sidebarNames(), testing::ElementsAre ("Current"));

    // Restore, as Recently Deleted does it.
    const auto restored = restoreDeletedSet (registry, id, other);
    ASSERT_TRUE (restored.restored()) << restored.status;
    EXPECT_EQ (restored.status, "Restored Jingles.tarvelo");
    EXPECT_EQ (deletedInFile (other), "0");
    // Newest first: the row with details was written after the plain one that came with the change
    // to the file, the same order as for a delete.
    EXPECT_EQ (sqliteCliQuery (other, "SELECT event_type, details_json IS NULL FROM set_history_logs ORDER BY id DESC "
                                      "LIMIT 2;"),
               "set.restored|0\nset.restored|1");
    EXPECT_EQ (sqliteCliQuery (other, "SELECT details_json FROM set_history_logs ORDER BY id DESC LIMIT 1;"),
               "{\"restored_via\": \"recently_deleted_ui\", \"file_path\": \"" + other.getFullPathName()
                   + "\", \"stable_set_id\": \"" + id + "\"}");
    EXPECT_EQ (registryRow (id), "0|0|Jingles");
    EXPECT_THAT (sidebarNames(), testing::UnorderedElementsAre ("Current", "Jingles"));
    EXPECT_TRUE (registry.listDeleted().empty());
}

// A trigger a second process bound to the Set after this instance read its
// triggers is cleared by the delete as well: the list is read again under
// the settings lock, not taken from this instance's copy.
TEST_F (SetFileOperationsTest, ATriggerASecondProcessBoundToTheDeletedSetGoesWithIt)
{
    const auto current = addSet ("Current");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    openSet (current);
    ASSERT_EQ (triggers->findBindingForSet (id), nullptr);

    const auto helper = test::builtExecutable ("tarvelo_sets_helper");
    ASSERT_TRUE (helper.existsAsFile());
    // The helpers run one after the other and each must exit with 0, so both bindings are in the
    // settings file before the delete begins. "set-kept" is there to show that one entry is
    // removed and not the whole list.
    for (const auto& [setId, key] : { std::pair<juce::String, const char*> { id, "ctrl + F5" }, { "set-kept", "ctrl + F6" } })
    {
        test::ChildProcess binder;
        ASSERT_TRUE (binder.start ({ helper.getFullPathName().toStdString(), "store-trigger",
                                     appData.getFullPathName().toStdString(), setId.toStdString(), key, "-1" }));
        ASSERT_EQ (binder.wait (60000), 0);
    }
    ASSERT_EQ (triggers->findBindingForSet (id), nullptr) << "this instance has not read the file again";

    auto s = services();
    const auto plan = planSetDeleteConfirmation (s, other, current, model.displayName);
    const auto start = beginSetDelete (s, plan.request, model.stableSetId);
    ASSERT_TRUE (start.proceed) << start.status;
    ASSERT_TRUE (start.removedTrigger.has_value());
    // This instance never had the binding in its own copy, so the key can only have come from the
    // settings file.
    EXPECT_EQ (start.removedTrigger->key, "ctrl + F5");
    // The settings file read back: the other Set's trigger stays.
    EXPECT_EQ (parseSetTriggers (storedTriggers()), (std::vector<SetTriggerBinding> { { "set-kept", "ctrl + F6", 0, -1 } }));
    const auto finish = finishSetDelete (s, plan.request, start, &history);
    EXPECT_TRUE (finish.deleted()) << finish.text;
    // Checked again after the second half, because a finish that wrote the old list back would
    // lose the other process's binding.
    EXPECT_EQ (parseSetTriggers (storedTriggers()), (std::vector<SetTriggerBinding> { { "set-kept", "ctrl + F6", 0, -1 } }));
}

// Here the registry already holds a deletion time although the file is not marked. The delete must
// go through and keep that older time.
TEST_F (SetFileOperationsTest, AnEarlierRegistryDeletionTimeStays)
{
    addSet ("Current");
    // With "Jingles" marked in the registry, two Sets remain listed, so the rule about the only
    // Set does not get in the way.
    addSet ("Second");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    sqliteCliQuery (registryFile, "UPDATE sets SET deleted_at = '2024-03-01T10:00:00.000+01:00' WHERE stable_set_id = '"
                                      + id + "';");
    auto s = services();
    const auto plan = planSetDeleteConfirmation (s, other, {}, {});
    const auto start = beginSetDelete (s, plan.request, {});
    ASSERT_TRUE (start.proceed) << start.status;
    ASSERT_TRUE (finishSetDelete (s, plan.request, start, nullptr).deleted());
    // The first column keeps the 2024 stamp and the second shows that updated_at has moved on. In
    // a first deletion the two are equal.
    EXPECT_EQ (sqliteCliQuery (registryFile, "SELECT deleted_at, updated_at <> deleted_at FROM sets WHERE "
                                             "stable_set_id = '" + id + "';"),
               "2024-03-01T10:00:00.000+01:00|1");
}

TEST_F (SetFileOperationsTest, DeletingTheOpenSetReportsRemovedAndNamesTheNextListedSet)
{
    const auto current = addSet ("Current");
    const auto vanished = addSet ("Vanished");
    const auto next = addSet ("Next");
    // The file goes but its registry row stays, which puts a listed Set without a file in the way
    // of the search for the next one.
    ASSERT_TRUE (vanished.deleteFile());
    openSet (current);
    auto s = services();

    const auto plan = planSetDeleteConfirmation (s, current, current, model.displayName);
    ASSERT_TRUE (plan.request.isCurrent);
    const auto start = beginSetDelete (s, plan.request, model.stableSetId);
    ASSERT_TRUE (start.proceed) << start.status;
    EXPECT_EQ (start.stableSetId, model.stableSetId);
    // The store must be closed by now, since finishSetDelete works on the file by its path and not
    // through the open store.
    closeOpenSetForDelete();
    const auto finish = finishSetDelete (s, plan.request, start, nullptr);
    ASSERT_TRUE (finish.deleted()) << finish.text;
    EXPECT_EQ (finish.text, "Removed Current");
    EXPECT_TRUE (finish.detailsJson.contains ("\"deleted_via\": \"set_settings_active\""));

    EXPECT_EQ (deletedInFile (current), "1");
    EXPECT_THAT (historyOf (current), testing::ElementsAre ("set.deleted Current.tarvelo",
                                                            "set.deleted Current.tarvelo"));
    // "Vanished" is passed over because its file is missing, so the answer is "Next". Once "Next"
    // is hidden too, no Set can be opened and the result is an empty file.
    EXPECT_EQ (nextSetAfterDelete (registry, current), next);
    registry.removeFromSidebar (next, {});
    EXPECT_EQ (nextSetAfterDelete (registry, current), juce::File()); // a new Set, then
}

TEST_F (SetFileOperationsTest, TheAnswerActsOnlyOnTheSetsItWasAskedAbout)
{
    const auto a = setsFolder.getChildFile ("A.tarvelo"), b = setsFolder.getChildFile ("B.tarvelo");
    // The second value says whether the Set was the open one when the question was asked. The
    // answer holds only while that is still so: an open Set must still be the open one, and a
    // closed one must still be closed.
    SetDeleteRequest ofOpenA { a, true };
    SetDeleteRequest ofClosedB { b, false };
    EXPECT_TRUE (deleteRequestStillApplies (ofOpenA, a, false));
    EXPECT_FALSE (deleteRequestStillApplies (ofOpenA, b, false));  // a Set trigger opened B meanwhile
    EXPECT_FALSE (deleteRequestStillApplies (ofOpenA, a, true));   // a switch is running
    EXPECT_TRUE (deleteRequestStillApplies (ofClosedB, a, false));
    EXPECT_FALSE (deleteRequestStillApplies (ofClosedB, b, false)); // B was opened meanwhile
    EXPECT_TRUE (deleteRequestStillApplies (ofClosedB, {}, false));

    // The other Set is deleted by another instance while the question is
    // open: the last Set is not deleted.
    addSet ("Current");
    juce::String id;
    const auto other = addSet ("Other", &id);
    const auto current = setsFolder.getChildFile ("Current.tarvelo");
    auto s = services();
    const auto plan = planSetDeleteConfirmation (s, current, current, "Current");
    ASSERT_EQ (plan.kind, DeleteKind::ask);
    // Written straight into the registry after the plan was made, as another instance would do it.
    // The plan still says "ask", so beginSetDelete has to look at the list again.
    sqliteCliQuery (registryFile, "UPDATE sets SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE stable_set_id = '" + id + "';");
    const auto before = sha256Of (current);
    const auto start = beginSetDelete (s, plan.request, {});
    EXPECT_FALSE (start.proceed);
    EXPECT_EQ (start.status, "This is your only Set - it can't be deleted.");
    // The refusal comes before any write, so the file must be identical byte for byte.
    EXPECT_EQ (sha256Of (current), before);
}

TEST_F (SetFileOperationsTest, ASetALiveInstanceHoldsIsNeitherRenamedNorDeleted)
{
    addSet ("Current");
    const auto held = addSet ("Held");
    addSet ("Third");
    test::ChildProcess other;
    ASSERT_TRUE (test::holdSetLockInAnotherProcess (other, appData, held));
    // Taken while the other process holds the lock, and compared at the end, after each refused
    // attempt has had its chance to write.
    const auto bytes = sha256Of (held);
    auto s = services();

    auto plan = planSetDeleteConfirmation (s, held, {}, {});
    EXPECT_EQ (plan.kind, DeleteKind::heldElsewhere);
    // The instance number is assigned at run time, so the pattern accepts any number but fixes the
    // rest of the sentence.
    EXPECT_THAT (plan.notice.toStdString(),
                 testing::MatchesRegex ("\"Held\" is open in Instance [0-9]+, so it can't be deleted here\\. Nothing "
                                        "was changed\\."));
    // The question was asked before the other instance took it.
    SetDeleteRequest asked { held, false, "Held" };
    const auto start = beginSetDelete (s, asked, {});
    EXPECT_FALSE (start.proceed);
    EXPECT_EQ (start.status, plan.notice);

    SetRenameServices r { registry, locks, identity.instanceId, drafts };
    const auto renamed = renameClosedSetFile (r, held, "Taken");
    EXPECT_EQ (renamed.outcome, SetRenameResult::Outcome::heldElsewhere);
    EXPECT_TRUE (renamed.status.contains ("so it can't be renamed here")) << renamed.status;

    // Open here read-only (the other instance owns it): still refused.
    ASSERT_TRUE (store->open (held, SQLiteSetStore::OpenMode::ReadOnly));
    plan = planSetDeleteConfirmation (s, held, held, "Held");
    EXPECT_TRUE (plan.request.isCurrent);
    EXPECT_EQ (plan.kind, DeleteKind::heldElsewhere);
    store->close();

    EXPECT_EQ (sha256Of (held), bytes);
    // The id is read from the file, as addSet was not asked for it. The row is neither deleted nor
    // hidden, and the name is not "Taken".
    EXPECT_EQ (registryRow (sqliteCliQuery (held, "SELECT stable_set_id FROM sets;")), "0|0|Held");

    // Once the other instance is gone its lock no longer counts.
    other.kill();
    EXPECT_EQ (planSetDeleteConfirmation (s, held, {}, {}).kind, DeleteKind::ask);
}

//==============================================================================
TEST_F (SetFileOperationsTest, ASecondProcessHoldingTheSettingsLockDeletesNothing)
{
    addSet ("Current");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ id, "ctrl + F5", 0, -1 }));
    const auto bytes = sha256Of (other);
    const auto stored = storedTriggers();
    auto s = services();
    // The plan is made before the settings lock is taken, so beginSetDelete is the step that meets
    // it.
    const auto plan = planSetDeleteConfirmation (s, other, {}, {});

    test::ChildProcess holder;
    ASSERT_TRUE (test::startLockHolder (holder, appData, AppSettingsStore::lockName));
    const auto start = beginSetDelete (s, plan.request, {});
    holder.kill();

    EXPECT_FALSE (start.proceed);
    EXPECT_EQ (start.status, "Couldn't clear the Set's trigger key (settings write failed). The Set was NOT deleted. Try again.");
    // The trigger store reports its own failure through the notice callback, apart from the status
    // that the delete returns.
    EXPECT_EQ (triggerNotices, juce::StringArray ({ SetTriggerStore::saveFailedStatus }));
    EXPECT_EQ (sha256Of (other), bytes);
    EXPECT_EQ (storedTriggers(), stored);
    // The trigger is cleared first, so its failure stops the delete before the file or the
    // registry has been changed.
    EXPECT_EQ (registryRow (id), "0|0|Jingles");
}

TEST_F (SetFileOperationsTest, ARegistryLockedPastItsBusyTimeOutRollsTheFileBackAndTheTriggerReturns)
{
    const auto current = addSet ("Current");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ id, "ctrl + F5", 0, 36 }));
    // The stored text is kept whole and compared after the rollback, so each field of the binding
    // has to come back and not just its key.
    const auto stored = storedTriggers();
    auto s = services();
    const auto plan = planSetDeleteConfirmation (s, other, current, "Current");
    const auto start = beginSetDelete (s, plan.request, {});
    ASSERT_TRUE (start.proceed) << start.status;

    test::ChildProcess holder;
    // The registry is locked only after the first half has succeeded, so the failure falls after
    // the file is marked, where a rollback is needed.
    ASSERT_TRUE (holdWriteLockInAnotherProcess (holder, registryFile));
    const auto finish = finishSetDelete (s, plan.request, start, nullptr);
    holder.kill();

    EXPECT_EQ (finish.outcome, SetDeleteFinish::Outcome::registryFailed);
    EXPECT_EQ (finish.text, "Couldn't update the Set list (registry write failed). The Set was NOT deleted. Try again.");
    EXPECT_EQ (deletedInFile (other), "0");
    // The rollback does not erase the first row but adds a "set.restored" one. The second
    // "set.deleted" row is missing because the registry refused before it was due.
    EXPECT_THAT (historyOf (other), testing::ElementsAre ("set.deleted Jingles.tarvelo",
                                                          "set.restored Jingles.tarvelo"));
    EXPECT_EQ (storedTriggers(), stored);
    EXPECT_EQ (registryRow (id), "0|0|Jingles");
}

TEST_F (SetFileOperationsTest, FailedStepsOfADeleteSayWhatWasLeft)
{
    addSet ("Current");
    juce::String id;
    const auto other = addSet ("Jingles", &id);
    // Builds a replacement for a file mark that changes nothing, sets the given error and returns
    // false. The text is captured by value at both levels, since the returned function outlives
    // the call that made it.
    const auto failing = [] (juce::String error) {
        return [error] (const juce::File&, juce::String& e, juce::String&) {
            e = error;
            return false;
        };
    };
    const juce::String lostNote = " Its trigger key could not be restored; re-add it in Set Settings.";

    // One row per way to fail. The softDeleteError text is used only when softDeleteFails is set,
    // and the rollback is reached only when the file was marked and the registry then refused.
    struct Case
    {
        const char* what;
        bool ofOpenSet;
        bool softDeleteFails;
        juce::String softDeleteError;
        bool registryClosed;
        bool rollbackFails;
        SetDeleteFinish::Outcome outcome;
        juce::String text;
    };
    // The wording depends on which Set it was: a closed one is named plainly and the open one in
    // quotes. The lost trigger is mentioned just in the last case, where the rollback fails as
    // well.
    const Case cases[] = {
        { "soft delete of a closed Set", false, true, "disk full", false, false,
          SetDeleteFinish::Outcome::softDeleteFailed, "Could not delete Jingles (disk full)" },
        { "soft delete of the open Set", true, true, "disk full", false, false,
          SetDeleteFinish::Outcome::softDeleteFailed, "Could not delete \"Jingles\" (disk full)" },
        { "soft delete of the open Set, no error text", true, true, "", false, false,
          SetDeleteFinish::Outcome::softDeleteFailed, "Could not delete \"Jingles\"." },
        { "registry refused, rolled back", false, false, "", true, false, SetDeleteFinish::Outcome::registryFailed,
          "Couldn't update the Set list (registry write failed). The Set was NOT deleted. Try again." },
        { "registry refused, rollback failed", false, false, "", true, true, SetDeleteFinish::Outcome::registryFailed,
          "Couldn't update the Set list, and couldn't roll back the delete. The list may be out of sync until restart."
              + lostNote },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A case may leave the registry closed, the file marked or the trigger gone, so all three
        // are put back before the next one starts.
        ASSERT_TRUE (registry.open (registryFile));
        sqliteCliQuery (other, "UPDATE sets SET deleted_at = NULL;");
        ASSERT_TRUE (triggers->saveSetTriggerBinding ({ id, "ctrl + F5", 0, -1 }));

        auto marks = SetFileMarks::fromStore();
        if (c.softDeleteFails)
            marks.softDelete = failing (c.softDeleteError);
        if (c.rollbackFails)
            marks.restore = failing ("locked");
        auto s = services (marks);
        SetDeleteRequest request { other, c.ofOpenSet, "Jingles" };
        // The id is passed as the open Set's id in every case, also for a closed Set; c.ofOpenSet
        // in the request is what tells them apart.
        const auto start = beginSetDelete (s, request, id);
        ASSERT_TRUE (start.proceed) << start.status;
        // Closed after the first half, which must still succeed, so that the refusal falls in
        // finishSetDelete.
        if (c.registryClosed)
            registry.close();
        const auto finish = finishSetDelete (s, request, start, nullptr);

        EXPECT_EQ (finish.outcome, c.outcome);
        EXPECT_EQ (finish.text, c.text);
        // A failed delete of the open Set asks the caller to open it again, since it was closed
        // for the delete. For a closed Set there is nothing to reopen.
        EXPECT_EQ (finish.reopenDeletedFile, c.ofOpenSet);
        // The file keeps its mark only when the rollback fails. A failed soft delete never set it,
        // and a successful rollback has cleared it.
        EXPECT_EQ (deletedInFile (other), c.rollbackFails ? "1" : "0");
        // The trigger is back unless the file could not be rolled back.
        EXPECT_EQ (triggers->findBindingForSet (id) != nullptr, ! c.rollbackFails);
    }
}

TEST_F (SetFileOperationsTest, ADamagedSetIsOnlyHiddenFromTheList)
{
    const auto current = addSet ("Current");
    addSet ("Second");
    const auto damaged = setsFolder.getChildFile ("Broken.tarvelo");
    // The file is not a database, so no id or name can be read from it. Both have to come from the
    // registry row added below.
    ASSERT_TRUE (damaged.replaceWithText ("not a database"));
    registry.registerOpenedInPlace (damaged, "broken-id", "Old Show", {});
    const auto bytes = sha256Of (damaged);
    auto s = services();

    // The registry refuses first: the trigger goes back.
    ASSERT_TRUE (triggers->saveSetTriggerBinding ({ "broken-id", "F9", 0, -1 }));
    auto plan = planSetDeleteConfirmation (s, damaged, current, "Current");
    ASSERT_TRUE (plan.request.damaged);
    // Closing the registry makes the removal fail after the trigger has been cleared, so the
    // binding must be back in memory and in the settings file.
    registry.close();
    auto step = removeDamagedSetFromList (s, plan.request);
    EXPECT_FALSE (step.done);
    EXPECT_EQ (step.status, "Could not remove the damaged Set from the list. Check disk permissions and try again.");
    EXPECT_NE (triggers->findBindingForSet ("broken-id"), nullptr);
    EXPECT_EQ (parseSetTriggers (storedTriggers()).size(), 1u);

    ASSERT_TRUE (registry.open (registryFile));
    // The same request is used again, which shows that the failed attempt left nothing behind that
    // blocks a second one.
    step = removeDamagedSetFromList (s, plan.request);
    EXPECT_TRUE (step.done);
    EXPECT_EQ (step.status, "Removed damaged Set \"Old Show\" from the list. The .tarvelo file was left on disk.");
    EXPECT_EQ (step.stableSetIdForUsage, "broken-id");
    // Hidden with the sidebar flag and not marked deleted, so the Set does not turn up among the
    // recently deleted ones, where a restore would need a readable file.
    EXPECT_EQ (registryRow ("broken-id"), "0|1|Old Show");
    EXPECT_EQ (triggers->findBindingForSet ("broken-id"), nullptr);
    EXPECT_EQ (storedTriggers(), "[]");
    EXPECT_EQ (sha256Of (damaged), bytes);
}

//==============================================================================
TEST_F (SetFileOperationsTest, ARestoreTheRegistryRefusesLeavesTheFileDeletedAgain)
{
    juce::String id;
    const auto file = addSet ("Jingles", &id);
    juce::String error, readId;
    // File and registry are both marked here by hand, the state a finished delete leaves. This
    // call also writes the first of the history rows checked below.
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, readId));
    ASSERT_TRUE (registry.markDeleted (id));

    test::ChildProcess holder;
    ASSERT_TRUE (holdWriteLockInAnotherProcess (holder, registryFile));
    auto result = restoreDeletedSet (registry, id, file);
    holder.kill();
    EXPECT_EQ (result.outcome, SetRestoreResult::Outcome::registryFailed);
    EXPECT_EQ (result.status, "Couldn't update the Set list (registry write failed). The Set was NOT restored. Try again.");
    EXPECT_EQ (deletedInFile (file), "1");
    // The rows trace the attempt: the delete above, the restore of the file, then the second
    // delete that undoes it after the registry refused.
    EXPECT_THAT (historyOf (file), testing::ElementsAre ("set.deleted Jingles.tarvelo",
                                                         "set.restored Jingles.tarvelo", "set.deleted Jingles.tarvelo"));
    EXPECT_EQ (registry.listDeleted().size(), 1u);

    // The rollback fails too.
    auto marks = SetFileMarks::fromStore();
    // Undoing a restore means marking the file deleted again, so it is softDelete that has to fail
    // here and not restore.
    marks.softDelete = [] (const juce::File&, juce::String& e, juce::String&) { e = "locked"; return false; };
    // A closed registry refuses at once, without the wait for a busy lock in the first part of the
    // test.
    registry.close();
    result = restoreDeletedSet (registry, id, file, marks);
    EXPECT_EQ (result.status, "Couldn't update the Set list, and couldn't roll back the restore. The list may be out of "
                              "sync until restart.");
    ASSERT_TRUE (registry.open (registryFile));

    // A file that is gone: nothing changes anywhere.
    const auto gone = setsFolder.getChildFile ("Gone.tarvelo");
    result = restoreDeletedSet (registry, "gone-id", gone);
    EXPECT_EQ (result.outcome, SetRestoreResult::Outcome::fileFailed);
    EXPECT_EQ (result.status, "Could not restore Set: File not found: Gone.tarvelo");
    // Opening an SQLite database can create the file, so this makes sure that a failed restore
    // leaves no empty one at the path.
    EXPECT_FALSE (gone.exists());
}

TEST_F (SetFileOperationsTest, ARestoreUsesTheStableIdStoredInTheFile)
{
    juce::String id;
    const auto file = addSet ("Jingles", &id);
    juce::String error, readId;
    ASSERT_TRUE (SQLiteSetStore::softDeleteSetFile (file, error, readId));
    ASSERT_TRUE (registry.markDeleted (id));
    // The registry now has two rows for one file, both marked deleted; only the first one's id is
    // the id stored in the file.
    registry.registerOpenedInPlace (file, "stale-id", "Stale", {});
    ASSERT_TRUE (registry.markDeleted ("stale-id"));

    // The restore is asked for under the stale id. The result names the id from the file, and that
    // row alone comes back, while the stale one stays deleted.
    const auto result = restoreDeletedSet (registry, "stale-id", file);
    ASSERT_TRUE (result.restored());
    EXPECT_EQ (result.stableSetId, id);
    EXPECT_EQ (registryRow (id), "0|0|Jingles");
    EXPECT_EQ (registryRow ("stale-id"), "1|0|Stale");
}

//==============================================================================
TEST_F (SetFileOperationsTest, RenamingAClosedSetWritesTheFileAndMirrorsTheRegistry)
{
    juce::String id;
    const auto file = addSet ("Morning", &id);
    // The draft lies in the drafts folder and is never registered, unlike the Set made by addSet.
    const auto draft = drafts.getChildFile (juce::Uuid().toDashedString() + ".tarvelo");
    const auto draftId = test::writeSetFile (draft, "Draft");
    const auto junk = setsFolder.getChildFile ("Junk.tarvelo");
    ASSERT_TRUE (junk.replaceWithText ("not a database"));
    SetRenameServices r { registry, locks, identity.instanceId, drafts };

    // The outer spaces are trimmed before the name is stored, so file, registry and status all say
    // "Evening".
    auto result = renameClosedSetFile (r, file, "  Evening  ");
    ASSERT_TRUE (result.renamed()) << result.status;
    EXPECT_EQ (result.status, "Renamed to \"Evening\"");
    EXPECT_EQ (sqliteCliQuery (file, "SELECT name FROM sets;"), "Evening");
    EXPECT_EQ (registryRow (id), "0|0|Evening");

    // A draft is not in the registry: nothing to mirror.
    result = renameClosedSetFile (r, draft, "Friday");
    ASSERT_TRUE (result.renamed());
    EXPECT_EQ (result.status, "Renamed to \"Friday\"");
    EXPECT_EQ (sqliteCliQuery (draft, "SELECT name FROM sets;"), "Friday");
    // The rename must not add a row for the draft; it updates just the Sets the registry already
    // knows.
    EXPECT_EQ (sqliteCliQuery (registryFile, "SELECT count(*) FROM sets WHERE stable_set_id = '" + draftId + "';"), "0");

    // A blank name and an empty file are no errors: they end before anything is opened or written.
    EXPECT_EQ (renameClosedSetFile (r, file, "   ").outcome, SetRenameResult::Outcome::nothingToDo);
    EXPECT_EQ (renameClosedSetFile (r, {}, "Name").outcome, SetRenameResult::Outcome::nothingToDo);

    // Unlike a delete, a rename is not rolled back when the registry refuses. The file keeps the
    // new name, and the result says that the list is behind.
    registry.close();
    result = renameClosedSetFile (r, file, "Late");
    EXPECT_TRUE (result.renamed());
    EXPECT_FALSE (result.registryUpToDate);
    EXPECT_EQ (result.status, "Renamed, but the Set list couldn't be updated (it refreshes when the Set is next opened).");

    // The registry is still closed at this point, but the rename of the junk file fails at the
    // file itself, which is the failure that has to reach the log.
    test::CapturingLogger log;
    const auto junkBytes = sha256Of (junk);
    result = renameClosedSetFile (r, junk, "Other");
    EXPECT_EQ (result.outcome, SetRenameResult::Outcome::failed);
    EXPECT_TRUE (result.status.startsWith ("Could not rename Junk (")) << result.status;
    ASSERT_FALSE (log.lines().isEmpty());
    EXPECT_TRUE (log.lines()[log.lines().size() - 1].startsWith ("sets_sidebar.rename_failed Junk.tarvelo "));
    EXPECT_EQ (sha256Of (junk), junkBytes);
}

TEST (SetDisplayNameForFileTest, OpenFileNameStoredNameOrFileName)
{
    test::TempDir dir;
    const auto named = dir.file ("a.tarvelo"), open = dir.file ("open.tarvelo");
    test::writeSetFile (named, "Stored Name");
    // The cases go down the order of choice: no file gives no name, the open file uses the name
    // passed in, and another file uses its stored name. Where none can be had, the file name
    // without its extension is used, so "missing.tarvelo" gives "missing".
    EXPECT_EQ (setDisplayNameForFile ({}, open, "Open Set"), "");
    EXPECT_EQ (setDisplayNameForFile (open, open, "Open Set"), "Open Set");
    EXPECT_EQ (setDisplayNameForFile (open, open, ""), "open");
    EXPECT_EQ (setDisplayNameForFile (named, open, "Open Set"), "Stored Name");
    EXPECT_EQ (setDisplayNameForFile (dir.file ("missing.tarvelo"), open, "Open Set"), "missing");
}

} // namespace
} // namespace tarvelo
