// Opening Sets through the Set session flows, built with the program's
// services and no window: the background read and its
// decisions, the lock of each Set from the lock step until its store is
// closed, the recovery ladder, the start-up restore, dirty marking with the
// auto-save and its guards. Real Set files, real lock files, the real Set
// loader thread and pools; message boxes are recorded instead of shown.
#include "AppTestSupport.h"
#include "RecordingMessageBoxes.h"

#include "app/shell/AppPaths.h"
#include "SetSessionRig.h"

#include "app/shell/MainComponent.h"
#include "model/SetLoader.h"
#include "platform/ExclusiveFileLock.h"
#include "runtime/InstanceProfiles.h"
#include "settings/SettingsKeys.h"

#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

#include <optional>

#include <unistd.h>

using namespace tarvelo;
using tarvelo::test::generousMs;
using tarvelo::test::firstBankNameInFile;

namespace
{

// A Set file with Banks named as given (the first four Banks), written by
// the store.
void writeSet (const juce::File& file, const juce::String& name, const juce::String& firstBankName = "Bank 1")
{
    SetModel model;
    model.displayName = name;
    model.renameBank (0, firstBankName);
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite)) << file.getFullPathName();
    ASSERT_TRUE (store.save (model));
    ASSERT_TRUE (store.close());
}

// What another program would see: the file read by a store of its own.
void writeGarbage (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("not a database"));
}

void storeSetting (const char* key, const juce::String& value)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    ASSERT_TRUE (store.setString (key, value));
}

class SetSwitchTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        log.reset();
        main.reset();
    }

    // The Set session with the program's services, with recorded message
    // boxes; returns once its start-up Set is open (or nothing can open).
    void start (bool waitForFirstSet = true)
    {
        log.reset(); // the logger it replaced goes back first
        main = std::make_unique<test::SetSessionRig>();
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        log = std::make_unique<test::CapturingLogger>();
        main->runStartupRestore();
        if (waitForFirstSet)
        {
            ASSERT_TRUE (pumpUntil ([this] { return isSettled() && main->getSetSession().switching.isSetFileOpen(); }));
        }
    }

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

    void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    bool isSettled() const { return ! main->getSetSession().switching.isSetSwitchInProgress(); }
    bool isOpen (const juce::File& file) const { return main->getSetSession().switching.getOpenSetFile() == file && isSettled(); }

    void openSync (const juce::File& file)
    {
        main->getSetSession().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (pumpUntil ([&] { return isOpen (file); })) << file.getFullPathName();
    }

    SetLockService& locks() { return main->getRuntime().locks; }
    juce::File lockFile (const juce::File& set) { return locks().lockFileForPath (set.getFullPathName()); }
    bool holdsLock (const juce::File& set)
    {
        SetLockService::LockInfo info;
        return SetLockService::readLockFile (lockFile (set), info)
               && info.instanceId == main->getRuntime().identity.instanceId;
    }

    // A live instance's lock on the Set: this very process under another
    // instance id, so the lock is neither ours nor stale.
    void lockByAnotherInstance (const juce::File& set)
    {
        auto info = locks().makeOwnLockInfo (set.getFullPathName(), {}, LockMode::readWrite);
        info.instanceId = "00000000-0000-4000-8000-00000000beef";
        info.instanceNumber = 7;
        info.instanceName = "Studio B";
        info.pid = (std::int64_t) getpid();
        ASSERT_TRUE (SetLockService::writeLockFile (lockFile (set), info));
    }

    // The coordination journal's records are separated by zero bytes.
    std::string journalText()
    {
        juce::MemoryBlock bytes;
        main->getRuntime().coordinationLog.getFile().loadFileAsData (bytes);
        return std::string ((const char*) bytes.getData(), bytes.getSize());
    }

    int linesContaining (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : log->lines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    // Holds the outgoing-store pool until released, so a closed store's
    // lock release can be watched.
    // The event outlives the gate: the job may start only after the gate
    // has opened.
    struct PoolGate
    {
        std::shared_ptr<juce::WaitableEvent> open = std::make_shared<juce::WaitableEvent> (true);
        explicit PoolGate (platform::WorkerPool& pool)
        {
            pool.addJob ([event = open] { event->wait (generousMs); });
        }
        ~PoolGate() { open->signal(); }
    };

    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<test::SetSessionRig> main;
    std::unique_ptr<test::CapturingLogger> log;
};
} // namespace

//==============================================================================
TEST_F (SetSwitchTest, TheFirstStartMakesAnUntitledSetAndTheNextStartReopensIt)
{
    start();
    const auto first = main->getSetSession().switching.getOpenSetFile();
    EXPECT_EQ (first.getParentDirectory(), main->getDefaultSetsFolder());
    EXPECT_TRUE (first.getFileName().startsWith ("set_"));
    EXPECT_EQ (main->getSetModel().displayName, "Untitled");
    EXPECT_EQ (main->getSetModel().banks.size(), 4u);
    EXPECT_TRUE (holdsLock (first));
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::owner);

    // The deferred steps: profile, registry, and the line that times them.
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining ("[set-switch] deferred gen=") > 0; }));
    EXPECT_EQ (loadInstanceProfile (app::appDataRoot().getChildFile ("instance_profiles"), "default").lastSetPath,
               first.getFullPathName());
    ASSERT_EQ (main->getSetsRegistry().recentlyOpenedFiles().size(), 1u);
    EXPECT_EQ (main->getSetsRegistry().recentlyOpenedFiles().front(), first);

    const auto firstLock = lockFile (first);
    log.reset();
    main.reset();
    EXPECT_FALSE (firstLock.exists()); // every lock goes at shutdown

    start();
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), first);
    EXPECT_EQ (main->getDefaultSetsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusMessage() == "Loaded \"Untitled\""; }));
}

