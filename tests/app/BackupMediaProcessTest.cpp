// The real program under Xvfb on a JACK dummy server of the test's own, with
// two profiles in two application-data folders, as on two machines.
//
// Profile A imports a Set package named on the command line (after the
// untitled Set a fresh profile starts with, so the backup holds two Sets),
// so that its pads play media under A's "imported-media", then makes a
// backup from the
// Backup page. A's folders, the package and the imported Set are then
// deleted. Profile B, empty: "Import backup..." with A's bundle, the preview
// (it counts no pad without audio), "Import Backup"; the program restarts
// itself and restores the rest. The restored Set opens with its pads
// pointing at B's own copies, and each pad plays its own tone (JACK
// recording).
#include "AppTestSupport.h"
#include "BackupProcessSteps.h"
#include "ConfirmDialogDriver.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/ProcessInfo.h"

#include "support/GuiSession.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/SetPackageFixture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// Points the application-data folder of this process (and of the programs
// it starts) at a folder of its own while it lives.
struct ProfileFolder
{
    explicit ProfileFolder (const juce::File& configFolder)
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        configFolder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", configFolder.getFullPathName().toRawUTF8(), 1);
    }
    ~ProfileFolder() { ::setenv ("XDG_CONFIG_HOME", previous.c_str(), 1); }
    ProfileFolder (const ProfileFolder&) = delete;
    ProfileFolder& operator= (const ProfileFolder&) = delete;

    std::string previous;
};

// The pads' files of a Set, in slot order.
juce::StringArray padFiles (const juce::File& set)
{
    return juce::StringArray::fromTokens (querySqlite (set, "SELECT group_concat(file_path, '|') FROM "
                                                            "(SELECT file_path FROM carts ORDER BY slot);"),
                                          "|", "");
}

// Clicks `pad` until it sounds, then again (the pads toggle): the frequency
// the recording heard first.
double frequencyOfPad (ProgramUnderTest& program, juce::Point<int> pad, JackRecorder& recorder)
{
    // Silence first, so that nothing of an earlier pad is heard.
    recorder.startRecording();
    pollProgramUntil ([&]
    {
        const auto heard = recorder.channel (0);
        return heard.size() > 9600 && rmsOf (heard, heard.size() - 4800, heard.size()) < 0.001;
    });
    recorder.startRecording();
    if (! program.clickUntilHeard (pad, recorder, (long) (deviceRate / 2)))
        return 0.0;
    recorder.stopRecording();
    program.click (pad);
    return frequencyAfterOnset (recorder.channel (0), deviceRate);
}

class BackupMediaProcessTest : public BackupProgramTest
{
};

} // namespace

