// The cue usage tally: the decaying score of each pad, read from a real Set
// file's cue usage rows and written back into it; starts of a Set's pads
// after it was left, kept for it and merged when it is opened again; and the
// main component's switch and shutdown with real Set files and the real Set
// session, the audio thread played by the fake voice engine.
#include "AppTestSupport.h"
#include "FakeCueVoiceEngine.h"

#include "app/pads/CueUsageFlows.h"
#include "app/shell/MainComponent.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace tarvelo;

namespace
{

constexpr std::int64_t hourMs = 3600 * 1000;
constexpr std::int64_t t0 = 1'700'000'000'000; // a fixed wall-clock time

juce::String isoAt (std::int64_t ms)
{
    return juce::Time (ms).toISO8601 (false);
}

// The cue usage rows of a Set file as the sqlite3 tool prints them:
// "bank|slot|count|score" per line, by slot, the score to 3 decimals.
juce::String usageRowsInFile (const juce::File& set)
{
    const auto r = test::runCommand ({ "sqlite3", set.getFullPathName().toStdString(),
                                       "SELECT stable_bank_id, slot, play_count, printf('%.3f', score) FROM cue_usage "
                                       "ORDER BY slot, stable_bank_id;" });
    return r.exitCode == 0 ? juce::String (r.output).trim() : "<sqlite3 failed: " + juce::String (r.output) + ">";
}

// A Set file with one pad on slot `slot` of its first Bank, bound to
// `media`; returns the first Bank's stable id.
juce::String writeSetWithPad (const juce::File& set, const juce::File& media, int slot = 0)
{
    SetModel model;
    model.getOrCreateCart (0, slot).filePath = media.getFullPathName();
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    SetModel saved;
    EXPECT_TRUE (store.loadInto (saved));
    return saved.banks.empty() ? juce::String() : saved.banks.front().stableBankId;
}

void writeUsageRows (const juce::File& set, const std::vector<CueUsageRow>& rows)
{
    SQLiteSetStore store;
    ASSERT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.saveCueUsage (rows));
}

