/*
 * Tests the settings store against real files: what a write leaves on disk, what it leaves in
 * memory when it fails, and how instances share one file. A SettingsInstance stands for one
 * running program; two on the same folder, or helper processes, stand for several. Results are
 * compared with readSettingsFile, which looks at the disk apart from the store's memory. Failures
 * are provoked with a held lock, a blocked path, a throwing batch, damaged contents and a file
 * size limit. A recurring check is that closing an instance does not write rejected values after
 * all.
 */
#include "SettingsTestSupport.h"

#include "platform/AppDataPaths.h"
#include "support/CapturingLogger.h"
#include "support/ChildProcess.h"
#include "support/LockHolderProcess.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// What the store's timing observer was told about one write; reports stand in the order in which
// the writes ended.
struct TimingReport
{
    juce::String key;
    double lockWaitMs = 0, totalMs = 0;
    bool saved = false;
};

// The observer keeps a reference to the vector, so the vector must exist for as long as the store
// is written to.
void recordTimings (AppSettingsStore& store, std::vector<TimingReport>& reports)
{
    store.setWriteTimingObserver ([&reports] (const juce::String& key, double wait, double total, bool saved) {
        reports.push_back ({ key, wait, total, saved });
    });
}
} // namespace

TEST (AppSettingsStoreTest, TheSettingsFileAndItsLockLiveInTheApplicationDataRoot)
{
    const auto options = AppSettingsStore::makeStorageOptions();
    EXPECT_EQ (options.getDefaultFile(), platform::appDataRoot().getChildFile ("Tarvelo.settings"));
    // With a negative delay JUCE does not save by timer or on each change, so a value reaches the
    // file through an explicit save or when the properties close.
    EXPECT_EQ (options.millisecondsBeforeSaving, -1);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    // JUCE gets no lock of its own to use; writes are guarded by the lock file checked at the end
    // of this test.
    EXPECT_EQ (options.processLock, nullptr);

    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    AppSettingsStore store (properties);
    ASSERT_TRUE (store.setString ("activeProfileId", "studio-b"));
    EXPECT_EQ (readSettingsFile (platform::appDataRoot())["activeProfileId"], "studio-b");
    EXPECT_TRUE (platform::appDataRoot().getChildFile ("Tarvelo-AppSettings.lock").existsAsFile());
}

// Checks the text form of each type on disk, then that writing an equal value does not touch the
// file, then that a new instance reads the same values back.
TEST (AppSettingsStoreTest, ValuesAreStoredAsTextAndAnUnchangedWriteLeavesTheFileAlone)
{
    TempDir dir;
    {
        SettingsInstance a (dir.path());
        auto& s = a.store;
        EXPECT_TRUE (s.setBool ("cue.rightClickStop.enabled", true));
        EXPECT_TRUE (s.setBool ("mediaDeleteOnRemove", false));
        EXPECT_TRUE (s.setInt ("cartwall.layout", -42));
        EXPECT_TRUE (s.setString ("Sets.DefaultFolder", "/srv/show sets"));

        const auto disk = readSettingsFile (dir.path());
        EXPECT_EQ (disk.at ("cue.rightClickStop.enabled"), "1");
        EXPECT_EQ (disk.at ("mediaDeleteOnRemove"), "0");
        EXPECT_EQ (disk.at ("cartwall.layout"), "-42");
        EXPECT_EQ (disk.at ("Sets.DefaultFolder"), "/srv/show sets");

        // Keys are case-sensitive.
        EXPECT_EQ (s.getString ("sets.defaultFolder", "none"), "none");

        const auto file = settingsFileIn (dir.path());
        // Months count from 0, so this is the first of January. A time so far back makes a rewrite
        // visible even where file times are coarse.
        const juce::Time longAgo (2001, 0, 1, 0, 0);
        ASSERT_TRUE (file.setLastModificationTime (longAgo));
        EXPECT_TRUE (s.setBool ("cue.rightClickStop.enabled", true));
        EXPECT_TRUE (s.setInt ("cartwall.layout", -42));
        EXPECT_EQ (file.getLastModificationTime(), longAgo);
    }

    SettingsInstance b (dir.path());
    EXPECT_TRUE (b.store.getBool ("cue.rightClickStop.enabled", false));
    // The default is the opposite of the stored value here and above, so a lost value cannot pass
    // by way of its default.
    EXPECT_FALSE (b.store.getBool ("mediaDeleteOnRemove", true));
    EXPECT_EQ (b.store.getInt ("cartwall.layout", 0), -42);
    EXPECT_EQ (b.store.getString ("Sets.DefaultFolder", {}), "/srv/show sets");
}

