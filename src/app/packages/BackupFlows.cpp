// Backup creation and the preview of a backup package; the restore is in
// BackupFlowsRestore.cpp.
#include "app/packages/BackupFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/shell/AppPaths.h"
#include "audio/cache/SampleCache.h"
#include "library/MediaLibrary.h"
#include "packages/BackupBundleExport.h"
#include "packages/BackupBundleImport.h"
#include "packages/PackageOperationLock.h"
#include "platform/PathText.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "sets/SetsRegistry.h"

#include <set>

namespace tarvelo
{
namespace
{

namespace bb = BackupBundlePackage;

// What the backup job hands its completion.
struct BackupExportOutcome
{
    // The job writes these fields through a shared pointer and the completion reads them
    // afterwards. Both closures hold the pointer, so the outcome outlives whichever of them goes
    // first.
    bb::ExportResult result;
    juce::String error;
    bool succeeded = false;
};

// What the verification job hands its completion.
struct BackupPreviewOutcome
{
    juce::String error;
    bool succeeded = false;
};

} // namespace

// Every preview ends in exactly one of restore, cancel or clean-up: the
// guard's last holder cancels an import nobody answered.
struct BackupFlows::DismissGuard
{
    // Held weakly because the dialog's callback can outlive the flows; every use has to check for
    // null first.
    juce::WeakReference<BackupFlows> flows;
    PendingImport import;
    // Set just before an answer is acted on, so that the destructor doesn't cancel an import that
    // was already cancelled or handed to the restore.
    bool handled = false;

