// The folder settings of the Library and Backup pages, on the real settings
// store and sample cache: what each stores, what it says, and that a folder
// that is not a full path, or cannot be made, changes nothing.
#include "app/library/LibraryFolderFlows.h"
#include "app/settings/BackupExportFlows.h"

#include "AppTestSupport.h"

#include "app/settings/AppSettingsFlows.h"
#include "app/support/InstanceStatus.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
class LibraryFolderFlowsTest : public ::testing::Test
{
protected:
    juce::String stored (const char* key) const { return store.getString (key, "<unset>"); }
    juce::String lastStatus() const { return statuses[statuses.size() - 1]; }

    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    const juce::File root = dir.file ("appdata");
    RuntimeServices runtime { RuntimePaths { root, root.getChildFile ("Diagnostics") } };
    struct FolderTestProperties
    {
        explicit FolderTestProperties (const juce::File& folder)
        {
            properties.setStorageParameters (AppSettingsStore::makeStorageOptions (folder));
        }
        juce::ApplicationProperties properties;
    };
    FolderTestProperties settingsFile { root };
    AppSettingsStore store { settingsFile.properties };
    InstanceStatusModel status;
    AppSettingsFlows appSettings { { store, runtime, status, root.getChildFile ("instance_profiles") }, {} };
    SampleCache cache;
    juce::StringArray statuses;
    LibraryFolderFlows flows { { store, appSettings, cache, root }, [this] (const juce::String& s) { statuses.add (s); } };
};

TEST_F (LibraryFolderFlowsTest, MediaCacheFolderIsUsedAtOnceAndStoredAsGiven)
{
    const auto chosen = dir.file ("fast disk/cache");
    flows.setMediaCacheFolder (chosen.getFullPathName());
    EXPECT_EQ (cache.getCacheDirectory(), chosen);
    EXPECT_TRUE (chosen.getChildFile ("waveforms").isDirectory());
    EXPECT_EQ (stored (settings_key::mediaCachePath), chosen.getFullPathName());
    EXPECT_EQ (lastStatus(), "Media cache folder set to " + chosen.getFullPathName());

    flows.setMediaCacheFolder ("relative/cache");
    EXPECT_EQ (lastStatus(), "Media cache folder must be a full path: relative/cache");
    EXPECT_EQ (cache.getCacheDirectory(), chosen);
    EXPECT_EQ (stored (settings_key::mediaCachePath), chosen.getFullPathName());

    flows.setMediaCacheFolder ({});
    EXPECT_EQ (cache.getCacheDirectory(), root.getChildFile ("cache"));
    EXPECT_EQ (stored (settings_key::mediaCachePath), "");
    EXPECT_EQ (lastStatus(), "Media cache folder reset to default");
}

TEST_F (LibraryFolderFlowsTest, UploadsAndSetsFoldersKeepTheirTextAndSayWhenTheyApply)
{
    const auto uploads = dir.file ("uploads here").getFullPathName();
    flows.setMediaUploadsPath (uploads);
    EXPECT_EQ (appSettings.getMediaUploadsPathText(), uploads);
    EXPECT_EQ (stored (settings_key::mediaUploadsPath), uploads);
    EXPECT_EQ (lastStatus(), "Uploads folder set to " + uploads + " (applies on next launch)");
    flows.setMediaUploadsPath ("music/uploads");
    EXPECT_EQ (lastStatus(), "Uploads folder must be a full path: music/uploads");
    EXPECT_EQ (stored (settings_key::mediaUploadsPath), uploads);
    flows.setMediaUploadsPath ({});
    EXPECT_EQ (stored (settings_key::mediaUploadsPath), "");
    EXPECT_EQ (lastStatus(), "Uploads folder reset to default (applies on next launch)");

    const auto sets = dir.file ("Shows/Sets");
    flows.setDefaultSetsFolder (sets.getFullPathName());
    EXPECT_TRUE (sets.isDirectory());
    EXPECT_EQ (appSettings.getDefaultSetsFolder(), sets);
    EXPECT_EQ (stored (settings_key::defaultSetsFolder), sets.getFullPathName());
    EXPECT_EQ (lastStatus(), juce::String::fromUTF8 ("Default Sets folder \xe2\x86\x92 ") + sets.getFullPathName());
    flows.setDefaultSetsFolder ({});
    EXPECT_EQ (stored (settings_key::defaultSetsFolder), "");
    EXPECT_TRUE (appSettings.getDefaultSetsFolder().isDirectory());
    EXPECT_EQ (lastStatus(), "Default Sets folder reset to default");
}

