/*
 * Builds one backup archive: database copies and folder files go into a ZIP writer, a checksum
 * list of the added entries closes it, and the finished file is verified before it takes the
 * destination's place. exportBundle drives this, and the helpers above it supply staged database
 * copies, entry paths and the settings text. Its lambdas share the entry list, the result and the
 * error text; those that add entries return false once the run must end, and the caller passes
 * that on. The order matters: counts must be final before the descriptor and manifest are written,
 * and both must be in before hashing starts.
 */
#include "packages/BackupBundleExport.h"

#include "model/DatabaseSnapshot.h"
#include "model/SQLiteDatabase.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupMediaFolders.h"
#include "packages/FileReplacement.h"
#include "packages/PackageArchivePublication.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageEntry.h"
#include "packages/PackageEntryPath.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"
#include "platform/FolderWalk.h"
#include "settings/SettingsKeys.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace tarvelo::BackupBundlePackage
{
namespace
{

juce::String backupAppVersionText()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return {};
}

juce::MemoryBlock backupUtf8Bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// Takes the side files along with the database, because SQLite could apply a journal left from an
// earlier copy to a new file of the same name. It also clears the way for the next copy, since
// VACUUM INTO refuses a target that already has content.
void deleteBackupCopy (const juce::File& copy)
{
    copy.deleteFile();
    for (const auto& side : sqliteSidecarFiles (copy))
        side.deleteFile();
}

// The copies' folder goes however the export ends.
struct BackupStageRemoval
{
    juce::File folder;
    // The empty-path test covers a value without a folder, the directory test a folder that was
    // never made. The false argument keeps the deletion from following symbolic links out of the
    // folder.
    ~BackupStageRemoval()
    {
        if (folder != juce::File() && folder.isDirectory())
            folder.deleteRecursively (false);
    }
};

// The files below a folder at any depth, with their paths relative to it
// ("/" separators), sorted so that a bundle lists them the same way each time.
struct FolderFile
{
    juce::File file;
    juce::String relativePath;
    std::int64_t bytes = 0;
};

std::vector<FolderFile> listBackupFolderFiles (const juce::File& folder)
{
    std::vector<FolderFile> files;
    platform::forEachFileBelow (folder, [&] (const platform::FileBelow& below)
    {
        if (below.isLink || ! below.file.existsAsFile())
            return;
        // The size is the one the walk saw; the descriptor row and the byte totals use it later
        // without asking the disk again.
        files.push_back ({ below.file, below.file.getRelativePathFrom (folder).replaceCharacter ('\\', '/'), below.bytes });
    });
    std::sort (files.begin(), files.end(), [] (const FolderFile& a, const FolderFile& b)
    { return a.relativePath.compare (b.relativePath) < 0; });
    return files;
}

// The var holds a reference to the object and frees it with the last one. The cast is needed
// because std::int64_t and juce::int64 are different types on some platforms.
juce::var makeFileRow (const juce::String& path, std::int64_t bytes)
{
    auto* row = new juce::DynamicObject();
    row->setProperty ("path", path);
    row->setProperty ("size_bytes", (juce::int64) bytes);
    return juce::var (row);
}

// Whether SQLite can read the source at all: a file that is no database
// fails here, before any copy is attempted.
bool canReadBackupSource (const juce::File& source)
{
    SQLiteDatabase db;
    if (! db.openReadOnly (source))
        return false;
    // Opening alone proves little, since SQLite reads the file header only at the first query.
    // COUNT(*) gives one row even for a database without tables, so an empty but valid database
    // passes.
    auto schema = db.prepare ("SELECT COUNT(*) FROM sqlite_master;");
    return schema && schema.step();
}

} // namespace

ExportTemporaries makeExportTemporaries (const juce::File& destination, const juce::File& stagingRoot,
                                         const juce::String& operationId)
{
    auto temporaries = makePackageTemporaryBeside (destination);
    temporaries.stagingFolder
        = stagingRoot.getChildFile ("backup-stage-" + (operationId.isNotEmpty() ? operationId : makeDashedUuid()));
    return temporaries;
}