TEST (AppSettingsStoreTest, WithoutASettingsFileReadsGiveTheDefaultAndWritesFail)
{
    juce::ApplicationProperties unconfigured; // no application name: no file
    AppSettingsStore store (unconfigured);
    std::vector<TimingReport> reports;
    recordTimings (store, reports);

    EXPECT_EQ (store.getUserSettings(), nullptr);
    EXPECT_EQ (store.getString ("sidebar.state", "left"), "left");
    EXPECT_TRUE (store.getBool ("cuepad.hotstart.enabled", true));
    EXPECT_EQ (store.getInt ("preload.backlogCap", 128), 128);
    EXPECT_FALSE (store.setString ("sidebar.state", "right"));
    EXPECT_FALSE (store.applyBatch ([] (juce::PropertiesFile& f) { f.setValue ("a", "1"); }));
    // A write without a file to go to is refused before anything is timed, so the observer hears
    // nothing.
    EXPECT_TRUE (reports.empty());
}

TEST (AppSettingsStoreTest, AnInstanceSeesAnotherInstancesWriteOnlyAfterItsOwnNextWrite)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "hotkeys.presetId", "qwerty" } });
    SettingsInstance a (dir.path());
    SettingsInstance b (dir.path());
    // Makes sure b has read the file before a changes it; otherwise b's first reading could
    // already see the new value.
    ASSERT_EQ (b.store.getString ("hotkeys.presetId", {}), "qwerty");

    ASSERT_TRUE (a.store.setString ("hotkeys.presetId", "custom"));
    // Reads are answered from b's memory, so the change on disk does not show yet.
    EXPECT_EQ (b.store.getString ("hotkeys.presetId", {}), "qwerty");

    // A write takes in the current file before adding its own key. Without that, b would save its
    // old "qwerty" over a's "custom".
    ASSERT_TRUE (b.store.setString ("hotkey.mode", "positional"));
    EXPECT_EQ (b.store.getString ("hotkeys.presetId", {}), "custom");

    const auto disk = readSettingsFile (dir.path());
    EXPECT_EQ (disk.at ("hotkeys.presetId"), "custom");
    EXPECT_EQ (disk.at ("hotkey.mode"), "positional");
}

TEST (AppSettingsStoreTest, TwoProcessesWritingDifferentKeysLoseNothing)
{
    TempDir dir;
    const auto helper = builtExecutable ("tarvelo_settings_writer_helper");
    ASSERT_TRUE (helper.existsAsFile());
    // Both helpers get this path, and the file is created only after both have started, so that
    // their writes can overlap.
    const auto go = dir.file ("go");
    constexpr int keysEach = 150;

    ChildProcess first, second;
    const auto args = [&] (const char* prefix) {
        return std::vector<std::string> { helper.getFullPathName().toStdString(), dir.path().getFullPathName().toStdString(),
                                          prefix, std::to_string (keysEach), go.getFullPathName().toStdString() };
    };
    ASSERT_TRUE (first.start (args ("left")));
    ASSERT_TRUE (second.start (args ("right")));
    ASSERT_TRUE (go.create());
    EXPECT_EQ (first.wait (240000), 0);
    EXPECT_EQ (second.wait (240000), 0);

    SettingsInstance reader (dir.path());
    int missing = 0;
    // Each helper stores 150 keys, for example "left.7" with the value "left-7". If one process
    // saved over the other's change, some of the 300 would be absent or wrong.
    for (auto* prefix : { "left", "right" })
        for (int i = 0; i < keysEach; ++i)
            if (reader.store.getString (juce::String (prefix) + "." + juce::String (i), {}) != juce::String (prefix) + "-" + juce::String (i))
                ++missing;
    EXPECT_EQ (missing, 0);
}

