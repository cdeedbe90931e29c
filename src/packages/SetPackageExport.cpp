/*
 * Turns a Set file on disk into a package archive. The live database is not packed directly: a
 * snapshot goes into a staging folder, loses its machine rows and is then measured, described and
 * zipped, so descriptor, manifest and checksums all speak of the same bytes. A PackageExportRun
 * carries the media records, export mode, timestamp and error text from stage to stage and takes
 * the finished writer at the end to publish it. A cancel is looked for between the slow stages.
 */
#include "packages/SetPackageExport.h"

#include "model/DatabaseSnapshot.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "packages/PackageArchivePublication.h"
#include "packages/PackageEntry.h"
#include "packages/PackageExportRun.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"

namespace tarvelo::SetPackage
{
namespace
{

// The meta value "schema_version" of a Set file as an integer; 0 when it
// cannot be read.
int readSchemaVersion (const juce::File& setFile)
{
    // A missing row and a value that is not a number give 0 as well, so 0 does not tell these
    // cases from a file that will not open.
    SQLiteDatabase db;
    if (! db.openReadOnly (setFile))
        return 0;
    auto row = db.prepare ("SELECT value FROM meta WHERE key='schema_version';");
    return row.step() ? row.columnText (0).getIntValue() : 0;
}

// SQLite pairs a database with its side files by name, so a "-wal" left behind could be taken for
// the log of a later file of that name. All three go together.
void deleteWithSideFiles (const juce::File& databaseFile)
{
    databaseFile.deleteFile();
    juce::File (databaseFile.getFullPathName() + "-wal").deleteFile();
    juce::File (databaseFile.getFullPathName() + "-shm").deleteFile();
}

// The export's staging folder goes however the export ends.
struct StagingFolderRemoval
{
    juce::File folder;
    // Runs after the return expression has been evaluated, so the snapshot still exists while
    // publish works from it. The false keeps the deletion from following symbolic links out of the
    // folder.
    ~StagingFolderRemoval()
    {
        // An unset folder is an empty juce::File and is skipped, as is one not yet created when
        // the export stopped.
        if (folder != juce::File() && folder.isDirectory())
            folder.deleteRecursively (false);
    }
};

} // namespace

// Works out the paths of one export; the staging folder itself is created later, by
// exportSetSnapshot. Operation id "42" gives "set-export-42", and an empty id falls back to the
// token of the temporary package.
ExportTemporaries makeExportTemporaries (const juce::File& destination, const juce::File& stagingRoot,
                                         const juce::String& operationId)
{
    auto temporaries = makePackageTemporaryBeside (destination);
    temporaries.stagingFolder = stagingRoot.getChildFile (
        "set-export-" + (operationId.isNotEmpty() ? operationId : temporaries.token));
    return temporaries;
}

bool scrubPackagedSetMetadata (const juce::File& copy, juce::String& error)
{
    {
        // The inner scope ends the connection before the side files are deleted below.
        SQLiteDatabase db;
        if (! db.openConnection (copy))
        {
            error = "Could not open Set data for package metadata cleanup: " + copy.getFileName();
            return false;
        }
        db.exec ("DELETE FROM meta WHERE key IN ('session.layout', 'processing_preset');");
        // The order matters: the checkpoint moves committed pages, the DELETE above among them,
        // from the log into the main file, and only then does the database leave WAL mode.
        // Deleting "-wal" before that would lose those pages.
        db.exec ("PRAGMA wal_checkpoint(TRUNCATE);");
        db.exec ("PRAGMA journal_mode=DELETE;");
        db.close();
    }
    juce::File (copy.getFullPathName() + "-wal").deleteFile();
    juce::File (copy.getFullPathName() + "-shm").deleteFile();
    return true;
}

bool exportSetSnapshot (const ExportRequest& request, ExportResult& result, juce::String& error,
                        const ExportProgress& progress)
{
    PackageExportRun run (progress, exportCanceledText, error);
    // Cleared first, so that an export that stops early does not show the counts of a previous
    // one.
    result = {};

    const auto& source = request.sourceSetFile;
    const auto& destination = request.destination;
    const auto& temporaryPackage = request.temporaries.temporaryPackage;
    if (! source.existsAsFile())
    {
        error = "Source set file does not exist: " + source.getFileName();
        return false;
    }
    if (run.isCanceled())
        return run.canceled();
    progress.showStage ("Building package descriptors...");

    run.prepare (destination, request.options.includeMedia);
    // Declared before the folder is created, so that each return from here on removes it. It also
    // precedes the writer, which is therefore destroyed first.
    StagingFolderRemoval stagingRemoval { request.temporaries.stagingFolder };

    auto& media = run.media;
    if (run.includeMedia)
    {
        const auto discoveryStart = exportClockMs();
        progress.showStage ("Collecting referenced media...");
        if (! run.collectMedia (request.mediaPaths, request.sourcePathKey, result))
            return false;
        progress.endPhase ("media_discovery", discoveryStart,
                           "refs=" + juce::String (request.mediaPaths.size()) + " unique="
                               + juce::String ((int) media.records.size()) + " missing=" + juce::String (media.missing)
                               + " bytes=" + juce::String (media.totalBytes));
    }

    // The snapshot: a copy made by SQLite itself on a connection of its own,
    // never the bytes of a file another connection writes in WAL mode.
    if (run.isCanceled())
        return run.canceled();
    const auto descriptorStart = exportClockMs();
    const auto& stagingFolder = request.temporaries.stagingFolder;
    if (! stagingFolder.createDirectory())
    {
        error = "Could not prepare Set data for packaging: " + source.getFileName();
        return false;
    }
    const auto snapshot = stagingFolder.getChildFile ("set-data-" + makeDashedUuid() + ".tarvelo");
    // The operator gets a short message with the file name; the full path and SQLite's reason go
    // to the log.
    if (juce::String reason; ! snapshotDatabaseInto (source, snapshot, reason))
    {
        deleteWithSideFiles (snapshot);
        error = "Could not prepare Set data for packaging: " + source.getFileName();
        juce::Logger::writeToLog ("Set package export: snapshot of " + source.getFullPathName() + " failed: " + reason);
        return false;
    }
    // Must come before the size, schema version and checksums are taken, since it changes the
    // snapshot. The source file is not touched.
    if (! scrubPackagedSetMetadata (snapshot, error))
    {
        deleteWithSideFiles (snapshot);
        return false;
    }
    if (run.isCanceled())
        return run.canceled();
    progress.endPhase ("descriptor_prepare", descriptorStart,
           "sourceBytes=" + juce::String (source.getSize()) + " scrubbedBytes=" + juce::String (snapshot.getSize()));

    run.beginManifest();
    // The name falls back in three steps, each trimmed value counting as empty when it is blank:
    // the operator's choice, the name stored in the snapshot, then the file name. With the first
    // two blank, "Gala.tarvelo" is exported as "Gala".
    auto displayName = request.options.displayName.trim();
    if (displayName.isEmpty())
    {
        juce::String storedId, storedFingerprint, storedName;
        SQLiteSetStore::readSetIdentity (snapshot, storedId, storedFingerprint, storedName);
        displayName = storedName.trim();
    }
    if (displayName.isEmpty())
        displayName = source.getFileNameWithoutExtension();

    auto descriptor = std::make_unique<juce::DynamicObject>();
    descriptor->setProperty ("package_format_version", "1");
    descriptor->setProperty ("package_type", setPackageTypeId);
    descriptor->setProperty ("exported_at", run.exportedAt);
    descriptor->setProperty ("app_version", packageExportAppVersion());
    descriptor->setProperty ("stable_set_id", request.stableSetId);
    descriptor->setProperty ("source_package_id", request.sourcePackageId);
    descriptor->setProperty ("display_name", displayName);
    descriptor->setProperty ("content_fingerprint", request.contentFingerprint);
    // Read from the snapshot, so it describes the database that is packed even if the source
    // changes meanwhile. It is a number, while package_format_version is a string.
    descriptor->setProperty ("schema_version", readSchemaVersion (snapshot));
    descriptor->setProperty ("export_mode", run.exportMode);
    descriptor->setProperty ("notes", request.options.notes);
    // release() hands the object to the var, which owns it by reference count from here on. The
    // true puts the JSON on one line.
    const auto descriptorText = juce::JSON::toString (juce::var (descriptor.release()), true, 15);

    // The "files" list names the Set database alone, with the size it has after the scrub.
    auto setDataFile = std::make_unique<juce::DynamicObject>();
    setDataFile->setProperty ("path", setDataEntryPath);
    setDataFile->setProperty ("size", (juce::int64) snapshot.getSize());
    juce::Array<juce::var> files;
    files.add (juce::var (setDataFile.release()));

    auto manifest = std::make_unique<juce::DynamicObject>();
    manifest->setProperty ("package_id", makeDashedUuid());
    manifest->setProperty ("package_type", setPackageTypeId);
    manifest->setProperty ("package_format_version", "1");
    manifest->setProperty ("source_stable_set_id", request.stableSetId);
    manifest->setProperty ("content_fingerprint", request.contentFingerprint);
    manifest->setProperty ("exported_at", run.exportedAt);
    manifest->setProperty ("export_mode", run.exportMode);
    manifest->setProperty ("media_included", run.includeMedia);
    // Without media both counts are written as 0 rather than left out.
    manifest->setProperty ("media_count", run.includeMedia ? (int) media.records.size() : 0);
    manifest->setProperty ("missing_media_count", run.includeMedia ? media.missing : 0);
    manifest->setProperty ("files", files);
    const auto manifestText = juce::JSON::toString (juce::var (manifest.release()), true, 15);

    ZipArchiveWriter writer (temporaryPackage, ZipArchiveWriter::Placement::inPlace);
    // Collects what the checksum manifest has to cover, in step with the writer: an entry added to
    // the archive needs its counterpart here.
    std::vector<PackageEntry> checksumEntries;
    bool added = writer.addFileEntry (setDataEntryPath, snapshot, ZipArchiveWriter::Compression::deflate);
    checksumEntries.push_back ({ setDataEntryPath, snapshot, {} });
    // After a failed entry the short circuit skips the later ones, and the single check below
    // reports it.
    added = added && writePackageTextEntry (writer, checksumEntries, setDescriptorEntryPath, descriptorText);
    added = added && writePackageTextEntry (writer, checksumEntries, packageManifestEntryPath, manifestText);
    if (! added)
    {
        error = "ZIP writer failed";
        return false;
    }
    return run.publish (writer, std::move (checksumEntries), temporaryPackage, destination,
                        PackageReadEntries::forSetPackage(), "Set package export");
}

} // namespace tarvelo::SetPackage
