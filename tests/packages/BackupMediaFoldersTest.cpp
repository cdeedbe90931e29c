// The media a backup carries for its Sets: the uploads and what package
// imports extracted ("imported-media"), counted as media files; where each
// folder was recorded in the descriptor; a preview that counts the cue pads a
// restore would leave silent; and a restore into another profile (at once,
// and in the two halves of a restart) that points the restored Sets' cue
// pads and the restored library at the restored copies.
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupMediaFolders.h"
#include "packages/BackupRestore.h"
#include "packages/PendingBackupRestore.h"
#include "packages/ZipArchiveReader.h"

#include "support/BackupBundleFixtures.h"
#include "support/PackageRewrite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;
namespace bb = tarvelo::BackupBundlePackage;

namespace
{

// A Set whose cue pads play these files, one pad each.
void writeSetPlaying (const juce::File& file, const juce::String& stableSetId, const juce::StringArray& paths)
{
    // SQLite creates a missing database file but not a missing folder, so the parent has to exist
    // before the store is opened.
    file.getParentDirectory().createDirectory();
    SetModel model;
    // The reset has to leave at least one Bank, because each pad below is put in banks.front().
    // The id and the name are set after it so that the reset cannot replace them.
    model.resetToNewSet();
    model.stableSetId = stableSetId;
    model.displayName = file.getFileNameWithoutExtension();
    for (int i = 0; i < paths.size(); ++i)
    {
        // Each pad takes the next free cart id and the slot of its path's index. Its asset id,
        // "media_0" for the first path, is the id writeLibraryOf gives the file at the same index,
        // so the two helpers must be handed their paths in the same order for pad and library row
        // to agree.
        auto cart = std::make_unique<Cart>();
        cart->id = model.nextCartId++;
        cart->bankId = model.banks.front().id;
        cart->slot = i;
        cart->name = "Pad " + juce::String (i + 1);
        cart->filePath = paths[i];
        cart->mediaAssetId = "media_" + juce::String (i);
        model.carts.push_back (std::move (cart));
    }
    SQLiteSetStore store;
    // A failed ASSERT leaves only this helper: the failure is recorded, but the caller carries on
    // with whatever file exists.
    ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.save (model));
    store.close();
}

// A media library database with one asset per file, each with its two
// variants, as the library's commit writes them.
void writeLibraryOf (const juce::File& file, const juce::StringArray& paths)
{
    file.getParentDirectory().createDirectory();
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.exec ("CREATE TABLE media_assets (id TEXT PRIMARY KEY, title TEXT NOT NULL, original_source_path TEXT "
                          "NOT NULL DEFAULT '', source_path_key TEXT NOT NULL DEFAULT '');"
                          "CREATE TABLE media_variants (id TEXT PRIMARY KEY, media_asset_id TEXT NOT NULL, variant_type "
                          "TEXT NOT NULL, file_path TEXT NOT NULL);"));
    for (int i = 0; i < paths.size(); ++i)
    {
        // The path is bound once and used twice, as original_source_path and as source_path_key. A
        // restore that moves the files therefore has a key to rewrite here as well as the
        // variant's file_path.
        auto asset = db.prepare ("INSERT INTO media_assets VALUES (?1, 'a', ?2, ?2);");
        ASSERT_TRUE (asset && asset.bindText (1, "media_" + juce::String (i)) && asset.bindText (2, paths[i]));
        // An INSERT returns no row, so the result of step() does not tell whether it worked;
        // failed() does.
        asset.step();
        ASSERT_FALSE (asset.failed());
        // The variant names its asset by the same "media_" id, which is what the join in
        // variantPaths relies on.
        auto variant = db.prepare ("INSERT INTO media_variants VALUES (?1, ?2, 'original_copy', ?3);");
        ASSERT_TRUE (variant && variant.bindText (1, "var_" + juce::String (i)) && variant.bindText (2, "media_" + juce::String (i))
                     && variant.bindText (3, paths[i]));
        variant.step();
        ASSERT_FALSE (variant.failed());
    }
    ASSERT_TRUE (db.close());
}

// Reads the paths back from the Set file and sorts them with case respected, so a comparison does
// not depend on the order of the pads. It uses EXPECT because an ASSERT cannot stand in a function
// that returns a value.
juce::String cuePadPaths (const juce::File& setFile)
{
    juce::StringArray paths;
    EXPECT_TRUE (bb::readSetCueFilePaths (setFile, paths));
    paths.sort (false);
    return paths.joinIntoString ("|");
}

