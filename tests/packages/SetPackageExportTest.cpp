// The Set package export over a real Set file that its store still holds
// open in WAL mode: the package carries the last saved change, checks
// against its own checksums, lists its entries in order, leaves the
// machine's own rows behind, packs media once each, and a cancel leaves an
// earlier package and nothing else.
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "packages/PackageChecksums.h"
#include "packages/SetPackageExport.h"
#include "packages/ZipArchiveReader.h"

#include "support/ScopedFileSizeLimit.h"
#include "support/PackageRewrite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{

// A Set with one pad per path, saved by its store, which stays open.
struct SavedSet
{
    // The constructor uses EXPECT because ASSERT macros return from the function, which a
    // constructor does not allow. A failed step is therefore recorded and the following ones still
    // run.
    explicit SavedSet (const juce::File& setFile, const juce::StringArray& padPaths = {})
    {
        // The pads below go into the first bank, so the model must have at least one bank once it
        // is reset.
        model.resetToNewSet();
        model.displayName = "Morning Show";
        model.displayNameDirty = true;
        for (const auto& path : padPaths)
        {
            auto cart = std::make_unique<Cart>();
            cart->id = model.nextCartId++;
            cart->bankId = model.banks.front().id;
            // Read before the pad is added, so the slots run 0, 1, 2 in the order of the paths.
            cart->slot = (int) model.carts.size();
            cart->name = "Pad " + juce::String (cart->id);
            cart->filePath = path;
            model.carts.push_back (std::move (cart));
        }
        EXPECT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (model));
        // These two rows stand for what belongs to the machine and not to the Set. An export has
        // to leave them out of the package without removing them from the open file.
        EXPECT_TRUE (store.setMeta ("session.layout", "{\"panels\":2}"));
        EXPECT_TRUE (store.setMeta ("processing_preset", "broadcast"));
    }

    SetModel model;
    // SQLite normally clears the write-ahead log away when the last connection closes, so the
    // store has to live as long as the export it is meant to test.
    SQLiteSetStore store;
};

// Copies the identifiers and fingerprint from the model as they are now, so call it after the last
// save. Pads without a path are skipped, but repeated paths are passed on as they stand: finding
// duplicates is left to the export.
SetPackage::ExportRequest makeRequest (const SavedSet& set, const juce::File& setFile, const juce::File& destination,
                                       const juce::File& stagingRoot, bool includeMedia)
{
    SetPackage::ExportRequest request;
    request.sourceSetFile = setFile;
    request.destination = destination;
    request.temporaries = SetPackage::makeExportTemporaries (destination, stagingRoot, "op-under-test");
    request.stableSetId = set.model.stableSetId;
    request.contentFingerprint = set.model.contentFingerprint;
    for (const auto& cart : set.model.carts)
        if (cart->filePath.isNotEmpty())
            request.mediaPaths.add (cart->filePath);
    request.options.includeMedia = includeMedia;
    // The path itself serves as the key, so two pads share a source exactly when their paths are
    // the same text.
    request.sourcePathKey = [] (const juce::String& path) { return path; };
    return request;
}

// Reads at most 1 MiB. A failure is recorded with the entry's name and gives a void value, so
// later look-ups yield empty values instead of stopping the test.
juce::var readJson (const juce::File& package, const juce::String& entry)
{
    ZipArchiveReader reader (package);
    juce::var json;
    EXPECT_TRUE (reader.readEntryJson (entry, 1 << 20, json).wasOk()) << entry;
    return json;
}

// The properties come in the order they were parsed, so comparing this list also checks the order
// in which the keys were written. Anything that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// The packaged Set database, extracted for reading.
juce::File extractSetData (const juce::File& package, const juce::File& into)
{
    ZipArchiveReader reader (package);
    auto stream = reader.openEntry (SetPackage::setDataEntryPath);
    EXPECT_NE (stream, nullptr);
    // The name is fixed and a juce::FileOutputStream appends to a file that exists, so extract
    // only once into a given folder.
    const auto file = into.getChildFile ("packaged.tarvelo");
    juce::FileOutputStream out (file);
    // A length of -1 copies until the entry's stream runs out.
    out.writeFromInputStream (*stream, -1);
    out.flush();
    return file;
}

