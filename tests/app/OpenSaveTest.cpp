// Saving, Save As, drafts, the quit gate, re-home and launch files through
// the Set session flows, built with the program's services and no window:
// real Set files, locks and registry; message boxes, the
// Save Set As window and the file dialogs are scripted.
#include "AppTestSupport.h"
#include "SetSessionFixture.h"

#include "app/shell/AppPaths.h"
#include "SetSessionRig.h"
#include "settings/SettingsKeys.h"
#include "sets/SetFileNames.h"
#include "support/CapturingLogger.h"
#include "support/ScriptedFileChoosers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using tarvelo::test::generousMs;
using tarvelo::test::firstBankNameInFile;

namespace
{

// Hashes through the sha256sum command, whose output line is the hash, a space and then the path;
// the text before the first space is kept. Cases take one hash before an action and one after it
// and compare the two, so equal texts mean the bytes on disk did not change.
juce::String fileSha256Text (const juce::File& file)
{
    return juce::String (test::runCommand ({ "sha256sum", file.getFullPathName().toStdString() }).output)
        .upToFirstOccurrenceOf (" ", false, false);
}

// Reads the event types from the Set file with the sqlite3 command-line tool, one per line and
// oldest first, so getLast() on the result is the newest event. It reads the disk, not the model
// in memory. The trim matters: a trailing line break would otherwise become an empty last entry.
juce::StringArray historyOf (const juce::File& file)
{
    return juce::StringArray::fromLines (juce::String (
        test::runCommand ({ "sqlite3", "-batch", file.getFullPathName().toStdString(),
                            "SELECT event_type FROM set_history_logs ORDER BY id;" }).output).trim());
}

// Counts how often a bool continuation ran and with what.
struct Outcomes
{
    // One entry per call, so comparing with { true } checks count and value together: a
    // continuation that ran twice gives { true, true } and one that has not run gives an empty
    // vector.
    std::vector<bool> results;
    // The returned function holds a bare pointer to this object. The Outcomes must therefore
    // outlive the operation it is handed to, which is why cases wait for the result before leaving
    // the scope.
    std::function<void (bool)> callback()
    {
        return [this] (bool ok) { results.push_back (ok); };
    }
};

class OpenSaveTest : public test::SetSessionFixture
{
public:
    void start()
    {
        startSession ([this]
        {
            saving().setSaveAsPrompt ([this] (const juce::String& name, const juce::File& folder,
                                              std::function<void (const SaveSetAsDialog::Result&)> onResult)
            {
                // Kept as "name|folder", so a case can check both that the window was asked for
                // and which name it was offered, such as "Untitled|" for a draft.
                prompted.add (name + "|" + folder.getFullPathName());
                // Copied at the moment of asking, so a case that changes saveAsAnswer afterwards
                // does not alter an answer already on its way.
                auto answer = saveAsAnswer;
                // The answer is posted, not given on the spot, so the saving code returns before
                // its continuation runs, as with a real window. A case has to call settle() or
                // pumpUntil() before it looks at the outcome.
                juce::MessageManager::callAsync ([answer, onResult] { onResult (answer); });
            });
        });
    }

    // Runs the message loop in slices of 5 ms until the condition holds, and returns false once
    // the time is up. The condition is tested before the first slice, so one that already holds
    // returns true without dispatching a message. Use it under ASSERT_TRUE where later lines
    // depend on the awaited state.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = generousMs)
    {
        auto* mm = juce::MessageManager::getInstance();
        const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > until)
                return false;
            mm->runDispatchLoopUntil (5);
        }
        return true;
    }

    // The fixture's edit, with the auto-save's timer stopped: the case
    // decides when the Set is written.
    void edit (const juce::String& firstBankName)
    {
        test::SetSessionFixture::edit (firstBankName);
        // Has to follow the fixture's edit, so that a timer started by that edit is stopped too.
        // Without this a slow case could find the Set already written by the timer.
        saving().getAutoSaveDebouncer().stopTimer();
    }

    // Changes only the status the instance shows about itself; the lock file on disk stays as it
    // is. Use lockTakenOverByAnotherInstance() where the code under test has to find the other
    // owner in the lock file.
    void blockWrites()
    {
        auto status = main->getInstanceStatusModel().getStatus();
        status.lockState = InstanceLockState::takenOver;
        status.lockOwnerName = "Studio B";
        main->getInstanceStatusModel().setStatus (status);
    }

    // Another live instance takes the open Set's lock over (this very
    // process under another instance id: neither ours nor stale).
    void lockTakenOverByAnotherInstance()
    {
        auto& locks = main->getRuntime().locks;
        const auto path = main->getSetSession().switching.getOpenSetFile().getFullPathName();
        // Starts from a complete record of our own for this path and then overwrites the identity,
        // so the fields not named below stay plausible.
        auto info = locks.makeOwnLockInfo (path, {}, LockMode::readWrite);
        info.instanceId = "00000000-0000-4000-8000-00000000beef";
        info.instanceNumber = 7;
        info.instanceName = "Studio B";
        // This process is certainly running, so the lock cannot be taken for one left behind by a
        // dead process.
        info.pid = (std::int64_t) getpid();
        ASSERT_TRUE (SetLockService::writeLockFile (locks.lockFileForPath (path), info));
    }

    // Counts over all boxes shown since the test began, by exact title. A case that loops and
    // wants the count for one round must subtract the count taken before it, as the
    // replace-question test does.
    std::size_t asked (const juce::String& title) const
    {
        return (std::size_t) std::count_if (boxes->shown.begin(), boxes->shown.end(),
                                            [&] (const auto& s) { return s.title == title; });
    }

    test::TempDir dir;
    // Left default-constructed it acts as a cancelled window, so a case that sets nothing here
    // gets a cancelled Save As.
    SaveSetAsDialog::Result saveAsAnswer;
    juce::StringArray prompted;
    // Every update applyStatusUpdate receives, once captureStatusUpdates ran.
    std::vector<juce::String> statuses;
    // Call after start(), because the observer is set on the main object. getLastStatusMessage()
    // gives just the latest text; this list also keeps messages that a later one has replaced.
    void captureStatusUpdates()
    {
        main->statusObserver = [this] (const juce::String& text) { statuses.push_back (text); };
    }
};
} // namespace

