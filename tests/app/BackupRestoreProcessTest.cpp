// The real program under Xvfb on a JACK dummy server of the test's own.
//
// Profile A from the program's own stores (two listed Sets, two library
// assets, cache files, an allow-listed setting and one that is not), its
// open Set edited through the Bank tab, then "Create backup". Profile B, an
// empty application-data folder: Settings, "Backup", "Existing Backups",
// "Import backup...", A's bundle typed into the program's chooser, the
// preview, "Import Backup". The media library must be replaced, so the
// program restarts itself: the old process ends, the new one (named by its
// session file) restores the rest at its start and says so; the Sets are
// registered as restored, the media library is A's, the allow-listed
// settings are A's while B's own others stay, a restored Set is open, and no
// record, staging or journal file is left.
//
// A bundle without a media library restores at once, also over an open,
// edited Set of the same file name but another identity: the operator is
// asked about the edits first, that file stays as it was, and the restored
// Set opens beside it as "show (2)".
//
// A restore scheduled for the next start waits while another process holds
// the media library open, and the start after that applies it.
#include "AppTestSupport.h"
#include "BackupProcessSteps.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "SetScreenTargets.h"
#include "SettingsScreenTargets.h"
#include "app/packages/BackupStartupRestore.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/PendingBackupRestore.h"
#include "platform/ProcessInfo.h"
#include "runtime/RuntimeSessionStore.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

#include "support/BackupBundleFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <unordered_set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
namespace bb = BackupBundlePackage;

juce::String bankNamesInSetFile (const juce::File& set)
{
    return querySqlite (set, "SELECT group_concat(name, '|') FROM (SELECT name FROM banks ORDER BY idx);");
}

// A value of this profile's settings file as it is on disk now.
juce::String storedSettingValue (const char* key)
{
    juce::ApplicationProperties properties;
    properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    AppSettingsStore store (properties);
    return store.getString (key, "<absent>");
}

// The digest the sha256sum tool gives the file.
juce::String sha256sumOf (const juce::File& file)
{
    const auto result = runCommand ({ "sha256sum", file.getFullPathName().toStdString() });
    return juce::String (result.output).upToFirstOccurrenceOf (" ", false, false);
}

class BackupRestoreProcessTest : public BackupProgramTest
{
};
} // namespace

