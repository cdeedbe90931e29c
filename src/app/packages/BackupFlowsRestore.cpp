// "Import Backup" in the preview: the restore at once, or the media and
// cache files now and the rest at the next start after a restart.
#include "app/packages/BackupFlows.h"

#include "app/shell/AppPaths.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupRestore.h"
#include "packages/PackageOperationLock.h"
#include "packages/PackageRecoverySweep.h"
#include "packages/PendingBackupRestore.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"
#include "sets/SetsRegistry.h"

#include <set>

namespace tarvelo
{
namespace
{

namespace bb = BackupBundlePackage;

// What a restore's job hands its completion; the transaction keeps every
// replaced file's safety copy until the completion commits or rolls back.
struct BackupRestoreOutcome
{
    std::shared_ptr<bb::BackupRestoreTransaction> transaction;
    bb::ImportResult result;
    std::vector<bb::StagedManifestEntry> pendingRows;
    juce::String error;
    bool succeeded = false;
};

// The five flags of each kind of restore.
bb::RestoreOptions prePassOptions()
{
    bb::RestoreOptions options;
    options.restoreSets = options.restoreMediaDatabase = options.restoreAppSettings = false;
    return options;
}

bb::PendingRestoreWriteOptions pendingOptions()
{
    bb::PendingRestoreWriteOptions options;
    options.restoreMediaFiles = options.restoreOptimisationCache = false;
    return options;
}

std::function<bool (const bb::SettingsValues&)> settingsWriter (AppSettingsStore& settings)
{
    return [&settings] (const bb::SettingsValues& values)
    {
        return settings.applyBatch ([values] (juce::PropertiesFile& file)
        {
            for (int i = 0; i < values.keys.size(); ++i)
                file.setValue (values.keys[i], values.values[i]);
        });
    };
}

// An outcome whose transaction lists its safety copies beside the
// operation's journal record, where the start-up sweep finds them.
std::shared_ptr<BackupRestoreOutcome> makeRestoreOutcome (const PackageOperationJournal& journal,
                                                          const juce::String& operationId)
{
    const auto safetyList = journal.getFolder().getChildFile (operationId + PackageRecoverySweep::safetyCopyListSuffix);
    auto outcome = std::make_shared<BackupRestoreOutcome>();
    outcome->transaction = std::make_shared<bb::BackupRestoreTransaction> (
        operationId, operationId.isNotEmpty() ? safetyList : juce::File());
    return outcome;
}

// A restore whose completion never comes (the flows are gone, the worker
// dropped it): every file back, the staging and the lock gone.
void abandonRestore (const BackupFlows::PendingImport& import, BackupRestoreOutcome& outcome)
{
    outcome.transaction->rollBack();
    import.plan->discardStaging();
    import.lock->release();
}

} // namespace

bb::RestoreTargets BackupFlows::buildRestoreTargets()
{
    bb::RestoreTargets targets;
    targets.setsFolder = callbacks.setsFolder ? callbacks.setsFolder() : juce::File();
    targets.mediaDatabaseFile = services.mediaLibrary.getDatabaseFile();
    targets.mediaFilesFolder = services.mediaLibrary.getUploadsDirectory();
    targets.packageMediaFolder = app::packageMediaFolder (services.appDataRoot);
    targets.optimisationCacheFolder = services.sampleCache.getCacheDirectory();
    targets.applySettings = settingsWriter (services.settings);
    return targets;
}

bb::RestoreTargets BackupFlows::buildRestoreTargetsForAppDataRoot (const juce::File& root)
{
    bb::RestoreTargets targets;
    targets.setsFolder = callbacks.setsFolder ? callbacks.setsFolder() : juce::File();
    targets.mediaDatabaseFile = root.getChildFile ("media.db");
    const auto uploads = services.settings.getString (settings_key::mediaUploadsPath, {});
    targets.mediaFilesFolder = juce::File::isAbsolutePath (uploads) ? juce::File (uploads)
                                                                    : root.getChildFile ("uploads").getChildFile ("media");
    targets.packageMediaFolder = app::packageMediaFolder (root);
    targets.optimisationCacheFolder = readMediaCacheFolder (services.settings, root);
    targets.applySettings = settingsWriter (services.settings);
    return targets;
}

void BackupFlows::applyBackupImport (PendingImport import)
{
    auto& frame = services.frame;
    if (import.plan == nullptr)
    {
        frame.showStatus ("Backup import failed: no import plan.");
        if (import.operationId.isNotEmpty())
            services.journal.fail (import.operationId, "no import plan");
        return;
    }
    if (import.operationId.isNotEmpty())
        services.journal.updateStage (import.operationId, "committing", "committing");

    // Where each Set lands, as the restore will choose: the open Set's own
    // file can only be replaced at the next start, and a file another
    // process holds open is never replaced under it.
    const auto targets = buildRestoreTargets();
    const auto open = callbacks.openSet ? callbacks.openSet() : std::nullopt;
    std::vector<juce::File> held;
    std::set<juce::String> used;
    bool replacesOpenSet = false;
    for (const auto& row : import.plan->sets)
    {
        const auto target = bb::restoreSetFileFromBackup (targets.setsFolder, row, used);
        replacesOpenSet = replacesOpenSet || (open.has_value() && open->file == target);
        held.push_back (target);
        for (const auto& side : sqliteSidecarFiles (target))
            held.push_back (side);
    }
    if (! import.restartRequired && ! replacesOpenSet && callbacks.findOtherHolder)
    {
        if (const auto holder = callbacks.findOtherHolder (held); holder != 0)
        {
            juce::String path;
            for (const auto& file : held)
                if (file.existsAsFile() && callbacks.findOtherHolder ({ file }) != 0)
                {
                    path = file.getFullPathName();
                    break;
                }
            finishFailedImport (import, false, "another program (process " + juce::String (holder) + ") has " + path
                                                   + " open; close it and import the backup again.");
            return;
        }
    }

    PackageOperationStart start;
    start.title = "Importing Backup Package";
    start.firstStage = "Restoring backup contents...";
    const auto run = frame.begin (start);
    frame.showStatus ("Restoring backup contents...");
    if (import.restartRequired || replacesOpenSet)
    {
        import.restartRequired = true;
        restoreAfterRestart (std::move (import), run);
    }
    else
    {
        restoreNow (std::move (import), run);
    }
}

void BackupFlows::refuseRestoreStart (const PendingImport& import)
{
    // The frame has said so and closed the badge.
    import.plan->discardStaging();
    if (import.operationId.isNotEmpty())
        services.journal.fail (import.operationId, "worker busy");
    import.lock->release();
}

void BackupFlows::finishFailedImport (const PendingImport& import, bool canceled, const juce::String& error)
{
    if (import.plan != nullptr)
        import.plan->discardStaging();
    services.frame.endPackageProgress();
    if (import.operationId.isNotEmpty())
    {
        if (canceled)
            services.journal.cancel (import.operationId);
        else
            services.journal.fail (import.operationId, error);
    }
    if (import.lock != nullptr)
        import.lock->release();
    services.frame.showStatus (canceled ? juce::String (importCanceledText) : "Backup import failed: " + error);
}

void BackupFlows::restoreNow (PendingImport import, const PackageOperationRun& run)
{
    auto& frame = services.frame;
    const auto targets = buildRestoreTargets();
    auto outcome = makeRestoreOutcome (services.journal, import.operationId);
    const auto cancel = run.cancel;

    // The files are copied on the worker; the settings are written in the
    // completion, and only then do the safety copies go.
    auto job = [plan = import.plan, targets, outcome, cancel]
    {
        outcome->succeeded = bb::restorePlanFiles (*plan, targets, {}, *outcome->transaction, outcome->result,
                                                   outcome->error, cancel);
    };
    auto whenDone = [safe = juce::WeakReference<BackupFlows> (this), import, targets, outcome]
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            abandonRestore (import, *outcome);
            return;
        }
        if (outcome->succeeded)
            outcome->succeeded = bb::finishRestore (*import.plan, targets, {}, *outcome->transaction, outcome->result,
                                                    outcome->error);
        if (! outcome->succeeded)
        {
            outcome->transaction->rollBack();
            self->finishFailedImport (import, outcome->result.canceled || outcome->error.containsIgnoreCase ("canceled"),
                                      outcome->error);
            return;
        }
        import.plan->discardStaging();
        self->services.frame.endPackageProgress();
        if (import.operationId.isNotEmpty())
            self->services.journal.complete (import.operationId);
        import.lock->release();
        if (self->callbacks.reloadSettingsAfterRestore)
            self->callbacks.reloadSettingsAfterRestore();
        for (const auto& set : outcome->result.restoredSets)
            if (set.file.existsAsFile() && set.stableSetId.isNotEmpty()
                && ! self->services.setsRegistry.registerRestoredFromBackup (set.file, set.stableSetId, set.displayName,
                                                                              set.contentFingerprint))
                juce::Logger::writeToLog ("Backup restore: could not update Sets registry for restored Set "
                                          + set.file.getFullPathName());
        if (self->callbacks.refreshSetsList)
            self->callbacks.refreshSetsList();
        const auto& result = outcome->result;
        self->services.frame.showStatus ("Backup imported: " + juce::String (result.restoredSetCount) + " sets, "
                                         + juce::String (result.restoredMediaFileCount) + " media files, "
                                         + juce::String (result.restoredSettingsKeyCount) + " settings keys.");
        for (const auto& set : result.restoredSets)
            if (set.file.existsAsFile())
            {
                self->openRestoredSet (set.file);
                break;
            }
    };
    const auto onDropped = [import, outcome] { abandonRestore (import, *outcome); };
    if (! frame.launch (run, "Restoring backup contents...", std::move (job), std::move (whenDone),
                        frame.makePackageSuppressedCleanup ({ import.operationId, importCanceledText, onDropped, {} }),
                        PackageOperationFrame::importBusyText))
        refuseRestoreStart (import);
}