// Applies one guard at a time to a dirty Set, checks that auto-save refuses and the file keeps its
// old content, then lifts the guard and checks that saving is allowed again. The edits pile up
// unsaved until the end.
TEST_F (OpenSaveTest, AutoSaveWritesNothingWhileAGuardHolds)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    struct Guard
    {
        const char* name;
        std::function<void (OpenSaveTest&)> apply, undo;
    };
    // Each row must undo exactly what it applied, or the canAutoSaveNow() check at the end of its
    // round fails and the next row would start under two guards.
    const std::vector<Guard> guards {
        { "a file dialog is open",
          [] (OpenSaveTest& t) { t.choosers->choose ({}, {}); },
          [] (OpenSaveTest& t) { t.settle(); } },
        { "the progress badge shows",
          [] (OpenSaveTest& t) { t.main->editWindowOpen = true; },
          [] (OpenSaveTest& t) { t.main->editWindowOpen = false; } },
        { "a package export runs",
          [] (OpenSaveTest& t) { t.main->packageOperationHoldsSaves = true; },
          [] (OpenSaveTest& t) { t.main->packageOperationHoldsSaves = false; } },
        { "the lock was taken over", [] (OpenSaveTest& t) { t.blockWrites(); },
          [] (OpenSaveTest& t)
          {
              // The status is read, changed in one field and set back as a whole, so the other
              // fields keep their current values.
              auto s = t.main->getInstanceStatusModel().getStatus();
              s.lockState = InstanceLockState::owner;
              t.main->getInstanceStatusModel().setStatus (s);
          } },
        { "read-only instance",
          [] (OpenSaveTest& t)
          {
              auto s = t.main->getInstanceStatusModel().getStatus();
              s.mode = InstanceMode::readOnly;
              t.main->getInstanceStatusModel().setStatus (s);
          },
          [] (OpenSaveTest& t)
          {
              auto s = t.main->getInstanceStatusModel().getStatus();
              s.mode = InstanceMode::normal;
              t.main->getInstanceStatusModel().setStatus (s);
          } },
    };
    for (const auto& g : guards)
    {
        SCOPED_TRACE (g.name);
        // The bank name differs from row to row, so finding it in the file could only mean that
        // this row's edit was written.
        edit (juce::String ("Blocked: ") + g.name);
        g.apply (*this);
        EXPECT_FALSE (main->getSetSession().saving.canAutoSaveNow());
        // Called directly although canAutoSaveNow() has just said no: the write itself must refuse
        // too, not only the query.
        main->getSetSession().saving.autoSaveCurrentSet();
        EXPECT_TRUE (main->getSetSession().saving.isDirty());
        EXPECT_NE (firstBankNameInFile (file), juce::String ("Blocked: ") + g.name);
        g.undo (*this);
        EXPECT_TRUE (main->getSetSession().saving.canAutoSaveNow());
    }
    // No guard is left, so this one call writes the model as it stands. The file then holds the
    // name from the last row; the names of the earlier rows were replaced in memory before a write
    // was allowed.
    main->getSetSession().saving.autoSaveCurrentSet();
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    EXPECT_EQ (firstBankNameInFile (file), "Blocked: read-only instance");
    EXPECT_EQ (historyOf (file).strings.getLast(), "set.auto_saved");
}

// An auto-save that comes due while something that ends by itself holds it
// off (a file dialog, the Set's edit window, a package operation) is not
// dropped: once the holder has gone, the debouncer writes the edit with no
// further change and no call from outside.
TEST_F (OpenSaveTest, AnAutoSaveHeldOffByAPassingHolderIsWrittenOnceItHasGone)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    struct Holder
    {
        const char* name;
        std::function<void (OpenSaveTest&)> apply, undo;
    };
    // These are the holders that end by themselves. A lost lock and a read-only instance, which
    // the previous test also covers, are left out here.
    const std::vector<Holder> holders {
        { "a file dialog", [] (OpenSaveTest& t) { t.choosers->choose ({}, {}); }, [] (OpenSaveTest& t) { t.settle(); } },
        { "the Set's edit window", [] (OpenSaveTest& t) { t.main->editWindowOpen = true; },
          [] (OpenSaveTest& t) { t.main->editWindowOpen = false; } },
        { "a package operation", [] (OpenSaveTest& t) { t.main->packageOperationHoldsSaves = true; },
          [] (OpenSaveTest& t) { t.main->packageOperationHoldsSaves = false; } },
    };
    for (const auto& h : holders)
    {
        SCOPED_TRACE (h.name);
        const auto edited = juce::String ("Held by ") + h.name;
        edit (edited);
        h.apply (*this);
        // This refused call stands for the timer coming due. edit() stopped the timer, so the
        // write awaited below has to come from what this call sets going.
        main->getSetSession().saving.autoSaveCurrentSet();
        EXPECT_TRUE (main->getSetSession().saving.isDirty());
        EXPECT_NE (firstBankNameInFile (file), edited);
        h.undo (*this);
        // Only the message loop runs here; the test itself asks for no save. The file is read
        // again after each slice until the edit turns up or the time is up.
        EXPECT_TRUE (pumpUntil ([&] { return firstBankNameInFile (file) == edited; })) << firstBankNameInFile (file);
        EXPECT_FALSE (main->getSetSession().saving.isDirty());
    }
}

