// The backup bundle export over a real profile: Set files of the store,
// a media library database, media and cache files. What the archive holds,
// entry by entry and key by key; what is stored and what deflated; the
// settings allowlist; and what is left on disk after a failure or a cancel.
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/PackageChecksums.h"
#include "packages/ZipArchiveReader.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/BackupBundleFixtures.h"
#include "support/PackageRewrite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

namespace
{

// Lays out one profile under a temporary folder and runs exports over it. A test adds the files it
// needs and lists its Sets in setFiles; what it doesn't write stays absent, which is how the
// missing Set and the missing media folder are produced.
struct BackupProfile
{
    explicit BackupProfile (const TempDir& dir)
        : root (dir.path()),
          sets (root.getChildFile ("Sets")),
          mediaDatabase (root.getChildFile ("app/media.db")),
          mediaFolder (root.getChildFile ("app/uploads/media")),
          cacheFolder (root.getChildFile ("app/cache")),
          stagingRoot (root.getChildFile ("app/staging")),
          backups (root.getChildFile ("backups"))
    {
        // The one folder made up front; the others appear when a test writes into them.
        stagingRoot.createDirectory();
    }

    // Describes the profile as it is at the time of the call, so setFiles has to be filled first.
    // Set files are listed whether or not they exist, which leaves it to the export to skip the
    // absent ones.
    bb::Snapshot snapshot() const
    {
        bb::Snapshot s;
        s.mediaDatabaseFile = mediaDatabase;
        s.mediaFilesFolder = mediaFolder;
        s.optimisationCacheFolder = cacheFolder;
        for (const auto& file : setFiles)
            s.sets.push_back ({ file, "id-" + file.getFileNameWithoutExtension(), file.getFileNameWithoutExtension(), "fp" });
        return s;
    }

    // Runs one export and keeps its temporaries in the member, so a test can check afterwards that
    // the staging folder is gone. It passes no progress value and no stage callback; a test that
    // needs them calls exportBundle itself and has to set the temporaries first.
    bool exportTo (const juce::File& destination, const bb::Snapshot& snapshot, const bb::ExportOptions& options,
                   bb::ExportResult& result, juce::String& error, const CancelToken& cancel = {})
    {
        temporaries = bb::makeExportTemporaries (destination, stagingRoot, "op-export");
        return bb::exportBundle (destination, temporaries, snapshot, options, result, error, nullptr, cancel, {});
    }

    // The root has to stay first: members are initialised in the order of declaration, and the
    // other paths are derived from it.
    juce::File root, sets, mediaDatabase, mediaFolder, cacheFolder, stagingRoot, backups;
    std::vector<juce::File> setFiles;
    bb::ExportTemporaries temporaries;
};

// Reads one entry as JSON, up to 64 MiB. A failed read is reported with EXPECT, since ASSERT can't
// be used in a function that returns a value, and the caller goes on with whatever was read.
juce::var readJsonEntry (const juce::File& package, const juce::String& path)
{
    ZipArchiveReader archive (package);
    juce::var json;
    EXPECT_TRUE (archive.readEntryJson (path, 64 * 1024 * 1024, json).wasOk()) << path;
    return json;
}

// A starting point for tests of single options. Default options take in Sets, media, cache and
// settings, as the whole-profile test shows, so each part has to be switched off before one can be
// looked at alone.
bb::ExportOptions everythingOff()
{
    bb::ExportOptions options;
    options.includeSets = options.includeMediaDatabase = options.includeMediaFiles = options.includeProcessingPreset
        = options.includeMidiBindings = options.includeAppSettings = options.includeOptimisationCache = false;
    return options;
}

} // namespace

