// The real program under Xvfb on a JACK dummy server of the test's own,
// profile A from the program's own stores: two listed Sets, one opened, a
// media file in the uploads folder, cache files, an allow-listed setting
// and one that is not. The title bar's settings button, the "Backup" tab,
// "Create backup": the bundle passes unzip -t and its own sha256sum -c, its
// manifest has the 18 keys in order, the settings carry only the
// allow-listed key, the media entry is stored, the Sets' copies are there;
// nothing of the export is left behind.
#include "AppTestSupport.h"
#include "BackupProcessSteps.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/BackupBundleFixtures.h"
#include "support/GuiSession.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (BackupCreateProcessTest, CreateBackupFromTheBackupTabWritesAVerifiedBundle)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3", "unzip", "jq", "sha256sum" });
        ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ASSERT_TRUE (ensureGuiSession());
    ProgramUnderTest program;
    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));

    ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::sidebarState, "profile-a" },
                                                   { "window.secret", "stays home" } }));
    const auto show = writeListedSet ("Show");
    const auto news = writeListedSet ("News");
    ASSERT_TRUE (show.existsAsFile() && news.existsAsFile());
    writeBackupTestBytes (app::appDataRoot().getChildFile ("uploads/media/2026/12/kick.wav"), 48000, 7);
    writeBackupTestBytes (app::appDataRoot().getChildFile ("cache/full/one.bin"), 512, 8);

    const auto opened = program.startOnSet (show);
    ASSERT_TRUE (opened.has_value());
    const auto bounds = *opened;

    ASSERT_TRUE (startBackupFromTheBackupTab (program, bounds, "backup-tab.png")) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Backup created: "); }, 120000))
        << program.log();
    // The started job closed the settings window.
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    EXPECT_TRUE (pollProgramUntil ([&] { return ! program.findWindow (isSettingsWindow).has_value(); })) << program.log();

    const auto backups = app::appDataRoot().getChildFile ("backups");
    const auto packages = backups.findChildFiles (juce::File::findFiles, false, "*.tarvelopkg");
    ASSERT_EQ (packages.size(), 1) << program.log();
    const auto quoted = "\"" + packages[0].getFileName().toStdString() + "\"";
    EXPECT_TRUE (packages[0].getFileName().startsWith ("Tarvelo Backup - ")) << packages[0].getFileName();
    EXPECT_TRUE (shellOutput ("unzip -t " + quoted, backups).contains ("No errors detected"));
    EXPECT_EQ (shellOutput ("mkdir -p x && cd x && unzip -q ../" + quoted
                                + " && sha256sum -c --quiet checksums/files.sha256 && echo verified",
                            backups),
               "verified");
    EXPECT_EQ (shellOutput ("jq -c keys_unsorted x/manifest.json", backups),
               "[\"package_id\",\"package_type\",\"package_format_version\",\"backup_name\",\"exported_at\","
               "\"app_version\",\"set_count\",\"skipped_set_count\",\"media_db_included\",\"media_files_included\","
               "\"media_file_count\",\"missing_media_file_count\",\"media_bytes\",\"optimisation_cache_included\","
               "\"optimisation_cache_file_count\",\"optimisation_cache_bytes\",\"settings_key_count\","
               "\"backup_descriptor\"]");
    EXPECT_EQ (shellOutput ("jq -c '[.set_count,.media_db_included,.media_file_count]' x/manifest.json", backups),
               "[2,true,1]");
    EXPECT_EQ (shellOutput ("jq -r '.values[\"sidebar.state\"]' x/settings/app-settings.json", backups), "profile-a");
    EXPECT_EQ (shellOutput ("jq -r '.values[\"window.secret\"] // \"absent\"' x/settings/app-settings.json", backups),
               "absent");
    EXPECT_TRUE (shellOutput ("unzip -v " + quoted + " | grep 'library/uploads/media/2026/12/kick.wav'", backups)
                     .contains ("Stored"));
    const auto copies = juce::StringArray::fromLines (shellOutput ("ls x/sets", backups));
    EXPECT_EQ (copies.size(), 2) << copies.joinIntoString (",");
    for (const auto& copy : copies)
        EXPECT_EQ (querySqlite (backups.getChildFile ("x/sets/" + copy), "PRAGMA quick_check;"), "ok") << copy;
    // Nothing of the export is left behind.
    EXPECT_FALSE (shellOutput ("ls -a", backups).contains (".tmp-"));
    EXPECT_TRUE (app::stagingRoot (app::appDataRoot()).findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