TEST_F (BackupMediaProcessTest, ASetImportedFromAPackageIsRestoredOnAnotherMachineAndEveryPadPlays)
{
    const auto bundle = scratch.file ("carried/profile-a.tarvelopkg");
    const juce::File incoming = scratch.file ("incoming"), studio = scratch.file ("studio");
    const std::pair<const char*, int> tones[] = { { "kick.wav", 440 }, { "snare.wav", 660 } };

    // Profile A.
    {
        ProfileFolder profile (scratch.file ("machine-a/config"));
        ASSERT_TRUE (ProgramUnderTest::freshProfile());
        const auto rootA = app::appDataRoot();

        // The package, made elsewhere: two toggling pads, each with its tone.
        SetPackageContents contents;
        const auto sourceSet = scratch.file ("elsewhere/Show.tarvelo");
        {
            SetModel model;
            model.resetToNewSet();
            model.displayName = "Show";
            model.stableSetId = contents.stableSetId;
            for (int slot = 0; slot < 2; ++slot)
            {
                const auto tone = studio.getChildFile (tones[slot].first);
                const auto made = writeLoudTone (tone, tones[slot].second, 3, 48000);
                ASSERT_EQ (made.exitCode, 0) << made.output;
                auto& cart = model.getOrCreateCart (0, slot);
                cart.name = tone.getFileNameWithoutExtension();
                cart.filePath = tone.getFullPathName();
                cart.mediaAssetId = "asset-" + cart.name;
                cart.playback.playModeState = InheritState::override;
                cart.playback.playModeOverride = CartPlayMode::toggle;
                contents.mediaPaths.add (tone.getFullPathName());
            }
            ASSERT_TRUE (sourceSet.getParentDirectory().createDirectory());
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (sourceSet, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (store.save (model));
        }
        ASSERT_EQ (runCommand ({ "sqlite3", sourceSet.getFullPathName().toStdString(), "PRAGMA wal_checkpoint(TRUNCATE);" }).exitCode,
                   0);
        contents.setFile = sourceSet;
        contents.includeMedia = true;
        ASSERT_TRUE (incoming.createDirectory());
        const auto package = incoming.getChildFile ("Show Package.tarvelopkg");
        juce::String error;
        ASSERT_TRUE (writeSetPackage (package, contents, error)) << error;

        ProgramUnderTest program;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (program.start ({ package.getFullPathName().toStdString() }));
        const auto main = program.waitForMainWindow();
        ASSERT_TRUE (main.has_value()) << program.log();
        const auto preview = waitForWindowTitled (program.displayName(), program.process().pid(), "Import Tarvelo Package");
        ASSERT_TRUE (preview.has_value()) << program.log();
        const QuestionDialog importPreview { CustomConfirmDialog::information, "Import Tarvelo Package",
                                             "Package: Show Package.tarvelopkg", { { "Import", {} }, { "Cancel", {} } } };
        ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *preview, importPreview, 0));
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("Imported Show"); })) << program.log();
        const auto imported = incoming.getChildFile ("Show.tarvelo");
        for (const auto& path : padFiles (imported))
            ASSERT_TRUE (juce::File (path).isAChildOf (app::packageMediaFolder (rootA))) << path;

        ASSERT_TRUE (startBackupFromTheBackupTab (program, ProgramUnderTest::boundsOf (*main))) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup created: "); })) << program.log();
        const auto made = rootA.getChildFile ("backups").findChildFiles (juce::File::findFiles, false, "*.tarvelopkg");
        ASSERT_EQ (made.size(), 1) << program.log();
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory());
        ASSERT_TRUE (made[0].copyFileTo (bundle));
        EXPECT_EQ (shellOutput ("unzip -Z1 \"" + bundle.getFullPathName().toStdString()
                                    + "\" | grep -c '^library/imported-media/by-key/.*\\.wav$'",
                                scratch.path()),
                   "2");

        program.process().signal (SIGTERM);
        ASSERT_EQ (program.process().wait (programWaitMs), 0) << program.log();

        // Nothing of A is left on this "machine" but the bundle.
        ASSERT_TRUE (rootA.deleteRecursively());
        ASSERT_TRUE (incoming.deleteRecursively());
        ASSERT_TRUE (studio.deleteRecursively());
        ASSERT_TRUE (sourceSet.getParentDirectory().deleteRecursively());
    }

    // Profile B, in a folder of its own.
    ProfileFolder profile (scratch.file ("machine-b/config"));
    ASSERT_TRUE (ProgramUnderTest::freshProfile());
    const auto rootB = app::appDataRoot();
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    const auto main = program.startOnSet ({});
    const auto oldPid = (std::int64_t) program.process().pid();
    RestartedProgramReaper reaper { oldPid };
    ASSERT_TRUE (main.has_value());

    const auto preview = openBackupPreviewThroughTheChooser (program, *main, bundle);
    ASSERT_TRUE (preview.has_value()) << program.log();
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *preview));
    program.screenshot ("backup-media-restore-preview.png");
    EXPECT_TRUE (program.log().contains ("[backup.import] preview of profile-a.tarvelopkg sets=2 media_files=2 "
                                         "silent_cue_pads=0 restart=1"))
        << program.log();
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *preview, backupPreviewDialog, 0))
        << program.log();

    // The program restarts itself and restores the Set and the library.
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    std::int64_t newPid = 0;
    ASSERT_TRUE (pollProgramUntil ([&] { return (newPid = restartedInstanceFromSessionFiles (oldPid)) != 0; }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup restored: 2 sets, "); }))
        << program.log();
    const auto restoredSet = rootB.getChildFile ("sets/Show.tarvelo");
    ASSERT_TRUE (pollProgramUntil ([&] { return sessionRecordOf (newPid).openSetPath == restoredSet.getFullPathName(); }))
        << sessionRecordOf (newPid).openSetPath << "\n" << program.log();
    const auto restartedMain = waitForMainWindowOf (program, newPid);
    ASSERT_TRUE (restartedMain.has_value()) << program.log();

    // The pads name B's copies, and so does the library.
    const auto files = padFiles (restoredSet);
    ASSERT_EQ (files.size(), 2) << files.joinIntoString ("|");
    for (const auto& path : files)
    {
        EXPECT_TRUE (juce::File (path).isAChildOf (app::packageMediaFolder (rootB))) << path;
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
        EXPECT_EQ (querySqlite (rootB.getChildFile ("media.db"),
                                "SELECT count(*) FROM media_variants WHERE file_path = '" + path + "';"),
                   "1")
            << path;
    }

    // Every pad plays its own tone.
    EXPECT_TRUE (waitUntilPaintedOnScreen (program.displayName(), *restartedMain));
    program.screenshot ("backup-media-restored-set.png");
    JackRecorder recorder ("backup-media-recorder", 1, 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    const auto bounds = ProgramUnderTest::boundsOf (*restartedMain);
    for (int slot = 0; slot < 2; ++slot)
        EXPECT_NEAR (frequencyOfPad (program, padCentre (bounds, slot, 4), recorder), tones[slot].second,
                     tones[slot].second * 0.03)
            << tones[slot].first << "\n" << program.log();

    expectNoRestoreLeftovers();

    ::kill ((pid_t) newPid, SIGTERM);
    EXPECT_TRUE (pollProgramUntil ([&] { return ! platform::isProcessRunning (newPid); })) << program.log();
}