TEST_F (LibraryFolderFlowsTest, BackupFolderTable)
{
    const auto elsewhere = dir.file ("Backups/Tarvelo");
    const auto blocker = dir.file ("plain file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    struct Case
    {
        juce::File folder;
        bool written;
        juce::String setting, status;
    };
    const Case cases[] = {
        { elsewhere, true, elsewhere.getFullPathName(), "Backup location set: " + elsewhere.getFullPathName() },
        // Cannot be made: the setting keeps the folder before.
        { blocker.getChildFile ("backups"), false, elsewhere.getFullPathName(),
          "Could not use backup location: " + blocker.getChildFile ("backups").getFullPathName() },
        { root.getChildFile ("backups"), true, "", "Backup location reset to default." },
        { elsewhere, true, elsewhere.getFullPathName(), "Backup location set: " + elsewhere.getFullPathName() },
        { juce::File(), true, "", "Backup location reset to default." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        EXPECT_EQ (flows.setBackupFolder (c.folder), c.written);
        EXPECT_EQ (stored (settings_key::backupFolder), c.setting);
        EXPECT_EQ (lastStatus(), c.status);
    }
    EXPECT_TRUE (elsewhere.isDirectory());
    EXPECT_EQ (flows.getBackupFolder(), root.getChildFile ("backups"));
}
} // namespace

// The Backup page's bundle on its own (the page comes with the backup
// workflows): the summary counts Sets whose file exists once each, lists
// only package files of the backup folder, newest first; show and delete
// act only on such a file.
TEST_F (LibraryFolderFlowsTest, BackupAccessSummarisesAndActsOnlyOnListedBackups)
{
    ASSERT_TRUE (root.createDirectory());
    SetsRegistry registry;
    ASSERT_TRUE (registry.open (root.getChildFile ("sets.db")));
    MediaLibrary library;
    ASSERT_TRUE (library.open (root)) << library.getLastError();
    const auto setA = dir.file ("sets/A.tarvelo"), setOpen = dir.file ("sets/Open.tarvelo");
    ASSERT_TRUE (setA.create() && setOpen.create());
    int n = 0;
    for (const auto& file : { setA, dir.file ("sets/Gone.tarvelo"), setOpen })
    {
        SetModel model;
        model.stableSetId = "set-" + juce::String (++n);
        ASSERT_TRUE (registry.touch (model, file, true));
    }

    const auto backups = dir.file ("my backups");
    ASSERT_TRUE (flows.setBackupFolder (backups));
    const auto older = backups.getChildFile ("older.tarvelopkg"), newer = backups.getChildFile ("newer.tarvelopkg");
    ASSERT_TRUE (older.replaceWithText (juce::String::repeatedString ("x", 2048)));
    ASSERT_TRUE (newer.replaceWithText ("y"));
    ASSERT_TRUE (older.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    ASSERT_TRUE (backups.getChildFile ("notes.txt").replaceWithText ("not a backup"));
    const auto elsewhere = dir.file ("elsewhere.tarvelopkg");
    ASSERT_TRUE (elsewhere.replaceWithText ("someone else's"));

    juce::Array<juce::File> revealed;
    const auto access = makeBackupExportAccess ({ registry, library, cache, flows, [&] { return setOpen; },
                                                  [this] (const juce::String& s) { statuses.add (s); },
                                                  [&] (const juce::File& folder) { revealed.add (folder); return true; } });
    const auto summary = access.listBackups();
    EXPECT_EQ (summary.setCount, 2);
    EXPECT_EQ (summary.mediaAssetCount, 0);
    EXPECT_EQ (summary.backupFolder, backups);
    EXPECT_EQ (summary.defaultBackupFolder, flows.getDefaultBackupFolder());
    ASSERT_EQ (summary.rows.size(), 2u);
    EXPECT_EQ (summary.rows[0].file, newer);
    EXPECT_EQ (summary.rows[1].file, older);
    EXPECT_EQ (summary.rows[1].sizeBytes, 2048);
    EXPECT_EQ (BackupExportAccess::formatRowSize (summary.rows[1].sizeBytes), "2.0 KB");
    EXPECT_EQ (BackupExportAccess::formatRowSize (1), "1 B");
    EXPECT_EQ (BackupExportAccess::formatRowSize (3 * 1024 * 1024), "3.0 MB");

    access.revealBackup (newer);
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ backups }));
    // Outside the backup folder, not a package, or gone: nothing happens to it.
    for (const auto& file : { elsewhere, backups.getChildFile ("notes.txt"), backups.getChildFile ("gone.tarvelopkg") })
    {
        statuses.clear();
        access.deleteBackup (file);
        access.revealBackup (file);
        EXPECT_EQ (statuses, juce::StringArray ({ BackupExportAccess::notFoundText, BackupExportAccess::notFoundText }));
    }
    EXPECT_TRUE (elsewhere.existsAsFile());
    EXPECT_TRUE (backups.getChildFile ("notes.txt").existsAsFile());
    EXPECT_EQ (revealed.size(), 1);

    access.deleteBackup (older);
    EXPECT_FALSE (older.exists());
    EXPECT_EQ (lastStatus(), "Deleted backup: older.tarvelopkg");
    EXPECT_EQ (access.listBackups().rows.size(), 1u);
    // The three bundle workflows come with the Backup page.
    EXPECT_FALSE (access.createBackup || access.previewBackup || access.importBackup);
}