TEST (BackupBundleExportTest, AWholeProfileTravelsInOneVerifiedBundleInItsOrder)
{
    TempDir dir;
    BackupProfile profile (dir);
    // "Gone" is listed but not written, which gives the one skipped Set. It sits in the middle so
    // that the numbering of the Sets after it is tested too.
    for (const auto* name : { "Morning", "Gone", "Show #1" })
        profile.setFiles.push_back (profile.sets.getChildFile (juce::String (name) + ".tarvelo"));
    // The id and name follow the pattern that snapshot() derives from the file name, so file and
    // snapshot agree.
    writeBackupTestSet (profile.setFiles[0], "id-Morning", "Morning", 3, 2);
    writeBackupTestSet (profile.setFiles[2], "id-Show #1", "Show #1", 1, 1);
    writeBackupTestMediaDatabase (profile.mediaDatabase, "kick");
    // The two media files add up to the 12000 bytes expected in the result, 5000 and 7000. The 300
    // bytes of cache are not part of that sum.
    writeBackupTestBytes (profile.mediaFolder.getChildFile ("a/kick.wav"), 5000, 1);
    writeBackupTestBytes (profile.mediaFolder.getChildFile ("b.mp3"), 7000, 2);
    writeBackupTestBytes (profile.cacheFolder.getChildFile ("x/y.bin"), 300, 3);

    auto snapshot = profile.snapshot();
    snapshot.backupName = "Nightly";
    // Two of these three keys may travel; window.bounds is not on the allowlist, so the key count
    // below is 2.
    snapshot.settingsValues.set ("sidebar.state", "open");
    snapshot.settingsValues.set ("audio.processingPreset", "broadcast");
    snapshot.settingsValues.set ("window.bounds", "0 0 10 10");
    const auto destination = profile.backups.getChildFile ("Nightly.tarvelopkg");
    bb::ExportResult result;
    juce::String error;
    ASSERT_TRUE (profile.exportTo (destination, snapshot, {}, result, error)) << error;

    // Skipping an absent Set is no failure: the export succeeds and counts it apart.
    EXPECT_EQ (result.setCount, 2);
    EXPECT_EQ (result.skippedSetCount, 1);
    EXPECT_EQ (result.mediaFileCount, 2);
    EXPECT_EQ (result.mediaBytes, 12000);
    EXPECT_EQ (result.optimisationCacheFileCount, 1);
    EXPECT_EQ (result.settingsKeyCount, 2);
    // The comparison covers order as well as names. Sets are numbered as they are written, so
    // "Show #1" gets 002 although it was third in the profile, and its entry name is in lower case
    // without the "#".
    EXPECT_EQ (test::packageEntryNames (destination),
               juce::StringArray ({ "sets/001-morning.tarvelo", "sets/002-show 1.tarvelo", "library/media.db",
                                    "library/uploads/media/a/kick.wav", "library/uploads/media/b.mp3",
                                    "cache/optimisation/x/y.bin", "settings/app-settings.json", "backup/backup.json",
                                    "manifest.json", "checksums/files.sha256" }));
    {
        ZipArchiveReader archive (destination);
        for (int i = 0; i < archive.getNumEntries(); ++i)
        {
            const auto& entry = archive.getEntry (i);
            // Media and cache entries are stored as they are and the rest is deflated. The longer
            // prefix matters: library/media.db is also under library/ but has to be deflated.
            const bool bulky = entry.name.startsWith ("library/uploads/") || entry.name.startsWith ("cache/");
            EXPECT_EQ (entry.isStored, bulky) << entry.name;
        }
    }
    // Reads the finished package back and checks its entries against the checksum list inside it.
    EXPECT_EQ (verifyPackageChecksums (destination, nullptr, {}, PackageReadEntries::forBackupBundle()).status,
               ChecksumVerification::Status::Verified);

    const auto manifest = readJsonEntry (destination, "manifest.json");
    // JUCE keeps properties in the order they were added, so this pins the order of the manifest's
    // keys too. A key that is added, dropped or moved has to be changed here as well.
    juce::StringArray keys;
    for (const auto& property : manifest.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "package_id", "package_type", "package_format_version", "backup_name",
                                          "exported_at", "app_version", "set_count", "skipped_set_count",
                                          "media_db_included", "media_files_included", "media_file_count",
                                          "missing_media_file_count", "media_bytes", "optimisation_cache_included",
                                          "optimisation_cache_file_count", "optimisation_cache_bytes",
                                          "settings_key_count", "backup_descriptor" }));
    EXPECT_EQ (manifest["package_id"].toString(), result.packageId);
    EXPECT_EQ (manifest["backup_name"].toString(), "Nightly");
    EXPECT_EQ (manifest["package_format_version"].toString(), "1");
    // The text comparison above would also pass for the number 1, so the type is checked on its
    // own.
    EXPECT_TRUE (manifest["package_format_version"].isString());

    const auto descriptor = readJsonEntry (destination, "backup/backup.json");
    const auto& setRows = *descriptor["sets"].getArray();
    // Stops the test if a row is lacking, because row 1 is read next.
    ASSERT_EQ (setRows.size(), 2);
    EXPECT_EQ (setRows[1]["path"].toString(), "sets/002-show 1.tarvelo");
    // Row 1 belongs to setFiles[2], as the absent Set has no row. The original path and id keep
    // the "#" that the entry name lost, so the descriptor is where the real name can be found.
    EXPECT_EQ (setRows[1]["source_path"].toString(), profile.setFiles[2].getFullPathName());
    EXPECT_EQ (setRows[1]["stable_set_id"].toString(), "id-Show #1");

    const auto settings = readJsonEntry (destination, "settings/app-settings.json");
    // The count in the payload matches the values that were let through, not the three keys
    // offered.
    EXPECT_EQ ((int) settings["key_count"], 2);
    EXPECT_EQ (settings["values"]["audio.processingPreset"].toString(), "broadcast");
    EXPECT_FALSE (settings["values"].hasProperty ("window.bounds"));

    // Nothing but the bundle is left: no temporary package, no copies.
    EXPECT_EQ (profile.backups.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (profile.temporaries.stagingFolder.exists());
}

