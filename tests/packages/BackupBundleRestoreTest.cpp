// Reading a backup bundle and putting it back: the plan's refusals (none of
// which leaves a staging folder), the Set names a restore chooses, the
// all-or-nothing restore under failures injected into its copies and its
// settings write, and the record of a restore scheduled for the next start.
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupRestore.h"
#include "packages/PendingBackupRestore.h"
#include "packages/PackageRecoverySweep.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/BackupBundleFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

namespace
{

// A source profile exported once, and an empty target profile.
struct RestoreFixture
{
    // Builds the source profile, exports it to `package`, and leaves the target without any files
    // until seedTarget() is called. The export uses the fixture's own staging root, which must
    // exist first. A failed export is reported with EXPECT because GoogleTest's ASSERT macros
    // return from the function and cannot be used in a constructor.
    RestoreFixture()
    {
        stagingRoot.createDirectory();
        const auto sets = source.getChildFile ("Sets");
        // The last two numbers are the cue pads and the pads with media. Together the two Sets
        // give 3 + 1 = 4 pads and 2 + 0 = 2 assigned ones, which the full restore test expects in
        // the plan's summary.
        writeBackupTestSet (sets.getChildFile ("show.tarvelo"), "id-show", "Show", 3, 2);
        // Same file name as the first Set but in a subfolder and with another id, so a restore
        // into one flat folder has to tell the two apart.
        writeBackupTestSet (sets.getChildFile ("other/show.tarvelo"), "id-show-2", "Show too", 1, 0);
        writeBackupTestMediaDatabase (source.getChildFile ("media.db"), "from backup");
        // Size and content number differ from file to file, so a restore that swapped two media
        // files would show up in the digests.
        for (int i = 0; i < 4; ++i)
            writeBackupTestBytes (source.getChildFile ("media/m" + juce::String (i) + ".wav"), 3000 + i, 10 + i);
        writeBackupTestBytes (source.getChildFile ("cache/c.bin"), 64, 99);

        bb::Snapshot snapshot;
        snapshot.sets.push_back ({ sets.getChildFile ("show.tarvelo"), "id-show", "Show", "fp-1" });
        snapshot.sets.push_back ({ sets.getChildFile ("other/show.tarvelo"), "id-show-2", "Show too", "fp-2" });
        snapshot.mediaDatabaseFile = source.getChildFile ("media.db");
        snapshot.mediaFilesFolder = source.getChildFile ("media");
        snapshot.optimisationCacheFolder = source.getChildFile ("cache");
        snapshot.settingsValues.set ("sidebar.state", "wide");
        // A folder that belongs to the source profile. A restore must not hand it on as it stands
        // but replace it with the target's Sets folder.
        snapshot.settingsValues.set ("sets.defaultFolder", "/elsewhere/Sets");
        juce::String error;
        bb::ExportResult result;
        const auto temporaries = bb::makeExportTemporaries (package, stagingRoot, "op-e");
        EXPECT_TRUE (bb::exportBundle (package, temporaries, snapshot, {}, result, error, nullptr, {}, {})) << error;
        packageId = result.packageId;
    }

    // Each call builds a new set of targets whose settings callback points back at this fixture,
    // so the result must not outlive it. The callback reads `settingsWriteAccepted` when it runs,
    // which lets a test change the answer after the fixture is built.
    bb::RestoreTargets targets()
    {
        bb::RestoreTargets t;
        t.setsFolder = target.getChildFile ("Sets");
        t.mediaDatabaseFile = target.getChildFile ("media.db");
        // Deliberately a different layout from the source's "media" folder: restored paths must
        // come from the targets, not from where the files lay at export.
        t.mediaFilesFolder = target.getChildFile ("uploads/media");
        t.optimisationCacheFolder = target.getChildFile ("cache");
        t.applySettings = [this] (const bb::SettingsValues& values)
        {
            // The values are kept even when the write is then refused, so a test can look at what
            // the restore tried to apply.
            appliedSettings = values;
            return settingsWriteAccepted;
        };
        return t;
    }

    // Unpacks and checks a bundle into a staging folder under `stagingRoot`; without a bundle it
    // takes the fixture's own package. On success `built` holds that staging folder, which later
    // steps copy from.
    bool plan (bb::ImportPlan& built, juce::String& error, const juce::File& bundle = {})
    {
        return bb::buildImportPlan (bundle == juce::File() ? package : bundle,
                                    bb::backupImportStagingFolderFor (stagingRoot, {}), built, error, nullptr, {}, {});
    }

    // The target profile as it was before any restore: an unrelated Set
    // named like the backup's, a media library with its side file and one
    // media file the backup also brings.
    void seedTarget()
    {
        // Takes the name "show.tarvelo" under an id that neither backup Set has, so the restore
        // may not overwrite it.
        writeBackupTestSet (target.getChildFile ("Sets/show.tarvelo"), "id-unrelated", "Unrelated");
        writeBackupTestMediaDatabase (target.getChildFile ("media.db"), "local");
        // SQLite looks for a journal by this name beside the database. Left next to a replaced
        // media.db it would belong to the wrong file, so a restore has to remove it, and a failed
        // restore has to bring it back.
        writeBackupTestBytes (target.getChildFile ("media.db-journal"), 10, 4);
        // 500 bytes against the backup's 3001 for the same name. It is the one media file that
        // gets overwritten, so undoing a restore must bring back these bytes and not just delete
        // the new file.
        writeBackupTestBytes (target.getChildFile ("uploads/media/m1.wav"), 500, 77);
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // paths below are derived from it.
    TempDir dir;
    juce::File source = dir.file ("source"), target = dir.file ("target"), stagingRoot = dir.file ("app/staging"),
               package = dir.file ("backups/full.tarvelopkg");
    juce::String packageId;
    bb::SettingsValues appliedSettings;
    // Setting this to false makes the settings callback report failure, which stands for a
    // settings store that could not be written.
    bool settingsWriteAccepted = true;
};

// Passing true puts the JSON on a single line.
juce::String jsonLine (const juce::var& value) { return juce::JSON::toString (value, true); }

// Builds a manifest with the fields these tests vary. `settingsKeys` has to match the number of
// keys in the case's settings file, so that a refusal comes from the keys themselves and not from
// a wrong count. The returned var takes shared ownership of the object, so nothing needs deleting.
juce::var backupManifest (const juce::String& version, const juce::String& type, int settingsKeys = 0)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("package_id", "pkg-1");
    object->setProperty ("package_type", type);
    object->setProperty ("package_format_version", version);
    object->setProperty ("settings_key_count", settingsKeys);
    return juce::var (object);
}

} // namespace