void BackupFlows::openRestoredSet (const juce::File& file)
{
    // The restore ran on the worker while the operator could go on editing
    // the open Set: those edits are asked about before the switch, and
    // "Cancel" keeps the open Set (the restored one waits in the Set list).
    auto open = [safe = juce::WeakReference<BackupFlows> (this), file]
    {
        if (auto* self = safe.get(); self != nullptr && self->callbacks.loadSetFile)
            self->callbacks.loadSetFile (file);
    };
    if (callbacks.confirmDiscardCurrent)
        callbacks.confirmDiscardCurrent (std::move (open));
    else
        open();
}

void BackupFlows::restoreAfterRestart (PendingImport import, const PackageOperationRun& run)
{
    auto& frame = services.frame;
    frame.setPackageStageText ("Preparing media and cache before restart...");
    frame.showStatus ("Preparing backup contents before restart...");
    const auto targets = buildRestoreTargets();
    auto outcome = makeRestoreOutcome (services.journal, import.operationId);
    const auto cancel = run.cancel;

    // The worker puts the bulky files in place and hashes what the record
    // will name; the completion only writes the record.
    auto job = [plan = import.plan, targets, outcome, cancel]
    {
        outcome->succeeded = bb::restorePlanFiles (*plan, targets, prePassOptions(), *outcome->transaction,
                                                   outcome->result, outcome->error, cancel)
                             && bb::collectPendingRestoreFiles (*plan, pendingOptions(), outcome->pendingRows, outcome->error);
    };
    auto whenDone = [safe = juce::WeakReference<BackupFlows> (this), import, outcome, cancel]
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            abandonRestore (import, *outcome);
            return;
        }
        if (! outcome->succeeded)
        {
            outcome->transaction->rollBack();
            self->finishFailedImport (import, outcome->result.canceled || cancel.isCancelled()
                                                  || outcome->error.containsIgnoreCase ("canceled"),
                                      outcome->error);
            return;
        }
        auto& frame = self->services.frame;
        frame.setPackageProgress (-1.0);
        frame.setPackageStageText ("Restarting Tarvelo to finish backup restore...");
        frame.showStatus ("Backup contents prepared. Restarting Tarvelo to finish restore...");
        juce::String error;
        const auto record = app::pendingRestoreRecordFile (self->services.appDataRoot);
        if (! bb::writePendingRestoreJob (record, *import.plan, outcome->pendingRows, pendingOptions(), error))
        {
            // Without the record the media files must not stay either.
            outcome->transaction->rollBack();
            self->finishFailedImport (import, false, error);
            return;
        }
        outcome->transaction->commit();
        import.plan->releaseStaging();
        if (import.operationId.isNotEmpty())
        {
            self->services.journal.updateStage (import.operationId, "awaiting_restart", "committing");
            self->services.journal.complete (import.operationId);
        }
        import.lock->release();
        frame.showStatus ("Backup restore scheduled. Tarvelo will restart to apply the restore.");
        juce::Timer::callAfterDelay (50, [safe]
        {
            if (auto* flows = safe.get())
                flows->relaunchAfterScheduling();
        });
    };
    const auto onDropped = [import, outcome] { abandonRestore (import, *outcome); };
    if (! frame.launch (run, "Preparing media and cache before restart...", std::move (job), std::move (whenDone),
                        frame.makePackageSuppressedCleanup ({ import.operationId, importCanceledText, onDropped, {} }),
                        PackageOperationFrame::importBusyText))
        refuseRestoreStart (import);
}