// Runs three saves in a row with one Outcomes: a rename alone, a change of content, and nothing
// changed. Only the second leaves "set.saved" as the newest event, yet all three report true.
TEST_F (OpenSaveTest, ARenameOnlySaveWritesTheNameAloneAndNoSavedEvent)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    main->getSetModel().displayName = "Renamed";
    // The rename is flagged on its own besides marking the Set dirty; no bank is touched, so the
    // name is all there is to write.
    main->getSetModel().displayNameDirty = true;
    main->getSetSession().saving.markDirty();
    // Stopped so that the explicit save below, not the auto-save, is what writes the name.
    main->getSetSession().saving.getAutoSaveDebouncer().stopTimer();
    Outcomes outcomes;
    main->getSetSession().saving.saveSetThen (outcomes.callback());
    EXPECT_EQ (outcomes.results, std::vector<bool> { true });
    EXPECT_EQ (main->getLastStatusMessage(), "Saved Renamed");
    EXPECT_FALSE (historyOf (file).contains ("set.saved"));
    juce::String id, fp, name;
    // Reads the name back from the file, since the model in memory already holds "Renamed" whether
    // or not the save worked.
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (file, id, fp, name));
    EXPECT_EQ (name, "Renamed");

    edit ("Changed");
    main->getSetSession().saving.saveSetThen (outcomes.callback());
    EXPECT_EQ (historyOf (file).strings.getLast(), "set.saved");
    // Nothing has changed since the last save, which counts as success: a caller waiting to go on
    // after saving gets true, not false.
    main->getSetSession().saving.saveSetThen (outcomes.callback());
    EXPECT_EQ (main->getLastStatusMessage(), "No changes to save");
    EXPECT_EQ (outcomes.results, (std::vector<bool> { true, true, true }));
}

TEST_F (OpenSaveTest, EveryCancelledSaveAsCallsItsContinuationOnceWithFalse)
{
    start();
    const auto open = main->getSetSession().switching.getOpenSetFile();
    const auto existing = dir.file ("Existing.tarvelo");
    {
        SetModel other;
        other.displayName = "Existing";
        SQLiteSetStore store;
        // The store is closed before the hash is taken further down, so the bytes compared later
        // are those of a finished file.
        ASSERT_TRUE (store.open (existing, SQLiteSetStore::OpenMode::ReadWrite) && store.save (other) && store.close());
        // Registered under "My-Show", while the last row below types "my show". The duplicate
        // question expected there shows that names are matched without regard to case and with the
        // hyphen and the space treated alike.
        main->getSetsRegistry().registerOpenedInPlace (existing, other.stableSetId, "My-Show", {});
    }
    const auto existingBytes = fileSha256Text (existing);

    struct Path
    {
        const char* name;
        SaveSetAsDialog::Result answer;
        int boxAnswer;
    };
    // A box answer of 1 presses the refusing button and -1 stands for closing the box without a
    // choice. The first two rows end before a box is shown, so their -1 goes unused.
    const std::vector<Path> paths {
        { "dialog cancelled", {}, -1 },
        { "blank name", { dir.file ("x.tarvelo"), "   ", false }, -1 },
        { "replacing refused", { existing, "Other", false }, 1 },
        { "replace question dismissed", { existing, "Other", false }, -1 },
        { "duplicate name refused", { dir.file ("New.tarvelo"), "my show", false }, 1 },
    };
    for (const auto& p : paths)
    {
        SCOPED_TRACE (p.name);
        saveAsAnswer = p.answer;
        boxes->answer = p.boxAnswer;
        Outcomes outcomes;
        main->getSetSession().saving.saveSetAsThen (outcomes.callback());
        // The prompt's answer comes as a posted message and may lead on to a message box, so the
        // loop is drained twice before the outcome is checked.
        settle();
        settle();
        EXPECT_EQ (outcomes.results, std::vector<bool> { false });
        EXPECT_EQ (main->getLastStatusMessage(), "Save canceled");
        EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), open);
    }
    // Two of the five rows choose the existing file, so the replace question appears twice; only
    // the "my show" row reaches the duplicate-name question.
    EXPECT_EQ (asked ("Replace Set File?"), 2u);
    EXPECT_EQ (asked ("Duplicate Set Name"), 1u);
    EXPECT_EQ (fileSha256Text (existing), existingBytes);
    EXPECT_FALSE (dir.file ("New.tarvelo").exists());

    // Save with no file open goes to the platform dialog; cancelled there.
    // And the unsaved-changes gate never runs its continuation on Cancel or
    // a dismissal, and re-arms the auto-save.
    edit ("Unsaved");
    // With the lock shown as taken over the gate cannot save silently and has to ask. The buttons
    // are then "Save As...", "Discard" and "Cancel", so answer 2 is Cancel and -1 a dismissal.
    blockWrites();
    for (const int answer : { 2, -1 })
    {
        boxes->answer = answer;
        int ran = 0;
        main->getSetSession().saving.confirmDiscardCurrent ([&] { ++ran; });
        settle();
        EXPECT_EQ (ran, 0);
        // edit() left the timer stopped, so a running timer means the gate started it again and
        // the edit still has a way to the file.
        EXPECT_TRUE (main->getSetSession().saving.getAutoSaveDebouncer().isTimerRunning());
    }
    EXPECT_EQ (boxes->shown.back().buttons, juce::StringArray ({ "Save As...", "Discard", "Cancel" }));
}