// Opens a connection of its own, apart from the store's. Returns the first column of the first
// row, as text even for a count, or an empty string when there is no row.
juce::String queryText (const juce::File& database, const juce::String& sql)
{
    SQLiteDatabase db;
    EXPECT_TRUE (db.openReadOnly (database));
    auto row = db.prepare (sql);
    return row.step() ? row.columnText (0) : juce::String();
}

// Searches all subfolders, for files and folders alike. A name holding two of the fragments is
// listed twice, which does not matter to callers that expect an empty list.
juce::StringArray leftovers (const juce::File& folder, const juce::StringArray& fragments)
{
    juce::StringArray found;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        for (const auto& fragment : fragments)
            if (entry.getFile().getFileName().contains (fragment))
                found.add (entry.getFile().getFullPathName());
    return found;
}

} // namespace

// The package must hold what was last saved, even while that is only in the log. Copying just the
// main file could miss the rename, so the test first makes sure that the log exists and then looks
// for the new name inside the package.
TEST (SetPackageExportTest, MetadataOnlyPackageHoldsTheSavedSetWithoutMachineRows)
{
    TempDir dir;
    const auto setFile = dir.file ("Shows/Morning.tarvelo");
    setFile.getParentDirectory().createDirectory();
    SavedSet set (setFile, { "/media/intro.wav" });
    // The last change sits in the write-ahead log while the store is open.
    set.model.displayName = "Morning Show Renamed";
    set.model.displayNameDirty = true;
    ASSERT_TRUE (set.store.save (set.model));
    // A precondition of the test: with no log on disk, finding the new name would not prove that
    // the export reads it.
    ASSERT_TRUE (juce::File (setFile.getFullPathName() + "-wal").existsAsFile());

    const auto destination = dir.file ("Out/Morning.tarvelopkg");
    juce::StringArray stages;
    juce::StringArray phases;
    std::atomic<double> progress { 0.0 };
    SetPackage::ExportResult result;
    juce::String error;
    const auto request = makeRequest (set, setFile, destination, dir.file ("staging"), false);
    // The callbacks are given by position: stage text, progress, cancel check, phase. The cancel
    // check is left empty here, so this run cannot be stopped.
    ASSERT_TRUE (SetPackage::exportSetSnapshot (
        request, result, error,
        { [&] (const juce::String& text) { stages.add (text); }, &progress, {},
          [&] (const juce::String& phase, double, const juce::String&) { phases.add (phase); } }))
        << error;

    // Order counts in this comparison. The checksum list comes last, after the entries it covers.
    EXPECT_EQ (test::packageEntryNames (destination),
               juce::StringArray ({ "set-data/set.tarvelo", "tarvelo-set.json", "manifest.json", "checksums/files.sha256" }));
    EXPECT_EQ (verifyPackageChecksums (destination, nullptr, {}).status, ChecksumVerification::Status::Verified);
    // There is no stage for collecting media, because none was asked for.
    EXPECT_EQ (stages, juce::StringArray ({ "Building package descriptors...", "Writing manifest...", "Writing package...",
                                            "Verifying package integrity...", "Publishing package...", "Export complete" }));
    // Phases are a second, separate report beside the texts for the user, and they close with
    // "total".
    EXPECT_EQ (phases, juce::StringArray ({ "descriptor_prepare", "manifest_build", "checksum_manifest", "zip_write",
                                            "integrity_verify", "final_publish", "total" }));
    EXPECT_DOUBLE_EQ (progress.load(), 1.0);
    EXPECT_FALSE (result.mediaIncluded);

    const auto manifest = readJson (destination, "manifest.json");
    EXPECT_EQ (keysOf (manifest),
               juce::StringArray ({ "package_id", "package_type", "package_format_version", "source_stable_set_id",
                                    "content_fingerprint", "exported_at", "export_mode", "media_included", "media_count",
                                    "missing_media_count", "files" }));
    EXPECT_EQ (manifest["package_type"].toString(), "tarvelo.package.set");
    EXPECT_EQ (manifest["source_stable_set_id"].toString(), set.model.stableSetId);
    EXPECT_EQ (manifest["export_mode"].toString(), "metadata_only");
    EXPECT_FALSE ((bool) manifest["media_included"]);
    // The Set does have a pad with a path, but a metadata-only package counts no media, neither as
    // included nor as missing.
    EXPECT_EQ ((int) manifest["media_count"], 0);
    const auto descriptor = readJson (destination, "tarvelo-set.json");
    EXPECT_EQ (keysOf (descriptor),
               juce::StringArray ({ "package_format_version", "package_type", "exported_at", "app_version",
                                    "stable_set_id", "source_package_id", "display_name", "content_fingerprint",
                                    "schema_version", "export_mode", "notes" }));
    EXPECT_EQ (descriptor["display_name"].toString(), "Morning Show Renamed");
    EXPECT_GT ((int) descriptor["schema_version"], 0);

    const auto packaged = extractSetData (destination, dir.path());
    // The first listed file is the database, and its recorded size must match the bytes actually
    // unpacked.
    EXPECT_EQ ((juce::int64) manifest["files"][0]["size"], packaged.getSize());
    EXPECT_EQ (queryText (packaged, "PRAGMA quick_check"), "ok");
    EXPECT_EQ (queryText (packaged, "SELECT name FROM sets LIMIT 1"), "Morning Show Renamed");
    // Both machine rows written by SavedSet must be gone from the packaged copy.
    EXPECT_EQ (queryText (packaged, "SELECT count(*) FROM meta WHERE key IN ('session.layout','processing_preset')"), "0");
    // In this mode the packaged database is complete in one file and can be opened without a log
    // beside it.
    EXPECT_EQ (queryText (packaged, "PRAGMA journal_mode"), "delete");
    // The open Set keeps its own rows.
    EXPECT_EQ (queryText (setFile, "SELECT value FROM meta WHERE key='session.layout'"), "{\"panels\":2}");

    // The fragments cover the partial package as well as the staging folder and its contents, and
    // the search takes in the staging root and the output folder together.
    EXPECT_TRUE (leftovers (dir.path(), { ".tmp-", "set-data-", "set-export-" }).isEmpty());

    // A second export of the same Set is another package of the same Set.
    const auto second = dir.file ("Out/Again.tarvelopkg");
    // Reuses the staging root and operation name of the first export, which works because that run
    // cleared its own folder.
    ASSERT_TRUE (SetPackage::exportSetSnapshot (makeRequest (set, setFile, second, dir.file ("staging"), false), result,
                                                error, {}));
    const auto secondManifest = readJson (second, "manifest.json");
    // The package id marks one export and must differ, while the fingerprint marks the content and
    // must not.
    EXPECT_NE (secondManifest["package_id"].toString(), manifest["package_id"].toString());
    EXPECT_EQ (secondManifest["content_fingerprint"].toString(), manifest["content_fingerprint"].toString());
}