juce::String makeBackupSafeFileName (const juce::String& name) { return juce::File::createLegalFileName (name); }

// Set 7 from "Friday Show.tarvelo" becomes "sets/007-friday show.tarvelo". The number keeps apart
// Sets from different folders that share a file name; from 1000 on it simply grows wider than
// three digits.
juce::String backupSetEntryPath (int number, const juce::File& setFile)
{
    return juce::String (setsEntryPrefix) + juce::String (number).paddedLeft ('0', 3) + "-"
           + makeBackupSafeFileName (setFile.getFileNameWithoutExtension().toLowerCase()) + ".tarvelo";
}

SettingsValues collectBackupSettingsValues (const SettingsValues& settings, const ExportOptions& options)
{
    SettingsValues collected;
    const juce::String preset (settings_key::processingPreset), bindings (settings_key::midiBindings);
    if (options.includeProcessingPreset && settings.contains (preset))
        collected.set (preset, settings.get (preset));
    if (options.includeMidiBindings && settings.contains (bindings))
        collected.set (bindings, settings.get (bindings));
    if (options.includeAppSettings)
        for (int i = 0; i < settings.keys.size(); ++i)
        {
            const auto& key = settings.keys[i];
            // The preset and the bindings are passed over here whatever the allowlist says, so
            // switching off their own option keeps them out even when the app settings are
            // included.
            if (! key.equalsIgnoreCase (preset) && ! key.equalsIgnoreCase (bindings) && isMachineLocalSettingsKey (key))
                collected.set (key, settings.values[i]);
        }
    return collected;
}

juce::String writeBackupSettingsPayload (const SettingsValues& values)
{
    auto* valuesObject = new juce::DynamicObject();
    const juce::var valuesVar (valuesObject);
    for (int i = 0; i < values.keys.size(); ++i)
        valuesObject->setProperty (values.keys[i], values.values[i]);
    auto* payload = new juce::DynamicObject();
    const juce::var payloadVar (payload);
    payload->setProperty ("settings_format_version", 1);
    payload->setProperty ("settings_scope", "app_allowlist");
    payload->setProperty ("values", valuesVar);
    payload->setProperty ("key_count", values.size());
    return juce::JSON::toString (payloadVar, true, 15);
}

// The old copy goes first, then the source is probed, then SQLite writes the new one; a failed
// write removes its remains. The copy is not checked as a Set here: that happens on import, in
// buildImportPlan.
bool snapshotSetDatabaseForBackup (const juce::File& source, const juce::File& stagedCopy, juce::String& error)
{
    error.clear();
    deleteBackupCopy (stagedCopy);
    const auto folder = stagedCopy.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create backup Set staging folder: " + folder.getFullPathName();
        return false;
    }
    if (! canReadBackupSource (source))
    {
        error = "Could not open Set data for backup: " + source.getFileName();
        return false;
    }
    if (juce::String reason; ! snapshotDatabaseInto (source, stagedCopy, reason))
    {
        deleteBackupCopy (stagedCopy);
        error = "Could not copy Set data for backup: " + reason;
        return false;
    }
    // addSourceEntry gives no text for a missing source, so a copy that did not appear is caught
    // here, where the failure can still be named.
    if (! stagedCopy.existsAsFile())
    {
        error = "Backup Set staging copy was not created: " + stagedCopy.getFileName();
        return false;
    }
    return true;
}