    // Runs when the last shared pointer goes, for instance when the dialog's callback is destroyed
    // without having been called. With the flows alive this is a full cancel that also ends the
    // journal record and shows the status; without them only the staged files can still be
    // removed.
    ~DismissGuard()
    {
        if (handled)
            return;
        if (auto* self = flows.get())
            self->cancelBackupImport (import);
        else if (import.plan != nullptr)
            import.plan->discardStaging();
    }
};

// Builds the dialog text from the plan alone, apart from the restart flag. The restart steps and
// the two notes about cue pads are appended only when they apply, so the counts above them appear
// in every preview.
juce::String backupPreviewMessage (const bb::ImportPlan& plan, bool restartRequired)
{
    const auto& summary = plan.summary;
    juce::String text;
    text << "Name: " << summary.backupName << "\n"
         << "Exported: " << summary.exportedAt << "\n\n"
         << "This backup was checksum-verified and staged before preview.\n"
         << "Will restore:\n"
         << "- Sets: " << (int) plan.sets.size() << "\n"
         << "- Cue pads in restored Sets: " << summary.cuePadCount << " total, " << summary.assignedCuePadCount
         << " assigned\n"
         << "- Media Library database: " << (plan.hasMediaDatabase ? "yes" : "no") << "\n"
         << "- Media files: " << (int) (plan.mediaFiles.size() + plan.packageMediaFiles.size()) << "\n"
         << "- Optimisation cache files: " << (int) plan.optimisationCacheFiles.size() << "\n"
         << "- Settings keys: " << plan.settingsValues.size() << "\n"
         << " \n"
         << "Safety:\n"
         << "- Import Backup applies these staged contents to this Tarvelo profile.\n"
         << "- Cancel leaves the current profile untouched.\n"
         << "- The backup package stays intact.";
    if (restartRequired)
        text << "\n \nNext steps:\n- Tarvelo restarts after preparing the backup contents.\n"
             << "- Import Backup continues the restore.\n- Cancel leaves the current library unchanged.";
    // Needs at least one Set in the package: a backup holding only media or settings has zero
    // assigned pads as well, and there the note would mislead.
    if (! plan.sets.empty() && summary.assignedCuePadCount == 0)
        text << "\nHeads up: this backup's Set payload has no assigned Cue Pads. It can still restore the media "
                "library/settings, but the cartwall may look empty.";
    // The file list may be shorter than the count. With a count of 5 and 3 names the text reads
    // "a, b, c, ..."; with 3 and 3 the dots are left out. A count of 1 takes the singular wording.
    if (summary.silentCuePadCount > 0)
        text << "\nWarning: " << summary.silentCuePadCount
             << (summary.silentCuePadCount == 1 ? " Cue Pad will have no audio after the restore: its file is"
                                                 : " Cue Pads will have no audio after the restore: their files are")
             << " neither in this backup nor on this computer ("
             << summary.silentCuePadFiles.joinIntoString (", ")
             << (summary.silentCuePadCount > summary.silentCuePadFiles.size() ? ", ..." : "") << ").";
    return text;
}

// Decides whether what is on disk lags behind the live Set. An edit or a new name is enough even
// for a Set that has no file yet; the fingerprints count only while a file is open, so with none
// open a difference between them is ignored.
bool backupMustSaveFirst (const OpenSetSaveState& state)
{
    return state.modified || state.nameChanged || (state.fileOpen && state.liveFingerprint != state.savedFingerprint);
}

BackupFlows::BackupFlows (Services servicesToUse, Callbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

juce::Component* BackupFlows::dialogParent() const { return callbacks.dialogParent ? callbacks.dialogParent() : nullptr; }

juce::File BackupFlows::stagingRoot() const { return app::stagingRoot (services.appDataRoot); }

// Collects the list of what to back up without copying any file. Sets come from the registry
// first, then the open Set is laid over them; the media folders, cache folder and settings follow.
bb::Snapshot BackupFlows::buildSnapshot (const juce::String& backupName)
{
    bb::Snapshot snapshot;
    snapshot.backupName = backupName;
    // Full paths already taken. Two registry entries pointing at one file give one snapshot entry,
    // the first listed; entries whose file is gone are skipped before they reach this set.
    std::set<juce::String> seen;
    for (const auto& entry : services.setsRegistry.listActive())
        if (entry.file.existsAsFile() && seen.insert (entry.file.getFullPathName()).second)
            snapshot.sets.push_back ({ entry.file, entry.stableSetId, entry.displayName, entry.contentFingerprint });
    // The open Set carries the live model's identity.
    if (const auto open = callbacks.openSet ? callbacks.openSet() : std::nullopt; open.has_value() && open->file.existsAsFile())
    {
        // Matched by path and replaced in place, so the open Set appears once, with its current
        // id, name and fingerprint instead of the registry's. A Set that the registry doesn't list
        // is appended.
        auto listed = std::find_if (snapshot.sets.begin(), snapshot.sets.end(),
                                    [&open] (const bb::SnapshotSet& set) { return set.file.getFullPathName() == open->file.getFullPathName(); });
        if (listed != snapshot.sets.end())
            *listed = *open;
        else
            snapshot.sets.push_back (*open);
    }
    snapshot.mediaDatabaseFile = services.mediaLibrary.getDatabaseFile();
    snapshot.mediaFilesFolder = services.mediaLibrary.getUploadsDirectory();
    snapshot.packageMediaFolder = app::packageMediaFolder (services.appDataRoot);
    snapshot.optimisationCacheFolder = services.sampleCache.getCacheDirectory();
    // Without a user settings file the snapshot's settings stay empty and the backup goes on.
    if (auto* user = services.settings.getUserSettings())
    {
        const auto& all = user->getAllProperties();
        for (int i = 0; i < all.size(); ++i)
            snapshot.settingsValues.set (all.getAllKeys()[i], all.getAllValues()[i]);
    }
    return snapshot;
}

// Runs in two passes when the open Set has unsaved edits: the first pass only asks for the save
// and returns, and the save's callback calls this again. The completion runs once the job has been
// launched, not when the package is finished; it is not called when the backup is refused or fails
// to start.
void BackupFlows::createBackup (const bb::ExportOptions& options, const juce::String& name, const juce::File& folder,
                                BackupExportAccess::Completion completion)
{
    auto& frame = services.frame;
    if (frame.refuseIfBusy (PackageOperationFrame::exportBusyText))
        return;
    // A name made only of spaces counts as no name and gets the dated default.
    const auto backupName = name.trim().isNotEmpty() ? name.trim()
                                                     : "Tarvelo Backup - " + juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    // The caller's folder wins over the configured one. An empty result must be caught before the
    // folder is created; a folder that already exists counts as success.
    const auto destinationFolder = folder != juce::File() ? folder : (callbacks.backupFolder ? callbacks.backupFolder() : juce::File());
    if (destinationFolder == juce::File() || ! destinationFolder.createDirectory())
    {
        frame.showStatus ("Backup failed: could not use " + destinationFolder.getFullPathName());
        return;
    }
    // The backup reads the Sets on disk: unsaved edits are saved first.
    if (callbacks.openSetSaveState && backupMustSaveFirst (callbacks.openSetSaveState()) && callbacks.saveSetThen)
    {
        // The name and folder are passed on already resolved, so the second pass keeps the choices
        // of the first. The weak reference covers flows destroyed while the save is pending.
        callbacks.saveSetThen ([safe = juce::WeakReference<BackupFlows> (this), options, backupName, destinationFolder,
                                completion] (bool saved)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Starts from the top, including the busy check, because another package operation may
            // have begun during the save.
            if (saved)
                self->createBackup (options, backupName, destinationFolder, completion);
            else
                self->services.frame.showStatus ("Backup canceled: current Set was not saved.");
        });
        return;
    }

    // The time stamp, down to the second, keeps repeated backups of one name apart. Characters not
    // allowed in file names are dropped: "Act 1/2" becomes "Act 12" before the extension is added.
    const auto target = platform::childFileNamed (
        destinationFolder, juce::File::createLegalFileName (backupName + "-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S"))
        + ".tarvelopkg");
    // Taken here and copied into the job, so the worker uses a fixed list and never reads the
    // registry, the open Set or the settings while they may be changing.
    const auto snapshot = buildSnapshot (backupName);