TEST_F (SetSwitchTest, OfTwoQuickBackgroundOpensOnlyTheSecondIsCommitted)
{
    start();
    const auto a = dir.file ("a.tarvelo"), b = dir.file ("b.tarvelo");
    writeSet (a, "A");
    writeSet (b, "B");

    const auto appliedBefore = linesContaining ("decision=Apply");
    main->getSetSession().switching.loadSetFile (a, true, nullptr, SetLoadRecovery::None);
    main->getSetSession().switching.loadSetFile (b, true, nullptr, SetLoadRecovery::None);
    EXPECT_TRUE (main->getSetSession().switching.isSetSwitchInProgress()); // pending, nothing changed yet
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (b); }));

    EXPECT_EQ (main->getSetModel().displayName, "B");
    EXPECT_EQ (linesContaining ("phase=begin file=" + a.getFullPathName()), 0);
    EXPECT_EQ (linesContaining ("decision=Apply") - appliedBefore, 1);
    EXPECT_FALSE (lockFile (a).exists());
    EXPECT_TRUE (holdsLock (b));
}

TEST_F (SetSwitchTest, APreparedReadIsCommittedInOneTurnUnlessTheFileChangedSince)
{
    start();
    const auto a = dir.file ("a.tarvelo");
    writeSet (a, "A", "Read in the background");

    const auto readInBackground = [&]
    {
        auto load = makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly);
        SetLoadRequest request;
        request.file = a;
        return load (request, [] { return false; });
    };

    // Unchanged: committed before this call returns.
    auto prepared = readInBackground();
    ASSERT_TRUE (prepared.ok);
    main->getSetSession().switching.loadSetFile (a, false, &prepared, SetLoadRecovery::None);
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), a);
    EXPECT_EQ (main->getSetModel().banks.front().name, "Read in the background");
    ASSERT_TRUE (pumpUntil ([&] { return isSettled(); }));

    // Another program changes the file after the read: it is read again.
    auto outdated = readInBackground();
    openSync (main->getDefaultSetsFolder().findChildFiles (juce::File::findFiles, false, "*.tarvelo").getFirst());
    ASSERT_TRUE (pumpUntil ([&] { return ! lockFile (a).exists(); }));
    writeSet (a, "A", "Changed since");
    main->getSetSession().switching.loadSetFile (a, false, &outdated, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (a); }));
    EXPECT_EQ (main->getSetModel().banks.front().name, "Changed since");
    EXPECT_EQ (linesContaining ("[set-async] prepared snapshot stale at commit (identity/fingerprint mismatch) -> SyncFallback"), 1);
}

TEST_F (SetSwitchTest, ASetsLockGoesOnlyAfterItsStoreClosedAndStaysWhenTheOperatorCameBack)
{
    start();
    const auto a = dir.file ("a.tarvelo"), b = dir.file ("b.tarvelo");
    writeSet (a, "A");
    writeSet (b, "B");
    openSync (a);

    {
        PoolGate gate (main->getOutgoingStorePool());
        openSync (b);
        pumpFor (200);
        EXPECT_TRUE (holdsLock (a)) << "released before its store was closed";
    }
    ASSERT_TRUE (pumpUntil ([&] { return ! lockFile (a).exists(); }));
    EXPECT_EQ (linesContaining ("[store-finalize] closed off-MT file=" + a.getFullPathName()), 1);
    EXPECT_TRUE (holdsLock (b));

    // B -> A -> B before either old store is closed: the open Set keeps its lock.
    {
        PoolGate gate (main->getOutgoingStorePool());
        openSync (a);
        openSync (b);
    }
    ASSERT_TRUE (pumpUntil ([&] { return main->getOutgoingStorePool().getNumJobs() == 0 && ! lockFile (a).exists(); }));
    pumpFor (200);
    EXPECT_TRUE (holdsLock (b));
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), b);
}

TEST_F (SetSwitchTest, ThePriorSetReopenedAfterAFailedLoadKeepsItsLockWhenItsOldStoreClosesLate)
{
    start();
    const auto a = dir.file ("a.tarvelo"), b = dir.file ("b.tarvelo");
    writeSet (a, "A");
    writeSet (b, "B");
    openSync (a);

    // B's store cannot be opened; by then A's old store has closed and its
    // release is on its way, landing after A's lock was taken again for the
    // reopening but before A's store is open.
    main->getSetSession().switching.setSetStoreOpener ([this, b] (SQLiteSetStore& store, const juce::File& file)
    {
        if (file != b)
            return store.open (file, SQLiteSetStore::OpenMode::ReadWrite);
        while (main->getOutgoingStorePool().getNumJobs() > 0)
            juce::Thread::sleep (2);
        return false;
    });
    main->getSetSession().switching.loadSetFile (b, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (a) && linesContaining ("re-home: reopening prior Set") == 1; }));
    pumpFor (300);

    EXPECT_TRUE (holdsLock (a));
    EXPECT_FALSE (lockFile (b).exists());
    EXPECT_EQ (linesContaining ("[store-finalize] lock kept for a pending open file=" + a.getFullPathName()), 1);
    EXPECT_TRUE (boxes->hasTitle ("Tarvelo"));
}