TEST_F (BackupRestoreProcessTest, ABackupOfAnEditedProfileIsRestoredAcrossTheProgramsOwnRestart)
{
    const auto bundle = scratch.file ("carried/profile-a.tarvelopkg");
    juce::String mediaDumpOfA;

    // Profile A.
    {
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::sidebarState, "profile-a" }, { "window.secret", "stays home" } }));
        const auto show = writeListedSet ("Show");
        const auto news = writeListedSet ("News");
        ASSERT_TRUE (show.existsAsFile() && news.existsAsFile());
        {
            MediaLibrary library;
            ASSERT_TRUE (library.openDefault()) << library.getLastError();
            for (const auto& [name, frequency] : { std::pair { "kick.wav", 440 }, std::pair { "snare.wav", 660 } })
            {
                const auto tone = scratch.file ("studio").getChildFile (name);
                ASSERT_EQ (writeLoudTone (tone, frequency, 2, 48000).exitCode, 0);
                ASSERT_TRUE (library.importFile (tone, {}).isNotEmpty()) << library.getLastError();
            }
        }
        writeBackupTestBytes (app::appDataRoot().getChildFile ("cache/full/one.bin"), 512, 8);

        ProgramUnderTest program;
        ASSERT_TRUE (program.prepare());
        const auto opened = program.startOnSet (show);
        ASSERT_TRUE (opened.has_value());
        const auto main = program.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << program.log();

        // The open Set edited through its Bank tab, saved by the program.
        ASSERT_TRUE (renameBankTab (program.displayName(), *main, 1, "Edited In A")) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return bankNamesInSetFile (show) == "Bank 1|Edited In A|Bank 3|Bank 4"; }))
            << bankNamesInSetFile (show) << "\n" << program.log();

        ASSERT_TRUE (startBackupFromTheBackupTab (program, *opened)) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup created: "); })) << program.log();
        const auto made = app::appDataRoot().getChildFile ("backups").findChildFiles (juce::File::findFiles, false,
                                                                                     "*.tarvelopkg");
        ASSERT_EQ (made.size(), 1) << program.log();
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
        ASSERT_TRUE (made[0].copyFileTo (bundle));

        program.process().signal (SIGTERM);
        ASSERT_EQ (program.process().wait (programWaitMs), 0) << program.log();
        mediaDumpOfA = querySqlite (app::appDataRoot().getChildFile ("media.db"), ".dump");
        ASSERT_TRUE (mediaDumpOfA.contains ("kick.wav") && mediaDumpOfA.contains ("snare.wav")) << mediaDumpOfA;
    }

    // Profile B: nothing of A but the bundle, kept outside, and a setting
    // of its own that no backup carries.
    ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { "window.secret", "profile b's own" } }));
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    const auto main = program.startOnSet ({});
    const auto oldPid = (std::int64_t) program.process().pid();
    RestartedProgramReaper reaper { oldPid };
    ASSERT_TRUE (main.has_value());

    const auto preview = openBackupPreviewThroughTheChooser (program, *main, bundle);
    ASSERT_TRUE (preview.has_value()) << program.log();
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *preview));
    program.screenshot ("backup-restore-preview.png");
    ASSERT_TRUE (program.log().contains ("[status] Backup package verified: profile-a.tarvelopkg")) << program.log();
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *preview, backupPreviewDialog, 0))
        << program.log();

    // The old process ends; the one it started names itself in its session
    // file and restores the rest at its start.
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    std::int64_t newPid = 0;
    ASSERT_TRUE (pollProgramUntil ([&] { return (newPid = restartedInstanceFromSessionFiles (oldPid)) != 0; }))
        << program.log();
    EXPECT_EQ (programsRestartedBy (oldPid), std::vector<std::int64_t> { newPid });
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup restored: 2 sets, "); }))
        << program.log();
    const auto restartedMain = waitForMainWindowOf (program, newPid);
    ASSERT_TRUE (restartedMain.has_value()) << program.log();
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *restartedMain));
    program.screenshot ("backup-restored-after-restart.png");

    const auto root = app::appDataRoot();
    const auto restoredShow = root.getChildFile ("sets/Show.tarvelo");
    EXPECT_EQ (bankNamesInSetFile (restoredShow), "Bank 1|Edited In A|Bank 3|Bank 4");
    EXPECT_EQ (querySqlite (root.getChildFile ("sets.db"),
                            "SELECT group_concat(display_name, '|') FROM (SELECT display_name FROM sets "
                            "WHERE source_kind = 'backup_restore' ORDER BY display_name);"),
               "News|Show");
    EXPECT_EQ (querySqlite (root.getChildFile ("media.db"), ".dump"), mediaDumpOfA);
    EXPECT_EQ (storedSettingValue (settings_key::sidebarState), "profile-a");
    EXPECT_EQ (storedSettingValue ("window.secret"), "profile b's own");
    // A restored Set is the open one.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto open = sessionRecordOf (newPid).openSetPath;
        return open == restoredShow.getFullPathName() || open == root.getChildFile ("sets/News.tarvelo").getFullPathName();
    })) << sessionRecordOf (newPid).openSetPath << "\n" << program.log();
    expectNoRestoreLeftovers();

    ::kill ((pid_t) newPid, SIGTERM);
    EXPECT_TRUE (pollProgramUntil ([&] { return ! platform::isProcessRunning (newPid); })) << program.log();
}