// A small file system of its own mounted at `folder` in this process's own
// mount namespace (root only): a disk that really fills up. Unmounted when
// it goes.
class SmallFileSystem final
{
public:
    SmallFileSystem (const juce::File& folder, int kib) : path (folder.getFullPathName())
    {
        if (! folder.createDirectory())
            return;
        if (! test::hasOwnSharedMemory()
            && (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            return;
        const auto options = "size=" + std::to_string (kib) + "k";
        mounted = ::mount ("tarvelo-test-full", path.toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted)
            ::umount2 (path.toRawUTF8(), MNT_DETACH);
    }

    bool isMounted() const noexcept { return mounted; }

    // Fills what is left with one file; true once a write found no room.
    bool fill()
    {
        const int fd = ::open (juce::File (path).getChildFile ("filler").getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block (4096, 'f');
        bool full = false;
        while (! full)
            full = ::write (fd, block.data(), block.size()) < (ssize_t) block.size();
        ::close (fd);
        return full;
    }
    void makeRoom() { juce::File (path).getChildFile ("filler").deleteFile(); }

private:
    juce::String path;
    bool mounted = false;
};

} // namespace

//==============================================================================
TEST (CueUsageTallyTest, ThreePlaysWithinAMinuteGiveAHeatJustUnderSixHundred)
{
    CueUsageTally tally;
    EXPECT_DOUBLE_EQ (tally.record (7, t0), 1.0); // never played: not decayed
    tally.record (7, t0 + 20'000);
    const double score = tally.record (7, t0 + 50'000);
    EXPECT_LT (score, 3.0);
    EXPECT_GT (score, 2.999);
    const float heat = tally.heat (7, t0 + 50'000);
    EXPECT_LT (heat, 600.0f);
    EXPECT_GT (heat, 599.8f);
    EXPECT_EQ (tally.find (7)->playCount, 3);

    // A clock that went back decays nothing and never raises the heat.
    EXPECT_FLOAT_EQ (tally.heat (7, t0), heat);
    EXPECT_DOUBLE_EQ (tally.record (7, t0), score + 1.0);

    // Unknown and negative cart ids.
    EXPECT_EQ (tally.heat (8, t0), 0.0f);
    EXPECT_EQ (tally.record (-1, t0), 0.0);
    EXPECT_EQ (tally.find (-1), nullptr);
}

TEST (CueUsageTallyTest, PendingStartsMergeDecayedToTheLaterOfTheTwoTimes)
{
    struct Case
    {
        CueUsageRecord live, pending;
        double score;
        std::int64_t last;
        int count;
    };
    const Case cases[] = {
        // The pending start is the later one: the live score decays to it.
        { { 4.0, t0, 3 }, { 1.0, t0 + 48 * hourMs, 1 }, 3.0, t0 + 48 * hourMs, 4 },
        // The pending start is older: it decays to the live one's time.
        { { 1.0, t0 + 48 * hourMs, 1 }, { 4.0, t0, 3 }, 3.0, t0 + 48 * hourMs, 4 },
        // Nothing live yet: the pending record is taken as it is.
        { {}, { 2.5, t0, 2 }, 2.5, t0, 2 },
    };
    for (const auto& c : cases)
    {
        auto merged = c.live;
        mergeUsage (merged, c.pending);
        EXPECT_NEAR (merged.score, c.score, 1e-9);
        EXPECT_EQ (merged.lastPlayedMs, c.last);
        EXPECT_EQ (merged.playCount, c.count);
    }
}

//==============================================================================
// The tally flows over a real Set file and store, without a main component.
class CueUsageFlowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::writeWav (media, test::deviceRate, 1, 4800, test::sine (440.0, test::deviceRate)));
        bankId = writeSetWithPad (set, media);
        ASSERT_TRUE (bankId.isNotEmpty());
    }

    void openSet (SQLiteSetStore::OpenMode mode = SQLiteSetStore::OpenMode::ReadWrite)
    {
        ASSERT_TRUE (store->open (set, mode));
        ASSERT_TRUE (store->loadInto (model));
    }

    test::TempDir dir;
    juce::File media { dir.file ("pad.wav") };
    juce::File set { dir.file ("show.tarvelo") };
    juce::String bankId;
    juce::ApplicationProperties properties;
    AppSettingsStore settings { properties };
    SetModel model;
    std::unique_ptr<SQLiteSetStore> store = std::make_unique<SQLiteSetStore>();
    std::int64_t now = t0;
    bool mayWrite = true;
    CueUsageFlows flows { { model, store, settings }, { [this] { return mayWrite; }, [this] { return now; } } };
};

TEST_F (CueUsageFlowsTest, RowsFillTheTallyAndRowsOfAVanishedBankOrAnEmptySlotAreIgnored)
{
    writeUsageRows (set, { { bankId, 0, "Pad", 9, 4.0, isoAt (t0 - 48 * hourMs) },
                           { "bank-that-is-gone", 0, "Gone", 5, 2.0, isoAt (t0) },
                           { bankId, 7, "Empty", 5, 2.0, isoAt (t0) } });
    openSet();

    EXPECT_TRUE (flows.loadCueUsageFromSet().empty()); // no shadow capture with the check off
    const auto* pad = model.findCart (0, 0);
    ASSERT_NE (pad, nullptr);
    EXPECT_NEAR (flows.cartUsageHeat (pad->id), 400.0f, 0.01f); // a score of 4, 48 hours ago
    EXPECT_EQ (flows.getLiveTally().find (pad->id)->playCount, 9);
    EXPECT_EQ (flows.getLiveTally().all().size(), 1u);

    // With the shadow check on, the rows read are its baseline.
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    ASSERT_TRUE (settings.setBool (settings_key::asyncShadowCheck, true));
    EXPECT_EQ (flows.loadCueUsageFromSet().size(), 3u);
    EXPECT_TRUE (settings.setBool (settings_key::asyncShadowCheck, false)); // other tests of this process
}

TEST_F (CueUsageFlowsTest, AFlushInsertsOrReplacesRowsAndNeverDeletesOne)
{
    writeUsageRows (set, { { bankId, 0, "Pad", 2, 2.0, isoAt (t0) }, { "bank-that-is-gone", 3, "Gone", 5, 1.5, isoAt (t0) } });
    openSet();
    flows.loadCueUsageFromSet();
    flows.recordCueUsage (set.getFullPathName(), model.findCart (0, 0)->id, t0); // 2 + 1

    EXPECT_EQ (flows.flushCueUsage(), CueUsageFlows::FlushResult::written);
    EXPECT_EQ (usageRowsInFile (set), bankId + "|0|3|3.000\nbank-that-is-gone|3|5|1.500");
    EXPECT_EQ (flows.getLiveTally().find (model.findCart (0, 0)->id)->playCount, 3); // the tally is kept
}

TEST_F (CueUsageFlowsTest, AWriteThisInstanceMayNotMakeIsSkippedAndAReadOnlyStoreRefusesIt)
{
    openSet();
    const int padId = model.findCart (0, 0)->id;
    flows.recordCueUsage (set.getFullPathName(), padId, t0);

    test::CapturingLogger log;
    mayWrite = false;
    EXPECT_EQ (flows.flushCueUsage(), CueUsageFlows::FlushResult::skipped);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[cue-usage] flush skipped"));
    EXPECT_EQ (usageRowsInFile (set), "");

    ASSERT_TRUE (store->close());
    openSet (SQLiteSetStore::OpenMode::ReadOnly);
    mayWrite = true;
    EXPECT_EQ (flows.flushCueUsage(), CueUsageFlows::FlushResult::failed);
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[cue-usage] flush failed"));
    EXPECT_EQ (usageRowsInFile (set), "");
}

// Starts that the file did not take are not forgotten: a flush that fails
// keeps the starts of every row not written (a full disk fails them all,
// a row the file refuses only that one), the switch to another Set keeps
// them for this Set, and the flush after it is reopened writes them.
TEST_F (CueUsageFlowsTest, StartsOfRowsNotWrittenAreKeptAndWrittenAtTheNextFlush)
{
    struct Case
    {
        const char* name;
        bool fullDisk;
    };
    const Case cases[] = { { "the disk is full", true }, { "the file refuses one row", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto folder = dir.file (c.fullDisk ? "small disk" : "disk");
        SmallFileSystem disk (folder, 2048);
        if (c.fullDisk && ! disk.isMounted())
        {
            std::cout << "[ SKIPPED  ] a small file system needs a mount namespace of this process's own" << std::endl;
            continue;
        }
        ASSERT_TRUE (folder.createDirectory());
        const auto showFile = folder.getChildFile ("show.tarvelo");
        SetModel written;
        written.getOrCreateCart (0, 0).filePath = media.getFullPathName();
        written.getOrCreateCart (0, 1).filePath = media.getFullPathName();
        {
            SQLiteSetStore maker;
            ASSERT_TRUE (maker.open (showFile, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (maker.save (written));
        }
        const auto reopen = [&]
        {
            ASSERT_TRUE (store->open (showFile, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (store->loadInto (model));
            flows.loadCueUsageFromSet();
        };
        reopen();
        const int first = model.findCart (0, 0)->id, second = model.findCart (0, 1)->id;
        const auto bank = model.banks.front().stableBankId;
        for (int i = 0; i < 3; ++i)
            flows.recordCueUsage (showFile.getFullPathName(), first, t0 + i * 1000);
        for (int i = 0; i < 2; ++i)
            flows.recordCueUsage (showFile.getFullPathName(), second, t0 + i * 1000);

        // The next commit must grow the WAL.
        ASSERT_TRUE (store->database().exec ("PRAGMA wal_checkpoint(TRUNCATE);"));
        if (c.fullDisk)
            ASSERT_TRUE (disk.fill());
        else
            ASSERT_TRUE (store->database().exec ("CREATE TRIGGER refuse_slot_1 BEFORE INSERT ON cue_usage WHEN NEW.slot = 1"
                                                 " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        test::CapturingLogger log;
        EXPECT_EQ (flows.flushCueUsage(), CueUsageFlows::FlushResult::failed);
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("kept for the next flush"));

        // Another Set takes over; this one is reopened with room again.
        flows.resetForSetSwitch();
        if (c.fullDisk)
            disk.makeRoom();
        else
            ASSERT_TRUE (store->database().exec ("DROP TRIGGER refuse_slot_1;"));
        ASSERT_TRUE (store->close());
        reopen();
        EXPECT_EQ (flows.flushCueUsage(), CueUsageFlows::FlushResult::written);
        EXPECT_EQ (usageRowsInFile (showFile), bank + "|0|3|3.000\n" + bank + "|1|2|2.000");
        ASSERT_TRUE (store->close());
        flows.resetForSetSwitch();
    }
}

//==============================================================================
// The main component with real Set files, switched by the real Set session.
class CueUsageSwitchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (test::writeWav (media, test::deviceRate, 2, 24000, test::sine (440.0, test::deviceRate)));
        bankA = writeSetWithPad (setA, media);
        writeSetWithPad (setB, media);
        main = std::make_unique<MainComponent> (juce::File());
        main->useCueVoiceEngine (engine);
        main->parts().sampleCache.setDeviceSampleRate (test::deviceRate);
        // The start-up Set first, so that it never replaces ours.
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return session().switching.isSetFileOpen() && settled(); }));
    }

    void TearDown() override { main.reset(); }

    SetSession& session() { return main->getSetSession(); }
    CueUsageFlows& usage() { return main->parts().cueUsage; }
    bool settled() { return ! session().switching.isSetSwitchInProgress(); }

    void open (const juce::File& set, bool inBackground)
    {
        session().switching.loadSetFile (set, inBackground, nullptr, SetLoadRecovery::None);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return session().switching.getOpenSetFile() == set && settled(); }))
            << set.getFullPathName();
    }