TEST_F (SetSwitchTest, TheRecoveryLadder)
{
    start();
    const auto a = dir.file ("a.tarvelo"), corrupt = dir.file ("corrupt.tarvelo");
    writeSet (a, "A");
    writeGarbage (corrupt);
    openSync (a);

    // A corrupt target read in the background with a good prior: the read
    // fails, the synchronous pass fails, A is open again.
    main->getSetSession().switching.loadSetFile (corrupt, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining ("re-home: reopening prior Set " + a.getFullPathName()) == 1
                                         && isOpen (a); }));
    EXPECT_EQ (linesContaining ("decision=SyncFallback -> sync re-entry"), 1);
    EXPECT_TRUE (holdsLock (a));
    EXPECT_FALSE (lockFile (corrupt).exists());
    ASSERT_EQ (boxes->shown.size(), 1u);
    EXPECT_TRUE (boxes->shown[0].message.endsWith ("\n\n" + corrupt.getFullPathName())) << boxes->shown[0].message;
    EXPECT_EQ (main->getSetModel().displayName, "A");

    // The prior Set went bad meanwhile too (it opens, but its cue pads can no
    // longer be read): a new untitled Set.
    main->getSetSession().switching.setSetStoreOpener ([a] (SQLiteSetStore& store, const juce::File& file)
    {
        if (! store.open (file, SQLiteSetStore::OpenMode::ReadWrite))
            return false;
        if (file == a)
            store.database().exec ("ALTER TABLE carts RENAME TO carts_lost;");
        return true;
    });
    main->getSetSession().switching.loadSetFile (corrupt, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&]
    {
        return linesContaining ("re-home: establishing committed untitled Set after failed load of " + a.getFullPathName()) == 1
               && isSettled() && main->getSetSession().switching.getOpenSetFile().getParentDirectory() == main->getDefaultSetsFolder();
    }));
    EXPECT_TRUE (boxes->messageOf ("Tarvelo").isNotEmpty());
    bool namedA = false;
    juce::String messages;
    for (const auto& shown : boxes->shown)
    {
        namedA |= shown.message.startsWith ("Couldn't read the Set \"A\". The file may be corrupt");
        messages << shown.title << ": " << shown.message << "\n";
    }
    EXPECT_TRUE (namedA) << messages;
    EXPECT_EQ (main->getSetModel().displayName, "Untitled 2");
    EXPECT_TRUE (holdsLock (main->getSetSession().switching.getOpenSetFile()));

    // Nothing can be opened any more (the store seam refuses every file): the
    // target fails, the prior Set fails, the untitled Set is made and fails
    // too, and the ladder stops there.
    const auto untitledNow = main->getSetSession().switching.getOpenSetFile();
    main->getSetSession().switching.setSetStoreOpener ([] (SQLiteSetStore&, const juce::File&) { return false; });
    const auto otherGood = dir.file ("other.tarvelo");
    writeSet (otherGood, "Other");
    main->getSetSession().switching.loadSetFile (otherGood, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return linesContaining ("untitled recovery ALSO failed") == 1; }));
    EXPECT_EQ (linesContaining ("re-home: reopening prior Set " + untitledNow.getFullPathName()), 1);
    EXPECT_EQ (main->getDefaultSetsFolder().getNumberOfChildFiles (juce::File::findFiles, "*.tarvelo"), 3);
    const auto begins = linesContaining ("phase=begin");
    pumpFor (500);
    EXPECT_EQ (linesContaining ("phase=begin"), begins); // no further load
    EXPECT_EQ (main->getLastStatusMessage(),
               "Couldn't open or create a Set - check disk space/permissions, then use Sets > New Set.");
}

// A listed Set whose file was moved away, or whose drive is not mounted:
// the open is refused with the path, the open Set stays, and neither a file
// nor a folder is made where it was.
TEST_F (SetSwitchTest, AMissingSetFileIsRefusedAndNothingIsMadeInItsPlace)
{
    start();
    const auto a = dir.file ("a.tarvelo");
    writeSet (a, "A");
    openSync (a);
    const auto gone = dir.file ("unmounted/show.tarvelo"), moved = dir.file ("moved.tarvelo");
    for (const auto& [file, asynchronous] : { std::pair (gone, true), std::pair (moved, false) })
    {
        SCOPED_TRACE (file.getFullPathName());
        boxes->shown.clear();
        main->getSetSession().switching.loadSetFile (file, asynchronous, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (pumpUntil ([&] { return ! boxes->shown.empty(); }));
        EXPECT_EQ (boxes->messageOf ("Tarvelo"),
                   "Could not open the set file:\nthe file does not exist.\n\n" + file.getFullPathName());
        pumpFor (200);
        EXPECT_TRUE (isOpen (a));
        EXPECT_EQ (main->getSetModel().displayName, "A");
        EXPECT_FALSE (file.exists());
        EXPECT_FALSE (lockFile (file).exists());
    }
    EXPECT_FALSE (gone.getParentDirectory().exists());
}

TEST_F (SetSwitchTest, AStartWhoseSetsFolderCannotBeMadeSaysSo)
{
    const auto blocked = dir.file ("sets");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the Sets folder should be"));
    storeSetting (settings_key::defaultSetsFolder, blocked.getFullPathName());

    start (false);
    ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusMessage() == "Could not create the Default Sets folder"; }));
    EXPECT_FALSE (main->getSetSession().switching.isSetFileOpen());
}

TEST_F (SetSwitchTest, ALockHeldByAnotherInstanceIsNamedAndTheOpenSetStays)
{
    start();
    const auto a = dir.file ("a.tarvelo"), b = dir.file ("b.tarvelo");
    writeSet (a, "A");
    writeSet (b, "B");
    openSync (a);
    lockByAnotherInstance (b);

    main->getSetSession().switching.loadSetFile (b, false, nullptr, SetLoadRecovery::None);
    pumpFor (200);
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), a);
    EXPECT_TRUE (holdsLock (a));
    // The conflict card names the holder; closed with Escape, nothing changes.
    EXPECT_TRUE (boxes->messageOf (SetLockConflictDialog::titleText).startsWith ("Studio B   PID "));
    EXPECT_EQ (boxes->lockConflictParams.ownerNumber, 7);
    EXPECT_FALSE (boxes->lockConflictParams.staleLock);
    EXPECT_NE (journalText().find ("set_lock.rejected"), std::string::npos);
    EXPECT_NE (journalText().find ("live_conflict"), std::string::npos);

    // Taking the lock after writing the file elsewhere (Save As) is refused
    // the same way and changes nothing.
    const auto before = main->getInstanceStatusModel().getStatus();
    SetLockService::AcquireResult result;
    EXPECT_FALSE (main->getSetSession().switching.takeSetLock (b, {}, result));
    EXPECT_EQ (result.status, SetLockService::LockStatus::rejected);
    EXPECT_EQ (result.owner.instanceName, "Studio B");
    EXPECT_TRUE (main->getInstanceStatusModel().getStatus() == before);
}