TEST_F (OpenSaveTest, SaveAsWritesANewSetAndMovesTheLock)
{
    start();
    const auto previous = main->getSetSession().switching.getOpenSetFile();
    const auto previousId = main->getSetModel().stableSetId;
    edit ("Carried over");
    // The chosen extension is replaced: "Show.bak" ends up as "Show.tarvelo", the target checked
    // below.
    saveAsAnswer = { dir.file ("Show.bak"), "Show", false };
    Outcomes outcomes;
    main->getSetSession().saving.saveSetAsThen (outcomes.callback());
    ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.results.empty(); }));
    EXPECT_EQ (outcomes.results, std::vector<bool> { true });

    const auto target = dir.file ("Show.tarvelo");
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), target);
    EXPECT_EQ (firstBankNameInFile (target), "Carried over");
    // The whole history is compared, so it also shows that the new file starts its own and carries
    // over no events from the previous Set.
    EXPECT_EQ (historyOf (target), juce::StringArray ({ "set.created", "set.saved" }));
    // A new id makes the copy a Set of its own; with the old one, two files would claim to be the
    // same Set.
    EXPECT_NE (main->getSetModel().stableSetId, previousId);
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    auto& locks = main->getRuntime().locks;
    const auto ownId = main->getRuntime().identity.instanceId;
    EXPECT_EQ (locks.readLock (target.getFullPathName()).instanceId, ownId);
    // An empty instance id is how a missing lock reads, so the previous file is free again for
    // others.
    EXPECT_TRUE (locks.readLock (previous.getFullPathName()).instanceId.isEmpty());
    EXPECT_EQ (main->getLastStatusMessage(), "Saved Set \"Show\"");
}

TEST_F (OpenSaveTest, ANewDraftAfterDiscardIsCreatedOnceAndPromotedOnSave)
{
    start();
    edit ("Thrown away");
    // Makes the edit impossible to save where it is, so that starting a new draft has to ask
    // first.
    blockWrites();
    boxes->answer = 1; // "Discard" among Save As..., Discard, Cancel
    main->getSetSession().saving.newSetAsDraft();
    settle();
    EXPECT_EQ (asked ("Unsaved changes"), 1u);
    const auto draft = main->getSetSession().switching.getOpenSetFile();
    ASSERT_TRUE (isDraftSetFile (draft)) << draft.getFullPathName();
    EXPECT_EQ (draftsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo"), 1);
    EXPECT_EQ (main->getLastStatusMessage(), "New draft");
    // blockWrites() had set this to takenOver for the old file. Being owner again shows that the
    // draft got a lock and status of its own, without which the save below could not go through.
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::owner);

    edit ("Draft work");
    saveAsAnswer = { dir.file ("Promoted.tarvelo"), "Promoted", false };
    Outcomes outcomes;
    // A plain Save, not Save As: because the open file is a draft, it goes to the Save As prompt
    // by itself.
    main->getSetSession().saving.saveSetThen (outcomes.callback());
    ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.results.empty(); }));
    EXPECT_TRUE (prompted[prompted.size() - 1].startsWith ("Untitled|"));
    EXPECT_EQ (outcomes.results, std::vector<bool> { true });
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), dir.file ("Promoted.tarvelo"));
    EXPECT_EQ (historyOf (dir.file ("Promoted.tarvelo")),
               juce::StringArray ({ "set.created", "set.saved", "set.promoted_from_draft" }));
    // Counted without the "*.tarvelo" pattern used above, so other files left beside the draft
    // would be noticed as well.
    EXPECT_EQ (draftsFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (OpenSaveTest, ADeletedOpenFileIsReHomedOnceOnTheThirdCheckAndNeverWrittenAgain)
{
    start();
    const auto lost = main->getSetSession().switching.getOpenSetFile();
    edit ("Survives");
    // Puts the edit into the file before it is deleted, so the Set is clean when the loss is
    // found.
    main->getSetSession().saving.autoSaveCurrentSet();
    juce::FileInputStream stillOpen (lost); // what the deleted file holds stays readable
    ASSERT_TRUE (lost.deleteFile());

    // Two checks that miss the file must change nothing; the third acts. A file that is away for a
    // moment, for example while being replaced, thus does not move the Set.
    main->getSetSession().opening.runSetFileLossCheck();
    main->getSetSession().opening.runSetFileLossCheck();
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), lost);
    main->getSetSession().opening.runSetFileLossCheck();
    // Both conditions are needed: the open file may already have changed while the switch is still
    // finishing.
    ASSERT_TRUE (pumpUntil ([&] { return main->getSetSession().switching.getOpenSetFile() != lost && ! main->getSetSession().switching.isSetSwitchInProgress(); }));
    const auto rehomed = main->getSetSession().switching.getOpenSetFile();
    EXPECT_EQ (rehomed.getParentDirectory(), main->getDefaultSetsFolder());
    EXPECT_EQ (firstBankNameInFile (rehomed), "Survives");
    // Six checks are twice the number that set off the first re-home, so a counter that was not
    // reset, or a check still looking at the old path, would show up as a second one in the log
    // count below.
    for (int i = 0; i < 6; ++i)
        main->getSetSession().opening.runSetFileLossCheck();
    EXPECT_TRUE (log->contains ("[set-recover] external file-loss detected: " + lost.getFileName() + " (empty model)"));
    int rehomes = 0;
    for (const auto& line : log->lines())
        rehomes += line.startsWith ("[set-recover] external file-loss re-home: ") ? 1 : 0;
    EXPECT_EQ (rehomes, 1);
}