// Small bundles at the edge of the format: with no Sets, media or settings to write, the
// descriptor, manifest and checksums are still there, in that order.
TEST (BackupBundleExportTest, EdgeCasesOfTheLayout)
{
    struct Case
    {
        const char* what;
        bool optionsOff, mediaFolderOnDisk;
        juce::StringArray entries;
        // Follows the option, not what was found: with media on and no media folder the manifest
        // says included and counts 0 files.
        bool mediaFilesIncluded;
    };
    // The first case has a media file on disk, so its absence from the bundle is due to the
    // option. The second has the option on but no folder, which must not make the export fail.
    const std::vector<Case> cases {
        { "every option off", true, true, { "backup/backup.json", "manifest.json", "checksums/files.sha256" }, false },
        { "media on without a media folder", false, false,
          { "backup/backup.json", "manifest.json", "checksums/files.sha256" }, true },
    };
    for (const auto& c : cases)
    {
        TempDir dir;
        BackupProfile profile (dir);
        if (c.mediaFolderOnDisk)
            writeBackupTestBytes (profile.mediaFolder.getChildFile ("a.wav"), 10, 1);
        auto options = everythingOff();
        if (! c.optionsOff)
            options.includeMediaFiles = true;
        const auto destination = profile.backups.getChildFile ("b.tarvelopkg");
        bb::ExportResult result;
        juce::String error;
        ASSERT_TRUE (profile.exportTo (destination, profile.snapshot(), options, result, error)) << c.what << error;
        EXPECT_EQ (test::packageEntryNames (destination), c.entries) << c.what;
        const auto manifest = readJsonEntry (destination, "manifest.json");
        EXPECT_EQ ((bool) manifest["media_files_included"], c.mediaFilesIncluded) << c.what;
        EXPECT_FALSE ((bool) manifest["optimisation_cache_included"]) << c.what;
        EXPECT_EQ ((int) manifest["media_file_count"], 0) << c.what;
        // A media folder that doesn't exist is not counted as missing files.
        EXPECT_EQ ((int) manifest["missing_media_file_count"], 0) << c.what;
        EXPECT_EQ ((int) manifest["settings_key_count"], 0) << c.what;
    }
}

// Each case offers a single key, so the size of the result, 0 or 1, is the decision on that key.
TEST (BackupBundleExportTest, TheSettingsAllowlistIsExactAndTheTwoOptionKeysFollowTheirOptions)
{
    struct Case
    {
        const char* key;
        // The two options are separate: audio.processingPreset follows presetOption alone and is
        // refused when only appSettings is on, while the other keys need appSettings.
        bool appSettings, presetOption;
        bool admitted;
    };
    // Bus keys are matched by pattern, with one or two digits shown here, and only for certain
    // endings: "label" is refused. Upper case is refused in both kinds of key, so matching is by
    // exact case.
    const std::vector<Case> cases {
        { "bus.3.enabled", true, false, true },
        { "bus.12.start_channel", true, false, true },
        { "Bus.3.enabled", true, false, false },
        { "bus.3.label", true, false, false },
        { "sidebar.state", true, false, true },
        { "SIDEBAR.STATE", true, false, false },
        { "sidebar.state", false, false, false },
        { "audio.processingPreset", true, false, false },
        { "audio.processingPreset", false, true, true },
    };
    for (const auto& c : cases)
    {
        bb::SettingsValues settings;
        settings.set (c.key, "v");
        auto options = everythingOff();
        options.includeAppSettings = c.appSettings;
        options.includeProcessingPreset = c.presetOption;
        const auto collected = bb::collectBackupSettingsValues (settings, options);
        EXPECT_EQ (collected.size(), c.admitted ? 1 : 0) << c.key;
    }
    // The payload writer is called directly, without the filter, to check the fields it puts
    // around the values.
    bb::SettingsValues one;
    one.set ("bus.3.enabled", "1");
    const auto payload = juce::JSON::parse (bb::writeBackupSettingsPayload (one));
    EXPECT_EQ ((int) payload["key_count"], 1);
    EXPECT_EQ ((int) payload["settings_format_version"], 1);
    EXPECT_EQ (payload["settings_scope"].toString(), "app_allowlist");
}