TEST (SetPackageExportTest, PortablePackageCarriesEachFoundFileOnceAndCountsTheMissing)
{
    TempDir dir;
    const auto intro = dir.file ("media/intro.wav");
    intro.getParentDirectory().createDirectory();
    // The text is not playable audio. Packing carries the bytes as they are and does not need to
    // decode them.
    ASSERT_TRUE (intro.replaceWithText ("RIFF-not-really-audio"));
    const auto setFile = dir.file ("Show.tarvelo");
    // Three pads but two different paths: one file used twice, and one that was never created.
    SavedSet set (setFile, { intro.getFullPathName(), intro.getFullPathName(), dir.file ("media/gone.wav").getFullPathName() });

    const auto destination = dir.file ("Show.tarvelopkg");
    SetPackage::ExportResult result;
    juce::String error;
    juce::StringArray stages;
    ASSERT_TRUE (SetPackage::exportSetSnapshot (makeRequest (set, setFile, destination, dir.file ("staging"), true), result,
                                                error, { [&] (const juce::String& text) { stages.add (text); } }))
        << error;
    EXPECT_TRUE (result.mediaIncluded);
    // The result counts distinct files that were packed. The file on two pads counts once, and the
    // one not found is counted apart.
    EXPECT_EQ (result.mediaCount, 1);
    EXPECT_EQ (result.missingMediaCount, 1);
    EXPECT_TRUE (stages.contains ("Collecting referenced media..."));
    EXPECT_TRUE (stages.contains ("Writing package (this can take a while for large media)..."));

    const auto names = test::packageEntryNames (destination);
    // Four entries as in a metadata-only package, plus the media manifest and one asset, make 6;
    // packing the shared file twice would make 7. ASSERT is needed because the lines below index
    // into the list.
    ASSERT_EQ (names.size(), 6);
    EXPECT_EQ (names[3], "media/media-manifest.json");
    EXPECT_TRUE (names[4].startsWith ("media/assets/"));
    EXPECT_EQ (names[5], "checksums/files.sha256");
    const auto manifest = readJson (destination, "manifest.json");
    EXPECT_EQ (manifest["export_mode"].toString(), "portable_with_media");
    // The manifest counts all distinct files referred to, 1 found + 1 missing = 2, unlike the
    // result's count of 1.
    EXPECT_EQ ((int) manifest["media_count"], 2);
    EXPECT_EQ ((int) manifest["missing_media_count"], 1);
    EXPECT_EQ (verifyPackageChecksums (destination, nullptr, {}).status, ChecksumVerification::Status::Verified);
}