// Covers the whole course of a lock time-out: the wait, the unchanged memory and disk, the log
// line, the timing report, and a successful write once the lock is free.
TEST (AppSettingsStoreTest, AWriteWhileAnotherProcessHoldsTheLockTimesOutAndChangesNothing)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "backup.folder", "/srv/backups" } });
    SettingsInstance instance (dir.path());
    auto& store = instance.store;
    ASSERT_EQ (store.getString ("backup.folder", {}), "/srv/backups");
    std::vector<TimingReport> reports;
    recordTimings (store, reports);

    ChildProcess holder;
    ASSERT_TRUE (startLockHolder (holder, dir.path(), "Tarvelo-AppSettings"));
    CapturingLogger log;

    auto start = nowMs();
    EXPECT_FALSE (store.setString ("backup.folder", "/mnt/elsewhere"));
    const auto took = nowMs() - start;
    // The write must wait about a second before it gives up; 995 leaves a little room for timer
    // rounding. The upper bound is wide so that a slow machine does not fail the test.
    EXPECT_GE (took, 995.0);
    EXPECT_LT (took, 10000.0);

    EXPECT_EQ (store.getString ("backup.folder", {}), "/srv/backups");
    // Were the properties still marked as changed, closing them would write the rejected value.
    EXPECT_FALSE (store.getUserSettings()->needsToBeSaved());
    EXPECT_EQ (readSettingsFile (dir.path())["backup.folder"], "/srv/backups");
    // The expected text holds bytes outside ASCII, so it must be read as UTF-8 to match the log.
    EXPECT_TRUE (log.contains (juce::String (juce::CharPointer_UTF8 (
        "AppSettingsStore: settings write lock timed out for key 'backup.folder' \xe2\x80\x94 change not saved."))))
        << log.lines().joinIntoString ("\n");
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].key, "backup.folder");
    EXPECT_GE (reports[0].lockWaitMs, 995.0);
    // The total includes the time spent waiting for the lock.
    EXPECT_GE (reports[0].totalMs, reports[0].lockWaitMs);
    EXPECT_FALSE (reports[0].saved);

    // An empty batch is refused at once, without waiting for the lock.
    start = nowMs();
    EXPECT_FALSE (store.applyBatch ({}));
    EXPECT_LT (nowMs() - start, 500.0);
    // The refused empty batch adds no report; the one counted is from the timed-out write.
    EXPECT_EQ (reports.size(), 1u);

    // The lock goes with the process that held it, so the next write can succeed.
    holder.kill();
    EXPECT_TRUE (store.setString ("backup.folder", "/mnt/elsewhere"));
    EXPECT_EQ (readSettingsFile (dir.path())["backup.folder"], "/mnt/elsewhere");
}

TEST (AppSettingsStoreTest, AWriteInsideABatchIsRefusedAndTheBatchSavesItsOwnChanges)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "bus.schema_version", "1" }, { "bus.0.pair", "3" } });
    SettingsInstance instance (dir.path());
    std::vector<TimingReport> reports;
    recordTimings (instance.store, reports);
    CapturingLogger log;

    // Whether the batch will reach the disk is not known inside it, so a
    // write there cannot answer truthfully: it is refused and changes nothing.
    bool nestedSaved = true, nestedBatchSaved = true;
    const bool saved = instance.store.applyBatch ([&] (juce::PropertiesFile& f) {
        f.setValue ("bus.schema_version", 2);
        f.removeValue ("bus.0.pair");
        nestedSaved = instance.store.setBool ("bus.0.enabled", true);
        nestedBatchSaved = instance.store.applyBatch ([] (juce::PropertiesFile& g) { g.setValue ("bus.1.enabled", 1); });
        // Comes after the two refusals, to show that they neither end the batch nor spoil its
        // later changes.
        f.setValue ("bus.0.start_channel", 6);
    });
    EXPECT_TRUE (saved);
    EXPECT_FALSE (nestedSaved);
    EXPECT_FALSE (nestedBatchSaved);

    const auto disk = readSettingsFile (dir.path());
    EXPECT_EQ (disk.at ("bus.schema_version"), "2");
    EXPECT_EQ (disk.count ("bus.0.pair"), 0u);
    EXPECT_EQ (disk.at ("bus.0.start_channel"), "6");
    // The refused keys must be absent from the disk and, as checked below, from memory, where a
    // later save would pick them up.
    EXPECT_EQ (disk.count ("bus.0.enabled"), 0u);
    EXPECT_EQ (disk.count ("bus.1.enabled"), 0u);
    EXPECT_FALSE (instance.store.getUserSettings()->containsKey ("bus.0.enabled"));
    EXPECT_EQ (instance.store.getString ("bus.0.pair", "gone"), "gone");

    const auto lines = log.lines().joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("settings write inside a batch refused for key 'bus.0.enabled'")) << lines;
    EXPECT_TRUE (lines.contains ("settings write inside a batch refused for key '(batch)'")) << lines;
    // The nested calls end first: report 0 is the refused setBool, report 1 the refused inner
    // batch and report 2 the outer batch, which is reported only after its save.
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].key, "bus.0.enabled");
    EXPECT_FALSE (reports[0].saved);
    EXPECT_EQ (reports[2].key, "(batch)");
    EXPECT_TRUE (reports[2].saved);

    // Outside the batch the same write goes through.
    EXPECT_TRUE (instance.store.setBool ("bus.0.enabled", true));
    EXPECT_EQ (readSettingsFile (dir.path()).at ("bus.0.enabled"), "1");
}