// Gives one "file_path>source_path_key" per variant in id order, joined by "|". Showing both
// columns catches a rewrite that moved the file path and left the key behind. Ids are compared as
// text, so "var_10" would come before "var_2"; the fixture has just var_0 and var_1.
juce::String variantPaths (const juce::File& database)
{
    SQLiteDatabase db;
    EXPECT_TRUE (db.openReadOnly (database));
    auto rows = db.prepare ("SELECT v.file_path || '>' || a.source_path_key FROM media_variants v JOIN media_assets a "
                            "ON a.id = v.media_asset_id ORDER BY v.id;");
    juce::StringArray paths;
    while (rows && rows.step())
        paths.add (rows.columnText (0));
    return paths.joinIntoString ("|");
}

// Profile A: a Set playing a file of the uploads, one a package brought into
// "imported-media", one of a folder outside the profile and one gone, and the
// library of the first two; exported with everything.
struct TwoProfiles
{
    // Builds all of profile A on disk before exporting, since the export reads the files the
    // snapshot names. The checks are EXPECTs because a constructor cannot hold a gtest ASSERT, so
    // a failed export is reported and the test body still runs.
    TwoProfiles()
    {
        // The two carried files have different sizes, 2000 and 3000 bytes, so their total of 5000
        // shows that both were counted; adding the outside file would make it 6000.
        writeBackupTestBytes (uploads.getChildFile ("2026/05/media_aaaaaaaaaaaa/original.wav"), 2000, 1);
        writeBackupTestBytes (packageMedia.getChildFile ("by-key/0123456789abcdef/kick.wav"), 3000, 2);
        writeBackupTestBytes (outside, 1000, 3);
        // The order counts: the first two paths also go to the library, where they get the ids
        // media_0 and media_1 that their pads hold. Pads 3 and 4 name media_2 and media_3, for
        // which the library has no row.
        const juce::StringArray played { uploads.getFullPathName() + "/2026/05/media_aaaaaaaaaaaa/original.wav",
                                         packageMedia.getFullPathName() + "/by-key/0123456789abcdef/kick.wav",
                                         outside.getFullPathName(), a.getFullPathName() + "/Music/gone.wav" };
        writeSetPlaying (setA, "id-show", played);
        writeLibraryOf (a.getChildFile ("media.db"), { played[0], played[1] });

        bb::Snapshot snapshot;
        snapshot.sets.push_back ({ setA, "id-show", "Show", "fp" });
        snapshot.mediaDatabaseFile = a.getChildFile ("media.db");
        snapshot.mediaFilesFolder = uploads;
        snapshot.packageMediaFolder = packageMedia;
        // Nothing creates this folder, so the export also runs with a cache folder that is absent
        // from disk.
        snapshot.optimisationCacheFolder = a.getChildFile ("cache");
        bb::ExportResult result;
        juce::String error;
        EXPECT_TRUE (bb::exportBundle (bundle, bb::makeExportTemporaries (bundle, dir.file ("staging-a"), {}), snapshot, {},
                                       result, error, nullptr, {}, {}))
            << error;
        exported = result;
        // Created up front so that a test can count its children after a refused import and find
        // none.
        stagingRoot.createDirectory();
    }

    // Needs nothing from profile A but the bundle, so it can be called after A's folder has been
    // deleted. The plan stages its files below stagingRoot, in B's home.
    bool planInB (bb::ImportPlan& plan, juce::String& error) const
    {
        return bb::buildImportPlan (bundle, bb::backupImportStagingFolderFor (stagingRoot, {}), plan, error, nullptr, {}, {});
    }

    // Each kind of content gets its own folder below B, laid out as in A, so a carried file keeps
    // its relative path and differs only in the root before it.
    bb::RestoreTargets targetsInB() const
    {
        bb::RestoreTargets t;
        t.setsFolder = b.getChildFile ("sets");
        t.mediaDatabaseFile = b.getChildFile ("media.db");
        t.mediaFilesFolder = b.getChildFile ("uploads/media");
        t.packageMediaFolder = b.getChildFile ("imported-media");
        t.optimisationCacheFolder = b.getChildFile ("cache");
        return t;
    }