    PackageOperationStart start;
    start.journalType = PackageOperationType::backupExport;
    start.packageFile = target;
    start.packageTypeId = bb::backupPackageTypeId;
    start.recordDestination = true;
    start.setsOperationInProgress = true;
    start.title = "Creating Backup Package";
    start.firstStage = "Preparing backup inventory...";
    start.initialFraction = 0.0;
    start.cancelText = "Canceling backup export...";
    const auto run = frame.begin (start);

    // The record names the temporary package and the copies' folder before
    // either exists; the lock keeps another instance's sweep off them.
    const auto temporaries = bb::makeExportTemporaries (target, stagingRoot(), run.operationId);
    // From here on every way out has to release this lock: the normal end, flows that are gone, a
    // dropped job and a failed launch each do so below.
    auto lock = nameExportTemporariesAndLock (services.journal, run, temporaries.token,
                                              temporaries.temporaryPackage, temporaries.stagingFolder,
                                              "Backup export: the journal could not record the temporaries of op ");

    auto outcome = std::make_shared<BackupExportOutcome>();
    auto& worker = services.packageWorker;
    auto job = [target, temporaries, snapshot, options, outcome, run, &worker]
    {
        outcome->succeeded = bb::exportBundle (target, temporaries, snapshot, options, outcome->result, outcome->error,
                                               run.progress.get(), run.cancel,
                                               [&worker] (const juce::String& text) { worker.setStage (text); });
    };
    // Holds the lock by itself, so it can be released even when the flows no longer exist. In that
    // case nothing else is done, since the frame and the callbacks are reached through them.
    auto whenDone = [safe = juce::WeakReference<BackupFlows> (this), outcome, run, target, lock]
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            lock->release();
            return;
        }
        auto& frame = self->services.frame;
        // The record is closed while the lock is still held; releasing first would leave an open
        // record whose temporaries nothing protects. The returned outcome tells a cancel from a
        // failure, which the success flag alone can't.
        const auto ended = frame.closeOperation (run, outcome->succeeded, outcome->error);
        lock->release();
        switch (ended)
        {
            case PackageOperationOutcome::succeeded:
                frame.showStatus ("Backup created: " + target.getFileName());
                if (self->callbacks.revealPackage)
                    self->callbacks.revealPackage (target);
                break;
            case PackageOperationOutcome::canceled:
                frame.showStatus ("Backup canceled");
                break;
            case PackageOperationOutcome::failed:
                frame.showStatus ("Backup failed: " + outcome->error);
                break;
        }
    };
    // Stands in for the completion when the job is dropped, so that the lock is released on that
    // path too.
    auto onDropped = frame.makePackageSuppressedCleanup ({ run.operationId, "Backup canceled", [lock] { lock->release(); }, {} });
    if (! frame.launch (run, start.firstStage, std::move (job), std::move (whenDone), std::move (onDropped),
                        PackageOperationFrame::exportBusyText))
    {
        lock->release();
        return;
    }
    frame.showStatus ("Creating backup package...");
    if (completion)
        completion();
}

