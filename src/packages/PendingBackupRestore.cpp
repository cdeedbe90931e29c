/*
 * Carries a verified backup import across to a later restore: it records the staged files with
 * their sizes and hashes in a JSON job, and later reads the job back, checks the staging against
 * it and applies the backup. When writing, collectPendingRestoreFiles hashes the parts the options
 * choose and writePendingRestoreJob stores the rows with those same options. When restoring,
 * readPendingRestoreJob parses the record and applyPendingRestore rebuilds an ImportPlan, from the
 * staging folder if the job names one and otherwise from the package, before it calls
 * applyImportPlan. Failures come back as false with a text in error.
 */
#include "packages/PendingBackupRestore.h"

#include "packages/BackupBundleImport.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupMediaFolders.h"
#include "packages/BackupRestore.h"
#include "packages/GuardedJson.h"
#include "packages/PackageEntryPath.h"
#include "packages/PackageIntegrity.h"
#include "platform/AtomicFileWrite.h"
#include "platform/CanonicalPath.h"

namespace tarvelo::BackupBundlePackage
{
namespace
{

// A key the record lacks counts as true, so that part is restored; only a value present in the
// record can switch it off.
bool pendingFlag (const juce::var& json, const char* key)
{
    const auto value = json.getProperty (key, {});
    return value.isVoid() ? true : (bool) value;
}

bool isStagedRow (const PendingRestoreJob& job, const juce::String& path)
{
    for (const auto& row : job.stagedManifest)
        if (row.path == path)
            return true;
    return false;
}

// Both paths go through canonicalPathOf before the comparison, and an empty result for either one
// refuses. The root itself does not count as inside: with root /data/staging, /data/staging/job1
// passes and /data/staging does not.
bool isInsideRoot (const juce::File& folder, const juce::File& root)
{
    if (root == juce::File() || ! root.isDirectory())
        return false;
    const auto realRoot = platform::canonicalPathOf (root);
    const auto realFolder = platform::canonicalPathOf (folder);
    return realRoot.isNotEmpty() && realFolder.isNotEmpty() && juce::File (realFolder).isAChildOf (juce::File (realRoot));
}

// Reads one descriptor array of the staged descriptor into plan rows;
// every path must carry the prefix and be a listed, staged file.
bool validatePendingStagingRows (const PendingRestoreJob& job, const ImportPlan& plan, const juce::var& descriptor,
                                 const char* key, const char* prefix, std::vector<BackupFileRow>& rows,
                                 juce::String& error)
{
    // A descriptor without this array has no files of the kind, which is valid and leaves rows as
    // it was. On a refusal the rows read so far stay in the vector; validatePendingRestoreStaging
    // then throws the whole plan away.
    const auto* array = descriptor.getProperty (key, {}).getArray();
    if (array == nullptr)
        return true;
    for (const auto& element : *array)
    {
        if (! element.isObject())
        {
            error = "Pending backup restore descriptor contains a damaged file row.";
            return false;
        }
        BackupFileRow row;
        row.entryPath = element.getProperty ("path", {}).toString();
        if (! row.entryPath.startsWith (prefix))
        {
            error = "Pending backup restore descriptor contains an unexpected entry path: " + row.entryPath;
            return false;
        }
        if (! isSafePackageEntryPath (row.entryPath))
        {
            error = "Unsafe pending backup staging entry path: " + row.entryPath;
            return false;
        }
        // Only listed files had their size and hash compared in validatePendingRestoreManifest; a
        // row outside that list would enter the plan unchecked.
        if (! isStagedRow (job, row.entryPath))
        {
            error = "Pending backup restore staging manifest is missing entry: " + row.entryPath;
            return false;
        }
        row.stagedFile = plan.staging->resolveSafeStagingFile (row.entryPath);
        if (! row.stagedFile.existsAsFile())
        {
            error = "Pending backup staging is missing required entry: " + row.entryPath;
            return false;
        }
        row.sourcePath = element.getProperty ("source_path", {}).toString();
        row.stableSetId = element.getProperty ("stable_set_id", {}).toString();
        row.displayName = element.getProperty ("display_name", {}).toString();
        row.contentFingerprint = element.getProperty ("content_fingerprint", {}).toString();
        row.sizeBytes = row.stagedFile.getSize();
        rows.push_back (std::move (row));
    }
    return true;
}

} // namespace

// Hashes one staged file and appends its path, size and SHA-256 as a manifest row. A path already
// in rows succeeds without a second row or a second hash, so callers may add overlapping lists.
// Nothing is appended on failure.
bool addStagedManifestEntry (const ImportPlan& plan, const juce::String& entryPath,
                             std::vector<StagedManifestEntry>& rows, juce::String& error)
{
    if (! isSafePackageEntryPath (entryPath))
    {
        error = "Unsafe staged backup manifest path: " + entryPath;
        return false;
    }
    for (const auto& row : rows)
        if (row.path == entryPath)
            return true;
    const auto staged = plan.staging->resolveSafeStagingFile (entryPath);
    if (! staged.existsAsFile())
    {
        error = "Pending backup staging is missing manifest entry source: " + entryPath;
        return false;
    }
    StagedManifestEntry row { entryPath, staged.getSize(), packageIntegrity::sha256OfFile (staged, {}) };
    if (row.sha256.length() != 64)
    {
        error = "Could not hash staged backup manifest entry: " + entryPath;
        return false;
    }
    rows.push_back (std::move (row));
    return true;
}

// Builds the manifest for exactly the parts that the options select and the plan holds, starting
// from empty rows. It stops at the first file that fails, with that file's reason in error; the
// rows gathered before it remain and must not be used.
bool collectPendingRestoreFiles (const ImportPlan& plan, const PendingRestoreWriteOptions& options,
                                 std::vector<StagedManifestEntry>& rows, juce::String& error)
{
    rows.clear();
    error.clear();
    const auto add = [&] (const juce::String& path) { return addStagedManifestEntry (plan, path, rows, error); };
    const auto addRows = [&] (const std::vector<BackupFileRow>& planRows)
    {
        for (const auto& row : planRows)
            if (! add (row.entryPath))
                return false;
        return true;
    };
    // Each term reads as "not wanted, or added". With restoreSets false, ! false is true and
    // addRows is never called; with it true, the result is that of addRows. The descriptor has no
    // option, because validatePendingRestoreManifest refuses a manifest without it. Database and
    // settings also need content in the plan, as add fails on a file that is not staged.
    return add (descriptorEntryPath) && (! options.restoreSets || addRows (plan.sets))
           && (! options.restoreMediaFiles || (addRows (plan.mediaFiles) && addRows (plan.packageMediaFiles)))
           && (! options.restoreOptimisationCache || addRows (plan.optimisationCacheFiles))
           && (! (options.restoreMediaDatabase && plan.hasMediaDatabase) || add (mediaDatabaseEntryPath))
           && (! (options.restoreAppSettings && ! plan.settingsValues.isEmpty()) || add (settingsEntryPath));
}

// Writes the record for rows collected beforehand; it neither hashes nor compares them here. The
// options must be the ones the rows were collected with: the restore walks the descriptor by the
// stored flags and refuses a file that is wanted but not in the manifest.
bool writePendingRestoreJob (const juce::File& recordFile, const ImportPlan& plan,
                             const std::vector<StagedManifestEntry>& rows, const PendingRestoreWriteOptions& options,
                             juce::String& error)
{
    error.clear();
    if (! plan.verified || plan.packageFile == juce::File())
    {
        error = "Backup import must be verified before scheduling restore.";
        return false;
    }
    if (! plan.packageFile.existsAsFile())
    {
        error = "Backup package file is missing: " + plan.packageFile.getFullPathName();
        return false;
    }
    const auto staging = plan.stagingFolder();
    if (! staging.isDirectory())
    {
        error = "Backup import staging is missing before scheduling restore.";
        return false;
    }
    if (recordFile == juce::File())
    {
        error = "Pending backup restore job path is not configured.";
        return false;
    }
    const auto folder = recordFile.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create pending backup restore folder: " + folder.getFullPathName();
        return false;
    }