//==============================================================================
namespace
{
// A clock the test moves by hand.
class ManualTimer final : public OneShotTimer
{
public:
    void start (int intervalMs) override { dueAt = now + intervalMs; }
    void stop() override { dueAt = -1; }
    bool isRunning() const override { return dueAt >= 0; }

    void advance (int ms)
    {
        now += ms;
        if (dueAt >= 0 && now >= dueAt)
        {
            dueAt = -1;
            if (onFire)
                onFire();
        }
    }

private:
    std::int64_t now = 0, dueAt = -1;
};
} // namespace

TEST_F (SetSwitchTest, TenEditsTwoHundredMillisecondsApartSaveOnceFifteenHundredAfterTheLast)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    auto timer = std::make_unique<ManualTimer>();
    auto& clock = *timer;
    main->getSetSession().saving.getAutoSaveDebouncer().useTimer (std::move (timer));

    for (int edit = 1; edit <= 10; ++edit)
    {
        main->getSetModel().renameBank (0, "Edit " + juce::String (edit));
        main->getSetSession().saving.markDirty();
        clock.advance (200);
    }
    EXPECT_TRUE (main->getSetSession().saving.isDirty());
    clock.advance (1299); // 1499 ms after the last edit
    EXPECT_EQ (linesContaining ("[status] Auto-saved"), 0);
    EXPECT_EQ (firstBankNameInFile (file), "Bank 1");

    clock.advance (1);
    EXPECT_EQ (linesContaining ("[status] Auto-saved Untitled"), 1);
    EXPECT_EQ (firstBankNameInFile (file), "Edit 10");
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    clock.advance (10000);
    EXPECT_EQ (linesContaining ("[status] Auto-saved"), 1);
}

TEST_F (SetSwitchTest, NoAutoSaveWritesTheOutgoingSetIntoTheNextOne)
{
    start();
    const auto b = dir.file ("b.tarvelo");
    writeSet (b, "B", "B's own");
    auto timer = std::make_unique<ManualTimer>();
    auto& clock = *timer;
    main->getSetSession().saving.getAutoSaveDebouncer().useTimer (std::move (timer));

    // The moment the store points at B while the model still holds the
    // outgoing Set: the debounce comes due right then, and the operator
    // presses Save.
    std::optional<bool> saved;
    main->getSetSession().switching.setSetStoreOpener ([&clock, &saved, this] (SQLiteSetStore& store, const juce::File& file)
    {
        const bool opened = store.open (file, SQLiteSetStore::OpenMode::ReadWrite);
        clock.advance (5000);
        main->getSetSession().saving.saveSetThen ([&saved] (bool ok) { saved = ok; });
        return opened;
    });
    main->getSetModel().renameBank (0, "Outgoing edit");
    main->getSetSession().saving.markDirty();
    main->getSetSession().switching.loadSetFile (b, false, nullptr, SetLoadRecovery::None);
    // The lock step ran and stopped the debounce; an edit arriving before the
    // store moves starts it again.
    EXPECT_FALSE (main->getSetSession().saving.getAutoSaveDebouncer().isTimerRunning());
    EXPECT_FALSE (main->getSetSession().saving.canAutoSaveNow());
    main->getSetSession().saving.markDirty();
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (b); }));
    EXPECT_EQ (firstBankNameInFile (b), "B's own");
    EXPECT_EQ (saved, std::optional<bool> (false));
}

TEST_F (SetSwitchTest, ASaveRereadsTheLockAndStopsWhenAnotherInstanceTookIt)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    main->getSetModel().renameBank (0, "Not to be written");
    main->getSetSession().saving.markDirty();
    lockByAnotherInstance (file); // the lock heartbeat has not seen it yet

    main->getSetSession().saving.flushPendingAutoSave();
    EXPECT_EQ (firstBankNameInFile (file), "Bank 1");
    const auto status = main->getInstanceStatusModel().getStatus();
    EXPECT_EQ (status.lockState, InstanceLockState::takenOver);
    EXPECT_EQ (status.lockOwnerName, "Studio B");
    EXPECT_FALSE (main->getSetSession().readOnly.isSetWritable());
    EXPECT_EQ (main->getLastStatusMessage(), "Set lock taken over by Studio B. Save is disabled.");
    EXPECT_TRUE (main->getSetSession().saving.isDirty());

    // The instance is read-only from now on: every edit is refused.
    EXPECT_TRUE (main->getSetSession().readOnly.blockIfNotWritable ("bank.rename"));
    EXPECT_TRUE (boxes->messageOf ("Action Disabled").contains ("Read-Only mode"));
}

TEST_F (SetSwitchTest, AnExplicitSaveRereadsTheLockToo)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    main->getSetModel().renameBank (0, "Not to be written");
    main->getSetSession().saving.markDirty();
    lockByAnotherInstance (file);

    std::optional<bool> saved;
    main->getSetSession().saving.saveSetThen ([&saved] (bool ok) { saved = ok; });
    ASSERT_TRUE (pumpUntil ([&] { return saved.has_value(); }));
    EXPECT_FALSE (*saved);
    EXPECT_EQ (firstBankNameInFile (file), "Bank 1");
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::takenOver);
    EXPECT_TRUE (main->getSetSession().saving.isDirty());
}