TEST_F (OpenSaveTest, ASaveAfterAFailedReHomeWritesNothingIntoTheDeletedFile)
{
    start();
    const auto lost = main->getSetSession().switching.getOpenSetFile();
    // Opened before the deletion, because the path cannot be opened afterwards while an open
    // stream can still read the data.
    juce::FileInputStream held (lost);
    ASSERT_TRUE (lost.deleteFile());
    // The default Sets folder cannot be made: a file stands at its path.
    const auto blocked = dir.file ("not-a-folder");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    // Set before the checks run, so the re-home meets a path where no folder can be created.
    ASSERT_TRUE (main->getSettingsStore().setString (settings_key::defaultSetsFolder, blocked.getFullPathName()));

    // The third check tries the re-home and fails. The lost file stays the open one, which is the
    // state the rest of this case starts from.
    for (int i = 0; i < 3; ++i)
        main->getSetSession().opening.runSetFileLossCheck();
    EXPECT_EQ (main->getLastStatusMessage(),
               "This Set's file is missing and your work couldn't be auto-saved - use Save As to keep it.");
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), lost);

    edit ("Must not land in the deleted file");
    EXPECT_FALSE (main->getSetSession().saving.canAutoSaveNow());
    // Must be refused silently: the prompt count of 1 further down belongs to the explicit save,
    // so an auto-save that opened Save As would make it 2.
    main->getSetSession().saving.autoSaveCurrentSet();
    Outcomes outcomes;
    main->getSetSession().saving.saveSetThen (outcomes.callback()); // goes to Save As; cancelled there
    settle();
    EXPECT_EQ (outcomes.results, std::vector<bool> { false });
    EXPECT_EQ (prompted.size(), 1);
    EXPECT_TRUE (main->getSetSession().saving.isDirty());

    juce::MemoryBlock bytes;
    // Reading starts at the stream's position, so it is put back to the beginning to take in the
    // whole file.
    held.setPosition (0);
    held.readIntoMemoryBlock (bytes);
    EXPECT_FALSE (bytes.toString().contains ("Must not land")) << "the deleted file was written";
}

// Goes through two quit requests on one Set: first with a save that works and the close question
// refused, then with a lost lock and the edit discarded. The question counts cover the whole test,
// so the first half must add nothing to the "Unsaved changes" count.
TEST_F (OpenSaveTest, QuittingAsksOnceAndDiscardLeavesTheFileAsItWas)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();

    // Dirty and writable: saved silently, then the close question.
    edit ("Saved on the way out");
    boxes->answer = 1; // Keep Open
    main->getSetSession().saving.requestQuit();
    settle();
    EXPECT_EQ (asked ("Close Tarvelo?"), 1u);
    EXPECT_EQ (asked ("Unsaved changes"), 0u);
    EXPECT_EQ (firstBankNameInFile (file), "Saved on the way out");
    EXPECT_EQ (quits, 0);

    // Dirty, and the lock taken over by another instance: the auto-save on
    // the way out refuses, the unsaved-changes question offers Save As...;
    // Discard quits once and the file stays byte-identical. A second close
    // request while the quit is under way asks nothing.
    lockTakenOverByAnotherInstance();
    // Edited after the lock was taken over, so this change has no chance of reaching the file
    // before the quit asks about it.
    edit ("Thrown away");
    const auto before = fileSha256Text (file);
    boxes->answer = 1; // Discard
    main->getSetSession().saving.requestQuit();
    main->getSetSession().saving.requestQuit();
    settle();
    settle();
    EXPECT_EQ (asked ("Unsaved changes"), 1u);
    EXPECT_EQ (boxes->shown.back().buttons, juce::StringArray ({ "Save As...", "Discard", "Cancel" }));
    EXPECT_TRUE (boxes->messageOf ("Unsaved changes").contains ("this instance no longer owns the Set lock"));
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (fileSha256Text (file), before);
}