void BackupFlows::relaunchAfterScheduling()
{
    // The open Set's edits are asked about once more; "Cancel" keeps the
    // record for the next start.
    struct KeepRecordNote
    {
        juce::WeakReference<BackupFlows> flows;
        bool relaunching = false;
        ~KeepRecordNote()
        {
            if (auto* self = flows.get(); self != nullptr && ! relaunching)
            {
                self->services.frame.endPackageProgress();
                self->services.frame.showStatus (reopenText);
            }
        }
    };
    auto note = std::make_shared<KeepRecordNote>();
    note->flows = this;
    auto relaunch = [note]
    {
        auto* self = note->flows.get();
        if (self == nullptr)
            return;
        const auto quit = [safe = note->flows]
        {
            if (auto* flows = safe.get(); flows != nullptr && flows->callbacks.quitWithoutAsking)
                flows->callbacks.quitWithoutAsking();
        };
        if (self->callbacks.restartProgram && self->callbacks.restartProgram (quit))
        {
            note->relaunching = true;
            return;
        }
        juce::Logger::writeToLog ("Backup restore: failed to relaunch current executable");
    };
    if (callbacks.confirmDiscardCurrent)
        callbacks.confirmDiscardCurrent (std::move (relaunch));
    else
        relaunch();
}

} // namespace tarvelo