    int padId() { return main->parts().setModel.findCart (0, 0)->id; }

    // A press of the open Set's pad; the audio thread takes it later.
    EngineCommand press()
    {
        main->parts().cueLaunch.launchCart (*main->parts().setModel.findCart (0, 0), false);
        EXPECT_FALSE (engine.posted.empty());
        return engine.posted.back();
    }

    // The audio thread runs the trigger; the next heartbeat sees it start.
    void startVoice (const EngineCommand& trigger)
    {
        engine.posted.push_back (trigger);
        engine.executeLastTrigger (3, false);
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return engine.completions.empty(); }));
    }

    test::TempDir dir;
    juce::File media { dir.file ("pad.wav") };
    juce::File setA { dir.file ("A.tarvelo") };
    juce::File setB { dir.file ("B.tarvelo") };
    juce::String bankA;
    test::FakeCueVoiceEngine engine;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<MainComponent> main;
};

TEST_F (CueUsageSwitchTest, AVoiceOfTheLeftSetCountsForItAloneAndComesBackWhenItReopens)
{
    const auto now = juce::Time::currentTimeMillis();
    writeUsageRows (setA, { { bankA, 0, "Pad", 3, 4.0, isoAt (now - 48 * hourMs) } });

    open (setA, false);
    EXPECT_NEAR (usage().cartUsageHeat (padId()), 400.0f, 0.5f);
    startVoice (press()); // 4 halved, plus one
    const auto pending = press(); // pressed in A, started once B is open

    open (setB, false);
    // A's usage was written before B took over, and the Set stays unmodified.
    EXPECT_EQ (usageRowsInFile (setA), bankA + "|0|4|3.000");
    EXPECT_FALSE (session().saving.isDirty());
    const int padOfB = padId(); // the same cart id as A's pad
    EXPECT_EQ (usage().cartUsageHeat (padOfB), 0.0f);

    startVoice (pending);
    EXPECT_EQ (usage().cartUsageHeat (padOfB), 0.0f); // B's pad stays cold
    const auto* kept = usage().findPendingTally (setA.getFullPathName());
    ASSERT_NE (kept, nullptr);
    ASSERT_NE (kept->find (padOfB), nullptr);
    EXPECT_EQ (kept->find (padOfB)->playCount, 1);

    // Reopened (through the background read): 3 decayed to the later start, plus 1.
    open (setA, true);
    EXPECT_EQ (usage().findPendingTally (setA.getFullPathName()), nullptr);
    const auto* merged = usage().getLiveTally().find (padId());
    ASSERT_NE (merged, nullptr);
    EXPECT_EQ (merged->playCount, 5);
    EXPECT_LT (merged->score, 4.0);
    EXPECT_GT (merged->score, 3.99);
    EXPECT_FALSE (session().saving.isDirty());

    // Shutdown writes it.
    main.reset();
    EXPECT_EQ (usageRowsInFile (setA), bankA + "|0|5|4.000");
}

TEST_F (CueUsageSwitchTest, AFlushAfterALockTakeOverIsSkippedAndLogged)
{
    open (setA, false);
    startVoice (press());

    // Another live instance takes A's lock; the lock heartbeat has not seen it.
    auto& locks = main->parts().runtime.locks;
    auto owner = locks.makeOwnLockInfo (setA.getFullPathName(), {}, LockMode::readWrite);
    owner.instanceId = "00000000-0000-4000-8000-00000000beef";
    owner.instanceNumber = 7;
    owner.instanceName = "Studio B";
    owner.pid = (std::int64_t) getpid();
    ASSERT_TRUE (SetLockService::writeLockFile (locks.lockFileForPath (setA.getFullPathName()), owner));

    test::CapturingLogger log;
    open (setB, false);
    EXPECT_EQ (usageRowsInFile (setA), "");
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("[cue-usage] flush skipped: this instance may not write "
                                                             + setA.getFullPathName()));
}