TEST_F (OpenSaveTest, LaunchFilesAndSetTriggers)
{
    start();
    const auto open = main->getSetSession().switching.getOpenSetFile();
    // No such file exists, so this is the missing-file answer; the Set already open stays in
    // place.
    main->getSetSession().opening.handleLaunchFile (dir.file ("gone.tarvelo"));
    EXPECT_EQ (main->getLastStatusMessage(), "Could not open launch file; started empty.");
    // The upper-case extension is deliberate: the type is recognised without regard to case. The
    // content is no real package, so the answer rests on the name.
    const auto package = dir.file ("Show.TARVELOPKG");
    ASSERT_TRUE (package.replaceWithText ("zip"));
    main->getSetSession().opening.handleLaunchFile (package);
    EXPECT_EQ (main->getLastStatusMessage(), "Package import is not available yet: \"Show.TARVELOPKG\"");
    const auto other = dir.file ("Other.txt");
    ASSERT_TRUE (other.replaceWithText ("x"));
    main->getSetSession().opening.handleLaunchFile (other);
    EXPECT_EQ (main->getLastStatusMessage(), "Unsupported Tarvelo launch file type.");

    // A trigger for the open Set does nothing; one for another registered
    // Set opens it after the gate.
    main->getSetSession().triggers.triggerLoadSet (main->getSetModel().stableSetId);
    // Checked straight after the call without running the loop, since a trigger for the Set that
    // is already open must not begin a switch at all.
    EXPECT_FALSE (main->getSetSession().switching.isSetSwitchInProgress());
    const auto target = dir.file ("Triggered.TARVELO");
    SetModel model;
    model.displayName = "Triggered";
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (target, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
    }
    // The trigger carries only an id. The registry has to know which file belongs to it, so the
    // Set is entered here before it is triggered.
    ASSERT_TRUE (main->getSetsRegistry().touch (model, target, false));
    main->getSetSession().triggers.triggerLoadSet (model.stableSetId);
    ASSERT_TRUE (pumpUntil ([&] { return main->getSetSession().switching.getOpenSetFile() == target && ! main->getSetSession().switching.isSetSwitchInProgress(); }));
    EXPECT_NE (main->getSetSession().switching.getOpenSetFile(), open);

    // Goes back to the first Set, which shows that a launch file also works while another Set is
    // open.
    main->getSetSession().opening.handleLaunchFile (open);
    ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusMessage().startsWith ("Loaded Set \""); }));
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), open);
}

//==============================================================================
// Save As never replaces a file the operator did not confirm by its exact
// name: the file written is the name chosen with ".tarvelo" added, and a
// platform dialog's answer "Show" confirmed "Show", not "Show.tarvelo".
TEST_F (OpenSaveTest, SaveAsAsksBeforeReplacingAFileNotConfirmedByItsExactName)
{
    start();
    struct Row
    {
        const char* chosen;     // what the platform dialog answered
        bool throughDialog;     // the Save Set As window's "Browse...", else Save with no file open
        bool asked;             // "Replace Set File?"
        int answer;             // to the question: 0 Replace, 1 Cancel
        const char* written;    // the file written, or none
    };
    // Each folder already holds a "Show.tarvelo". The Save Set As window adds the extension, so
    // "Show.bak" becomes "Show.bak.tarvelo" and meets nothing. With no file open the extension is
    // replaced, so the same choice becomes "Show.tarvelo" and must be asked about. Names that
    // already end in ".tarvelo" are written as chosen.
    const std::vector<Row> rows {
        { "Show", true, true, 1, nullptr },          // becomes Show.tarvelo, never confirmed
        { "Show.bak", true, false, 0, "Show.bak.tarvelo" },
        { "show.tarvelo", true, false, 0, "show.tarvelo" }, // another file: names differ in case
        { "Show.tarvelo", true, false, 0, "Show.tarvelo" }, // confirmed by exactly that name
        { "Show", false, true, 1, nullptr },
        { "Show.bak", false, true, 1, nullptr },
        { "Show.bak", false, true, 0, "Show.tarvelo" }, // the operator said Replace
        { "show.tarvelo", false, false, 0, "show.tarvelo" },
        { "Show.tarvelo", false, false, 0, "Show.tarvelo" },
    };

    // Lives outside the prompt function because the chooser answers only after that function has
    // returned; a local dialog would be gone by then.
    std::unique_ptr<SaveSetAsDialog> dialog;
    // Takes the place of the prompt set in start(), so that the real SaveSetAsDialog works out the
    // file name here.
    main->getSetSession().saving.setSaveAsPrompt ([&] (const juce::String& name, const juce::File& folder,
                                std::function<void (const SaveSetAsDialog::Result&)> onResult)
    {
        dialog = std::make_unique<SaveSetAsDialog> (name, folder, choosers, std::move (onResult));
        dialog->launchFolderChooser();
    });

    int n = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.chosen) + (row.throughDialog ? " through the dialog" : " with no file open")
                      + (row.answer == 0 ? "" : ", Cancel"));
        // A fresh folder per row, "row1", "row2" and so on, keeps files written by earlier rows
        // from causing or hiding a question.
        const auto folder = dir.file ("row" + juce::String (++n));
        const auto show = folder.getChildFile ("Show.tarvelo");
        {
            SetModel existing;
            existing.displayName = "Existing show";
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (show, SQLiteSetStore::OpenMode::ReadWrite) && store.save (existing) && store.close());
        }
        const auto before = fileSha256Text (show);
        const auto questionsBefore = asked ("Replace Set File?");
        boxes->answer = row.answer;
        // Queued before either route starts, since both the window's "Browse..." and the dialog
        // for a Set without a file take their answer from this list.
        choosers->answers.push_back (folder.getChildFile (row.chosen));

        Outcomes outcomes;
        if (row.throughDialog)
        {
            edit ("Row " + juce::String (n));
            main->getSetSession().saving.saveSetAsThen (outcomes.callback());
            // save() may run only once the chooser has answered; before that the dialog would
            // still hold the name and folder it was opened with.
            ASSERT_TRUE (pumpUntil ([&] { return dialog != nullptr && ! choosers->isShowing(); }));
            dialog->save();
        }
        else
        {
            ASSERT_TRUE (main->getOpenSetStore().close()); // no Set file open: Save asks the platform dialog
            main->getSetSession().saving.saveSetThen (outcomes.callback());
        }
        ASSERT_TRUE (pumpUntil ([&] { return ! outcomes.results.empty(); }));
        // Cleared before the next row, whose wait tests for a non-null dialog and would otherwise
        // be met by this old one.
        dialog.reset();

        EXPECT_EQ (asked ("Replace Set File?") - questionsBefore, row.asked ? 1u : 0u);
        EXPECT_EQ (outcomes.results, std::vector<bool> { row.written != nullptr });
        if (row.written == nullptr)
        {
            EXPECT_EQ (main->getLastStatusMessage(), "Save canceled");
            EXPECT_EQ (fileSha256Text (show), before) << "Show.tarvelo was replaced";
            // The checks below need a written file, so a cancelled row ends here.
            continue;
        }
        const auto written = folder.getChildFile (row.written);
        EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), written);
        // The two sides must agree: the existing file is unchanged exactly when another file was
        // written. For "show.tarvelo" both are true, as the names differ in case; for
        // "Show.tarvelo" both are false.
        EXPECT_EQ (fileSha256Text (show) == before, written != show);
    }
}