    // What B's restored Set and library must name: B's copies, and the
    // outside file and the gone one as they were.
    juce::String expectedPadsInB() const
    {
        juce::StringArray paths { b.getFullPathName() + "/uploads/media/2026/05/media_aaaaaaaaaaaa/original.wav",
                                  b.getFullPathName() + "/imported-media/by-key/0123456789abcdef/kick.wav",
                                  outside.getFullPathName(), a.getFullPathName() + "/Music/gone.wav" };
        paths.sort (false);
        return paths.joinIntoString ("|");
    }

    // The side files are counted before the Set and the library are opened for reading, so nothing
    // that reading might create can enter the counts. The paths are then compared as text and the
    // two copies looked up on disk, because a correctly rewritten path could still name a file
    // that was not put there.
    void expectBPointsAtItsOwnCopies (const juce::File& restoredSet) const
    {
        // The rewrites leave no side files beside what they wrote.
        EXPECT_EQ (countFilesNamedLike (b, "-wal") + countFilesNamedLike (b, "-shm"), 0);
        EXPECT_EQ (countFilesNamedLike (b, ".rollback-"), 0);
        EXPECT_EQ (cuePadPaths (restoredSet), expectedPadsInB());
        const auto upload = b.getFullPathName() + "/uploads/media/2026/05/media_aaaaaaaaaaaa/original.wav";
        const auto kick = b.getFullPathName() + "/imported-media/by-key/0123456789abcdef/kick.wav";
        EXPECT_TRUE (juce::File (upload).existsAsFile());
        EXPECT_TRUE (juce::File (kick).existsAsFile());
        // The upload comes first because its variant is var_0 and the kick's is var_1. Each path
        // appears twice, as file path and as key, and both must name B's copy.
        EXPECT_EQ (variantPaths (b.getChildFile ("media.db")), upload + ">" + upload + "|" + kick + ">" + kick);
    }

    // Must stay the first member: members are initialised in the order they are declared, and
    // every path below is made from this folder or from a and b.
    TempDir dir;
    juce::File a = dir.file ("home-a/Tarvelo"), b = dir.file ("home-b/Tarvelo");
    juce::File uploads = a.getChildFile ("uploads/media"), packageMedia = a.getChildFile ("imported-media");
    // The outside file and the bundle lie in neither home, so deleting profile A leaves both in
    // place.
    juce::File outside = dir.file ("studio/bed.wav"), setA = a.getChildFile ("sets/Show.tarvelo");
    juce::File bundle = dir.file ("carried/a.tarvelopkg"), stagingRoot = dir.file ("home-b/Tarvelo/staging/backup-import");
    bb::ExportResult exported;
};

} // namespace

// Follows one bundle from the export through its descriptor and the preview to the finished
// restore. A is deleted on the way, so a pad or library row that still named A's media would point
// at nothing.
TEST (BackupMediaFoldersTest, ABackupCarriesThePackageMediaAndPointsTheRestoredSetAtItsCopies)
{
    TwoProfiles profiles;
    // The upload and the package file make 2 files and 2000 + 3000 bytes. The outside file is
    // played by the Set but is not carried, and the fourth path has no file.
    EXPECT_EQ (profiles.exported.mediaFileCount, 2);
    EXPECT_EQ (profiles.exported.mediaBytes, 5000);
    ZipArchiveReader archive (profiles.bundle);
    juce::var manifest, descriptor;
    ASSERT_TRUE (archive.readEntryJson ("manifest.json", 1 << 20, manifest).wasOk());
    ASSERT_TRUE (archive.readEntryJson ("backup/backup.json", 1 << 20, descriptor).wasOk());
    EXPECT_EQ ((int) manifest["media_file_count"], 2);
    EXPECT_GE (archive.indexOf ("library/imported-media/by-key/0123456789abcdef/kick.wav"), 0);
    EXPECT_EQ (descriptor["package_media_files"][0]["path"].toString(),
               "library/imported-media/by-key/0123456789abcdef/kick.wav");
    const auto roots = bb::readMediaFolderRoots (descriptor);
    // There are as many roots as media folders in the snapshot: uploads, package media and cache.
    ASSERT_EQ (roots.size(), 3u);
    EXPECT_EQ (roots[1].entryPrefix, bb::packageMediaEntryPrefix);
    EXPECT_EQ (roots[1].sourcePath, profiles.packageMedia.getFullPathName());

    // A's own folders gone, as on another machine: the preview names the
    // one pad that will have no audio (the outside file is still here).
    profiles.a.deleteRecursively();
    bb::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (profiles.planInB (plan, error)) << error;
    // Package media is listed apart from the uploads, so this is 1 although the bundle carries 2
    // media files.
    EXPECT_EQ (plan.packageMediaFiles.size(), 1u);
    // Of the four pads, two play carried files and one plays bed.wav, which still exists at its
    // own path. That leaves gone.wav, reported by its bare file name.
    EXPECT_EQ (plan.summary.silentCuePadCount, 1);
    EXPECT_EQ (plan.summary.silentCuePadFiles, juce::StringArray ("gone.wav"));

    bb::ImportResult result;
    ASSERT_TRUE (bb::applyImportPlan (plan, profiles.targetsInB(), result, error, {})) << error;
    EXPECT_EQ (result.restoredMediaFileCount, 2);
    ASSERT_EQ (result.restoredSets.size(), 1u);
    // The Set's file is taken from the result, because the restore decides its name in the target
    // folder.
    profiles.expectBPointsAtItsOwnCopies (result.restoredSets[0].file);
}