// Rejected values could still reach the disk when the properties close, so the test removes the
// obstacle first and looks at the path only after the instance is gone.
TEST (AppSettingsStoreTest, AFailedSaveRevertsMemoryAndNothingSavesItLater)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "media.cachePath", "/srv/cache" } });
    const auto file = settingsFileIn (dir.path());
    {
        SettingsInstance instance (dir.path());
        auto& store = instance.store;
        ASSERT_EQ (store.getString ("media.cachePath", {}), "/srv/cache");

        // A directory where the settings file should be makes every save fail.
        ASSERT_TRUE (file.deleteFile());
        ASSERT_TRUE (file.createDirectory());
        CapturingLogger log;

        EXPECT_FALSE (store.setString ("media.cachePath", "/mnt/cache"));
        EXPECT_FALSE (store.applyBatch ([] (juce::PropertiesFile& f) { f.setValue ("preload.backlogCap", 64); }));

        // Memory goes back to the values from before each failed write: the old path for the
        // changed key, and no entry for the key that was new.
        EXPECT_EQ (store.getString ("media.cachePath", {}), "/srv/cache");
        EXPECT_EQ (store.getInt ("preload.backlogCap", 128), 128);
        // JUCE saves changed properties when they are destroyed; this flag must be clear or the
        // rejected values would be written then.
        EXPECT_FALSE (store.getUserSettings()->needsToBeSaved());
        // One line for each of the two failed writes.
        EXPECT_EQ (log.lines().size(), 2) << log.lines().joinIntoString ("\n");
        EXPECT_TRUE (log.lines()[0].contains ("settings save failed")) << log.lines()[0];

        // The way is clear again before the properties close: still nothing
        // may write the rejected values.
        ASSERT_TRUE (file.deleteRecursively());
    }
    // The original file was deleted above, so a file here could only come from a save on closing.
    EXPECT_FALSE (file.exists());
}