// "Discard" throws the edits away for good: a quit asked by the system
// afterwards (what closing ends in) writes nothing, even though the reason
// the auto-save failed has passed by then.
TEST_F (OpenSaveTest, DiscardOnQuitAfterAFailedAutoSaveLeavesTheFileAsItWas)
{
    start();
    captureStatusUpdates();
    // Replaces the fixture's quit handler but still counts in quits, and runs the step where a
    // discarded edit could slip into the file.
    main->getSetSession().saving.setQuitHandler ([this]
    {
        ++quits;
        main->getSetSession().saving.prepareForSystemQuit(); // what the application's quit runs first
    });
    const auto file = main->getSetSession().switching.getOpenSetFile();

    // Another connection holds the Set's write lock past the busy time-out.
    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (file));
    // Moves what is waiting in SQLite's write-ahead log into the main file and empties the log.
    // Otherwise a later checkpoint could change the main file's bytes with no new edit, and the
    // hashes would differ. It has to come before the hash and before the write transaction below.
    ASSERT_TRUE (blocker.exec ("PRAGMA wal_checkpoint(TRUNCATE);"));
    const auto before = fileSha256Text (file);
    // Takes SQLite's write lock, so the auto-save that requestQuit() tries first runs into the
    // busy time-out and fails.
    ASSERT_TRUE (blocker.beginImmediate());

    edit ("Thrown away");
    boxes->answer = 1; // "Discard" of Save, Discard, Cancel
    main->getSetSession().saving.requestQuit();
    // "Save" is offered here, not "Save As...", because this instance still owns the Set's lock;
    // only the database was busy.
    EXPECT_EQ (boxes->shown.back().buttons, juce::StringArray ({ "Save", "Discard", "Cancel" }));
    EXPECT_TRUE (std::any_of (statuses.begin(), statuses.end(), [] (const auto& u)
                              { return u.startsWith ("Auto-save failed: database is locked ("); }));
    ASSERT_TRUE (blocker.rollback()); // the passing reason is gone
    ASSERT_TRUE (pumpUntil ([&] { return quits == 1; }));
    EXPECT_FALSE (main->getSetSession().saving.isDirty());

    // Closed before main is reset, so the program's connection is the last one. SQLite then folds
    // the write-ahead log into the main file on close, and an unwanted write would show in the
    // hash.
    ASSERT_TRUE (blocker.close());
    log.reset(); // the loggers go in the order TearDown takes them
    main.reset(); // the program's end closes the Set
    EXPECT_EQ (fileSha256Text (file), before) << "the discarded edit was written";
    EXPECT_NE (firstBankNameInFile (file), "Thrown away");
}

// "Discard" before a Set load that does not happen (another instance holds
// the Set; its conflict card is cancelled): the open Set stays, read back as
// its file holds it, and the next edit's auto-save writes that edit alone.
TEST_F (OpenSaveTest, DiscardBeforeARefusedLoadKeepsTheEditsOutOfTheNextSave)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    const auto held = dir.file ("Held.tarvelo");
    {
        SetModel model;
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (held, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
        auto& locks = main->getRuntime().locks;
        // Makes the second Set look open in another running instance, which leads the load to the
        // conflict card.
        auto info = locks.makeOwnLockInfo (held.getFullPathName(), {}, LockMode::readWrite);
        info.instanceId = "00000000-0000-4000-8000-00000000beef";
        info.instanceNumber = 7;
        info.pid = (std::int64_t) getpid();
        ASSERT_TRUE (SetLockService::writeLockFile (locks.lockFileForPath (held.getFullPathName()), info));
    }

    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (file));
    // Blocks writers but still allows reading. Both are needed: the save has to fail so that the
    // question appears, and after "Discard" the Set has to be read back from this same file.
    ASSERT_TRUE (blocker.beginImmediate());
    edit ("Thrown away");
    // Only an increase over this count matters, since starting the session may already have caused
    // resets.
    const auto resetsBefore = main->playbackResets;
    boxes->answer = 1; // "Discard" of Save, Discard, Cancel
    // Has an answer of its own, separate from boxes->answer, because both questions come up in the
    // same run.
    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::Cancel;
    main->getSetSession().saving.confirmDiscardCurrent ([&]
    {
        main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    });
    EXPECT_EQ (boxes->shown.back().buttons, juce::StringArray ({ "Save", "Discard", "Cancel" }));
    // Read back at once, before anything else could save the model.
    EXPECT_EQ (main->getSetModel().banks.front().name, "Bank 1");
    EXPECT_GT (main->playbackResets, resetsBefore) << "the pads of the thrown-away model stayed";
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusMessage() == "Set load cancelled"
                                         && ! main->getSetSession().switching.isSetSwitchInProgress(); }));
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), file);
    // Ends the block before the next edit; the flush below could not write otherwise.
    ASSERT_TRUE (blocker.rollback());
    ASSERT_TRUE (blocker.close());

    // Index 1 is the second bank. The discarded edit had renamed the first one, so the two names
    // read back tell the edits apart: "Bank 1" shows that the old edit is gone and "Kept" that the
    // new one arrived.
    ASSERT_TRUE (main->getSetModel().renameBank (1, "Kept"));
    main->getSetSession().saving.markDirty();
    // Writes now instead of waiting for the timer, so the file can be read on the next lines.
    main->getSetSession().saving.flushPendingAutoSave();
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    const auto banks = juce::StringArray::fromLines (juce::String (
        test::runCommand ({ "sqlite3", "-batch", file.getFullPathName().toStdString(),
                            "SELECT name FROM banks ORDER BY idx LIMIT 2;" }).output).trim());
    EXPECT_EQ (banks, juce::StringArray ({ "Bank 1", "Kept" }));
}