TEST_F (SetSwitchTest, ACopyRegisteredAsItsOwnSetTakesItsLockAndANewId)
{
    start();
    const auto a = dir.file ("a.tarvelo"), b = dir.file ("b.tarvelo"), copy = dir.file ("copy.tarvelo");
    writeSet (a, "A");
    writeSet (b, "B", "B's own");
    openSync (b); // the registry knows B from here on
    openSync (a);
    ASSERT_TRUE (b.copyFileTo (copy));
    const auto idOf = [] (const juce::File& file)
    {
        juce::String id, fingerprint, name;
        SQLiteSetStore::readSetIdentity (file, id, fingerprint, name);
        return id;
    };
    const auto idOfB = idOf (b);
    boxes->answer = 1; // "Register as Copy"

    // Held by another live instance: refused, and nothing changes.
    lockByAnotherInstance (copy);
    main->getSetSession().opening.openWithDuplicateCheck (copy);
    pumpFor (200);
    ASSERT_FALSE (boxes->shown.empty());
    EXPECT_TRUE (boxes->shown.front().buttons.contains ("Register as Copy"));
    EXPECT_TRUE (boxes->messageOf ("Set Lock Failed").contains ("Studio B"));
    EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), a);
    EXPECT_TRUE (holdsLock (a));
    EXPECT_EQ (idOf (copy), idOfB);

    // Free: the copy opens as a Set of its own, under its own lock, and the
    // previous Set's lock goes.
    ASSERT_TRUE (lockFile (copy).deleteFile());
    main->getSetSession().opening.openWithDuplicateCheck (copy);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (copy); }));
    EXPECT_NE (idOf (copy), idOfB);
    EXPECT_EQ (idOf (copy), main->getSetModel().stableSetId);
    EXPECT_TRUE (holdsLock (copy));
    EXPECT_FALSE (holdsLock (a));
    EXPECT_EQ (firstBankNameInFile (copy), "B's own");
    EXPECT_EQ (idOf (b), idOfB);
}

TEST_F (SetSwitchTest, AQuitAskedByTheSystemWritesThePendingAutoSaveFirst)
{
    start();
    const auto file = main->getSetSession().switching.getOpenSetFile();
    main->getSetModel().renameBank (0, "Written at quit");
    main->getSetSession().saving.markDirty();
    ASSERT_TRUE (main->getSetSession().saving.getAutoSaveDebouncer().isTimerRunning());

    // No question is asked on this path: the edit goes to the file now.
    main->getSetSession().saving.prepareForSystemQuit();
    EXPECT_EQ (firstBankNameInFile (file), "Written at quit");
    EXPECT_FALSE (main->getSetSession().saving.isDirty());
    EXPECT_FALSE (main->getSetSession().saving.getAutoSaveDebouncer().isTimerRunning());
}

TEST_F (SetSwitchTest, AReadOnlyInstanceRefusesEditsAndJournalsThem)
{
    start();
    EXPECT_FALSE (main->getSetSession().readOnly.blockIfNotWritable ("bank.rename"));
    EXPECT_TRUE (boxes->shown.empty());

    auto status = main->getInstanceStatusModel().getStatus();
    status.mode = InstanceMode::readOnly;
    main->getInstanceStatusModel().setStatus (status);
    EXPECT_TRUE (main->getSetSession().readOnly.blockIfNotWritable ("bank.rename"));
    EXPECT_EQ (boxes->messageOf ("Action Disabled"),
               "This instance cannot modify the Set in Read-Only mode.\n\nUse Save As (or reopen the Set as the "
               "read-write owner) to make changes to a writable file.");
    const auto journal = journalText();
    EXPECT_NE (journal.find ("\"kind\": \"write.blocked_read_only\""), std::string::npos) << journal;
    EXPECT_NE (journal.find ("\"action_label\": \"bank.rename\""), std::string::npos) << journal;
    EXPECT_FALSE (main->getSetSession().saving.canAutoSaveNow());

    ASSERT_TRUE (pumpUntil ([&] { return main->getInstanceStatusTexts().lockText.startsWith ("Lock: Read-only"); }));
}

TEST_F (SetSwitchTest, WithTheShadowCheckOnACommittedSetIsReadAgainAndFoundEqual)
{
    storeSetting (settings_key::asyncShadowCheck, "1");
    start();
    const auto a = dir.file ("a.tarvelo");
    writeSet (a, "A");

    // The start-up Set's own second read first, then A's (a prepared read),
    // then the start-up Set's again (a synchronous open).
    const auto checked = [&] { return linesContaining ("[set-shadow] cueUsage gen="); };
    ASSERT_TRUE (pumpUntil ([&] { return checked() == 1; }));
    main->getSetSession().switching.loadSetFile (a, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (a) && checked() == 2; }));
    openSync (main->getDefaultSetsFolder().findChildFiles (juce::File::findFiles, false, "*.tarvelo").getFirst());
    ASSERT_TRUE (pumpUntil ([&] { return checked() == 3; }));

    int setLines = 0;
    for (const auto& line : log->lines())
        if (line.startsWith ("[set-shadow]"))
        {
            EXPECT_TRUE (line.contains (" match=true mismatches=0")) << line;
            setLines += line.startsWith ("[set-shadow] gen=") ? 1 : 0;
        }
    EXPECT_EQ (setLines, 3);
}

//==============================================================================
namespace
{
// The cart wall's panels and the active Bank are the main window's: these
// cases build the whole main component.
class SetSwitchViewsTest : public ::testing::Test
{
protected:
    void TearDown() override { main.reset(); }

    void start()
    {
        main = std::make_unique<MainComponent> (juce::File());
        main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
        ASSERT_TRUE (test::pumpMessagesUntil ([this]
        {
            return ! main->getSetSession().switching.isSetSwitchInProgress() && main->getSetSession().switching.isSetFileOpen();
        }));
    }