// Runs hand-made bundles through buildImportPlan. Each bundle departs from an acceptable one in a
// single respect, so the expected text identifies the check that refused it.
TEST (BackupBundleImportTest, ThePlanRefusesWithItsTextAndLeavesNoStaging)
{
    TempDir dir;
    const auto stagingRoot = dir.file ("staging");
    stagingRoot.createDirectory();
    // A genuine Set file, used as the content of the misplaced media.db entry, so that the refusal
    // there is about the path.
    const auto setFile = dir.file ("s.tarvelo");
    writeBackupTestSet (setFile, "id", "S");
    const auto descriptor = jsonLine (juce::JSON::parse (R"({"package_type":"tarvelo.package.backup_bundle","sets":[]})"));
    // Joins the pieces into a descriptor that holds nothing but its type, such as
    // {"package_type":"tarvelo.package.set"}.
    const auto typed = [] (const char* type) { return jsonLine (juce::JSON::parse (juce::String (R"({"package_type":")") + type + "\"}")); };

    struct Case
    {
        const char* what;
        // Filled in the order of text entries, then entries copied from files, then whether a
        // checksum manifest is written.
        HandMadeBundle bundle;
        juce::String errorStart; // empty: the plan is built
        // The empty default is contained in any string, so cases that give no second part pass
        // that check.
        const char* errorPart = "";
    };
    // Any minor version of format 1 is accepted, as "1" and "1.7" show, while "2.0" is refused.
    // The Set package carries its type in both manifest and descriptor, so the two agree and the
    // type itself is the reason. Of the four settings keys in the refused case, three return in
    // the accepted case after it, which leaves window.bounds as the cause. A file row must be an
    // object, so the bare 7 counts as damage.
    const std::vector<Case> cases {
        { "format 2.0", { { { "manifest.json", jsonLine (backupManifest ("2.0", bb::backupPackageTypeId)) }, { "backup/backup.json", descriptor } } },
          "This backup was created by a newer Tarvelo package format." },
        { "format 1.7", { { { "manifest.json", jsonLine (backupManifest ("1.7", bb::backupPackageTypeId)) }, { "backup/backup.json", descriptor } } }, {} },
        { "empty format", { { { "manifest.json", jsonLine (backupManifest ("", bb::backupPackageTypeId)) }, { "backup/backup.json", descriptor } } },
          "This backup was created by a newer Tarvelo package format." },
        { "a Set package", { { { "manifest.json", jsonLine (backupManifest ("1", "tarvelo.package.set")) }, { "backup/backup.json", typed ("tarvelo.package.set") } } },
          "This package type is not a Tarvelo Backup Package." },
        { "no checksum manifest", { { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId)) }, { "backup/backup.json", descriptor } }, {}, false },
          "Backup package integrity verification failed", ": missing checksum manifest" },
        { "media.db among the Sets",
          { { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId)) },
              { "backup/backup.json", jsonLine (juce::JSON::parse (R"({"package_type":"tarvelo.package.backup_bundle","sets":[{"path":"library/media.db"}]})")) } },
            { { "library/media.db", setFile } } },
          "Backup restore descriptor contains an unexpected entry path: library/media.db" },
        { "a settings key outside the allowlist",
          { { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId, 4)) }, { "backup/backup.json", descriptor },
              { "settings/app-settings.json", R"({"values":{"audio.processingPreset":"a","midi.bindings":"b","sidebar.state":"c","window.bounds":"d"}})" } } },
          "Backup settings payload contains an unsupported key: window.bounds" },
        { "the three keys of the allowlist and options",
          { { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId, 3)) }, { "backup/backup.json", descriptor },
              { "settings/app-settings.json", R"({"values":{"audio.processingPreset":"a","midi.bindings":"b","sidebar.state":"c"}})" } } },
          {} },
        { "a descriptor row that is no object",
          { { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId)) },
              { "backup/backup.json", R"({"package_type":"tarvelo.package.backup_bundle","media_files":[7]})" } } },
          "Backup restore descriptor contains a damaged file row." },
    };
    for (const auto& c : cases)
    {
        // One path serves all cases in turn, so each bundle has to take the place of the one
        // before.
        const auto package = dir.file ("case.tarvelopkg");
        ASSERT_TRUE (c.bundle.writeTo (package)) << c.what;
        bb::ImportPlan plan;
        juce::String error;
        const bool built = bb::buildImportPlan (package, bb::backupImportStagingFolderFor (stagingRoot, {}), plan, error,
                                                nullptr, {}, {});
        if (c.errorStart.isEmpty())
        {
            EXPECT_TRUE (built) << c.what << ": " << error;
            // Later steps rely on this flag: an unverified plan can be neither applied nor
            // scheduled.
            EXPECT_TRUE (plan.verified) << c.what;
            // An accepted plan keeps its staging folder on disk. It has to go here, or the check
            // at the end of the loop would count it.
            plan.discardStaging();
        }
        else
        {
            EXPECT_FALSE (built) << c.what;
            // Texts are compared by their start, since some go on with details after the fixed
            // part.
            EXPECT_TRUE (error.startsWith (c.errorStart)) << c.what << ": " << error;
            EXPECT_TRUE (error.contains (c.errorPart)) << c.what << ": " << error;
            EXPECT_FALSE (plan.verified) << c.what;
            // A refused plan must not name a folder either, or a caller might try to use or delete
            // something that is gone.
            EXPECT_EQ (plan.stagingFolder(), juce::File()) << c.what;
        }
        // Holds for both outcomes, and counts files as well as folders directly under the root, so
        // a half-unpacked leftover would fail the case.
        EXPECT_EQ (stagingRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << c.what;
    }
}