// The choice arrives in a callback, possibly after the flows are gone. An empty file means nothing
// was chosen; then only the status changes and the completion isn't called.
void BackupFlows::chooseBackupPackageForPreview (BackupExportAccess::Completion completion)
{
    if (services.fileChoosers == nullptr)
        return;
    platform::FileChoosers::Request request;
    request.title = "Import Backup Package";
    request.initialLocation = callbacks.backupFolder ? callbacks.backupFolder() : juce::File();
    request.patterns = "*.tarvelopkg";
    services.fileChoosers->choose (request, [safe = juce::WeakReference<BackupFlows> (this), completion] (const juce::File& chosen)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        if (chosen == juce::File())
            self->services.frame.showStatus (importCanceledText);
        else
            self->previewBackupPackage (chosen, completion);
    });
}

// Verifies and stages the package on the worker, then shows the preview. The operation stays open
// after the job ends, until the preview is answered. As with the export, the completion marks the
// launch, not the result.
void BackupFlows::previewBackupPackage (const juce::File& package, BackupExportAccess::Completion completion)
{
    auto& frame = services.frame;
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    PackageOperationStart start;
    start.journalType = PackageOperationType::backupImport;
    start.packageFile = package;
    start.packageTypeId = bb::backupPackageTypeId;
    start.title = "Reading Backup Package";
    start.firstStage = "Verifying backup package...";
    start.cancelText = "Canceling backup import...";
    const auto run = frame.begin (start);

    // The staging folder is named in the record before it exists.
    const auto stagingFolder = bb::backupImportStagingFolderFor (bb::backupImportStagingFolder (services.appDataRoot),
                                                                 run.operationId);
    // An empty id means there is no journal record to update, so each journal call here depends on
    // it.
    if (run.operationId.isNotEmpty())
    {
        services.journal.updateStage (run.operationId, "verifying", "verifying_checksums");
        services.journal.setStagingPath (run.operationId, stagingFolder);
    }
    // Copies of this share one plan and one lock: the job fills the plan that the preview and the
    // guard later read, and the lock is kept past the job while the operator decides.
    PendingImport import { std::make_shared<bb::ImportPlan>(), run.operationId, run.lock };

    auto outcome = std::make_shared<BackupPreviewOutcome>();
    auto& worker = services.packageWorker;
    auto job = [package, stagingFolder, plan = import.plan, outcome, run, &worker]
    {
        outcome->succeeded = bb::buildImportPlan (package, stagingFolder, *plan, outcome->error, run.progress.get(),
                                                  run.cancel, [&worker] (const juce::String& text) { worker.setStage (text); });
    };
    auto whenDone = [safe = juce::WeakReference<BackupFlows> (this), outcome, run, import]
    {
        auto* self = safe.get();
        if (self == nullptr)
        {
            import.plan->discardStaging();
            import.lock->release();
            return;
        }
        auto& frame = self->services.frame;
        if (! outcome->succeeded)
        {
            import.plan->discardStaging();
            import.lock->release();
            const bool canceled = frame.closeOperation (run, false, outcome->error) == PackageOperationOutcome::canceled;
            frame.showStatus (canceled ? juce::String (importCanceledText) : "Backup import failed: " + outcome->error);
            return;
        }
        // Only the progress display ends here. The operation isn't closed, because the staged
        // files are still needed; its record moves on to the preview stage instead.
        frame.endPackageProgress();
        if (import.operationId.isNotEmpty())
            self->services.journal.updateStage (import.operationId, "preview", "validating");
        self->showPreview (import);
    };
    auto onDropped = frame.makePackageSuppressedCleanup (
        { run.operationId, importCanceledText, [import] { import.plan->discardStaging(); import.lock->release(); }, {} });
    if (! frame.launch (run, start.firstStage, std::move (job), std::move (whenDone), std::move (onDropped),
                        PackageOperationFrame::importBusyText))
    {
        import.lock->release();
        return;
    }
    frame.showStatus ("Verifying backup package...");
    if (completion)
        completion();
}