TEST_F (BackupRestoreProcessTest, ABackupWithoutTheLibraryRestoresAtOnceBesideAnEditedSetOfTheSameName)
{
    // The bundle, made elsewhere: a Set "show" of its own identity, no
    // media library.
    const auto bundle = scratch.file ("carried/show-only.tarvelopkg");
    {
        const auto elsewhere = scratch.file ("elsewhere/show.tarvelo");
        writeBackupTestSet (elsewhere, "show-from-the-backup", "show", 3, 1);
        juce::String stableId, fingerprint, name;
        ASSERT_TRUE (SQLiteSetStore::readSetIdentity (elsewhere, stableId, fingerprint, name));
        bb::Snapshot snapshot;
        snapshot.backupName = "Show only";
        snapshot.sets.push_back ({ elsewhere, stableId, name, fingerprint });
        bb::ExportOptions options;
        options.includeMediaDatabase = options.includeMediaFiles = options.includeOptimisationCache = false;
        bb::ExportResult result;
        juce::String error;
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
        ASSERT_TRUE (bb::exportBundle (bundle, bb::makeExportTemporaries (bundle, scratch.file ("staging"), {}), snapshot,
                                       options, result, error, nullptr, {}, {}))
            << error;
    }

    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    const auto show = writeListedSet ("show");
    ASSERT_TRUE (show.existsAsFile());
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    const auto opened = program.startOnSet (show);
    const auto pid = (std::int64_t) program.process().pid();
    RestartedProgramReaper reaper { pid };
    ASSERT_TRUE (opened.has_value());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();

    // Another connection holds the write lock, with everything the program
    // wrote so far checkpointed into the file (an empty write-ahead log):
    // the edit below stays unsaved and nothing can change the file unseen.
    SQLiteDatabase blocker;
    ASSERT_TRUE (blocker.openConnection (show));
    const auto wal = show.getSiblingFile (show.getFileName() + "-wal");
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        blocker.exec ("PRAGMA wal_checkpoint(TRUNCATE);");
        if (! blocker.beginImmediate())
            return false;
        if (wal.getSize() == 0)
            return true;
        blocker.rollback();
        return false;
    }));
    const auto before = sha256sumOf (show);
    ASSERT_EQ (before.length(), 64);
    ASSERT_TRUE (renameBankTab (program.displayName(), *main, 0, "Unsaved edit")) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Auto-save failed"); })) << program.log();

    const auto preview = openBackupPreviewThroughTheChooser (program, *opened, bundle);
    ASSERT_TRUE (preview.has_value()) << program.log();
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *preview));
    program.screenshot ("backup-restore-now-preview.png");
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *preview, backupPreviewDialog, 0))
        << program.log();

    // Asked about the edits before anything is restored.
    const auto question = waitForWindowTitled (program.displayName(), program.process().pid(), "Unsaved changes",
                                               programWaitMs);
    ASSERT_TRUE (question.has_value()) << program.log();
    const auto beside = app::appDataRoot().getChildFile ("sets/show (2).tarvelo");
    EXPECT_FALSE (beside.exists());
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *question));
    program.screenshot ("backup-restore-now-unsaved.png");
    const QuestionDialog unsaved { CustomConfirmDialog::warning, "Unsaved changes",
                                   "This set has unsaved changes.\n\nSave before continuing?",
                                   { { "Save", FooterButton::primary },
                                     { "Discard", FooterButton::primaryLike },
                                     { "Cancel", FooterButton::cancel } } };
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *question, unsaved, 1)) << program.log();

    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup imported: 1 sets, "); }))
        << program.log();
    ASSERT_TRUE (beside.existsAsFile()) << shellOutput ("ls -la sets", app::appDataRoot());
    juce::String stableId, fingerprint, name;
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (beside, stableId, fingerprint, name));
    EXPECT_EQ (stableId, "show-from-the-backup");
    EXPECT_EQ (querySqlite (app::appDataRoot().getChildFile ("sets.db"),
                            "SELECT file_path FROM sets WHERE source_kind = 'backup_restore';"),
               beside.getFullPathName());
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return sessionRecordOf (pid).openSetPath == beside.getFullPathName();
    })) << program.log();
    program.screenshot ("backup-restore-now-opened.png");
    EXPECT_EQ (sha256sumOf (show), before);
    expectNoRestoreLeftovers();

    // Nothing writes the Set aside at the program's end either, nor was a
    // restart launched.
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    ASSERT_TRUE (blocker.rollback());
    ASSERT_TRUE (blocker.close());
    EXPECT_EQ (sha256sumOf (show), before);
    EXPECT_TRUE (programsRestartedBy (pid).empty());
}