// Every failure the operator must see reaches the status line (which the
// main component shows as status and notification both).
TEST_F (OpenSaveTest, FailuresTheOperatorMustSeeReachTheStatusLine)
{
    start();
    captureStatusUpdates();
    const auto open = main->getSetSession().switching.getOpenSetFile();
    // Looks through all captured updates by their beginning, so a message counts even if another
    // followed it, and variable endings such as error details do not matter.
    const auto seen = [&] (const juce::String& prefix)
    {
        return std::any_of (statuses.begin(), statuses.end(), [&] (const auto& u)
                            { return u.startsWith (prefix); });
    };

    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (open));
    struct Row
    {
        const char* name;
        std::function<void()> cause;
        juce::String text;
    };
    // The rows build on each other and must keep their order: the first takes the write lock that
    // the second releases, and the last needs the folder setting and the deleted file left by the
    // two before it. The texts are put together here, before any row runs.
    const std::vector<Row> rows {
        { "auto-save",
          [&]
          {
              // Stays in force after this row, so that the explicit save in the next one fails for
              // the same reason.
              ASSERT_TRUE (blocker.beginImmediate());
              edit ("Blocked");
              main->getSetSession().saving.autoSaveCurrentSet();
          },
          "Auto-save failed: database is locked" },
        { "save",
          [&]
          {
              main->getSetSession().saving.saveSetThen ({});
              ASSERT_TRUE (blocker.rollback());
          },
          "Could not save " + main->getSetModel().displayName + " (the changes are still unsaved)." },
        { "save as into a folder that cannot be made",
          [&]
          {
              // A plain file stands where the target's parent folder would have to be, so that
              // folder cannot be created.
              ASSERT_TRUE (dir.file ("a file").replaceWithText ("x"));
              saveAsAnswer = { dir.file ("a file/Show.tarvelo"), "Show", false };
              main->getSetSession().saving.saveSetAsThen ({});
              settle();
          },
          "Save failed: " },
        { "adoption with no Sets folder",
          [&]
          {
              const auto outside = dir.file ("elsewhere/Outside.tarvelo");
              SetModel model;
              model.displayName = "Outside";
              SQLiteSetStore store;
              ASSERT_TRUE (store.open (outside, SQLiteSetStore::OpenMode::ReadWrite) && store.save (model) && store.close());
              ASSERT_TRUE (dir.file ("no-folder").replaceWithText ("a file where the Sets folder should be"));
              // This setting remains for the rest of the test. The missing-file row relies on it:
              // with a usable Sets folder the third check would re-home the Set instead of giving
              // the notice.
              ASSERT_TRUE (main->getSettingsStore().setString (settings_key::defaultSetsFolder,
                                                               dir.file ("no-folder").getFullPathName()));
                        main->getSetSession().opening.openChosenSetFile (outside);
          },
          "Could not create the Default Sets folder" },
        { "save of a file deleted from outside",
          [&]
          {
              juce::FileInputStream held (open);
              ASSERT_TRUE (open.deleteFile());
              // Clears the answer left by the Save As row above, which would otherwise be used
              // again here.
              saveAsAnswer = {}; // the Save As it turns into is cancelled
              main->getSetSession().saving.saveSetThen ({});
              settle();
          },
          "This Set's file was moved or deleted - choose where to save it." },
        { "the missing-file notice",
          [&]
          {
              // The file was deleted in the previous row; the third check in a row that misses it
              // is the one that tries to re-home it and reports the failure.
              for (int i = 0; i < 3; ++i)
                  main->getSetSession().opening.runSetFileLossCheck();
          },
          "This Set's file is missing and your work couldn't be auto-saved - use Save As to keep it." },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.cause();
        EXPECT_TRUE (seen (row.text)) << main->getLastStatusMessage();
    }
    // "not an error" is SQLite's own text for a call that succeeded. In a failure message it would
    // mean that the error text was fetched too late, after another call had replaced it.
    for (const auto& u : statuses)
        EXPECT_FALSE (u.contains ("not an error")) << u;
}