    void openSync (const juce::File& file)
    {
        main->getSetSession().switching.loadSetFile (file, false, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (test::pumpMessagesUntil ([&]
        {
            return main->getSetSession().switching.getOpenSetFile() == file && ! main->getSetSession().switching.isSetSwitchInProgress();
        }));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    std::shared_ptr<test::RecordingMessageBoxes::Log> boxes = std::make_shared<test::RecordingMessageBoxes::Log>();
    std::unique_ptr<MainComponent> main;
};
} // namespace

TEST_F (SetSwitchViewsTest, ASetReopensWithThePanelsAndActiveBankItWasLeftWith)
{
    start();
    const auto a = dir.file ("a.tarvelo");
    writeSet (a, "A");
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (a, SQLiteSetStore::OpenMode::ReadWrite));
        for (const auto& [key, value] : { std::pair { "session.panel_0_bank", "2" }, { "session.panel_1_bank", "-4" },
                                          { "session.panel_3_bank", "7" }, { "session.active_bank", "3 (last)" },
                                          { "session.layout", "from an older version" } })
            ASSERT_TRUE (store.setMeta (key, value));
        ASSERT_TRUE (store.close());
    }

    openSync (a);
    const auto& wall = main->parts().cartwall;
    EXPECT_EQ (wall.getPanel (0).getBankIndex(), 2);
    EXPECT_EQ (wall.getPanel (1).getBankIndex(), 0); // negative: the first Bank
    // No key: as the refresh put it (Bank 2), but panel 0 shows that one and
    // Bank 1 would show nowhere.
    EXPECT_EQ (wall.getPanel (2).getBankIndex(), 1);
    EXPECT_EQ (wall.getPanel (3).getBankIndex(), 3); // beyond the last Bank: the last
    EXPECT_EQ (main->parts().activeBankIndex, 3);
    EXPECT_FALSE (main->getSetSession().saving.isDirty());

    // A save writes them back and drops the older layout key.
    main->parts().bankActions.setActiveBank (2);
    main->parts().setModel.renameBank (0, "Edited");
    main->getSetSession().saving.markDirty();
    main->getSetSession().saving.flushPendingAutoSave();
    const auto meta = test::runCommand ({ "sqlite3", a.getFullPathName().toStdString(),
                                          "SELECT key || '=' || value FROM meta WHERE key LIKE 'session.%' ORDER BY key;" });
    EXPECT_EQ (juce::String (meta.output).trim(),
               "session.active_bank=2\nsession.panel_0_bank=2\nsession.panel_1_bank=0\nsession.panel_2_bank=1\n"
               "session.panel_3_bank=3");
}

// A Set whose stored panels name Banks deleted since (six Banks, two
// deleted): the four panels show four different Banks, every Bank shows,
// and the highlighted Bank is one on screen.
TEST_F (SetSwitchViewsTest, StoredPanelsOfDeletedBanksNeverShowOneBankTwice)
{
    start();
    const auto a = dir.file ("a.tarvelo");
    writeSet (a, "A");
    {
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (a, SQLiteSetStore::OpenMode::ReadWrite));
        for (const auto& [key, value] : { std::pair { "session.panel_0_bank", "2" }, { "session.panel_1_bank", "3" },
                                          { "session.panel_2_bank", "4" }, { "session.panel_3_bank", "5" },
                                          { "session.active_bank", "5" } })
            ASSERT_TRUE (store.setMeta (key, value));
        ASSERT_TRUE (store.close());
    }

    openSync (a);
    ASSERT_EQ (main->parts().setModel.banks.size(), 4u);
    const auto& wall = main->parts().cartwall;
    ASSERT_EQ (wall.getPanelCount(), 4);
    std::vector<int> shown;
    for (int p = 0; p < 4; ++p)
        shown.push_back (wall.getPanel (p).getBankIndex());
    EXPECT_EQ (shown, (std::vector<int> { 2, 3, 0, 1 }));
    EXPECT_EQ (main->parts().activeBankIndex, 3);
    EXPECT_TRUE (wall.getPanel (1).isActive());

    // Deleting a shown Bank: the panels still show different Banks.
    ASSERT_TRUE (main->parts().bankActions.deleteBank (0));
    shown.clear();
    for (int p = 0; p < 4; ++p)
        shown.push_back (wall.getPanel (p).getBankIndex());
    const std::set<int> distinct (shown.begin(), shown.end());
    EXPECT_EQ (distinct.size(), main->parts().setModel.banks.size());
}

//==============================================================================
// The lock conflict card's choices.

TEST_F (SetSwitchTest, AtStartUpCancelOpensAnUntitledSetAndEscapeLeavesNoSetOpen)
{
    // Nothing open yet, as at start-up when the first Set is held elsewhere.
    log.reset();
    main = std::make_unique<test::SetSessionRig>();
    main->setMessageBoxes (std::make_unique<test::RecordingMessageBoxes> (boxes));
    log = std::make_unique<test::CapturingLogger>();
    const auto held = dir.file ("held.tarvelo");
    writeSet (held, "Held");
    lockByAnotherInstance (held);

    boxes->lockConflictAnswer = -1; // Escape
    main->getSetSession().switching.loadSetFile (held, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (boxes->hasTitle (SetLockConflictDialog::titleText));
    pumpFor (300);
    EXPECT_FALSE (main->getSetSession().switching.isSetFileOpen());
    EXPECT_TRUE (isSettled());
    EXPECT_EQ (main->getLastStatusMessage(), "");

    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::Cancel;
    main->getSetSession().switching.loadSetFile (held, false, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return main->getSetSession().switching.isSetFileOpen() && isSettled(); }));
    const auto opened = main->getSetSession().switching.getOpenSetFile();
    EXPECT_EQ (opened.getParentDirectory(), main->getDefaultSetsFolder());
    EXPECT_EQ (main->getSetModel().displayName, "Untitled");
    EXPECT_TRUE (holdsLock (opened));
    EXPECT_FALSE (holdsLock (held));
    EXPECT_TRUE (linesContaining ("[status] Set load cancelled") == 1);
}