    juce::Array<juce::var> manifest;
    for (const auto& row : rows)
    {
        auto* object = new juce::DynamicObject();
        manifest.add (juce::var (object));
        object->setProperty ("path", row.path);
        object->setProperty ("size_bytes", (juce::int64) row.sizeBytes);
        object->setProperty ("sha256", row.sha256);
    }
    auto* record = new juce::DynamicObject();
    const juce::var recordVar (record);
    record->setProperty ("kind", pendingRestoreKind);
    record->setProperty ("format_version", 1);
    record->setProperty ("package_path", plan.packageFile.getFullPathName());
    record->setProperty ("staging_dir", staging.getFullPathName());
    record->setProperty ("package_id", plan.summary.packageId);
    record->setProperty ("scheduled_at", juce::Time::getCurrentTime().toISO8601 (true));
    record->setProperty ("restore_sets", options.restoreSets);
    record->setProperty ("restore_media_database", options.restoreMediaDatabase);
    record->setProperty ("restore_media_files", options.restoreMediaFiles);
    record->setProperty ("restore_optimisation_cache", options.restoreOptimisationCache);
    record->setProperty ("restore_app_settings", options.restoreAppSettings);
    record->setProperty ("stage_manifest", manifest);

    // A complete record under a temporary name, renamed over the old one:
    // a reader sees the old record or the new one, never neither.
    if (juce::String reason; ! platform::writeFileAtomically (recordFile, juce::JSON::toString (recordVar, true, 15), reason))
    {
        // The message is chosen by comparing the exact text that writeFileAtomically reports, so a
        // change of wording there would turn a rename failure into the general one.
        error = reason == "could not rename temp to destination" ? "Could not finalize pending backup restore job."
                                                                 : "Could not write pending backup restore job.";
        return false;
    }
    return true;
}