// Makes two damaged copies of a good bundle, one per way of failing the checksums: a file with no
// line in the list, and a file whose bytes no longer match its line. Both must be refused while
// the plan is built, before any restore target is involved.
TEST (BackupMediaFoldersTest, PackageMediaTheChecksumsLeaveOutOrThatChangedIsRefused)
{
    TwoProfiles profiles;
    const auto kick = juce::String ("library/imported-media/by-key/0123456789abcdef/kick.wav");
    const auto unlisted = profiles.dir.file ("carried/unlisted.tarvelopkg"), changed = profiles.dir.file ("carried/changed.tarvelopkg");
    ASSERT_TRUE (rewritePackage (profiles.bundle, unlisted, [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        // All other entries pass through as they are, so the missing line is the single difference
        // in this copy.
        if (name != "checksums/files.sha256")
            return std::optional<juce::MemoryBlock> (bytes);
        juce::StringArray lines;
        lines.addLines (bytes.toString());
        // Counting down keeps the indices still to be visited valid when a line is removed.
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].endsWith (kick))
                lines.remove (i);
        // addLines drops the line ends, so they are put back, including the last one.
        const auto text = lines.joinIntoString ("\n") + "\n";
        return std::optional<juce::MemoryBlock> (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }));
    ASSERT_TRUE (rewritePackage (profiles.bundle, changed, [&] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto copy = bytes;
        // Flipping one bit keeps the length the same, so a size check alone would not notice.
        // Index 100 lies well inside the 3000 bytes of kick.wav.
        if (name == kick)
            copy[100] = (char) (copy[100] ^ 1);
        return std::optional<juce::MemoryBlock> (copy);
    }));
    for (const auto& bundle : { unlisted, changed })
    {
        bb::ImportPlan plan;
        juce::String error;
        EXPECT_FALSE (bb::buildImportPlan (bundle, bb::backupImportStagingFolderFor (profiles.stagingRoot, {}), plan, error,
                                           nullptr, {}, {}))
            << bundle.getFileName();
        EXPECT_TRUE (error.startsWith ("Backup package integrity verification failed")) << error;
        // A refused import must also clear away what it had staged; the root itself stays, as the
        // fixture made it.
        EXPECT_EQ (profiles.stagingRoot.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

// The first half puts the media files in place and the second restores the Set and the library
// from a record on disk. The end state is checked by the same method as a restore at once, so both
// ways have to give the same paths.
TEST (BackupMediaFoldersTest, ARestoreAcrossARestartPointsTheSetAtTheMediaPutInPlaceBeforeIt)
{
    TwoProfiles profiles;
    profiles.a.deleteRecursively();
    bb::ImportPlan plan;
    juce::String error;
    ASSERT_TRUE (profiles.planInB (plan, error)) << error;

    // Before the restart: the media files only; the record names no media.
    bb::RestoreOptions before;
    before.restoreSets = before.restoreMediaDatabase = before.restoreAppSettings = false;
    bb::BackupRestoreTransaction prePass;
    bb::ImportResult firstHalf;
    ASSERT_TRUE (bb::restorePlanFiles (plan, profiles.targetsInB(), before, prePass, firstHalf, error, {})) << error;
    prePass.commit();
    // Both files are already in B at this point, and the second half has none left to restore.
    EXPECT_EQ (firstHalf.restoredMediaFileCount, 2);
    bb::PendingRestoreWriteOptions pending;
    // Leaves out of the record the media files, which are already restored, and the cache.
    pending.restoreMediaFiles = pending.restoreOptimisationCache = false;
    const auto record = profiles.b.getChildFile ("backup-restore-pending.json");
    ASSERT_TRUE (bb::writePendingRestoreJob (record, plan, error, pending)) << error;
    plan.releaseStaging();

    // At the next start.
    bb::PendingRestoreJob job;
    // From here on the plan is not used: the second half gets the job read back from the record,
    // the staging root and the targets.
    ASSERT_TRUE (bb::readPendingRestoreJob (record, job, error)) << error;
    for (const auto& row : job.stagedManifest)
        EXPECT_FALSE (row.path.startsWith (bb::packageMediaEntryPrefix) || row.path.startsWith (bb::mediaFilesEntryPrefix))
            << row.path;
    bb::BackupRestoreTransaction atStart;
    bb::ImportResult secondHalf;
    // The Set's pads must be pointed at B's media here even though this half carries no media
    // entries, so the job has to bring along where A's folders were.
    ASSERT_TRUE (bb::applyPendingRestore (job, profiles.stagingRoot, profiles.targetsInB(), secondHalf, error, {}, nullptr,
                                          {}, atStart))
        << error;
    ASSERT_EQ (secondHalf.restoredSets.size(), 1u);
    profiles.expectBPointsAtItsOwnCopies (secondHalf.restoredSets[0].file);
}

// Works on path text alone, with no files on disk, which lets Windows and POSIX paths be tried in
// one run.
TEST (BackupMediaFoldersTest, APathIsMovedOnlyFromInsideItsRecordedFolder)
{
    bb::RestoreTargets targets;
    targets.mediaFilesFolder = juce::File ("/b/uploads/media");
    targets.packageMediaFolder = juce::File ("/b/imported-media");
    // The roots differ on purpose: one ends in a slash, one is a Windows path and one lies inside
    // the first. "/a/uploads/media/deeper/k.wav" fits the first and the third, and the deeper
    // folder wins although it is listed later, giving "/b/imported-media/k.wav".
    const auto moves = bb::mediaFolderMoves ({ { bb::mediaFilesEntryPrefix, "/a/uploads/media/" },
                                               { bb::packageMediaEntryPrefix, "C:\\Users\\A\\Tarvelo\\imported-media" },
                                               { bb::packageMediaEntryPrefix, "/a/uploads/media/deeper" } },
                                             targets);
    // Windows paths match whatever their case and come out with forward slashes, while
    // "/A/uploads" is not "/a/uploads". A match must end at a separator, so "media2" is not inside
    // "media"; the folder itself, a path with ".." and a relative or empty path stay as well.
    const struct
    {
        const char* path;
        const char* moved; // empty: stays
    } cases[] = {
        { "/a/uploads/media/2026/01/x/original.wav", "/b/uploads/media/2026/01/x/original.wav" },
        { "/a/uploads/media/deeper/k.wav", "/b/imported-media/k.wav" },
        { "c:\\users\\a\\tarvelo\\imported-media\\by-key\\k\\s.wav", "/b/imported-media/by-key/k/s.wav" },
        { "/a/uploads/media2/x.wav", "" },
        { "/a/uploads/media", "" },
        { "/a/uploads/media/../../etc/passwd", "" },
        { "/A/uploads/media/x.wav", "" },
        { "relative/x.wav", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        const auto moved = bb::movedMediaPath (c.path, moves);
        // A path that stays comes back as an empty optional, which value_or turns into the table's
        // empty string.
        EXPECT_EQ (moved.value_or (""), juce::String (c.moved)) << c.path;
    }

    // Rows from outside that name no carried folder, or no absolute one, are left out.
    const auto roots = bb::readMediaFolderRoots (juce::JSON::parse (
        R"({"media_folders":[{"entry_prefix":"library/uploads/media/","source_path":"/a/m"},"x",)"
        R"({"entry_prefix":"sets/","source_path":"/a/s"},{"entry_prefix":"cache/optimisation/","source_path":"rel"},)"
        R"({"entry_prefix":"library/imported-media/","source_path":"D:\\T\\imported-media"}]})"));
    // Two of five rows remain, in their old order: "x" is no object, "sets/" is no media folder
    // and "rel" is not absolute. The drive path counts as absolute on every platform.
    ASSERT_EQ (roots.size(), 2u);
    EXPECT_EQ (roots[0].sourcePath, "/a/m");
    EXPECT_EQ (roots[1].sourcePath, "D:\\T\\imported-media");
}
