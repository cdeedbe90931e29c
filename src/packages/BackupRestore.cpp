/*
 * Puts a verified, staged plan in place: Sets first, then the media library, the media files and
 * the optimisation cache, and last the settings. The file steps share one
 * BackupRestoreTransaction, which a failure or cancel rolls back before the reason is returned.
 * After restorePlanFiles succeeds the transaction is still open, and finishRestore must follow to
 * write the settings and commit, unless the caller rolls back itself. Restored databases are first
 * copied to their targets and then repointed there, so the staged copies stay as they were
 * verified.
 */
#include "packages/BackupRestore.h"

#include "model/SQLiteSetStore.h"
#include "packages/BackupBundleExport.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupMediaFolders.h"
#include "packages/PackageEntryPath.h"
#include "packages/PackageOperationIds.h"
#include "platform/PathText.h"
#include "settings/SettingsKeys.h"

namespace tarvelo::BackupBundlePackage
{
namespace
{

// Stands in when neither the source path nor the entry gives a usable ".tarvelo" name.
constexpr const char* restoredSetFallbackName = "restored.tarvelo";

bool isTarveloSetName (const juce::String& name) { return name.endsWithIgnoreCase (".tarvelo"); }

// The last segment of a path written on any system, as text.
juce::String lastPathSegment (const juce::String& path)
{
    // Both separators count on every system, as the path may come from another one. In
    // "C:\Sets\Live.tarvelo" the last "\" is at index 7 and the text from 8 on is kept; with no
    // separator both searches give -1 and the whole text is returned.
    const auto cut = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    return path.substring (cut + 1);
}

// Whether the Set file at `file` is another Set than the row's.
bool isAnotherSet (const juce::File& file, const BackupFileRow& row)
{
    juce::String stableSetId, fingerprint, displayName;
    // A file whose identity cannot be read counts as another Set, so it is kept and the restored
    // one gets a different name.
    if (! SQLiteSetStore::readSetIdentity (file, stableSetId, fingerprint, displayName))
        return true;
    // Two empty ids are no match: without an id there is no proof that the file is the same Set.
    return stableSetId.isEmpty() || stableSetId != row.stableSetId;
}

} // namespace

// Looks only at the disk, not at names the running restore has handed out. Each Set must therefore
// be in place before the next one is named, which the loop in restorePlanFiles ensures.
juce::File uniqueRestoredSetFile (const juce::File& folder, const juce::String& fileName)
{
    auto name = makeBackupSafeFileName (fileName);
    if (name.isEmpty())
        name = restoredSetFallbackName;
    const auto first = platform::childFileNamed (folder, name);
    if (! first.exists())
        return first;
    // The number goes before the extension, so the file is still recognised as a Set: when
    // "Live.tarvelo" exists, the next try is "Live (2).tarvelo".
    const auto stem = first.getFileNameWithoutExtension();
    const auto extension = first.getFileExtension();
    for (int n = 2; n <= 9999; ++n)
    {
        const auto candidate = platform::childFileNamed (folder, stem + " (" + juce::String (n) + ")" + extension);
        if (! candidate.exists())
            return candidate;
    }
    // Ends the search after 9999; the uuid makes a clash unlikely enough that this name is not
    // looked up on disk.
    return platform::childFileNamed (folder, stem + "-" + makeDashedUuid() + extension);
}

// Adds the chosen path to `usedLowerCasePaths`, so one set must be passed for the whole restore.
juce::File restoreSetFileFromBackup (const juce::File& setsFolder, const BackupFileRow& row,
                                     std::set<juce::String>& usedLowerCasePaths)
{
    auto candidate = lastPathSegment (row.entryPath);
    if (row.sourcePath.isNotEmpty())
    {
        const auto fromSource = makeBackupSafeFileName (lastPathSegment (row.sourcePath));
        // The source name is taken only if it still ends in ".tarvelo" after being made into a
        // safe file name; otherwise the entry's own name stays the candidate.
        if (fromSource.isNotEmpty() && isTarveloSetName (fromSource))
            candidate = fromSource;
    }
    // The entry's name has not been made safe yet at this point, so both origins pass through
    // here.
    candidate = makeBackupSafeFileName (candidate);
    if (candidate.isEmpty() || ! isTarveloSetName (candidate))
        candidate = restoredSetFallbackName;

    // Compared in lower case because "Live.tarvelo" and "live.tarvelo" are one file on a disk that
    // ignores case; the second Set would otherwise overwrite the first.
    auto target = platform::childFileNamed (setsFolder, candidate);
    const bool usedAlready = usedLowerCasePaths.count (target.getFullPathName().toLowerCase()) > 0;
    // A name used earlier in this restore is refused even for the same stable id, so two rows of
    // one Set both survive. A folder with that name also counts as taken.
    if (usedAlready || (target.exists() && (! target.existsAsFile() || isAnotherSet (target, row))))
        target = uniqueRestoredSetFile (setsFolder, candidate);
    usedLowerCasePaths.insert (target.getFullPathName().toLowerCase());
    return target;
}

bool restoreMediaDatabaseFromBackup (const juce::File& staged, const juce::File& target,
                                     BackupRestoreTransaction& transaction, juce::String& error)
{
    // Checked before the target is touched, so a bad staged copy leaves the live library alone.
    if (juce::String invalid; ! validateMediaDatabaseFile (staged, invalid))
    {
        error = "Backup media database is invalid: " + invalid;
        return false;
    }
    if (! transaction.restoreDatabaseFile (staged, target, error))
        return false;
    // Side files left from the replaced database do not belong to the new one, and SQLite could
    // apply an old write-ahead log to it. One that cannot be removed therefore fails the restore.
    for (const auto& side : sqliteSidecarFiles (target))
        if (side.exists() && ! side.deleteFile())
        {
            error = "Could not remove stale Media Library database sidecar: " + side.getFullPathName();
            return false;
        }
    // The second check reads the file at its final place, to catch a copy that went wrong. The
    // caller rolls back on false; this function does not.
    if (juce::String invalid; ! validateMediaDatabaseFile (target, invalid))
    {
        error = "Restored media database failed validation: " + invalid;
        return false;
    }
    // The check's read-only open may leave side files of its own.
    for (const auto& side : sqliteSidecarFiles (target))
        side.deleteFile();
    return true;
}

SettingsValues restoredSettingsValues (const ImportPlan& plan, const RestoreTargets& targets)
{
    auto values = plan.settingsValues;
    const auto point = [&values] (const char* key, const juce::File& folder)
    {
        // Only keys the plan already has are changed, so a backup without such a setting does not
        // gain one. The key is found without regard to case and written in the plan's own
        // spelling.
        if (values.contains (key))
            values.set (values.keys[values.keys.indexOf (key, true)], folder.getFullPathName());
    };
    point (settings_key::defaultSetsFolder, targets.setsFolder);
    point (settings_key::mediaUploadsPath, targets.mediaFilesFolder);
    point (settings_key::mediaCachePath, targets.optimisationCacheFolder);
    return values;
}

bool restorePlanFiles (const ImportPlan& plan, const RestoreTargets& targets, const RestoreOptions& options,
                       BackupRestoreTransaction& transaction, ImportResult& result, juce::String& error,
                       const CancelToken& cancel)
{
    error.clear();
    result = {};
    if (! plan.verified || ! plan.stagingFolder().isDirectory())
    {
        error = "Backup import was not verified and staged.";
        return false;
    }
    // Returns false so that each failing step can undo the files and leave in one statement. The
    // list of restored Sets is emptied because those files are no longer in place.
    const auto rollBack = [&] (const juce::String& text)
    {
        transaction.rollBack();
        error = text;
        result.restoredSets.clear();
        return false;
    };
    // Sets the flag before rolling back, so the caller can tell a cancel from a failure without
    // comparing texts.
    const auto canceled = [&]
    {
        result.canceled = true;
        return rollBack (importCanceledText);
    };
    if (cancel.isCancelled())
        return canceled();

    // The media folders as the bundle knew them, and where they land here:
    // restored Sets and a restored library point at the restored copies.
    const auto moves = mediaFolderMoves (plan.mediaFolderRoots, targets);

    if (options.restoreSets && ! plan.sets.empty())
    {
        if (! targets.setsFolder.createDirectory())
            return rollBack ("Could not create restored Sets folder.");
        // Lives across the loop, so that each Set sees the names the earlier ones took.
        std::set<juce::String> used;
        for (const auto& row : plan.sets)
        {
            const auto target = restoreSetFileFromBackup (targets.setsFolder, row, used);
            if (cancel.isCancelled())
                return canceled();
            if (juce::String failure; ! transaction.restoreDatabaseFile (row.stagedFile, target, failure))
                return rollBack (failure);
            int repointed = 0;
            // Runs on the target after the transaction has taken charge of it, so a failed rewrite
            // is undone by the same rollback as the copy.
            if (juce::String failure; ! repointRestoredSetMedia (target, moves, repointed, failure))
                return rollBack ("Could not point the cue pads of the restored Set " + target.getFileName()
                                 + " at the restored media: " + failure);
            if (repointed > 0)
                juce::Logger::writeToLog ("[backup.restore] " + juce::String (repointed) + " cue pad(s) of "
                                          + target.getFileName() + " pointed at the restored media");
            ++result.restoredSetCount;
            // The fingerprint is the row's own and is not computed again after the cue pads were
            // repointed.
            result.restoredSets.push_back ({ target, row.stableSetId, row.displayName, row.contentFingerprint, row.sourcePath });
        }
    }

    if (options.restoreMediaDatabase && plan.hasMediaDatabase)
    {
        // A plan with a library but no place to put it fails the whole restore instead of skipping
        // that part.
        if (targets.mediaDatabaseFile == juce::File())
            return rollBack ("Backup restore target media database is not configured.");
        if (juce::String failure; ! restoreMediaDatabaseFromBackup (plan.stagedMediaDatabase, targets.mediaDatabaseFile,
                                                                    transaction, failure))
            return rollBack (failure);
        int repointed = 0;
        if (juce::String failure; ! repointRestoredMediaDatabase (targets.mediaDatabaseFile, moves, repointed, failure))
            return rollBack ("Could not point the restored Media Library at the restored media: " + failure);
        if (repointed > 0)
            juce::Logger::writeToLog ("[backup.restore] " + juce::String (repointed)
                                      + " Media Library path(s) pointed at the restored media");
        // The library steps take no cancel token, so a cancel during them is noticed only here and
        // still undoes them.
        if (cancel.isCancelled())
            return canceled();
        result.mediaDatabaseRestored = true;
    }

    // Restores the rows of one entry prefix below `folder`. No rows means success without a
    // folder; rows without a folder are a failure. As it rolls back itself, a caller only has to
    // return false.
    const auto restoreFolder = [&] (const std::vector<BackupFileRow>& rows, const char* prefix, const juce::File& folder,
                                    const char* unsafeText, int& count)
    {
        if (! rows.empty() && folder == juce::File())
            return rollBack ("Could not create restore folder: " + rows.front().entryPath);
        for (const auto& row : rows)
        {
            const auto relative = row.entryPath.fromFirstOccurrenceOf (prefix, false, false);
            // fromFirstOccurrenceOf cuts at the prefix wherever it stands, so the startsWith test
            // is what refuses an entry with other text before it. The rest is checked before it is
            // joined to the folder, to keep the target from landing outside it.
            if (! row.entryPath.startsWith (prefix) || relative.isEmpty() || ! isSafePackageEntryPath (relative))
                return rollBack (unsafeText + row.entryPath);
            if (cancel.isCancelled())
                return canceled();
            const juce::File target (folder.getFullPathName() + "/" + relative);
            if (juce::String failure; ! transaction.restoreStagedFile (row.stagedFile, target, failure))
                return rollBack (failure);
            ++count;
        }
        return true;
    };
    // Both calls add to the same counter: 3 uploads and 2 package files give 5. The || stops
    // before the second call when the first has failed and rolled back.
    if (options.restoreMediaFiles
        && (! restoreFolder (plan.mediaFiles, mediaFilesEntryPrefix, targets.mediaFilesFolder,
                             "Unsafe restored media path: ", result.restoredMediaFileCount)
            || ! restoreFolder (plan.packageMediaFiles, packageMediaEntryPrefix, targets.packageMediaFolder,
                                "Unsafe restored media path: ", result.restoredMediaFileCount)))
        return false;
    if (options.restoreOptimisationCache
        && ! restoreFolder (plan.optimisationCacheFiles, optimisationCacheEntryPrefix, targets.optimisationCacheFolder,
                            "Unsafe restored cache path: ", result.restoredOptimisationCacheFileCount))
        return false;
    return true;
}

bool finishRestore (const ImportPlan& plan, const RestoreTargets& targets, const RestoreOptions& options,
                    BackupRestoreTransaction& transaction, ImportResult& result, juce::String& error)
{
    const auto values = restoredSettingsValues (plan, targets);
    // Without settings to write, or with that option off, the files are simply committed below.
    if (options.restoreAppSettings && ! values.isEmpty())
    {
        const auto refuse = [&] (const char* text)
        {
            transaction.rollBack();
            // Clears the counts and the Sets together, since the rollback has undone the files
            // they describe.
            result = {};
            error = text;
            return false;
        };
        if (! targets.applySettings)
            return refuse ("Backup settings restore target is not configured.");
        // Settings are written through a callback, outside the file transaction, so this is the
        // last step that can fail: a refusal still finds the files undoable, and nothing after it
        // would require taking the settings back.
        if (! targets.applySettings (values))
            return refuse ("Backup settings could not be applied.");
        result.restoredSettingsKeyCount = values.size();
    }
    transaction.commit();
    return true;
}

bool applyImportPlan (const ImportPlan& plan, const RestoreTargets& targets, ImportResult& result, juce::String& error,
                      const CancelToken& cancel, const RestoreOptions& options, BackupRestoreTransaction& transaction)
{
    // The && keeps finishRestore from committing a transaction that restorePlanFiles has already
    // rolled back.
    return restorePlanFiles (plan, targets, options, transaction, result, error, cancel)
           && finishRestore (plan, targets, options, transaction, result, error);
}

// For callers with no use for the transaction afterwards: it is local and ends with the call.
bool applyImportPlan (const ImportPlan& plan, const RestoreTargets& targets, ImportResult& result, juce::String& error,
                      const CancelToken& cancel, const RestoreOptions& options)
{
    BackupRestoreTransaction transaction;
    return applyImportPlan (plan, targets, result, error, cancel, options, transaction);
}

} // namespace tarvelo::BackupBundlePackage