// Collects and writes in one call, with the same options for both. The conditions are tested first
// so that a plan which cannot be scheduled is not hashed for nothing; the call with empty rows
// then meets the same tests and supplies the matching error text.
bool writePendingRestoreJob (const juce::File& recordFile, const ImportPlan& plan, juce::String& error,
                             const PendingRestoreWriteOptions& options)
{
    error.clear();
    if (! plan.verified || plan.packageFile == juce::File() || ! plan.packageFile.existsAsFile()
        || ! plan.stagingFolder().isDirectory() || recordFile == juce::File())
        return writePendingRestoreJob (recordFile, plan, {}, options, error);
    std::vector<StagedManifestEntry> rows;
    return collectPendingRestoreFiles (plan, options, rows, error)
           && writePendingRestoreJob (recordFile, plan, rows, options, error);
}

// Parses into a local job and hands it over only at the end, so after false the caller's job is
// empty, never half filled. The staged files are not compared here; that is left to
// validatePendingRestoreManifest.
bool readPendingRestoreJob (const juce::File& recordFile, PendingRestoreJob& job, juce::String& error)
{
    job = {};
    error.clear();
    if (! recordFile.existsAsFile())
    {
        error = "No pending backup restore job.";
        return false;
    }
    juce::var json;
    if (recordFile.getSize() > maxPendingRestoreJobBytes
        || parseGuardedJson (recordFile.loadFileAsString(), json).failed() || ! json.isObject())
    {
        error = "Pending backup restore job is damaged.";
        return false;
    }
    // The type is tested as well as the value, since the cast alone would turn 1.9 or the text "1"
    // into 1.
    const auto version = json.getProperty ("format_version", 0);
    if (json.getProperty ("kind", {}).toString() != pendingRestoreKind || ! (version.isInt() || version.isInt64())
        || (int) version != 1)
    {
        error = "Pending backup restore job is not supported.";
        return false;
    }
    PendingRestoreJob read;
    const auto packagePath = json.getProperty ("package_path", {}).toString();
    const auto stagingPath = json.getProperty ("staging_dir", {}).toString();
    // A relative path becomes the empty File, which the code treats as not given, instead of being
    // resolved against the working directory.
    read.packageFile = juce::File::isAbsolutePath (packagePath) ? juce::File (packagePath) : juce::File();
    read.stagingFolder = juce::File::isAbsolutePath (stagingPath) ? juce::File (stagingPath) : juce::File();
    read.packageId = json.getProperty ("package_id", {}).toString();
    read.scheduledAt = json.getProperty ("scheduled_at", {}).toString();
    read.options.restoreSets = pendingFlag (json, "restore_sets");
    read.options.restoreMediaDatabase = pendingFlag (json, "restore_media_database");
    read.options.restoreMediaFiles = pendingFlag (json, "restore_media_files");
    read.options.restoreOptimisationCache = pendingFlag (json, "restore_optimisation_cache");
    read.options.restoreAppSettings = pendingFlag (json, "restore_app_settings");
    // A record without this array passes with no rows. Such a job can still run from its package,
    // but not from staging, where validatePendingRestoreManifest refuses an empty manifest.
    if (const auto* rows = json.getProperty ("stage_manifest", {}).getArray())
        for (const auto& element : *rows)
        {
            StagedManifestEntry row;
            row.path = element.getProperty ("path", {}).toString();
            const auto size = element.getProperty ("size_bytes", {});
            row.sizeBytes = size.isInt() || size.isInt64() ? (juce::int64) size : -1;
            row.sha256 = element.getProperty ("sha256", {}).toString();
            if (! element.isObject() || ! isSafePackageEntryPath (row.path) || row.sizeBytes < 0 || row.sha256.length() != 64)
            {
                error = "Pending backup restore staging manifest is damaged.";
                return false;
            }
            read.stagedManifest.push_back (std::move (row));
        }
    // A missing package is tolerated when a staging folder is named, because the restore then
    // reads the staging and not the package.
    if ((read.packageFile == juce::File() || ! read.packageFile.existsAsFile()) && read.stagingFolder == juce::File())
    {
        error = "Pending backup package file is missing: " + packagePath;
        return false;
    }
    job = std::move (read);
    return true;
}

