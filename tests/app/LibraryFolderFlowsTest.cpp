// The folder settings of the Library and Backup pages, on the real settings
// store and sample cache: what each stores, what it says, and that a folder
// that is not a full path, or cannot be made, changes nothing.
#include "app/LibraryFolderFlows.h"

#include "AppTestSupport.h"

#include "app/AppSettingsFlows.h"
#include "app/support/InstanceStatus.h"
#include "audio/cache/SampleCache.h"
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
