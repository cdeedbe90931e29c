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
#include "packages/ZipArchiveWriter.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvelo;

namespace
{
// Each test gets its own temporary folder. A settings store, a sample cache and the folder flows
// under test are built over an "appdata" root inside it, and every status text the flows report is
// collected in order. Members are built in declaration order and destroyed in reverse, and later
// ones are initialised from earlier ones, so the order of the fields matters.
class LibraryFolderFlowsTest : public ::testing::Test
{
protected:
    // The fallback text tells a key that was never written from one stored as empty text. The
    // reset checks below expect "", so they would fail if a reset removed the key.
    juce::String stored (const char* key) const { return store.getString (key, "<unset>"); }
    // Before any status arrives the index is -1, for which juce::StringArray returns an empty
    // string, so a missing status shows up as a failed comparison and not as a crash.
    juce::String lastStatus() const { return statuses[statuses.size() - 1]; }

    // Declared first so that JUCE's message manager exists before the members below are built and
    // outlives them.
    juce::ScopedJuceInitialiser_GUI gui;
    test::TempDir dir;
    const juce::File root = dir.file ("appdata");
    RuntimeServices runtime { RuntimePaths { root, root.getChildFile ("Diagnostics") } };
    struct FolderTestProperties
    {
        // The storage parameters are set in the constructor, so the properties are already
        // configured when the store declared after this member is built from them. A bare
        // juce::ApplicationProperties would still need that call between the two members.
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
    // The callback appends to statuses, which is declared above and so exists whenever the flows
    // can call it.
    LibraryFolderFlows flows { { store, appSettings, cache, root }, [this] (const juce::String& s) { statuses.add (s); } };
};

TEST_F (LibraryFolderFlowsTest, MediaCacheFolderIsUsedAtOnceAndStoredAsGiven)
{
    // The path has a space and two levels, so the checks also cover text that must be stored
    // unchanged and a folder that has to be made with its parent.
    const auto chosen = dir.file ("fast disk/cache");
    flows.setMediaCacheFolder (chosen.getFullPathName());
    EXPECT_EQ (cache.getCacheDirectory(), chosen);
    // The subfolder on disk shows that the cache took the new place during the call and did not
    // merely note the path.
    EXPECT_TRUE (chosen.getChildFile ("waveforms").isDirectory());
    EXPECT_EQ (stored (settings_key::mediaCachePath), chosen.getFullPathName());
    EXPECT_EQ (lastStatus(), "Media cache folder set to " + chosen.getFullPathName());

    // A refused path reports itself in the status, while the cache and the setting both keep the
    // folder from the first call.
    flows.setMediaCacheFolder ("relative/cache");
    EXPECT_EQ (lastStatus(), "Media cache folder must be a full path: relative/cache");
    EXPECT_EQ (cache.getCacheDirectory(), chosen);
    EXPECT_EQ (stored (settings_key::mediaCachePath), chosen.getFullPathName());

    // An empty text is a reset: the cache moves to its default folder under the root, but the
    // setting holds "" and not that default path.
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
    // Unlike the uploads folder, whose status speaks of the next launch, this one must exist as
    // soon as the call returns.
    EXPECT_TRUE (sets.isDirectory());
    EXPECT_EQ (appSettings.getDefaultSetsFolder(), sets);
    EXPECT_EQ (stored (settings_key::defaultSetsFolder), sets.getFullPathName());
    // The escaped bytes form one non-ASCII character, so the text goes through fromUTF8;
    // juce::String's plain char constructor expects ASCII.
    EXPECT_EQ (lastStatus(), juce::String::fromUTF8 ("Default Sets folder \xe2\x86\x92 ") + sets.getFullPathName());
    flows.setDefaultSetsFolder ({});
    EXPECT_EQ (stored (settings_key::defaultSetsFolder), "");
    EXPECT_TRUE (appSettings.getDefaultSetsFolder().isDirectory());
    EXPECT_EQ (lastStatus(), "Default Sets folder reset to default");
}

TEST_F (LibraryFolderFlowsTest, BackupFolderTable)
{
    const auto elsewhere = dir.file ("Backups/Tarvelo");
    // A plain file where a parent folder is needed: no directory can be made beneath it, which
    // gives the table its failing row.
    const auto blocker = dir.file ("plain file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    struct Case
    {
        juce::File folder;
        bool written;
        juce::String setting, status;
    };
    // The rows run in order on one settings store, so each starts from what the row before left.
    // Row two fails and therefore still expects the folder stored by row one. Row three picks the
    // default folder itself, which counts as a reset and stores "". Row four sets a custom folder
    // again so that the empty file in row five has something to reset.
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
    // Resetting the setting leaves the folder used earlier on disk.
    EXPECT_TRUE (elsewhere.isDirectory());
    EXPECT_EQ (flows.getBackupFolder(), root.getChildFile ("backups"));
}
} // namespace

namespace
{
// A package the Backup page lists: a ZIP whose manifest names the backup.
void writeListedBackup (const juce::File& file, const juce::String& backupName, juce::Time modified)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    // The name is pasted into the JSON unescaped, so callers must pass one without quotes or
    // backslashes.
    const auto manifest = "{\"package_type\":\"tarvelo.package.backup_bundle\",\"package_format_version\":\"1\","
                          "\"backup_name\":\"" + backupName + "\"}";
    ZipArchiveWriter writer (file);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but
    // carries on.
    ASSERT_TRUE (writer.addEntry ("manifest.json", { manifest.toRawUTF8(), manifest.getNumBytesAsUTF8() },
                                  ZipArchiveWriter::Compression::deflate));
    ASSERT_TRUE (writer.finish());
    // Set last, since writing the archive would change the time again, and the newest-first order
    // of the list depends on it.
    ASSERT_TRUE (file.setLastModificationTime (modified));
}
} // namespace

// The Backup page's bundle: the summary, built on a worker, counts Sets
// whose file exists once each and lists the five newest packages of the
// backup folder whose manifest reads, with their names, times and sizes;
// show and delete act only on such a file, and delete asks first.
TEST_F (LibraryFolderFlowsTest, BackupAccessSummarisesAndActsOnlyOnListedBackups)
{
    ASSERT_TRUE (root.createDirectory());
    SetsRegistry registry;
    ASSERT_TRUE (registry.open (root.getChildFile ("sets.db")));
    const auto setA = dir.file ("Sets/a.tarvelo"), setB = dir.file ("Sets/b.tarvelo");
    for (const auto& set : { setA, setB })
    {
        set.getParentDirectory().createDirectory();
        // The files must exist to be counted. Both Sets share a name and differ in path and id, so
        // the expected count of 2 also shows that equal names are not merged.
        ASSERT_TRUE (set.replaceWithText ("x"));
        ASSERT_TRUE (registry.registerRestoredFromBackup (set, "id-" + set.getFileNameWithoutExtension(), "S", "fp"));
    }
    MediaLibrary library;
    ASSERT_TRUE (library.open (root)) << library.getLastError();
    const auto backups = dir.file ("my backups");
    ASSERT_TRUE (flows.setBackupFolder (backups));
    const auto now = juce::Time::getCurrentTime();
    // One package per hour back from now: b0 is the newest and b5 the oldest, one more than the
    // list holds. b0 has an empty backup name, to test the fallback.
    for (int i = 0; i < 6; ++i)
        writeListedBackup (backups.getChildFile ("b" + juce::String (i) + ".tarvelopkg"), i == 0 ? "" : "Backup " + juce::String (i),
                           now - juce::RelativeTime::hours (i));
    // A plain ZIP with the extension, newest of all: not a backup.
    {
        const auto plain = backups.getChildFile ("plain.tarvelopkg");
        ZipArchiveWriter writer (plain);
        ASSERT_TRUE (writer.addEntry ("readme.txt", { "hi", 2 }, ZipArchiveWriter::Compression::stored));
        ASSERT_TRUE (writer.finish());
    }
    const auto elsewhere = dir.file ("elsewhere.tarvelopkg");
    ASSERT_TRUE (elsewhere.replaceWithText ("someone else's"));

    juce::Array<juce::File> revealed;
    bool answerYes = false;
    juce::StringArray questions;
    // The question callback answers before it returns, so the effect of a delete can be checked
    // right after the call, and changing answerYes changes the answer to the next question.
    const auto access = makeBackupExportAccess ({ registry, library, cache, flows, [&] { return setA; },
                                                  [this] (const juce::String& s) { statuses.add (s); },
                                                  [&] (const juce::File& folder) { revealed.add (folder); return true; },
                                                  [&] (const juce::String& question, std::function<void (bool)> onAnswer)
                                                  {
                                                      questions.add (question);
                                                      onAnswer (answerYes);
                                                  } });
    const auto fetch = [&]
    {
        // The optional tells "no answer yet" from an empty summary. On a timeout the caller gets a
        // default summary, and its checks fail without reading a missing value.
        std::optional<BackupExportAccess::Summary> got;
        access.listBackups ([&] (BackupExportAccess::Summary summary) { got = std::move (summary); });
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return got.has_value(); }));
        return got.value_or (BackupExportAccess::Summary {});
    };
    auto summary = fetch();
    EXPECT_EQ (summary.setCount, 2);
    EXPECT_EQ (summary.backupFolder, backups);
    EXPECT_EQ (summary.defaultBackupFolder, flows.getDefaultBackupFolder());
    ASSERT_EQ (summary.rows.size(), 5u);
    EXPECT_EQ (summary.rows[0].file, backups.getChildFile ("b0.tarvelopkg"));
    // With an empty name in the manifest, the row shows the file name without its extension.
    EXPECT_EQ (summary.rows[0].name, "b0");
    EXPECT_EQ (summary.rows[1].name, "Backup 1");
    EXPECT_EQ (summary.rows[4].file, backups.getChildFile ("b4.tarvelopkg"));
    EXPECT_EQ (summary.rows[1].modified, (now - juce::RelativeTime::hours (1)).formatted ("%Y-%m-%d %H:%M:%S"));
    EXPECT_TRUE (summary.rows[1].size.endsWith (" B"));
    EXPECT_EQ (BackupExportAccess::formatRowSize (2048), "2.0 KB");
    EXPECT_EQ (BackupExportAccess::formatRowSize (1), "1 B");
    EXPECT_EQ (BackupExportAccess::formatRowSize (3 * 1024 * 1024), "3.0 MB");
    EXPECT_EQ (BackupExportAccess::formatRowSize ((std::int64_t) 1024 * 1024 * 1024), "1.0 GB");

    // Only the newest request's answer arrives.
    int answers = 0;
    // The different amounts show who answered: 10 means only the second request, 11 both, and 1
    // only the first.
    access.listBackups ([&] (BackupExportAccess::Summary) { ++answers; });
    access.listBackups ([&] (BackupExportAccess::Summary) { answers += 10; });
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return answers >= 10; }));
    // The condition is never true, so this just pumps messages for the given time, giving a late
    // first answer the chance to show itself.
    test::pumpMessagesUntil ([] { return false; }, 200);
    EXPECT_EQ (answers, 10);

    access.revealBackup (summary.rows[0].file);
    // Revealing a backup opens the folder that holds it, not the file.
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ backups }));
    // Outside the backup folder, not a package, or gone: nothing happens to it.
    for (const auto& file : { elsewhere, backups.getChildFile ("gone.tarvelopkg") })
    {
        // Cleared for each file, so the two expected texts are exactly one from the delete and one
        // from the reveal.
        statuses.clear();
        access.deleteBackup (file, {});
        access.revealBackup (file);
        EXPECT_EQ (statuses, juce::StringArray ({ BackupExportAccess::notFoundText, BackupExportAccess::notFoundText }));
    }
    EXPECT_TRUE (elsewhere.existsAsFile());
    // The refusal comes before the question: nobody is asked about a file that cannot be deleted
    // here.
    EXPECT_TRUE (questions.isEmpty());

    const auto doomed = backups.getChildFile ("b2.tarvelopkg");
    int done = 0;
    // answerYes is still false, so this delete is declined and the file stays. The callback runs
    // all the same, which is why done reaches 2 after the accepted delete.
    access.deleteBackup (doomed, [&] { ++done; });
    EXPECT_TRUE (doomed.existsAsFile());
    ASSERT_EQ (questions.size(), 1);
    EXPECT_TRUE (questions[0].contains ("b2.tarvelopkg"));
    answerYes = true;
    access.deleteBackup (doomed, [&] { ++done; });
    EXPECT_FALSE (doomed.exists());
    EXPECT_EQ (done, 2);
    EXPECT_EQ (lastStatus(), "Deleted backup: b2.tarvelopkg");
    summary = fetch();
    ASSERT_EQ (summary.rows.size(), 5u);
    // With b2 gone the list is b0, b1, b3, b4, b5: the sixth package moves up into the freed last
    // row.
    EXPECT_EQ (summary.rows[4].file, backups.getChildFile ("b5.tarvelopkg"));
}
