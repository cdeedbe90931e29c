/*
 * Applies the restore that a record file describes and reports how it went. The record is read and
 * checked first; then a journal operation is opened, and its id links the stage updates and the
 * safety-copy list to this one restore. The run then ends in one of three ways: a postponed
 * restore leaves the record in place, a failed one moves it aside, an applied one deletes it.
 * Without an operation id the journal updates are left out and the restore runs all the same.
 */
#include "app/packages/BackupStartupRestore.h"

#include "app/shell/AppPaths.h"
#include "packages/BackupBundleImport.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupRestore.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageRecoverySweep.h"
#include "packages/PendingBackupRestore.h"
#include "platform/AtomicRename.h"

#include <set>

namespace tarvelo
{
namespace
{

namespace bb = BackupBundlePackage;

// The journal status of a stage text.
juce::String startupRestoreStatusOf (const juce::String& stage)
{
    // The first match wins, so a text holding both "staging" and "restoring" counts as extracting.
    // The match is case-sensitive, and a text with none of the three words is reported as
    // validating.
    if (stage.contains ("verifying"))
        return "verifying_checksums";
    if (stage.contains ("staging"))
        return "extracting";
    if (stage.contains ("restoring"))
        return "committing";
    return "validating";
}

// Compares the manifest's paths only; whether a staged file exists is not looked at.
bool hasRowUnder (const bb::PendingRestoreJob& job, const char* prefix)
{
    for (const auto& row : job.stagedManifest)
        if (row.path.startsWith (prefix))
            return true;
    return false;
}

// Every file the restore of `plan` would replace: the media library with
// its side files and each Set's target with its side files.
std::vector<juce::File> filesTheRestoreReplaces (const bb::ImportPlan& plan, const bb::RestoreTargets& targets)
{
    std::vector<juce::File> files;
    const auto add = [&files] (const juce::File& file)
    {
        files.push_back (file);
        for (const auto& side : sqliteSidecarFiles (file))
            files.push_back (side);
    };
    if (plan.hasMediaDatabase)
        add (targets.mediaDatabaseFile);
    // One set serves all rows. With a set per row, nothing about one Set's target would be known
    // when the next is chosen.
    std::set<juce::String> used;
    for (const auto& row : plan.sets)
        add (bb::restoreSetFileFromBackup (targets.setsFolder, row, used));
    return files;
}

} // namespace

StartupBackupRestore applyPendingBackupRestoreAtStartup (
    const juce::File& appDataRoot, PackageOperationJournal& journal, const bb::RestoreTargets& targets,
    const std::function<std::int64_t (const std::vector<juce::File>&)>& findOtherHolder)
{
    StartupBackupRestore outcome;
    const auto record = app::pendingRestoreRecordFile (appDataRoot);
    // The ordinary start: the default outcome goes back with an empty status text, and nothing is
    // journaled or logged.
    if (! record.existsAsFile())
        return outcome;

    // Fills and returns the shared outcome, so that a caller can end with "return failWith (...)".
    // A record that cannot be moved is logged, and the failure is still reported.
    const auto failWith = [&] (const juce::String& error)
    {
        const auto failed = bb::failedPendingRestoreRecordFile (record, juce::Time::getCurrentTime());
        if (! platform::renameOverAtomically (record, failed))
            juce::Logger::writeToLog ("Backup pending restore: could not move marker " + record.getFullPathName());
        juce::Logger::writeToLog ("Backup pending restore failed: " + error);
        outcome.statusText = "Backup import failed on restart: " + error;
        return outcome;
    };

    bb::PendingRestoreJob job;
    if (juce::String error; ! bb::readPendingRestoreJob (record, job, error))
        return failWith (error);
    // An option alone does not refuse the job; rows under its prefix must be present too. With
    // restoreMediaFiles set and a manifest of Set rows only, the restore goes on.
    if ((job.options.restoreMediaFiles
         && (hasRowUnder (job, bb::mediaFilesEntryPrefix) || hasRowUnder (job, bb::packageMediaEntryPrefix)))
        || (job.options.restoreOptimisationCache && hasRowUnder (job, bb::optimisationCacheEntryPrefix)))
        return failWith ("Backup restore marker still contains bulk media/cache work. Please import the backup again "
                         "so Tarvelo can prepare those files before restart.");

    // Begun only after the checks above, so a refused record leaves no operation in the journal.
    const auto operationId = journal.begin (PackageOperationType::backupImport, job.packageFile.getFullPathName(),
                                            bb::backupPackageTypeId);
    const auto onStage = [&journal, operationId] (const juce::String& stage)
    {
        if (operationId.isNotEmpty())
            journal.updateStage (operationId, stage, startupRestoreStatusOf (stage));
        juce::Logger::writeToLog ("Backup pending restore stage: " + stage);
    };
    onStage (job.stagingFolder != juce::File() ? "Restoring backup contents..." : "Verifying backup package...");

    // The list's name is built from the operation id. Without an id the transaction gets an empty
    // file instead of a path made of the bare suffix.
    const auto safetyList = journal.getFolder().getChildFile (operationId + PackageRecoverySweep::safetyCopyListSuffix);
    bb::BackupRestoreTransaction transaction (operationId, operationId.isNotEmpty() ? safetyList : juce::File());
    bb::ImportResult result;
    juce::String error;
    bool postponed = false;
    // An empty text lets the restore go on. Any holder id other than 0 postpones it, and without a
    // findOtherHolder function nothing is asked.
    const auto postponeReason = [&targets, &findOtherHolder] (const bb::ImportPlan& plan)
    {
        if (findOtherHolder && findOtherHolder (filesTheRestoreReplaces (plan, targets)) != 0)
            return juce::String (backupRestorePostponedText);
        return juce::String();
    };
    const bool restored = bb::applyPendingRestore (job, bb::backupImportStagingFolder (appDataRoot), targets, result,
                                                   error, {}, nullptr, onStage, transaction, postponeReason, &postponed);
    // Tested before the result, because failWith would move the record aside and the next start
    // would find nothing to retry.
    if (postponed)
    {
        if (operationId.isNotEmpty())
            journal.cancel (operationId);
        juce::Logger::writeToLog ("Backup pending restore postponed: " + error);
        outcome.postponed = true;
        outcome.statusText = backupRestorePostponedText;
        return outcome;
    }
    if (! restored)
    {
        if (operationId.isNotEmpty())
            journal.fail (operationId, error);
        return failWith (error);
    }

    // The record goes before the operation is completed, so a stop between the two leaves an open
    // operation and not a restore that runs again.
    if (! record.deleteFile())
        juce::Logger::writeToLog ("Backup pending restore: could not delete marker " + record.getFullPathName());
    outcome.applied = true;
    outcome.restoredSets = result.restoredSets;
    // If the first of three restored Sets has no file and the second has one, the second is
    // opened. With no file at all, setToOpen stays empty.
    for (const auto& set : result.restoredSets)
        if (set.file.existsAsFile())
        {
            outcome.setToOpen = set.file;
            break;
        }
    if (operationId.isNotEmpty())
        journal.complete (operationId);
    outcome.statusText = "Backup restored: " + juce::String (result.restoredSetCount) + " sets, "
                         + juce::String (result.restoredMediaFileCount) + " media files, "
                         + juce::String (result.restoredSettingsKeyCount) + " settings keys.";
    return outcome;
}

} // namespace tarvelo