TEST_F (BackupRestoreProcessTest, AStartWhileAnotherProcessHoldsTheLibraryPostponesTheRestoreToTheNextStart)
{
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    const auto root = app::appDataRoot();
    const auto library = root.getChildFile ("media.db");

    // The backup's library (one asset), then this profile's own (none).
    const auto source = scratch.file ("source");
    {
        MediaLibrary media;
        ASSERT_TRUE (media.openDefault()) << media.getLastError();
        const auto tone = scratch.file ("studio/kick.wav");
        ASSERT_EQ (writeLoudTone (tone, 440, 2, 48000).exitCode, 0);
        ASSERT_TRUE (media.importFile (tone, {}).isNotEmpty()) << media.getLastError();
    }
    ASSERT_TRUE (source.createDirectory());
    ASSERT_TRUE (library.copyFileTo (source.getChildFile ("media.db")));
    const auto backupDump = querySqlite (source.getChildFile ("media.db"), ".dump");
    ASSERT_TRUE (backupDump.contains ("kick.wav")) << backupDump;
    root.getChildFile ("uploads").deleteRecursively();
    library.deleteFile();
    {
        MediaLibrary media;
        ASSERT_TRUE (media.openDefault()) << media.getLastError();
    }
    const auto ownDump = querySqlite (library, ".dump");
    ASSERT_NE (ownDump, backupDump);

    // The restore a previous run scheduled: the bundle staged, the record
    // written, as the restart path leaves them.
    writeBackupTestSet (source.getChildFile ("Late Show.tarvelo"), "late-show", "Late Show", 2, 1);
    const auto bundle = scratch.file ("carried/late.tarvelopkg");
    {
        bb::Snapshot snapshot;
        snapshot.sets.push_back ({ source.getChildFile ("Late Show.tarvelo"), "late-show", "Late Show", "fp" });
        snapshot.mediaDatabaseFile = source.getChildFile ("media.db");
        bb::ExportResult result;
        juce::String error;
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
        ASSERT_TRUE (bb::exportBundle (bundle, bb::makeExportTemporaries (bundle, scratch.file ("staging"), {}), snapshot,
                                       {}, result, error, nullptr, {}, {}))
            << error;
        bb::ImportPlan plan;
        ASSERT_TRUE (bb::buildImportPlan (bundle, bb::backupImportStagingFolderFor (bb::backupImportStagingFolder (root), {}),
                                          plan, error, nullptr, {}, {}))
            << error;
        bb::PendingRestoreWriteOptions options;
        options.restoreMediaFiles = options.restoreOptimisationCache = false;
        ASSERT_TRUE (bb::writePendingRestoreJob (app::pendingRestoreRecordFile (root), plan, error, options)) << error;
        plan.releaseStaging();
    }

    // Another process has the library open.
    ChildProcess holder;
    const auto ready = scratch.file ("holder-ready");
    ASSERT_TRUE (holder.start ({ "sh", "-c", "exec 3<\"$0\"; : > \"$1\"; exec sleep 600", library.getFullPathName().toStdString(),
                                 ready.getFullPathName().toStdString() }));
    ASSERT_TRUE (pollProgramUntil ([&] { return ready.existsAsFile(); }));

    const auto restoredSet = root.getChildFile ("sets/Late Show.tarvelo");
    {
        ProgramUnderTest program;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (program.start());
        const auto main = program.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            return program.log().contains (juce::String ("[status] ") + backupRestorePostponedText);
        })) << program.log();
        EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *main));
        program.screenshot ("backup-restore-postponed.png");
        EXPECT_TRUE (app::pendingRestoreRecordFile (root).existsAsFile());
        EXPECT_FALSE (restoredSet.exists());
        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
        EXPECT_EQ (querySqlite (library, ".dump"), ownDump);
        EXPECT_TRUE (app::pendingRestoreRecordFile (root).existsAsFile());
    }

    // The holder gone, the next start restores.
    holder.kill();
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup restored: 1 sets, "); }))
        << program.log();
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *main));
    program.screenshot ("backup-restore-applied-at-next-start.png");
    EXPECT_EQ (querySqlite (library, ".dump"), backupDump);
    EXPECT_EQ (querySqlite (root.getChildFile ("sets.db"), "SELECT file_path FROM sets WHERE source_kind = 'backup_restore';"),
               restoredSet.getFullPathName());
    const auto pid = (std::int64_t) program.process().pid();
    EXPECT_TRUE (pollProgramUntil ([&] { return sessionRecordOf (pid).openSetPath == restoredSet.getFullPathName(); }))
        << program.log();
    expectNoRestoreLeftovers();
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