bool validatePendingRestoreManifest (const PendingRestoreJob& job, const ImportPlan& plan, juce::String& error)
{
    if (job.stagedManifest.empty())
    {
        error = "Pending backup restore staging manifest is missing.";
        return false;
    }
    if (! isStagedRow (job, descriptorEntryPath))
    {
        error = "Pending backup restore staging manifest is missing its restore descriptor.";
        return false;
    }
    for (const auto& row : job.stagedManifest)
    {
        if (! isSafePackageEntryPath (row.path))
        {
            error = "Pending backup restore staging manifest contains an unsafe path.";
            return false;
        }
        const auto staged = plan.staging->resolveSafeStagingFile (row.path);
        if (! staged.existsAsFile())
        {
            error = "Pending backup restore staging manifest entry is missing: " + row.path;
            return false;
        }
        if (staged.getSize() != row.sizeBytes || packageIntegrity::sha256OfFile (staged, {}) != row.sha256)
        {
            error = "Pending backup restore staging manifest changed before restore: " + row.path;
            return false;
        }
    }
    return true;
}

// Rebuilds an ImportPlan from the staging folder alone, without opening the package. The manifest
// is checked before any staged content is parsed, then the descriptor, then each part that the
// job's options select; parts switched off stay empty in the plan. After false the plan is empty
// again.
bool validatePendingRestoreStaging (const PendingRestoreJob& job, const juce::File& stagingRoot, ImportPlan& plan,
                                    juce::String& error)
{
    error.clear();
    plan.discardStaging();
    plan = ImportPlan();
    if (job.stagingFolder == juce::File() || ! job.stagingFolder.isDirectory())
    {
        error = "Pending backup restore staging is missing.";
        return false;
    }
    // Tested before the folder is given to plan.staging, because from then on each refusal calls
    // discardStaging on it; a folder outside the root must not get that far.
    if (! isInsideRoot (job.stagingFolder, stagingRoot))
    {
        error = "Pending backup restore staging is outside the safe staging root.";
        return false;
    }
    // One exit for every later refusal: staging discarded, plan emptied, reason stored. The text
    // passed in may be error itself, which is then simply assigned to itself.
    const auto refuse = [&] (const juce::String& text)
    {
        plan.discardStaging();
        plan = ImportPlan();
        error = text;
        return false;
    };
    plan.packageFile = job.packageFile;
    plan.staging->set (job.stagingFolder);
    // Set without checking the package: the hash comparison below takes that place, and a refusal
    // resets the flag with the plan.
    plan.verified = true;
    if (! validatePendingRestoreManifest (job, plan, error))
        return refuse (error);

    const auto descriptorFile = plan.staging->resolveSafeStagingFile (descriptorEntryPath);
    if (! descriptorFile.existsAsFile())
        return refuse ("Pending backup restore staging is missing its restore descriptor.");
    juce::var descriptor;
    if (descriptorFile.getSize() > 64 * 1024 * 1024
        || parseGuardedJson (descriptorFile.loadFileAsString(), descriptor).failed() || ! descriptor.isObject())
        return refuse ("Pending backup restore descriptor is damaged.");
    if (descriptor.getProperty ("package_type", {}).toString() != backupPackageTypeId)
        return refuse ("Pending backup restore package type is not supported.");
    auto& summary = plan.summary;
    summary.formatVersion = descriptor.getProperty ("backup_format_version", {}).toString();
    summary.packageType = descriptor.getProperty ("package_type", {}).toString();
    summary.packageId = descriptor.getProperty ("package_id", {}).toString();
    summary.backupName = descriptor.getProperty ("backup_name", {}).toString();
    summary.exportedAt = descriptor.getProperty ("exported_at", {}).toString();
    summary.appVersion = descriptor.getProperty ("app_version", {}).toString();
    if (summary.formatVersion != "1")
        return refuse ("Pending backup restore format is not supported.");
    plan.mediaFolderRoots = readMediaFolderRoots (descriptor);

    const auto stagedDatabase = plan.staging->resolveSafeStagingFile (mediaDatabaseEntryPath);
    // An absent database is not an error: had the manifest listed it, the check above would have
    // refused the job. One that is present but unlisted is refused, since its hash was never
    // compared.
    if (job.options.restoreMediaDatabase && stagedDatabase.existsAsFile())
    {
        if (! isStagedRow (job, mediaDatabaseEntryPath))
            return refuse ("Pending backup restore staging manifest is missing entry: library/media.db");
        if (juce::String invalid; ! validateMediaDatabaseFile (stagedDatabase, invalid))
            return refuse ("Pending backup restore media database is invalid: " + invalid);
        plan.hasMediaDatabase = summary.mediaDatabaseIncluded = true;
        plan.stagedMediaDatabase = stagedDatabase;
    }
    if (job.options.restoreSets)
    {
        if (! validatePendingStagingRows (job, plan, descriptor, "sets", setsEntryPrefix, plan.sets, error))
            return refuse (error);
        summary.setCount = (int) plan.sets.size();
        for (const auto& row : plan.sets)
        {
            // Sets are opened as databases only here, after their hashes matched. One Set that is
            // invalid or cannot be counted refuses the whole restore.
            if (juce::String invalid; ! validateSetDatabaseFile (row.stagedFile, invalid))
                return refuse ("Pending backup restore Set database is invalid: " + invalid + " (" + row.entryPath + ")");
            int pads = 0, assigned = 0;
            if (! countSetCueContents (row.stagedFile, pads, assigned))
                return refuse ("Could not inspect staged backup Set cue contents: " + row.entryPath);
            summary.cuePadCount += pads;
            summary.assignedCuePadCount += assigned;
        }
    }
    if (job.options.restoreMediaFiles)
    {
        if (! validatePendingStagingRows (job, plan, descriptor, "media_files", mediaFilesEntryPrefix, plan.mediaFiles, error)
            || ! validatePendingStagingRows (job, plan, descriptor, "package_media_files", packageMediaEntryPrefix,
                                             plan.packageMediaFiles, error))
            return refuse (error);
        summary.mediaFilesIncluded = ! plan.mediaFiles.empty() || ! plan.packageMediaFiles.empty();
        summary.mediaFileCount = (int) (plan.mediaFiles.size() + plan.packageMediaFiles.size());
    }
    if (job.options.restoreOptimisationCache)
    {
        if (! validatePendingStagingRows (job, plan, descriptor, "optimisation_cache_files", optimisationCacheEntryPrefix,
                                         plan.optimisationCacheFiles, error))
            return refuse (error);
        summary.optimisationCacheIncluded = ! plan.optimisationCacheFiles.empty();
        summary.optimisationCacheFileCount = (int) plan.optimisationCacheFiles.size();
    }
    const auto stagedSettings = plan.staging->resolveSafeStagingFile (settingsEntryPath);
    // The same rule as for the media database: absent is skipped, present but unlisted refuses.
    if (job.options.restoreAppSettings && stagedSettings.existsAsFile())
    {
        if (! isStagedRow (job, settingsEntryPath))
            return refuse ("Pending backup restore staging manifest is missing entry: settings/app-settings.json");
        if (! readBackupSettingsPayload (stagedSettings.loadFileAsString(), plan.settingsValues, error))
            return refuse (error);
        summary.settingsKeyCount = plan.settingsValues.size();
    }
    return true;
}