// Runs the steps of the Set copy and then checks the copy itself, so a library that SQLite can
// copy but that fails validateMediaDatabaseFile stops the export. That check opens the copy, which
// can leave side files beside it; they are removed last.
bool snapshotMediaDatabaseForBackup (const juce::File& source, const juce::File& stagedCopy, juce::String& error)
{
    error.clear();
    deleteBackupCopy (stagedCopy);
    const auto folder = stagedCopy.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create backup Media Library staging folder: " + folder.getFullPathName();
        return false;
    }
    if (! canReadBackupSource (source))
    {
        error = "Could not open Media Library database for backup: " + source.getFullPathName();
        return false;
    }
    if (juce::String reason; ! snapshotDatabaseInto (source, stagedCopy, reason))
    {
        deleteBackupCopy (stagedCopy);
        error = "Could not copy Media Library database for backup: " + reason;
        return false;
    }
    if (juce::String invalid; ! validateMediaDatabaseFile (stagedCopy, invalid))
    {
        deleteBackupCopy (stagedCopy);
        error = "Backup Media Library database copy is invalid: " + invalid;
        return false;
    }
    for (const auto& side : sqliteSidecarFiles (stagedCopy))
        side.deleteFile();
    return true;
}

bool exportBundle (const juce::File& destination, const ExportTemporaries& temporaries, const Snapshot& snapshot,
                   const ExportOptions& options, ExportResult& result, juce::String& error,
                   std::atomic<double>* progress, const CancelToken& cancel,
                   const std::function<void (const juce::String&)>& onStage)
{
    error.clear();
    result = {};
    const BackupStepReport report { progress, onStage };
    const auto isCanceled = [&cancel] { return cancel.isCancelled(); };
    const auto& temporaryPackage = temporaries.temporaryPackage;
    // Its result is false in every case, so the function and its lambdas can end with it in one
    // statement. It sets flag and text together, removes the partial archive and puts the progress
    // back to 0.
    const auto canceled = [&]
    {
        result.canceled = true;
        error = exportCanceledText;
        temporaryPackage.deleteFile();
        report.setProgress (0.0);
        return false;
    };

    report.setProgress (0.0);
    destination.getParentDirectory().createDirectory();
    // The id and the time are taken once and written to both the descriptor and the manifest, so
    // the two agree however long the export runs.
    result.packageId = makeDashedUuid();
    const auto exportedAt = juce::Time::getCurrentTime().toISO8601 (true);
    report.stage ("Preparing backup inventory...");
    report.setProgress (-1.0);
    const auto backupName = snapshot.backupName.isNotEmpty() ? snapshot.backupName
                                                             : destination.getFileNameWithoutExtension();
    // Declared before the writer and so destroyed after it: the staged copies outlive the writer
    // that was given them as sources.
    BackupStageRemoval stageRemoval { temporaries.stagingFolder };
    temporaries.stagingFolder.createDirectory();
    if (isCanceled())
        return canceled();

    ZipArchiveWriter writer (temporaryPackage);
    std::vector<PackageEntry> entries;
    // Inventory progress climbs by a small step for each entry, with no total needed: 20 entries
    // give 0.02, and from 140 entries on it stays at 0.08.
    const auto entryAdded = [&]
    { report.setProgress (juce::jmin (0.08, 0.01 + 0.0005 * (double) entries.size())); };
    // Adds one file from disk and records it for hashing. The two belong together, or the archive
    // would hold an entry its checksum list does not name; the record is made only after the
    // writer took the file.
    const auto addSourceEntry = [&] (const juce::File& source, const juce::String& entryPath)
    {
        if (isCanceled())
            return canceled();
        if (! isSafePackageEntryPath (entryPath))
        {
            error = "Unsafe backup package entry path: " + entryPath;
            return false;
        }
        // No text is set for a missing file: addFolder fills one in, and the snapshot functions
        // check their copies beforehand.
        if (! source.existsAsFile())
            return false;
        // Media and cache entries are stored uncompressed, as deflate costs time on audio for
        // little gain; the database copies are deflated.
        const bool bulky = entryPath.startsWith (mediaFilesEntryPrefix) || entryPath.startsWith (packageMediaEntryPrefix)
                           || entryPath.startsWith (optimisationCacheEntryPrefix);
        if (! writer.addFileEntry (entryPath, source,
                                   bulky ? ZipArchiveWriter::Compression::stored : ZipArchiveWriter::Compression::deflate,
                                   source.getLastModificationTime()))
        {
            // The archive itself may be what failed (its file could not be
            // made beside the destination), not the source.
            const auto& reason = writer.getError();
            if (reason.startsWith ("Could not create " + temporaryPackage.getFullPathName()))
                error = zipWriterFailureText (writer, temporaryPackage, destination);
            else
                error = "Could not open backup package entry source: " + source.getFullPathName()
                        + (reason.isNotEmpty() ? ": " + reason : juce::String());
            return false;
        }
        entries.push_back ({ entryPath, source, {} });
        entryAdded();
        return true;
    };
    const auto addJsonEntry = [&] (const juce::String& entryPath, const juce::String& text)
    {
        if (! writer.addEntry (entryPath, backupUtf8Bytes (text), ZipArchiveWriter::Compression::deflate))
        {
            error = zipWriterFailureText (writer, temporaryPackage, destination);
            return false;
        }
        addPackageTextEntry (entries, entryPath, text);
        entryAdded();
        return true;
    };

    juce::Array<juce::var> setRows, mediaRows, packageMediaRows, cacheRows;
    if (options.includeSets)
        for (const auto& set : snapshot.sets)
        {
            if (isCanceled())
                return canceled();
            if (! set.file.existsAsFile())
            {
                ++result.skippedSetCount;
                continue;
            }
            // Numbers follow the Sets written, not their position in the snapshot: with the second
            // of three files missing, the others become 001 and 002 and the skipped count is 1.
            const int number = result.setCount + 1;
            const auto entryPath = backupSetEntryPath (number, set.file);
            const auto copy = temporaries.stagingFolder.getChildFile ("set-" + juce::String (number).paddedLeft ('0', 3) + ".tarvelo");
            // The archive is given the staged copy, not the live file, so edits made to the Set
            // during the export cannot reach the entry.
            if (! snapshotSetDatabaseForBackup (set.file, copy, error) || ! addSourceEntry (copy, entryPath))
                return false;
            auto* row = new juce::DynamicObject();
            setRows.add (juce::var (row));
            row->setProperty ("path", entryPath);
            row->setProperty ("source_path", set.file.getFullPathName());
            row->setProperty ("stable_set_id", set.stableSetId);
            row->setProperty ("display_name", set.displayName);
            row->setProperty ("content_fingerprint", set.contentFingerprint);
            // This is the size of the staged copy, which can be smaller than the live file because
            // VACUUM drops free pages.
            row->setProperty ("size_bytes", (juce::int64) copy.getSize());
            ++result.setCount;
        }

    bool mediaDatabaseIncluded = false;
    // A missing library file is no error: the flag stays false, the manifest says so, and the
    // import then asks for no library entry. A library that exists but cannot be copied fails the
    // export.
    if (options.includeMediaDatabase && snapshot.mediaDatabaseFile.existsAsFile())
    {
        const auto copy = temporaries.stagingFolder.getChildFile ("media-library.db");
        if (! snapshotMediaDatabaseForBackup (snapshot.mediaDatabaseFile, copy, error)
            || ! addSourceEntry (copy, mediaDatabaseEntryPath))
            return false;
        mediaDatabaseIncluded = true;
    }

    // count and bytes refer into result, so two folders can add to the same totals: 3 uploads and
    // 2 imported files give a media_file_count of 5, while their rows stay in two lists. A folder
    // that does not exist adds nothing and is no failure.
    const auto addFolder = [&] (const juce::File& folder, const char* prefix, juce::Array<juce::var>& rows, int& count,
                                 std::int64_t& bytes)
    {
        if (! folder.isDirectory())
            return true;
        for (const auto& file : listBackupFolderFiles (folder))
        {
            if (isCanceled())
                return canceled();
            const auto entryPath = juce::String (prefix) + file.relativePath;
            if (! addSourceEntry (file.file, entryPath))
            {
                // Cancellation, an unsafe path and a writer failure have already set their text;
                // the fallback is for a file that vanished after the folder was listed.
                if (error.isEmpty())
                    error = "Could not open backup package entry source: " + file.file.getFullPathName();
                return false;
            }
            rows.add (makeFileRow (entryPath, file.bytes));
            ++count;
            bytes += file.bytes;
        }
        return true;
    };
    // The audio of the Sets and the library: the uploads and what package
    // imports extracted, counted together as the bundle's media files.
    if (options.includeMediaFiles
        && (! addFolder (snapshot.mediaFilesFolder, mediaFilesEntryPrefix, mediaRows, result.mediaFileCount, result.mediaBytes)
            || ! addFolder (snapshot.packageMediaFolder, packageMediaEntryPrefix, packageMediaRows, result.mediaFileCount,
                            result.mediaBytes)))
        return false;
    if (options.includeOptimisationCache
        && ! addFolder (snapshot.optimisationCacheFolder, optimisationCacheEntryPrefix, cacheRows,
                        result.optimisationCacheFileCount, result.optimisationCacheBytes))
        return false;
    if (isCanceled())
        return canceled();

    const auto settings = collectBackupSettingsValues (snapshot.settingsValues, options);
    result.settingsKeyCount = settings.size();
    if (result.settingsKeyCount > 0 && ! addJsonEntry (settingsEntryPath, writeBackupSettingsPayload (settings)))
        return false;

    const auto appVersion = backupAppVersionText();
    // The counts are read from here on, so Sets, files and settings must have been added before.
    // The descriptor carries the rows a restore works from, the manifest the totals that
    // readManifest reads without it.
    auto* descriptor = new juce::DynamicObject();
    const juce::var descriptorVar (descriptor);
    descriptor->setProperty ("backup_format_version", "1");
    descriptor->setProperty ("package_type", backupPackageTypeId);
    descriptor->setProperty ("package_id", result.packageId);
    descriptor->setProperty ("backup_name", backupName);
    descriptor->setProperty ("exported_at", exportedAt);
    descriptor->setProperty ("app_version", appVersion);
    descriptor->setProperty ("notes", options.notes);
    descriptor->setProperty ("sets", setRows);
    descriptor->setProperty ("media_files", mediaRows);
    descriptor->setProperty ("package_media_files", packageMediaRows);
    descriptor->setProperty ("optimisation_cache_files", cacheRows);
    descriptor->setProperty ("settings_key_count", result.settingsKeyCount);
    descriptor->setProperty ("media_folders", mediaFolderRootsJson (mediaFolderRootsOf (snapshot, options)));

    auto* manifest = new juce::DynamicObject();
    const juce::var manifestVar (manifest);
    manifest->setProperty ("package_id", result.packageId);
    manifest->setProperty ("package_type", backupPackageTypeId);
    // Kept as text: readManifest compares the part before the first dot, so "1.1" would still be
    // accepted there and "2" refused.
    manifest->setProperty ("package_format_version", "1");
    manifest->setProperty ("backup_name", backupName);
    manifest->setProperty ("exported_at", exportedAt);
    manifest->setProperty ("app_version", appVersion);
    manifest->setProperty ("set_count", result.setCount);
    manifest->setProperty ("skipped_set_count", result.skippedSetCount);
    manifest->setProperty ("media_db_included", mediaDatabaseIncluded);
    manifest->setProperty ("media_files_included", options.includeMediaFiles);
    manifest->setProperty ("media_file_count", result.mediaFileCount);
    // Fixed at 0, because a listed media file that cannot be added ends the export and is not
    // counted as missing.
    manifest->setProperty ("missing_media_file_count", 0);
    manifest->setProperty ("media_bytes", (juce::int64) result.mediaBytes);
    manifest->setProperty ("optimisation_cache_included", options.includeOptimisationCache);
    manifest->setProperty ("optimisation_cache_file_count", result.optimisationCacheFileCount);
    manifest->setProperty ("optimisation_cache_bytes", (juce::int64) result.optimisationCacheBytes);
    manifest->setProperty ("settings_key_count", result.settingsKeyCount);
    manifest->setProperty ("backup_descriptor", descriptorEntryPath);

    if (! addJsonEntry (descriptorEntryPath, juce::JSON::toString (descriptorVar, true, 15))
        || ! addJsonEntry (manifestEntryPath, juce::JSON::toString (manifestVar, true, 15)))
        return false;
    if (isCanceled())
        return canceled();

    report.stage ("Hashing backup contents...");
    report.setProgress (-1.0);
    // Moves the list away, so no entry may be recorded after this. The checksum list is therefore
    // added to the writer directly and does not name itself.
    const auto checksums = buildChecksumManifest (std::move (entries), isCanceled);
    report.setProgress (0.3);
    // Tested before the empty result, so a stop during hashing is reported as canceled and not as
    // an integrity failure.
    if (isCanceled())
        return canceled();
    if (checksums.isEmpty())
    {
        error = "Package integrity manifest could not be computed (unsafe entry path?)";
        return false;
    }
    if (! writer.addEntry (checksumManifestEntryPath, backupUtf8Bytes (checksums), ZipArchiveWriter::Compression::deflate))
    {
        error = zipWriterFailureText (writer, temporaryPackage, destination);
        return false;
    }

    report.stage ("Writing backup package...");
    temporaryPackage.deleteFile();
    // Maps the writer's 0 to 1 onto 0.38 to 0.92: half done gives 0.38 + 0.54 * 0.5 = 0.65, and
    // the end meets the value set after finish(). The callback refers to report, which outlives
    // the writer.
    writer.setProgressCallback ([&report] (double fraction)
    { report.setProgress (juce::jlimit (0.0, 1.0, 0.38 + 0.54 * juce::jlimit (0.0, 1.0, fraction))); });
    report.setProgress (0.38);
    writer.setCancelCallback (isCanceled);
    if (! writer.finish())
    {
        temporaryPackage.deleteFile();
        // Either sign counts as a stop: the token itself, or the writer having seen it through its
        // callback. Only a real failure is logged, with the writer's own text.
        result.canceled = isCanceled() || writer.wasCanceled();
        error = result.canceled ? juce::String (exportCanceledText)
                                 : zipWriterFailureText (writer, temporaryPackage, destination);
        if (! result.canceled)
            juce::Logger::writeToLog ("Backup export: " + writer.getError());
        return false;
    }
    report.setProgress (0.92);
    if (isCanceled())
        return canceled();

    report.stage ("Verifying backup package...");
    report.setProgress (-1.0);
    // Reads the finished file back with the same entry rules the import uses, so damage in writing
    // is found before an earlier backup is replaced. No progress pointer is passed, and the
    // progress stays indeterminate.
    const auto verification = verifyPackageChecksums (temporaryPackage, nullptr, isCanceled,
                                                      PackageReadEntries::forBackupBundle());
    if (verification.canceled || isCanceled())
        return canceled();
    if (verification.status != ChecksumVerification::Status::Verified)
    {
        error = "Package integrity verification failed after export: " + verification.message;
        if (! verification.mismatched.isEmpty())
            error << " mismatched=" << verification.mismatched.joinIntoString (",");
        if (! verification.missing.isEmpty())
            error << " missing=" << verification.missing.joinIntoString (",");
        if (! verification.invalidEntries.isEmpty())
            error << " invalid=" << verification.invalidEntries.joinIntoString (",");
        temporaryPackage.deleteFile();
        return false;
    }

    report.stage ("Finalizing backup...");
    report.setProgress (0.99);
    // The token still goes along, so a stop can be honoured during this step. Once it has
    // succeeded the token is not looked at again, and a later request still ends in true.
    if (! publishPackageFile (temporaryPackage, destination, error, isCanceled, exportCanceledText))
    {
        result.canceled = isCanceled();
        return false;
    }
    report.setProgress (1.0);
    return true;
}

} // namespace tarvelo::BackupBundlePackage