TEST (SetPackageExportTest, CancelAtEachStageLeavesTheEarlierPackageAndNoTemporaries)
{
    // The texts must equal the stage messages exactly. One that is never reported would never set
    // the flag, so the export would succeed and the test fail, which shows up any change in
    // wording.
    const char* const cancelStages[] = { "Building package descriptors...", "Collecting referenced media...",
                                         "Writing manifest...", "Writing package (this can take a while for large media)...",
                                         "Verifying package integrity...", "Publishing package...",
                                         // Inside the archive write, once some of it is written.
                                         "mid-write" };
    for (const auto* cancelAt : cancelStages)
    {
        SCOPED_TRACE (cancelAt);
        TempDir dir;
        const auto media = dir.file ("media/bed.wav");
        media.getParentDirectory().createDirectory();
        // Random bytes cannot be compressed, so the archive stays about 1 MiB and there is a real
        // middle of the write to cancel in. The fixed seed gives the same bytes on each run.
        juce::MemoryBlock noise (1 << 20);
        juce::Random random (7);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        ASSERT_TRUE (media.replaceWithData (noise.getData(), noise.getSize()));
        const auto setFile = dir.file ("Show.tarvelo");
        SavedSet set (setFile, { media.getFullPathName() });

        const auto destination = dir.file ("Out/Show.tarvelopkg");
        destination.getParentDirectory().createDirectory();
        // Stands in for a good package from before. It need not be a valid archive, as only its
        // bytes are compared afterwards.
        ASSERT_TRUE (destination.replaceWithText ("the earlier package"));

        std::atomic<bool> cancel { false };
        std::atomic<double> written { 0.0 };
        const bool midWrite = juce::String (cancelAt) == "mid-write";
        SetPackage::ExportResult result;
        juce::String error;
        // Announcing the chosen stage sets the flag, and the cancel check then answers yes at its
        // next call. "mid-write" matches no stage, so there the progress value going above zero
        // triggers the cancel instead.
        EXPECT_FALSE (SetPackage::exportSetSnapshot (
            makeRequest (set, setFile, destination, dir.file ("staging"), true), result, error,
            { [&] (const juce::String& text) { if (text == cancelAt) cancel = true; }, &written,
              [&] { return cancel.load() || (midWrite && written.load() > 0.0); } }));
        // Shows that this cancel really came after writing had begun, not before.
        if (midWrite)
        {
            EXPECT_GT (written.load(), 0.0);
        }
        // The message is the same for each stage, so callers can tell a cancel from a failure.
        EXPECT_EQ (error, "Set package export canceled");
        // Holds even for a cancel at "Publishing package...": the earlier file may only be
        // replaced once the new one is complete and the check has been passed.
        EXPECT_EQ (destination.loadFileAsString(), "the earlier package");
        EXPECT_TRUE (leftovers (dir.path(), { ".tmp-", "set-data-", "set-export-" }).isEmpty())
            << leftovers (dir.path(), { ".tmp-", "set-data-", "set-export-" }).joinIntoString ("\n");
    }
}