TEST_F (SetSwitchTest, ReadOnlyAndPlaybackOnlyOpenWithoutTheLockAndRefuseEdits)
{
    const struct
    {
        SetLockConflictDialog::Result choice;
        InstanceMode mode;
        LockMode lockMode;
        const char* suffix;
    } cases[] = {
        { SetLockConflictDialog::Result::OpenReadOnly, InstanceMode::readOnly, LockMode::readOnly, " (read-only)" },
        { SetLockConflictDialog::Result::OpenPlaybackOnly, InstanceMode::playbackOnly, LockMode::playbackOnly,
          " (playback-only)" },
    };
    start();
    for (const auto& c : cases)
    {
        const auto own = dir.file (juce::String ("own") + c.suffix + ".tarvelo");
        const auto held = dir.file (juce::String ("held") + c.suffix + ".tarvelo");
        writeSet (own, "Own");
        writeSet (held, "Held Show", "Held openers");
        openSync (own);
        lockByAnotherInstance (held);
        const auto heldLock = lockFile (held).loadFileAsString();

        boxes->lockConflictAnswer = (int) c.choice;
        main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (pumpUntil ([&] { return main->getLastStatusMessage() == "Opened Held Show" + juce::String (c.suffix); }))
            << main->getLastStatusMessage();
        EXPECT_EQ (main->getSetSession().switching.getOpenSetFile(), held);
        EXPECT_EQ (main->getSetModel().banks.front().name, "Held openers");
        EXPECT_FALSE (holdsLock (own)) << "the Set left gives up its lock";
        EXPECT_EQ (lockFile (held).loadFileAsString(), heldLock) << "the holder's lock is untouched";
        const auto status = main->getInstanceStatusModel().getStatus();
        EXPECT_EQ (status.mode, c.mode);
        EXPECT_EQ (status.lockMode, c.lockMode);
        EXPECT_EQ (status.lockState, InstanceLockState::none);
        EXPECT_EQ (status.lockOwnerName, "Studio B");
        EXPECT_EQ (status.lockOwnerNumber, 7);
        for (const auto& row : main->getSetsRegistry().listAll())
            EXPECT_NE (row.file, held) << "the registry is not touched";

        boxes->shown.clear();
        EXPECT_TRUE (main->getSetSession().readOnly.blockIfNotWritable ("Rename Bank"));
        EXPECT_TRUE (boxes->hasTitle ("Action Disabled"));
    }
}

TEST_F (SetSwitchTest, TakeOverWritesOurLockAndOpensTheSetAsOwnerAfterATakeOver)
{
    start();
    const auto held = dir.file ("held.tarvelo");
    writeSet (held, "Held");
    lockByAnotherInstance (held);

    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::TakeOverLock;
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (held); }));
    EXPECT_TRUE (holdsLock (held));
    const auto status = main->getInstanceStatusModel().getStatus();
    EXPECT_EQ (status.mode, InstanceMode::normal);
    EXPECT_EQ (status.lockMode, LockMode::readWrite);
    EXPECT_EQ (status.lockState, InstanceLockState::ownerAfterTakeOver);
    EXPECT_NE (journalText().find ("set_lock.taken_over"), std::string::npos);
    EXPECT_NE (journalText().find ("00000000-0000-4000-8000-00000000beef"), std::string::npos);

    // The next Set opened here is an ordinary owner again.
    const auto next = dir.file ("next.tarvelo");
    writeSet (next, "Next");
    openSync (next);
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::owner);
}

// The former owner keeps the file open for writing after the take-over (a
// hung or very busy instance: here a second process holding the file's
// write lock). The wait ends with its own box, the lock goes again and the
// Set that was open comes back; the held file is not touched.
TEST_F (SetSwitchTest, ATakeOverWhoseFormerOwnerNeverLetsGoEndsWithItsOwnBoxAndKeepsTheOpenSet)
{
    if (! juce::File ("/usr/bin/flock").existsAsFile())
        GTEST_SKIP() << "needs flock(1)";
    start();
    const auto open = main->getSetSession().switching.getOpenSetFile();
    const auto held = dir.file ("held.tarvelo");
    writeSet (held, "Held");
    const auto bytesBefore = held.loadFileAsString();
    lockByAnotherInstance (held);

    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (juce::StringArray { "/usr/bin/flock", held.getFullPathName(), "/bin/sleep", "600" }, 0));
    const auto heldElsewhere = [&]
    {
        platform::ExclusiveFileLock probe;
        return probe.acquire (held) == platform::ExclusiveFileLock::Outcome::heldElsewhere;
    };
    ASSERT_TRUE (pumpUntil (heldElsewhere));

    main->getSetSession().switching.setTakeOverWaitLimitMs (600);
    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::TakeOverLock;
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->hasTitle ("Take Over Not Finished"); }));
    EXPECT_EQ (boxes->messageOf ("Take Over Not Finished"),
               "\"Held\" was taken over, but the instance that had it open did not let go of the file within 1 "
               "seconds (it may be busy or not responding).\n\nNothing was changed in the Set. Close the Set or quit "
               "Tarvelo in that instance (end its process if it does not respond), then open the Set here again.");
    EXPECT_FALSE (boxes->hasTitle ("Set Is In Use"));
    EXPECT_EQ (linesContaining ("[set-switch] waiting for the former owner to let go of " + held.getFullPathName()), 1);
    EXPECT_EQ (linesContaining ("[set-switch] take-over of " + held.getFullPathName()
                                + " gave up: the former owner still had it open after 1 s"),
               1);
    EXPECT_EQ (main->getLastStatusMessage(), "Take over not finished: the former owner still has the Set open");
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (open); }));
    EXPECT_TRUE (holdsLock (open));
    EXPECT_FALSE (lockFile (held).existsAsFile()) << "the taken-over lock is let go again";
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::owner);

    holder.kill();
    EXPECT_EQ (held.loadFileAsString(), bytesBefore);
}