// A save that cannot write says which file and why, as the system names
// it, for whoever must tell the operator; the file on disk stays as it was,
// and a later write of the key that is saved, alone or in a batch, takes it
// off the list.
TEST (AppSettingsStoreTest, AFailedSaveNamesTheFileAndTheSystemReasonUntilTheKeyIsSaved)
{
    // One way to make saving fail. The obstacle is set up by block, which also fills in clear, so
    // the same case can later show a save that succeeds.
    struct Case
    {
        const char* name;
        // Makes the save fail (returns the folder the store writes into and
        // a way to clear the obstacle again).
        std::function<juce::File (const juce::File& dir, std::function<void()>& clear)> block;
        // Part of the system's own error text, which must appear in the reason the store gives.
        const char* reason;
    };
    const Case cases[] = {
        { "folder path runs through a file",
          [] (const juce::File& dir, std::function<void()>& clear) {
              const auto blocker = dir.getChildFile ("blocker");
              EXPECT_TRUE (blocker.replaceWithText ("not a folder"));
              clear = [blocker] { EXPECT_TRUE (blocker.deleteFile()); };
              // A path below an ordinary file: the folder cannot be created until the blocker is
              // deleted.
              return blocker.getChildFile ("settings");
          },
          "Not a directory" },
        { "settings file is a folder",
          [] (const juce::File& dir, std::function<void()>& clear) {
              const auto file = settingsFileIn (dir);
              EXPECT_TRUE (file.createDirectory());
              clear = [file] { EXPECT_TRUE (file.deleteRecursively()); };
              return dir;
          },
          "Is a directory" },
    };
    for (const auto& c : cases)
    for (const bool savedInABatch : { false, true })
    {
        SCOPED_TRACE (c.name);
        SCOPED_TRACE (savedInABatch ? "saved at last in a batch" : "saved at last on its own");
        TempDir dir;
        std::function<void()> clear;
        const auto folder = c.block (dir.path(), clear);
        SettingsInstance instance (folder);
        auto& store = instance.store;
        // Taken before the failing write, so the check below can tell that the entry belongs to a
        // later write.
        const auto before = store.writeSequence();

        EXPECT_FALSE (store.setString ("appearance.themeId", "midnight"));
        const auto unsaved = store.unsavedWrites();
        ASSERT_EQ (unsaved.size(), 1u);
        EXPECT_EQ (unsaved[0].key, "appearance.themeId");
        EXPECT_GT (unsaved[0].sequence, before);
        // The full path comes first, then a colon and the system's reason, which is checked
        // separately.
        EXPECT_TRUE (unsaved[0].reason.contains ("could not write " + settingsFileIn (folder).getFullPathName() + ": "))
            << unsaved[0].reason;
        EXPECT_TRUE (unsaved[0].reason.contains (c.reason)) << unsaved[0].reason;

        // Another key saving does not hide the unsaved one; the key saved
        // at last does.
        clear();
        // Needed in the first case, where the settings folder could not exist before; in the
        // second the folder is already there and this changes nothing.
        ASSERT_TRUE (folder.createDirectory());
        EXPECT_TRUE (store.setString ("sidebar.state", "left"));
        // The saved sidebar.state must not clear the entry for appearance.themeId.
        ASSERT_EQ (store.unsavedWrites().size(), 1u);
        // A batch is not told which keys it is about to change, yet a key saved through it must
        // leave the list just as with setString.
        if (savedInABatch)
            EXPECT_TRUE (store.applyBatch ([] (juce::PropertiesFile& f) { f.setValue ("appearance.themeId", "midnight"); }));
        else
            EXPECT_TRUE (store.setString ("appearance.themeId", "midnight"));
        EXPECT_TRUE (store.unsavedWrites().empty());
        EXPECT_EQ (readSettingsFile (folder).at ("appearance.themeId"), "midnight");
    }
}

// The exception must end inside applyBatch, which answers false. Changes made before the throw are
// undone in memory, and the lock is free for other processes.
TEST (AppSettingsStoreTest, ABatchThatThrowsChangesNothingAndReleasesTheLock)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "sidebar.state", "left" } });
    {
        SettingsInstance instance (dir.path());
        auto& store = instance.store;
        ASSERT_EQ (store.getString ("sidebar.state", {}), "left");
        CapturingLogger log;

        // Changes an existing key and adds a new one before throwing, so the undo has to restore
        // the first and remove the second.
        EXPECT_FALSE (store.applyBatch ([&store] (juce::PropertiesFile& f) {
            f.setValue ("sidebar.state", "right");
            EXPECT_FALSE (store.setString ("sidebar.width", "320")); // refused inside a batch
            f.setValue ("sidebar.collapsed", true);
            throw std::runtime_error ("routing table unreadable");
        }));

        EXPECT_EQ (store.getString ("sidebar.state", {}), "left");
        EXPECT_FALSE (store.getUserSettings()->containsKey ("sidebar.collapsed"));
        EXPECT_FALSE (store.getUserSettings()->containsKey ("sidebar.width"));
        EXPECT_EQ (readSettingsFile (dir.path()).count ("sidebar.width"), 0u) << "half a batch on disk";
        EXPECT_FALSE (store.getUserSettings()->needsToBeSaved());
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("routing table unreadable")) << log.lines().joinIntoString ("\n");
        // Asked from another process, because that is whom a lock left behind would shut out; 0
        // means it could be taken.
        EXPECT_EQ (tryLockFromAnotherProcess (dir.path(), "Tarvelo-AppSettings"), 0);
    }
    // Closing the properties saved nothing either.
    const auto disk = readSettingsFile (dir.path());
    EXPECT_EQ (disk.at ("sidebar.state"), "left");
    EXPECT_EQ (disk.count ("sidebar.collapsed"), 0u);
    EXPECT_EQ (disk.count ("sidebar.width"), 0u);
}