// Runs the whole restore for one job: plan, identity check, possible postponement, then
// applyImportPlan. False has two meanings, and *postponed tells them apart: a refusal or failure
// leaves it false, a postponement sets it. The transaction belongs to the caller. The record file
// is not touched here, so the caller decides what becomes of it.
bool applyPendingRestore (const PendingRestoreJob& job, const juce::File& stagingRoot, const RestoreTargets& targets,
                          ImportResult& result, juce::String& error, const CancelToken& cancel,
                          std::atomic<double>* progress, const std::function<void (const juce::String&)>& onStage,
                          BackupRestoreTransaction& transaction,
                          const std::function<juce::String (const ImportPlan&)>& postponeReason, bool* postponed)
{
    if (postponed != nullptr)
        *postponed = false;
    result = {};
    error.clear();
    if ((job.packageFile == juce::File() || ! job.packageFile.existsAsFile()) && job.stagingFolder == juce::File())
    {
        error = "Pending backup package file is missing: " + job.packageFile.getFullPathName();
        return false;
    }
    ImportPlan plan;
    // A staging folder wins even if the package still exists. Without one, the package is read
    // again into a folder derived from stagingRoot.
    const bool built = job.stagingFolder != juce::File()
                           ? validatePendingRestoreStaging (job, stagingRoot, plan, error)
                           : buildImportPlan (job.packageFile, backupImportStagingFolderFor (stagingRoot, {}), plan,
                                              error, progress, cancel, onStage);
    if (! built)
        return false;
    // Guards against a different backup having been put at the same path. A job without an id
    // skips the comparison.
    if (job.packageId.isNotEmpty() && job.packageId != plan.summary.packageId)
    {
        plan.discardStaging();
        error = "Pending backup package changed before restore.";
        return false;
    }
    // Asked only once the plan is complete, so the callback can judge by its contents. This exit
    // calls releaseStaging where the others call discardStaging, as the same job is expected to
    // run again.
    if (postponeReason)
        if (const auto reason = postponeReason (plan); reason.isNotEmpty())
        {
            plan.releaseStaging();
            error = reason;
            if (postponed != nullptr)
                *postponed = true;
            return false;
        }
    if (onStage)
        onStage ("Restoring backup contents...");
    // The result is held so that the staging is discarded after success and failure alike. For a
    // staged job the record's choices are already settled, as parts switched off are not in the
    // plan.
    const bool restored = applyImportPlan (plan, targets, result, error, cancel, RestoreOptions(), transaction);
    plan.discardStaging();
    return restored;
}

juce::File failedPendingRestoreRecordFile (const juce::File& recordFile, juce::Time when)
{
    // Only builds the name, beside the record; nothing is moved. The year-first local time makes
    // the names sort by age: 14:05:09 ends in -140509.json.
    return recordFile.getSiblingFile ("backup-restore-pending.failed-" + when.formatted ("%Y%m%d-%H%M%S") + ".json");
}

} // namespace tarvelo::BackupBundlePackage