void BackupFlows::showPreview (PendingImport import)
{
    auto& frame = services.frame;
    // Nothing unverified may reach the dialog. This exit comes before the guard exists, so it ends
    // the record and releases the lock itself.
    if (import.plan == nullptr || ! import.plan->verified)
    {
        frame.showStatus ("Backup import failed: no import plan.");
        if (import.operationId.isNotEmpty())
            services.journal.fail (import.operationId, "no import plan");
        if (import.lock != nullptr)
            import.lock->release();
        return;
    }
    import.restartRequired = import.plan->hasMediaDatabase && services.mediaLibrary.getDatabaseFile().existsAsFile();
    const auto packageName = import.plan->packageFile.getFileName();
    const auto& plan = *import.plan;
    juce::Logger::writeToLog ("[backup.import] preview of " + packageName + " sets=" + juce::String ((int) plan.sets.size())
                              + " media_files=" + juce::String ((int) (plan.mediaFiles.size() + plan.packageMediaFiles.size()))
                              + " silent_cue_pads=" + juce::String (plan.summary.silentCuePadCount)
                              + " restart=" + juce::String (import.restartRequired ? 1 : 0));
    // From this point the guard owns the clean-up. The import is copied into it, so the restart
    // flag must be set beforehand for the cancel text to be right.
    auto guard = std::make_shared<DismissGuard>();
    guard->flows = this;
    guard->import = import;
    if (services.messageBoxes == nullptr)
        return; // the guard cancels
    services.messageBoxes->ask (dialogParent(), CustomConfirmDialog::warning, "Import Backup Package",
                                backupPreviewMessage (*import.plan, import.restartRequired),
                                { { "Import Backup", {} }, { "Cancel", {} } },
                                [guard] (int chosen) mutable
                                {
                                    auto* self = guard->flows.get();
                                    if (self == nullptr)
                                        return;
                                    // Button 0 is "Import Backup". Any other value, including one
                                    // that matches no button, cancels.
                                    if (chosen != 0)
                                    {
                                        guard->handled = true;
                                        self->cancelBackupImport (guard->import);
                                        return;
                                    }
                                    // The open Set's edits go only when the operator says so;
                                    // a "Cancel" there drops the continuation, and with it the
                                    // guard, which cancels the import.
                                    auto proceed = [guard]
                                    {
                                        // The flag makes a second call do nothing, and setting it
                                        // before the restore starts keeps the guard's destructor
                                        // from cancelling the import that is being applied.
                                        if (auto* flows = guard->flows.get(); flows != nullptr && ! guard->handled)
                                        {
                                            guard->handled = true;
                                            flows->applyBackupImport (guard->import);
                                        }
                                    };
                                    auto confirm = self->callbacks.confirmDiscardCurrent;
                                    // Gives up this callback's share so that the continuation
                                    // holds the guard. If it were kept, a refused confirmation
                                    // would not cancel the import until the dialog's callback was
                                    // destroyed too.
                                    guard.reset();
                                    if (confirm)
                                        confirm (std::move (proceed));
                                    else
                                        proceed();
                                });
    frame.showStatus ("Backup package verified: " + packageName);
}

// Reached from the Cancel button and from the guard's destructor. Staged files go before the lock
// is released, so they are covered until they are gone. The null and empty checks let it accept an
// import without plan, record or lock.
void BackupFlows::cancelBackupImport (PendingImport import)
{
    if (import.plan != nullptr)
        import.plan->discardStaging();
    services.frame.endPackageProgress();
    if (import.operationId.isNotEmpty())
        services.journal.cancel (import.operationId);
    if (import.lock != nullptr)
        import.lock->release();
    services.frame.showStatus (import.restartRequired ? "Backup restore canceled before restart." : importCanceledText);
}

} // namespace tarvelo