namespace
{
// Finds the copies by the settings file name followed by the store's infix; the star stands for
// the time stamp. Subfolders are not searched.
juce::Array<juce::File> damagedCopiesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false,
                                  juce::String ("Tarvelo.settings") + AppSettingsStore::damagedCopyInfix + "*");
}

// Keeps the exact bytes, including any zero bytes, so a copy can be compared without decoding it
// as text.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

// Each case starts with a damaged file and follows it through the first reading, the copy kept
// aside, the single notice, the repaired file and the next start.
TEST (AppSettingsStoreTest, ADamagedFileIsKeptAsideAndEveryReadableValueSurvives)
{
    // Two complete entries that open the first two cases; both must survive whatever follows them.
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                             "  <VALUE name=\"theme.id\" val=\"tarvelo.theme.dark\"/>\n"
                             "  <VALUE name=\"sidebar.state\" val=\"left\"/>\n";
    const struct { const char* what; std::string content; SettingsPairs recovered; } cases[] = {
        { "broken part-way", head + "  <VALUE name=\"hotkeys.pres", { { "theme.id", "tarvelo.theme.dark" }, { "sidebar.state", "left" } } },
        { "a broken stretch inside", head + "  \x01\x02 <<< scrambled\n  <VALUE name=\"cartwall.layout\" val=\"2\"/>\n</PROPERTIES>\n",
          { { "theme.id", "tarvelo.theme.dark" }, { "sidebar.state", "left" }, { "cartwall.layout", "2" } } },
        { "not a settings file", "\x7f" "ELF random bytes, nothing readable", {} },
        { "empty", "", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempDir dir;
        const auto file = settingsFileIn (dir.path());
        // (JUCE deletes the file when asked to write no bytes into it.)
        ASSERT_TRUE (c.content.empty() ? file.create().wasOk() : file.replaceWithData (c.content.data(), c.content.size()));
        ASSERT_TRUE (file.existsAsFile());

        juce::StringArray notices;
        {
            SettingsInstance instance (dir.path());
            // The key is in none of the cases: this call is here to trigger the reading, and with
            // it the recovery.
            EXPECT_EQ (instance.store.getString ("never.stored", "default"), "default"); // the first reading
            for (const auto& [key, value] : c.recovered)
                EXPECT_EQ (instance.store.getString (key, "lost"), value) << key;
            // Told once, also when the handler comes after the first reading.
            instance.store.setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });
        }

        const auto copies = damagedCopiesIn (dir.path());
        ASSERT_EQ (copies.size(), 1);
        EXPECT_EQ (bytesOf (copies[0]), c.content) << "the damaged file is kept as it was";
        // The stamp has eight digits, a hyphen and six digits, 15 characters in all, so the hyphen
        // stands at index 8.
        const auto stamp = copies[0].getFileName().fromFirstOccurrenceOf (".damaged-", false, false);
        EXPECT_TRUE (stamp.length() == 15 && stamp[8] == '-' && stamp.removeCharacters ("-").containsOnly ("0123456789"))
            << copies[0].getFileName();
        ASSERT_EQ (notices.size(), 1);
        EXPECT_TRUE (notices[0].contains (copies[0].getFileName())) << notices[0];
        // The notice gives the number of recovered values, for example "2 setting" in the first
        // case and "0 setting" for an empty file. The text stops before any plural ending.
        EXPECT_TRUE (notices[0].contains (juce::String ((int) c.recovered.size()) + " setting")) << notices[0];

        // The file is whole again with what could be read; the next start
        // finds nothing to say.
        const auto disk = readSettingsFile (dir.path());
        // Equal sizes together with the loop below mean that the recovered entries are there and
        // nothing else was added.
        EXPECT_EQ (disk.size(), c.recovered.size());
        for (const auto& [key, value] : c.recovered)
            EXPECT_EQ (disk.count (key) ? disk.at (key) : juce::String ("missing"), value) << key;
        SettingsInstance next (dir.path());
        next.store.setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });
        EXPECT_EQ (next.store.getString ("theme.id", "default"), c.recovered.empty() ? "default" : "tarvelo.theme.dark");
        // Still the one notice and the one copy from the first start: a repaired file is not
        // treated as damaged again.
        EXPECT_EQ (notices.size(), 1);
        EXPECT_EQ (damagedCopiesIn (dir.path()).size(), 1);
    }
}