TEST (BackupBundleExportTest, FailuresAndCancelsLeaveNothingBehind)
{
    // Three ways to end early: an error in a source, a cancel seen at the start, and a cancel that
    // arrives when the package is being written. All three have to clean up alike but report
    // differently.
    enum class Fault
    {
        unopenableMediaDatabase,
        canceledBeforeStart,
        canceledWhileWriting
    };
    for (const auto fault : { Fault::unopenableMediaDatabase, Fault::canceledBeforeStart, Fault::canceledWhileWriting })
    {
        TempDir dir;
        BackupProfile profile (dir);
        profile.setFiles.push_back (profile.sets.getChildFile ("it's.tarvelo"));
        writeBackupTestSet (profile.setFiles[0], "id-a", "A");
        // The file exists but its bytes are no SQLite database, so the export gets as far as
        // opening it and fails there. An absent file would not test the same path.
        if (fault == Fault::unopenableMediaDatabase)
            writeBackupTestBytes (profile.mediaDatabase, 4096, 9);
        else
            writeBackupTestMediaDatabase (profile.mediaDatabase, "x");
        // Eight MiB give the writing stage real work, so a cancel raised there comes before the
        // package is complete.
        writeBackupTestBytes (profile.mediaFolder.getChildFile ("big.wav"), 8 * 1024 * 1024, 5);
        // Made beforehand so that the export starts with an existing, empty folder; a child found
        // in it afterwards was left by the export.
        profile.backups.createDirectory();
        const auto destination = profile.backups.getChildFile ("b.tarvelopkg");

        CancelToken cancel;
        if (fault == Fault::canceledBeforeStart)
            cancel.cancel();
        bb::ExportResult result;
        juce::String error;
        // exportTo is bypassed because this test needs the stage callback, so the temporaries are
        // set here.
        profile.temporaries = bb::makeExportTemporaries (destination, profile.stagingRoot, "op-x");
        std::atomic<double> progress { 0.0 };
        const bool ok = bb::exportBundle (destination, profile.temporaries, profile.snapshot(), {}, result, error,
                                          &progress, cancel, [&] (const juce::String& stage)
                                          {
                                              // The cancel hangs on the exact text of the stage.
                                              // If that text changes, nothing is canceled, the
                                              // export succeeds and the check of ok fails.
                                              if (fault == Fault::canceledWhileWriting && stage == "Writing backup package...")
                                                  cancel.cancel();
                                          });
        EXPECT_FALSE (ok);
        if (fault == Fault::unopenableMediaDatabase)
        {
            EXPECT_EQ (error, "Could not open Media Library database for backup: " + profile.mediaDatabase.getFullPathName());
            // The canceled flag is how a caller tells a user's cancel from an error, so it stays
            // false here although the export failed too.
            EXPECT_FALSE (result.canceled);
        }
        else
        {
            EXPECT_EQ (error, "Backup export canceled");
            EXPECT_TRUE (result.canceled);
        }
        // The package id is given out before anything can fail, even when the cancel was set
        // before the call.
        EXPECT_FALSE (result.packageId.isEmpty());
        // Covers both the finished name and any temporary package beside it.
        EXPECT_EQ (profile.backups.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        EXPECT_FALSE (profile.temporaries.stagingFolder.exists());
    }
}

TEST (BackupBundleExportTest, AFailedArchiveWriteNamesTheChosenFileAndTheSystemsReason)
{
    enum class Fault
    {
        folderIsAFile, // the backup's file cannot be made
        fileSizeLimit  // the write stops part-way, as on a full disk
    };
    // Pairs each fault with the step that reports it, creating or writing, and the words the
    // system uses for the error.
    const struct
    {
        Fault fault;
        const char* leadingWords;
        const char* reason;
    } cases[] = { { Fault::folderIsAFile, "ZIP writer failed: could not create ", "Not a directory" },
                  { Fault::fileSizeLimit, "ZIP writer failed: could not write ", "File too large" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TempDir dir;
        BackupProfile profile (dir);
        profile.setFiles.push_back (profile.sets.getChildFile ("a.tarvelo"));
        writeBackupTestSet (profile.setFiles[0], "id-a", "A");
        writeBackupTestMediaDatabase (profile.mediaDatabase, "x");
        // Media is stored without compression, so these 8 MiB are sure to pass the 1 MiB limit set
        // below.
        writeBackupTestBytes (profile.mediaFolder.getChildFile ("big.wav"), 8 * 1024 * 1024, 5);
        const auto destination = profile.backups.getChildFile ("b.tarvelopkg");
        if (c.fault == Fault::folderIsAFile)
        {
            // With a plain file in place of the folder, no path below it can be created, and the
            // system answers "Not a directory".
            ASSERT_TRUE (profile.backups.replaceWithText ("a file where the folder should be"));
        }
        else
        {
            profile.backups.createDirectory();
            // An earlier backup under the same name shows whether a failed write harms what was
            // there before.
            ASSERT_TRUE (destination.replaceWithText ("the earlier backup"));
        }
        // Returns the error text so that the same call can be run directly or under the size
        // limit, with the message checked in one place below.
        const auto exportOnce = [&]
        {
            bb::ExportResult result;
            juce::String error;
            EXPECT_FALSE (profile.exportTo (destination, profile.snapshot(), {}, result, error));
            EXPECT_FALSE (result.canceled);
            return error;
        };
        // The temporaries are named in the parent, where they are checked.
        profile.temporaries = bb::makeExportTemporaries (destination, profile.stagingRoot, "op-export");
        // exportTo makes its temporaries from the same destination, staging root and "op-export",
        // so the staging folder checked at the end is the one that the export used.
        const auto error = c.fault == Fault::fileSizeLimit ? underFileSizeLimit (1024 * 1024, exportOnce) : exportOnce();

        // The message has to name the file the user chose. The writing goes to a temporary name,
        // and the check for ".partial" makes sure that this name doesn't show.
        EXPECT_TRUE (error.startsWith (c.leadingWords + destination.getFullPathName() + ": ")) << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;
        EXPECT_FALSE (error.contains (".partial")) << error;
        if (c.fault == Fault::fileSizeLimit)
        {
            // The earlier backup keeps its content because the new package is not written over it,
            // and the single child shows that no half-written package stays beside it.
            EXPECT_EQ (destination.loadFileAsString(), "the earlier backup");
            EXPECT_EQ (profile.backups.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        }
        else
        {
            // The file that blocked the export is left as it was, neither deleted nor replaced by
            // a folder.
            EXPECT_EQ (profile.backups.loadFileAsString(), "a file where the folder should be");
        }
        EXPECT_FALSE (profile.temporaries.stagingFolder.exists());
    }
}

// Exports a Set whose path holds a quote and reads the bundle back through the import side, so the
// check covers the content of the copy and not only its entry name.
TEST (BackupBundleExportTest, ASetPathWithAnApostropheIsCopiedWhole)
{
    TempDir dir;
    BackupProfile profile (dir);
    profile.setFiles.push_back (profile.sets.getChildFile ("Bob's show.tarvelo"));
    // Four pads, three of them assigned: two different numbers, so that the counts at the end
    // can't be mixed up unnoticed.
    writeBackupTestSet (profile.setFiles[0], "id-bob", "Bob", 4, 3);
    const auto destination = profile.backups.getChildFile ("b.tarvelopkg");
    bb::ExportResult result;
    juce::String error;
    ASSERT_TRUE (profile.exportTo (destination, profile.snapshot(), {}, result, error)) << error;
    // The apostrophe is kept in the entry name, unlike the "#" in the whole-profile test.
    EXPECT_TRUE (test::packageEntryNames (destination).contains ("sets/001-bob's show.tarvelo"));

    bb::ImportPlan plan;
    // Building the plan opens the package and reads the Set inside it, with a staging folder of
    // its own for the import.
    ASSERT_TRUE (bb::buildImportPlan (destination, bb::backupImportStagingFolderFor (profile.stagingRoot, "op-p"), plan,
                                      error, nullptr, {}, {}))
        << error;
    // An entry that was empty or cut short would not give back both counts, 4 and 3.
    EXPECT_EQ (plan.summary.cuePadCount, 4);
    EXPECT_EQ (plan.summary.assignedCuePadCount, 3);
}