TEST_F (SetSwitchTest, TheTemporaryCopyIsAskedForMadeBesideTheHeldSetAndOpenedAsACopy)
{
    start();
    const auto open = main->getSetSession().switching.getOpenSetFile();
    const auto held = dir.file ("Show.tarvelo");
    writeSet (held, "Show", "Show openers");
    lockByAnotherInstance (held);
    const auto heldLock = lockFile (held).loadFileAsString();

    // Cancelled while a Set is open: nothing changes, no copy.
    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::CreateTemporaryCopy;
    boxes->answer = 1;
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->hasTitle ("Create Temporary Copy"); }));
    EXPECT_EQ (boxes->messageOf ("Create Temporary Copy"),
               "Create a temporary editable copy of this Set?\n\nThe original Set will remain open in:\n  Studio B\n\n"
               "This instance will edit a separate copy:\n  Show copy.tarvelo\n\nSaved in the same folder as the "
               "original. Edits to the copy will NOT affect the original Set.");
    pumpFor (200);
    EXPECT_TRUE (isOpen (open));
    EXPECT_FALSE (dir.file ("Show copy.tarvelo").exists());

    // "Create Copy".
    boxes->answer = 0;
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    const auto copy = dir.file ("Show copy.tarvelo");
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (copy); }));
    EXPECT_EQ (main->getSetModel().banks.front().name, "Show openers");
    const auto status = main->getInstanceStatusModel().getStatus();
    EXPECT_EQ (status.mode, InstanceMode::editCopy);
    EXPECT_EQ (status.lockState, InstanceLockState::owner);
    EXPECT_TRUE (holdsLock (copy));
    EXPECT_EQ (lockFile (held).loadFileAsString(), heldLock) << "the held Set's lock is untouched";
    EXPECT_NE (journalText().find ("set.temporary_copy_created"), std::string::npos);
    EXPECT_NE (journalText().find ("set.opened_temporary_copy"), std::string::npos);
    juce::String id, fingerprint, name;
    SQLiteSetStore::readSetIdentity (copy, id, fingerprint, name);
    juce::String heldId, heldFingerprint, heldName;
    SQLiteSetStore::readSetIdentity (held, heldId, heldFingerprint, heldName);
    EXPECT_NE (id, heldId) << "the copy never presents itself as the held Set";
    EXPECT_EQ (name, "Show (copy)");
    EXPECT_EQ (main->getSetSession().switching.setDisplayNameForFile (copy), "Show (copy)");
    // The next start opens the original (and asks again), never the copy.
    const auto lastSet = []
    {
        return loadInstanceProfile (app::appDataRoot().getChildFile ("instance_profiles"), "default").lastSetPath;
    };
    ASSERT_TRUE (pumpUntil ([&] { return lastSet() == held.getFullPathName(); })) << lastSet();

    // All 99 names taken: the box, and the open Set stays.
    for (int n = 2; n <= 99; ++n)
        ASSERT_TRUE (dir.file ("Show copy (" + juce::String (n) + ").tarvelo").create());
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->hasTitle ("Could not pick copy name"); }));
    EXPECT_EQ (boxes->messageOf ("Could not pick copy name"),
               "Too many existing copies (99+) in this folder. Move or rename some of the existing copies and try again.");
    pumpFor (200);
    EXPECT_TRUE (isOpen (copy));
}

TEST_F (SetSwitchTest, AMarkerOfAnOvertakenLoadNeverReachesAnotherSet)
{
    start();
    const auto held = dir.file ("Show.tarvelo"), other = dir.file ("other.tarvelo");
    writeSet (held, "Show");
    writeSet (other, "Other");
    lockByAnotherInstance (held);

    // A temporary copy whose load is overtaken by another Set: that Set
    // opens as an ordinary one.
    boxes->lockConflictAnswer = (int) SetLockConflictDialog::Result::CreateTemporaryCopy;
    boxes->answer = test::RecordingMessageBoxes::Log::heldAnswer;
    main->getSetSession().switching.loadSetFile (held, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return boxes->held != nullptr; }));
    boxes->answerHeld (0);
    ASSERT_TRUE (dir.file ("Show copy.tarvelo").existsAsFile());
    main->getSetSession().switching.loadSetFile (other, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (other); }));
    pumpFor (300);
    EXPECT_TRUE (isOpen (other));
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().mode, InstanceMode::normal);

    // A take-over overtaken the same way: the other Set opens as an
    // ordinary owner, not as owner after a take-over.
    // The copy itself, opened later, is an ordinary Set too: its marker went.
    openSync (dir.file ("Show copy.tarvelo"));
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().mode, InstanceMode::normal);
    const auto owner = locks().readLock (held.getFullPathName());
    main->getSetSession().switching.handleSetLockConflictChoice (SetLockConflictDialog::Result::TakeOverLock, held, {}, owner);
    ASSERT_TRUE (holdsLock (held));
    main->getSetSession().switching.loadSetFile (other, true, nullptr, SetLoadRecovery::None);
    ASSERT_TRUE (pumpUntil ([&] { return isOpen (other); }));
    pumpFor (300);
    EXPECT_TRUE (isOpen (other));
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().lockState, InstanceLockState::owner);
    EXPECT_EQ (main->getInstanceStatusModel().getStatus().mode, InstanceMode::normal);
}