TEST (SetPackageExportTest, AFailedArchiveWriteNamesTheChosenFileAndTheSystemsReason)
{
    enum class Fault
    {
        folderIsAFile, // the package's file cannot be made
        fileSizeLimit  // the write stops part-way, as on a full disk
    };
    // The reasons are the system's own error texts, so the test expects a POSIX system with
    // English messages.
    const struct
    {
        Fault fault;
        const char* reason;
    } cases[] = { { Fault::folderIsAFile, "Not a directory" }, { Fault::fileSizeLimit, "File too large" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        TempDir dir;
        const auto media = dir.file ("media/bed.wav");
        media.getParentDirectory().createDirectory();
        // The size matters: this media has to be larger than the file size limit used below, and
        // random bytes keep compression from shrinking it under that limit.
        juce::MemoryBlock noise (1 << 20);
        juce::Random random (11);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        ASSERT_TRUE (media.replaceWithData (noise.getData(), noise.getSize()));
        const auto setFile = dir.file ("Show.tarvelo");
        SavedSet set (setFile, { media.getFullPathName() });

        auto destination = dir.file ("Out/Show.tarvelopkg");
        // In this case "Out" is itself a plain file, so nothing can be created below it and there
        // can be no earlier package to protect.
        if (c.fault == Fault::folderIsAFile)
        {
            ASSERT_TRUE (dir.file ("Out").replaceWithText ("a file where the folder should be"));
        }
        else
        {
            destination.getParentDirectory().createDirectory();
            ASSERT_TRUE (destination.replaceWithText ("the earlier package"));
        }
        const auto request = makeRequest (set, setFile, destination, dir.file ("staging"), true);
        // Held in a lambda so that the same export can run with or without the limit. It returns
        // the error text, so it uses EXPECT, since ASSERT needs a function returning void.
        const auto exportOnce = [&]
        {
            SetPackage::ExportResult result;
            juce::String error;
            EXPECT_FALSE (SetPackage::exportSetSnapshot (request, result, error, {}));
            return error;
        };
        // The limit of 256 KiB is a quarter of the media's 1 MiB, so the archive fails part-way.
        // The Set is saved before the limit applies, but the export's own database copy is written
        // under it and must fit, or the error would not come from the ZIP writer.
        const auto error = c.fault == Fault::fileSizeLimit ? underFileSizeLimit (256 * 1024, exportOnce) : exportOnce();

        // The user chose the destination and knows nothing of the partial file, so the message
        // must name the former and never the latter.
        EXPECT_TRUE (error.startsWith ("ZIP writer failed: could not write " + destination.getFullPathName() + ": "))
            << error;
        EXPECT_TRUE (error.contains (c.reason)) << error;
        EXPECT_FALSE (error.contains (".partial")) << error;
        if (c.fault == Fault::fileSizeLimit)
            EXPECT_EQ (destination.loadFileAsString(), "the earlier package");
        EXPECT_TRUE (leftovers (dir.path(), { ".tmp-", "set-data-", "set-export-" }).isEmpty())
            << leftovers (dir.path(), { ".tmp-", "set-data-", "set-export-" }).joinIntoString ("\n");
    }
}

// The request is left without identifiers or media, because the missing source has to stop the
// export before any of them is needed.
TEST (SetPackageExportTest, MissingSourceAndTemporaryNames)
{
    TempDir dir;
    SetPackage::ExportRequest request;
    request.sourceSetFile = dir.file ("Nowhere.tarvelo");
    request.destination = dir.file ("Out.tarvelopkg");
    request.temporaries = SetPackage::makeExportTemporaries (request.destination, dir.file ("staging"), "abc");
    SetPackage::ExportResult result;
    juce::String error;
    EXPECT_FALSE (SetPackage::exportSetSnapshot (request, result, error, {}));
    // The message gives the file's name only, not its whole path.
    EXPECT_EQ (error, "Source set file does not exist: Nowhere.tarvelo");
    EXPECT_FALSE (request.destination.exists());

    const auto& temporaries = request.temporaries;
    // The partial package lies in the destination's own folder, where a rename can put it in place
    // without copying between disks. Its name takes the token from the returned record, while the
    // staging folder is named after the operation, here "abc".
    EXPECT_EQ (temporaries.temporaryPackage.getParentDirectory(), dir.path());
    EXPECT_EQ (temporaries.temporaryPackage.getFileName(), "Out.tarvelopkg.tmp-" + temporaries.token + ".partial");
    EXPECT_EQ (temporaries.stagingFolder, dir.file ("staging/set-export-abc"));
}