// Covers two defences against a database whose query yields rows without end: the count can be
// cancelled from another thread, and the import refuses such a Set by its schema.
TEST (BackupBundleImportTest, ACartsViewThatNeverEndsIsRefusedAndItsCountIsCancelled)
{
    TempDir dir;
    const auto hostile = dir.file ("hostile.tarvelo");
    {
        // The inner scope makes sure the connection is gone before the file is opened again for
        // counting.
        SQLiteDatabase db;
        ASSERT_TRUE (db.open (hostile));
        // meta and banks are real tables, but carts is a view over a recursion with no stopping
        // condition: it yields 1, 2, 3 and so on. A plain count over it would not come to an end
        // by itself.
        ASSERT_TRUE (db.exec ("CREATE TABLE meta (key TEXT, value TEXT); CREATE TABLE banks (id INTEGER);"
                              "CREATE VIEW carts AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                              "SELECT x AS media_asset_id, x AS file_path FROM n;"));
        db.close();
    }
    // Starting at -1 shows that the 0 expected below was written by the function and is not just
    // the initial value.
    int pads = -1, withMedia = -1;
    CancelToken cancel;
    // The thread holds its own copy of the token, so this depends on copies sharing one cancelled
    // state. The 50 ms give the count time to get under way before it is interrupted.
    std::thread canceller ([cancel] { juce::Thread::sleep (50); cancel.cancel(); });
    // EXPECT rather than ASSERT: an early return here would destroy a thread that is still
    // joinable, and that ends the whole process.
    EXPECT_FALSE (countSetCueContents (hostile, pads, withMedia, cancel));
    canceller.join();
    // A cancelled count reports no pads instead of the number it had reached.
    EXPECT_EQ (pads, 0);

    // In a bundle, the Set is refused before anything counts it.
    const auto stagingRoot = dir.file ("staging");
    stagingRoot.createDirectory();
    // The checksum manifest is written as usual, so the bundle passes the integrity check and the
    // Set's schema is what gets it refused.
    HandMadeBundle bundle;
    bundle.texts = { { "manifest.json", jsonLine (backupManifest ("1", bb::backupPackageTypeId)) },
                     { "backup/backup.json", R"({"package_type":"tarvelo.package.backup_bundle","sets":[{"path":"sets/001-hostile.tarvelo"}]})" } };
    bundle.files = { { "sets/001-hostile.tarvelo", hostile } };
    const auto package = dir.file ("hostile.tarvelopkg");
    ASSERT_TRUE (bundle.writeTo (package));
    bb::ImportPlan plan;
    juce::String error;
    EXPECT_FALSE (bb::buildImportPlan (package, bb::backupImportStagingFolderFor (stagingRoot, {}), plan, error, nullptr, {}, {}));
    // The whole text is compared, including the entry path in brackets that tells the user which
    // Set is at fault.
    EXPECT_EQ (error, "Backup Set database is invalid: Set database schema is missing required tables. (sets/001-hostile.tarvelo)");
    EXPECT_EQ (stagingRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Restores into a target that already holds clashing files, then compares the result with the
// source by digest.
TEST (BackupBundleRestoreTest, AFullRestorePutsEveryPartBackAndNamesSetsApart)
{
    RestoreFixture fixture;
    fixture.seedTarget();
    // Taken before the restore, keyed by the path relative to the target folder.
    const auto unrelatedBefore = treeDigests (fixture.target)["Sets/show.tarvelo"];
    bb::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (fixture.plan (plan, error)) << error;
    // These totals come from the fixture's two Sets: 3 + 1 pads, of which 2 + 0 have media.
    EXPECT_EQ (plan.summary.setCount, 2);
    EXPECT_EQ (plan.summary.cuePadCount, 4);
    EXPECT_EQ (plan.summary.assignedCuePadCount, 2);
    EXPECT_EQ (plan.mediaFiles.size(), 4u);

    bb::ImportResult result;
    // No cancel request and no transaction of its own: the test takes the default path through
    // applyImportPlan.
    ASSERT_TRUE (bb::applyImportPlan (plan, fixture.targets(), result, error, {})) << error;
    EXPECT_EQ (result.restoredSetCount, 2);
    EXPECT_TRUE (result.mediaDatabaseRestored);
    EXPECT_EQ (result.restoredMediaFileCount, 4);
    EXPECT_EQ (result.restoredOptimisationCacheFileCount, 1);
    // The two keys the fixture exported, sidebar.state and sets.defaultFolder.
    EXPECT_EQ (result.restoredSettingsKeyCount, 2);

    // The unrelated Set keeps its file; the backup's two "show" Sets take the next free names.
    const auto sets = fixture.target.getChildFile ("Sets");
    // Must be an ASSERT, because the entries are indexed right after it.
    ASSERT_EQ (result.restoredSets.size(), 2u);
    EXPECT_EQ (result.restoredSets[0].file, sets.getChildFile ("show (2).tarvelo"));
    EXPECT_EQ (result.restoredSets[1].file, sets.getChildFile ("show (3).tarvelo"));
    EXPECT_EQ (treeDigests (fixture.target)["Sets/show.tarvelo"], unrelatedBefore);
    juce::String id, fingerprint, name;
    // Reads the id from the restored file itself, to show that "show (3)" really holds the second
    // Set and that the order of results follows the backup's.
    ASSERT_TRUE (SQLiteSetStore::readSetIdentity (result.restoredSets[1].file, id, fingerprint, name));
    EXPECT_EQ (id, "id-show-2");

    // Media and cache bytes are the source's; the library's stale journal is gone.
    const auto restored = treeDigests (fixture.target);
    const auto original = treeDigests (fixture.source);
    // m1.wav existed with other bytes, so this also proves that media files of the same name are
    // replaced, unlike Sets. A missing path makes at() throw, which fails the test.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (restored.at ("uploads/media/m" + juce::String (i) + ".wav"), original.at ("media/m" + juce::String (i) + ".wav"));
    EXPECT_EQ (restored.at ("cache/c.bin"), original.at ("cache/c.bin"));
    EXPECT_FALSE (fixture.target.getChildFile ("media.db-journal").exists());
    // The restored library must also open as a valid media database, not just exist.
    EXPECT_TRUE (validateMediaDatabaseFile (fixture.target.getChildFile ("media.db"), error)) << error;

    // Settings point at the restored profile.
    EXPECT_EQ (fixture.appliedSettings.get ("sets.defaultFolder"), sets.getFullPathName());
    EXPECT_EQ (fixture.appliedSettings.get ("sidebar.state"), "wide");
    // After a successful restore neither the safety copies of replaced files nor half-written
    // copies may remain in the profile.
    EXPECT_EQ (countFilesNamedLike (fixture.target, ".rollback-"), 0);
    EXPECT_EQ (countFilesNamedLike (fixture.target, ".tmp-"), 0);
}

// Checks the choice of a file name by itself, without a bundle, against a folder that already
// holds two Sets.
TEST (BackupBundleRestoreTest, SetNamesFollowTheSourcePathsLastSegment)
{
    TempDir dir;
    const auto folder = dir.file ("Sets");
    folder.createDirectory();
    writeBackupTestSet (folder.getChildFile ("same.tarvelo"), "id-same", "Same");
    writeBackupTestSet (folder.getChildFile ("foreign.tarvelo"), "id-foreign", "Foreign");
    struct Case
    {
        const char* entry;
        const char* source;
        const char* stableId;
        const char* expected;
    };
    // The name is what follows the last slash or backslash of the source path, so Windows paths
    // work on any system and "/home/a/b\c.tarvelo" gives "c.tarvelo". A name without the .tarvelo
    // ending falls back to the entry's name, and if that has another ending too, to
    // "restored.tarvelo". A taken name is reused when the file there has the same stable id;
    // otherwise a number is added, as in "foreign (2).tarvelo".
    const std::vector<Case> cases {
        { "sets/001-show.tarvelo", "", "x", "001-show.tarvelo" },
        { "sets/001-show.tarvelo", "C:\\Shows\\Live.tarvelo", "x", "Live.tarvelo" },
        { "sets/001-show.tarvelo", "/home/a/b\\c.tarvelo", "x", "c.tarvelo" },
        { "sets/001-show.tarvelo", "/home/a/notes.txt", "x", "001-show.tarvelo" },
        { "sets/001-show.tarvelo", "/x/same.tarvelo", "id-same", "same.tarvelo" },
        { "sets/001-show.tarvelo", "/x/foreign.tarvelo", "id-mine", "foreign (2).tarvelo" },
        { "sets/001-x.txt", "", "x", "restored.tarvelo" },
    };
    for (const auto& c : cases)
    {
        // New for each row, so a name chosen for one case cannot push the next one to a numbered
        // name.
        std::set<juce::String> used;
        bb::BackupFileRow row;
        row.entryPath = c.entry;
        row.sourcePath = c.source;
        row.stableSetId = c.stableId;
        EXPECT_EQ (bb::restoreSetFileFromBackup (folder, row, used).getFileName(), c.expected) << c.entry << " " << c.source;
    }
    EXPECT_EQ (bb::uniqueRestoredSetFile (folder, "").getFileName(), "restored.tarvelo");
}

// Injects one fault per round into an otherwise good restore and demands that the target tree ends
// up exactly as before, including the files that had already been replaced.
TEST (BackupBundleRestoreTest, AFailedCopyOrARefusedSettingsWriteLeavesTheTreeAsItWas)
{
    enum class Fault
    {
        // The backup has four media files, so failing at the third means there are earlier copies
        // to undo.
        thirdMediaCopy,
        settingsRefused,
        canceledDuringMedia
    };
    // Each fault gets a fixture of its own, so a tree damaged in one round cannot hide or cause a
    // failure in the next.
    for (const auto fault : { Fault::thirdMediaCopy, Fault::settingsRefused, Fault::canceledDuringMedia })
    {
        RestoreFixture fixture;
        fixture.seedTarget();
        fixture.settingsWriteAccepted = fault != Fault::settingsRefused;
        // A full picture of paths and contents. Comparing it later catches files that were added,
        // lost or changed.
        const auto before = treeDigests (fixture.target);
        bb::ImportPlan plan;
        juce::String error;
        ASSERT_TRUE (fixture.plan (plan, error)) << error;

        CancelToken cancel;
        int mediaCopies = 0;
        // Lies outside the target folder, so the list itself cannot disturb the comparison of the
        // tree.
        const auto list = fixture.dir.file ("journal/op-r.safety-copies");
        list.getParentDirectory().createDirectory();
        // The third argument replaces the step that copies a staged file to its temporary place.
        // The lambda refers to `cancel` and `mediaCopies`, which are therefore declared before the
        // transaction and outlive it.
        bb::BackupRestoreTransaction transaction ("op-r", list, [&] (const juce::File& staged, const juce::File& temporary)
        {
            // The path test comes first, so the counter moves for media files alone and Sets or
            // the library do not shift which copy is the third.
            if (staged.getFullPathName().contains ("/library/uploads/media/") && ++mediaCopies == 3
                && fault == Fault::thirdMediaCopy)
                return false;
            // The copy itself still goes through after the cancel. The restore has to notice the
            // request on its own and then take back what it has placed.
            if (staged.getFullPathName().contains ("/library/uploads/media/") && fault == Fault::canceledDuringMedia)
                cancel.cancel();
            return staged.copyFileTo (temporary);
        });
        bb::ImportResult result;
        EXPECT_FALSE (bb::applyImportPlan (plan, fixture.targets(), result, error, cancel, {}, transaction));
        switch (fault)
        {
            case Fault::thirdMediaCopy:
                // Just the start is compared here; the target path and the system's reason have
                // their own test below.
                EXPECT_TRUE (error.startsWith ("Could not restore backup file: ")) << error;
                break;
            case Fault::settingsRefused:
                EXPECT_EQ (error, "Backup settings could not be applied.");
                break;
            case Fault::canceledDuringMedia:
                EXPECT_EQ (error, "Backup import canceled");
                // Callers tell a cancelled restore from a failed one by this flag, not by the
                // text.
                EXPECT_TRUE (result.canceled);
                break;
        }
        // Covers the old m1.wav, the library and its journal, and also that no "show (2)" or cache
        // file was left behind.
        EXPECT_EQ (treeDigests (fixture.target), before);
        EXPECT_EQ (countFilesNamedLike (fixture.target, ".rollback-"), 0);
        // Once everything is undone no safety copies are left, so their list must go too.
        EXPECT_FALSE (list.exists());
        // The staging stays: the same plan can be tried again.
        EXPECT_TRUE (plan.stagingFolder().isDirectory());
    }
}

// Provokes genuine failures of the file system instead of injected ones, to check the error text
// and that the existing target survives.
TEST (BackupBundleRestoreTest, AFailedRestoreCopyNamesTheTargetAndTheSystemsReason)
{
    enum class Fault
    {
        fileSizeLimit, // the copy stops part-way, as on a full disk
        targetIsAFolder // the copy cannot be moved into place
    };
    const struct
    {
        Fault fault;
        // The system's own wording for the error, which the restore appends after the target's
        // path.
        const char* reason;
    } cases[] = { { Fault::fileSizeLimit, "File too large" }, { Fault::targetIsAFolder, "Is a directory" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TempDir dir;
        const auto staged = dir.file ("staging/media/original.wav");
        // Four times the 128 KiB limit used below, so the copy is bound to stop before its end.
        writeBackupTestBytes (staged, 512 * 1024, 3);
        const auto target = dir.file ("uploads/media_1/original.wav");
        if (c.fault == Fault::targetIsAFolder)
        {
            ASSERT_TRUE (target.createDirectory());
            // Makes the folder non-empty, so that deleting or replacing it would be noticed.
            ASSERT_TRUE (target.getChildFile ("inside.txt").replaceWithText ("kept"));
        }
        else
        {
            target.getParentDirectory().createDirectory();
            ASSERT_TRUE (target.replaceWithText ("the earlier take"));
        }
        // Wraps just the restore, so that the limit applies to nothing else: the 512 KiB staged
        // file is written beforehand and would itself break a 128 KiB limit.
        const auto restoreOnce = [&]
        {
            // Made without a copy function, so the built-in copying is tested. It ends with the
            // lambda, before the checks on the files are made.
            bb::BackupRestoreTransaction transaction ("op-c");
            juce::String error;
            EXPECT_FALSE (transaction.restoreStagedFile (staged, target, error));
            // A file that was not put in place must leave no step to undo; otherwise a later
            // rollback would touch a target that never changed.
            EXPECT_TRUE (transaction.isEmpty());
            return error;
        };
        const auto error = c.fault == Fault::fileSizeLimit ? underFileSizeLimit (128 * 1024, restoreOnce) : restoreOnce();

        EXPECT_EQ (error, "Could not restore backup file: " + target.getFullPathName() + ": " + c.reason);
        if (c.fault == Fault::targetIsAFolder)
            EXPECT_EQ (target.getChildFile ("inside.txt").loadFileAsString(), "kept");
        else
            EXPECT_EQ (target.loadFileAsString(), "the earlier take");
        // Looks under the uploads folder for temporary, partial and safety copies in turn, since a
        // failure at either stage could leave a different one.
        EXPECT_EQ (countFilesNamedLike (dir.file ("uploads"), ".tmp-"), 0);
        EXPECT_EQ (countFilesNamedLike (dir.file ("uploads"), ".partial"), 0);
        EXPECT_EQ (countFilesNamedLike (dir.file ("uploads"), ".rollback-"), 0);
    }
}

// Calls the two halves of a restore separately, so the state between placing the files and
// committing can be examined: safety copies exist and are listed there, and are gone afterwards.
TEST (BackupBundleRestoreTest, SafetyCopiesAreListedBeforeTheyAreMadeAndGoOnCommit)
{
    RestoreFixture fixture;
    fixture.seedTarget();
    bb::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (fixture.plan (plan, error)) << error;
    // Uses the recovery sweep's own suffix, so the list carries the name by which the sweep refers
    // to such files.
    const auto list = fixture.dir.file ("journal/op-s" + juce::String (PackageRecoverySweep::safetyCopyListSuffix));
    list.getParentDirectory().createDirectory();
    bb::BackupRestoreTransaction transaction ("op-s", list);
    bb::ImportResult result;
    ASSERT_TRUE (bb::restorePlanFiles (plan, fixture.targets(), {}, transaction, result, error, {})) << error;
    juce::StringArray listed;
    // Trimming first keeps a line break at the end of the file from adding an empty entry to the
    // count.
    listed.addLines (list.loadFileAsString().trim());
    // The media library and its journal, and the one media file that stood there.
    EXPECT_EQ (listed.size(), 3) << list.loadFileAsString();
    for (const auto& path : listed)
    {
        EXPECT_TRUE (juce::File (path).existsAsFile()) << path;
        // The operation id is part of the name, which ties each copy to the restore that made it.
        EXPECT_TRUE (path.contains (".rollback-op-s")) << path;
    }
    // Commits the restore. From here there is no way back, so the copies and then their list have
    // no more use.
    ASSERT_TRUE (bb::finishRestore (plan, fixture.targets(), {}, transaction, result, error)) << error;
    for (const auto& path : listed)
        EXPECT_FALSE (juce::File (path).exists()) << path;
    EXPECT_FALSE (list.exists());
}

// Two edges of applyImportPlan: leaving out every part is a success without effect, and a plan
// whose staging was thrown away is an error.
TEST (BackupBundleRestoreTest, NothingChosenChangesNothingAndAnUnstagedPlanIsRefused)
{
    RestoreFixture fixture;
    fixture.seedTarget();
    const auto before = treeDigests (fixture.target);
    bb::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (fixture.plan (plan, error)) << error;
    bb::RestoreOptions none;
    none.restoreSets = none.restoreMediaDatabase = none.restoreMediaFiles = none.restoreOptimisationCache
        = none.restoreAppSettings = false;
    bb::ImportResult result;
    EXPECT_TRUE (bb::applyImportPlan (plan, fixture.targets(), result, error, {}, none)) << error;
    EXPECT_EQ (treeDigests (fixture.target), before);

    // Gives up the staged files that applying would copy from, so the same plan that was just
    // accepted must now be refused.
    plan.discardStaging();
    EXPECT_FALSE (bb::applyImportPlan (plan, fixture.targets(), result, error, {}));
    EXPECT_EQ (error, "Backup import was not verified and staged.");
}

// Schedules a restore, changes one thing as might happen before the next start, and then applies
// the record. The restore works from the staging folder and checks it against the sizes and
// digests in the record.
TEST (PendingBackupRestoreTest, AScheduledRestoreIsCheckedFileByFileAndAppliedFromItsStaging)
{
    enum class Change
    {
        none,
        packageDeleted,
        sameSizeSetEdit,
        otherSizeSetEdit,
        packageIdDiffers,
        stagingOutsideRoot
    };
    struct Case
    {
        Change change;
        const char* error; // empty: restored
    };
    // Deleting the package does no harm, because the files were already unpacked. An edited Set is
    // reported by its entry path whether or not its size changed, and a differing package id or a
    // staging folder outside the given root is refused before anything is restored.
    const std::vector<Case> cases {
        { Change::none, "" },
        { Change::packageDeleted, "" },
        { Change::sameSizeSetEdit, "Pending backup restore staging manifest changed before restore: sets/001-show.tarvelo" },
        { Change::otherSizeSetEdit, "Pending backup restore staging manifest changed before restore: sets/001-show.tarvelo" },
        { Change::packageIdDiffers, "Pending backup package changed before restore." },
        { Change::stagingOutsideRoot, "Pending backup restore staging is outside the safe staging root." },
    };
    for (const auto& c : cases)
    {
        RestoreFixture fixture;
        bb::ImportPlan plan;
        juce::String error;
        ASSERT_TRUE (fixture.plan (plan, error)) << error;
        const auto record = fixture.dir.file ("app/backup-restore-pending.json");
        bb::PendingRestoreWriteOptions options;
        // Leaves out the four media files and the cache file, so the options can be seen to
        // survive the record and to limit what it lists.
        options.restoreMediaFiles = options.restoreOptimisationCache = false;
        ASSERT_TRUE (bb::writePendingRestoreJob (record, plan, error, options)) << error;
        // Takes the folder out of the plan's hands. From now on the record refers to it, and it
        // has to stay on disk until the restore is applied.
        const auto staging = plan.releaseStaging();

        const auto stagedSet = staging.getChildFile ("sets/001-show.tarvelo");
        // Normally the root the staging was made under; one case swaps it for another folder.
        auto rootForApply = fixture.stagingRoot;
        switch (c.change)
        {
            case Change::none: break;
            case Change::packageDeleted: fixture.package.deleteFile(); break;
            case Change::sameSizeSetEdit:
            {
                juce::MemoryBlock bytes;
                stagedSet.loadFileAsData (bytes);
                // XOR with a non-zero value always changes the byte, while the length stays the
                // same. A comparison of sizes alone would miss this edit, so it takes the digest
                // to find it.
                bytes[bytes.getSize() - 1] = (char) (bytes[bytes.getSize() - 1] ^ 0x5a);
                stagedSet.replaceWithData (bytes.getData(), bytes.getSize());
                break;
            }
            case Change::otherSizeSetEdit: stagedSet.appendText ("x"); break;
            case Change::packageIdDiffers:
            {
                // Edits the record, not the package: the id written there no longer fits the
                // backup it points at.
                auto json = juce::JSON::parse (record);
                json.getDynamicObject()->setProperty ("package_id", "another");
                record.replaceWithText (juce::JSON::toString (json, true));
                break;
            }
            // The other root exists, so the refusal comes from the staging not lying inside it and
            // not from a missing folder.
            case Change::stagingOutsideRoot: rootForApply = fixture.dir.file ("elsewhere"); rootForApply.createDirectory(); break;
        }

        bb::PendingRestoreJob job;
        // Reading succeeds in all six cases. The changes are found when the restore is applied,
        // not when the record is parsed.
        ASSERT_TRUE (bb::readPendingRestoreJob (record, job, error)) << error;
        EXPECT_FALSE (job.options.restoreMediaFiles);
        // With media and cache included there would be ten entries, five more than here.
        EXPECT_EQ (job.stagedManifest.size(), 5u); // descriptor, two Sets, media.db, settings
        bb::BackupRestoreTransaction transaction;
        bb::ImportResult result;
        const bool applied = bb::applyPendingRestore (job, rootForApply, fixture.targets(), result, error, {}, nullptr, {},
                                                      transaction);
        if (juce::String (c.error).isEmpty())
        {
            EXPECT_TRUE (applied) << error;
            EXPECT_EQ (result.restoredSetCount, 2);
            EXPECT_TRUE (result.mediaDatabaseRestored);
            // The media files were not chosen when scheduling, so the count stays at zero although
            // the backup holds four.
            EXPECT_EQ (result.restoredMediaFileCount, 0);
            // A restore that went through removes its staging folder.
            EXPECT_FALSE (staging.exists());
        }
        else
        {
            EXPECT_FALSE (applied);
            EXPECT_EQ (error, c.error);
            // This test never calls seedTarget(), so the folder did not exist and its absence
            // shows that no Set was written.
            EXPECT_FALSE (fixture.targets().setsFolder.exists());
            // A refused staging folder is removed, with one exception: if it lies outside the root
            // it is left alone, because a path taken from a record must not lead to deleting files
            // elsewhere.
            EXPECT_EQ (staging.exists(), c.change == Change::stagingOutsideRoot);
        }
    }
}

// Feeds hand-written records to the reader and, for the one it accepts, to the staging check that
// follows.
TEST (PendingBackupRestoreTest, RecordsThatCannotBeTrustedAreRefused)
{
    TempDir dir;
    const auto record = dir.file ("backup-restore-pending.json");
    const auto staging = dir.file ("staging/backup-import/backup-import-x");
    // The folder exists, so no case can fail merely for lack of it.
    staging.createDirectory();
    // Has the 64 characters of a SHA-256 digest in hex, so the rows below are damaged by something
    // other than their digest.
    const juce::String digest = juce::String::repeatedString ("a", 64);
    const auto withStaging = "\"staging_dir\":\"" + staging.getFullPathName() + "\"";
    struct Case
    {
        juce::String text;
        const char* readError; // empty: read, then the staging check fails with stagingError
        const char* stagingError = "";
    };
    // The kind is compared with regard to case, so the capital T is refused, and the format
    // version must be present and equal to 1. A manifest row needs its size and a path that stays
    // inside the staging folder. Without a staging folder the record depends on its package file,
    // which must then exist. The last record can be read but lists no files, so the staging check
    // turns it down.
    const std::vector<Case> cases {
        { "{\"kind\":\"Tarvelo.backup.pending_restore\",\"format_version\":1," + withStaging + "}", "Pending backup restore job is not supported." },
        { "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":2," + withStaging + "}", "Pending backup restore job is not supported." },
        { "{\"kind\":\"tarvelo.backup.pending_restore\"," + withStaging + "}", "Pending backup restore job is not supported." },
        { "not json", "Pending backup restore job is damaged." },
        { "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1," + withStaging
              + ",\"stage_manifest\":[{\"path\":\"backup/backup.json\",\"sha256\":\"" + digest + "\"}]}",
          "Pending backup restore staging manifest is damaged." },
        { "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1," + withStaging
              + ",\"stage_manifest\":[{\"path\":\"../x\",\"size_bytes\":1,\"sha256\":\"" + digest + "\"}]}",
          "Pending backup restore staging manifest is damaged." },
        { "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1,\"package_path\":\"/nowhere/b.tarvelopkg\"}",
          "Pending backup package file is missing: /nowhere/b.tarvelopkg" },
        { "{\"kind\":\"tarvelo.backup.pending_restore\",\"format_version\":1," + withStaging + "}", "",
          "Pending backup restore staging manifest is missing." },
    };
    for (const auto& c : cases)
    {
        record.replaceWithText (c.text);
        bb::PendingRestoreJob job;
        juce::String error;
        const bool read = bb::readPendingRestoreJob (record, job, error);
        if (juce::String (c.readError).isNotEmpty())
        {
            EXPECT_FALSE (read) << c.text;
            EXPECT_EQ (error, c.readError) << c.text;
            // There is no job to examine after a refused read, so the staging check is skipped.
            continue;
        }
        ASSERT_TRUE (read) << error;
        // The record names no options here, which shows that these parts are restored unless it
        // says otherwise.
        EXPECT_TRUE (job.options.restoreSets && job.options.restoreAppSettings);
        bb::ImportPlan plan;
        EXPECT_FALSE (bb::validatePendingRestoreStaging (job, dir.file ("staging/backup-import"), plan, error));
        EXPECT_EQ (error, c.stagingError);
    }
    // juce::Time counts months from 0, so 2026, 0, 2 is the second of January and gives
    // "20260102". The name is derived from the record's own, with the mark and time placed before
    // the extension.
    EXPECT_EQ (bb::failedPendingRestoreRecordFile (record, juce::Time (2026, 0, 2, 3, 4, 5)).getFileName(),
               "backup-restore-pending.failed-20260102-030405.json");
}

// At most one restore can be waiting: the second record replaces the first at the same path.
TEST (PendingBackupRestoreTest, SchedulingTwiceReplacesTheRecordAndAnUnverifiedPlanIsRefused)
{
    RestoreFixture fixture;
    bb::ImportPlan first, second;
    juce::String error;
    ASSERT_TRUE (fixture.plan (first, error)) << error;
    ASSERT_TRUE (fixture.plan (second, error)) << error;
    const auto record = fixture.dir.file ("app/backup-restore-pending.json");
    ASSERT_TRUE (bb::writePendingRestoreJob (record, first, error, {})) << error;
    ASSERT_TRUE (bb::writePendingRestoreJob (record, second, error, {})) << error;
    bb::PendingRestoreJob job;
    ASSERT_TRUE (bb::readPendingRestoreJob (record, job, error)) << error;
    // The record now points at the second plan's staging, so none of the first one's data is used.
    EXPECT_EQ (job.stagingFolder, second.stagingFolder());
    EXPECT_EQ (job.packageId, fixture.packageId);
    // Counts files alone, so the staging folder beside the record does not matter. A temporary
    // file left over from writing the record would raise the count to 2.
    EXPECT_EQ (record.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A plan that never went through buildImportPlan counts as unverified, and no record may be
    // made from it.
    bb::ImportPlan empty;
    EXPECT_FALSE (bb::writePendingRestoreJob (record, empty, error, {}));
    EXPECT_EQ (error, "Backup import must be verified before scheduling restore.");
}

// Adds a bad row to an otherwise valid staged descriptor and brings the record's digest up to
// date, so that the checks on the rows have to refuse it.
TEST (PendingBackupRestoreTest, StagedDescriptorRowsMustKeepTheirPrefixAndBeSafe)
{
    struct Case
    {
        const char* key;
        const char* path;
        const char* error;
    };
    // Each path gets past the checks the others fail. The first starts with the right prefix but
    // climbs out of it, the second is well formed but belongs to another part of the backup, and
    // the third is a proper Set path that the staging manifest does not list.
    const std::vector<Case> cases {
        { "sets", "sets/../media.db", "Unsafe pending backup staging entry path: sets/../media.db" },
        { "media_files", "cache/optimisation/c.bin", "Pending backup restore descriptor contains an unexpected entry path: cache/optimisation/c.bin" },
        { "sets", "sets/999-absent.tarvelo", "Pending backup restore staging manifest is missing entry: sets/999-absent.tarvelo" },
    };
    for (const auto& c : cases)
    {
        RestoreFixture fixture;
        bb::ImportPlan plan;
        juce::String error;
        ASSERT_TRUE (fixture.plan (plan, error)) << error;
        const auto record = fixture.dir.file ("app/backup-restore-pending.json");
        ASSERT_TRUE (bb::writePendingRestoreJob (record, plan, error, {})) << error;
        // The folder must outlast the plan's hold on it, since its descriptor is edited and then
        // checked through the record.
        const auto staging = plan.releaseStaging();

        // The staged descriptor gains the row, and the record its new digest,
        // as if both had been written so.
        const auto descriptorFile = staging.getChildFile ("backup/backup.json");
        auto descriptor = juce::JSON::parse (descriptorFile);
        auto* row = new juce::DynamicObject();
        row->setProperty ("path", c.path);
        // getArray() points at the array inside the descriptor, so the row is added in place. The
        // key must already hold an array, which the fixture's Sets and media files make sure of.
        descriptor[c.key].getArray()->add (juce::var (row));
        // Has to be written before the digest is taken below, because size and digest are read
        // from the file on disk.
        ASSERT_TRUE (descriptorFile.replaceWithText (juce::JSON::toString (descriptor, true)));
        auto json = juce::JSON::parse (record);
        // The reference matters: entries are changed inside the parsed record, which is then
        // written back as a whole.
        for (auto& entry : *json["stage_manifest"].getArray())
            if (entry["path"].toString() == "backup/backup.json")
            {
                juce::FileInputStream in (descriptorFile);
                // Size and digest both have to match the new descriptor; with either one stale,
                // the check for changed files could refuse first and the row would not be reached.
                entry.getDynamicObject()->setProperty ("size_bytes", (juce::int64) descriptorFile.getSize());
                entry.getDynamicObject()->setProperty ("sha256", sha256OfStream (in));
            }
        ASSERT_TRUE (record.replaceWithText (juce::JSON::toString (json, true)));

        bb::PendingRestoreJob job;
        ASSERT_TRUE (bb::readPendingRestoreJob (record, job, error)) << error;
        bb::ImportPlan rebuilt;
        // Calls the validation directly, without a restore after it, so the error and the clean-up
        // below are its own work.
        EXPECT_FALSE (bb::validatePendingRestoreStaging (job, fixture.stagingRoot, rebuilt, error));
        EXPECT_EQ (error, c.error);
        // Refusing the descriptor also removes the staging folder, as it lies inside the given
        // root.
        EXPECT_FALSE (staging.exists());
    }
}