// A disk that fills while the damaged file is copied aside: the copy is not
// taken for whole, so the damaged file is not written over.
TEST (AppSettingsStoreTest, ADamagedFileThatCannotBeCopiedWholeIsNotWrittenOver)
{
    TempDir dir;
    const auto file = settingsFileIn (dir.path());
    // 60005 bytes, far above the 4096 allowed below, so the copy is bound to break off. The
    // literal is split so that the E is not read as part of the hex escape.
    const std::string damaged = "\x7f" "ELF " + std::string (60000, 'x');
    ASSERT_TRUE (file.replaceWithData (damaged.data(), damaged.size()));
    {
        SettingsInstance instance (dir.path());
        // No file may grow past 4 KiB: the copy of the 60 KB file fails part
        // way, the settings the store would write fit.
        const ScopedFileSizeLimit limit (4096);
        ASSERT_TRUE (limit.applied);
        EXPECT_EQ (instance.store.getString ("theme.id", "default"), "default");
        // The new settings would fit under the limit. The write is refused because the damaged
        // contents have not been kept anywhere else.
        EXPECT_FALSE (instance.store.setString ("sidebar.state", "right"));
    }
    EXPECT_EQ (bytesOf (file), damaged) << "the damaged file is left as it was";
    EXPECT_TRUE (damagedCopiesIn (dir.path()).isEmpty());
    // The part of the copy that was written must be cleared away, not left behind under a
    // temporary name.
    EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles, "*.tmp-*"), 0);
}

// The damage comes after the instance has loaded its values, so the repair has two sources to draw
// on: the broken file and the instance's own memory.
TEST (AppSettingsStoreTest, AFileDamagedWhileRunningIsKeptAsideByTheNextWrite)
{
    TempDir dir;
    writeSettingsFile (dir.path(), { { "theme.id", "tarvelo.theme.light" } });
    SettingsInstance instance (dir.path());
    juce::StringArray notices;
    instance.store.setNoticeHandler ([&] (const juce::String& text) { notices.add (text); });
    // Loads theme.id into memory; the broken file below no longer holds it.
    ASSERT_EQ (instance.store.getString ("theme.id", {}), "tarvelo.theme.light");

    // Another program leaves the file broken part-way.
    const std::string broken = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                               "  <VALUE name=\"audio.outputMode\" val=\"stereo\"/>\n  <VALUE name=\"x";
    ASSERT_TRUE (settingsFileIn (dir.path()).replaceWithData (broken.data(), broken.size()));

    EXPECT_TRUE (instance.store.setString ("sidebar.state", "right"));
    const auto disk = readSettingsFile (dir.path());
    // Three sources meet in the repaired file: sidebar.state is the new write, audio.outputMode
    // was read from the broken file, and theme.id was only left in memory.
    EXPECT_EQ (disk.at ("sidebar.state"), "right");
    EXPECT_EQ (disk.at ("audio.outputMode"), "stereo");
    EXPECT_EQ (disk.at ("theme.id"), "tarvelo.theme.light");
    const auto copies = damagedCopiesIn (dir.path());
    ASSERT_EQ (copies.size(), 1);
    // The copy holds the broken bytes as the other program left them, without the values merged in
    // by the write.
    EXPECT_EQ (bytesOf (copies[0]), broken);
    EXPECT_EQ (notices.size(), 1);
}
