// BankPackageFlows: what the Bank and Bank Collection imports share: the
// verification run before the preview, the journal record's target, the
// endings before a commit, and after the Set changed the views, the save's
// ending and the routing report of the history details.
#include "app/packages/BankPackageFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/packages/BankImportPreviewLaunch.h"
#include "app/packages/BankImportStaging.h"
#include "app/sets/SetSession.h"
#include "audio/engine/BusRouting.h"
#include "model/SetModel.h"
#include "packages/BankImportTexts.h"
#include "packages/CartMediaAvailability.h"
#include "packages/PackageImportTarget.h"
#include "packages/PackagePlanChecks.h"

namespace tarvelo
{

// Runs the verification as a job and ends in one of three ways: the canceled status, the preview,
// or the validation failure dialog. It takes the launch by value because the run must own it after
// this call returns.
void BankPackageFlows::launchImportPreview (BankImportPreviewLaunch launch)
{
    auto& frame = services.frame;
    // Without an open Set there is nothing to import into, so the operator is told before any
    // package is read.
    if (! isOpenSetFile())
    {
        frame.endPackageProgress();
        if (services.messageBoxes != nullptr)
            services.messageBoxes->ask (dialogParent(), CustomConfirmDialog::warning, launch.noSetTitle,
                                        launch.noSetMessage, { { "OK", {} } },
                                        [safe = juce::WeakReference<BankPackageFlows> (this)] (int)
                                        {
                                            if (auto* self = safe.get())
                                                self->services.frame.showStatus ("Import canceled");
                                        });
        return;
    }
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    // Shared by the job and its completion. The job writes the verdict and the completion reads it
    // afterwards.
    struct PreviewRun
    {
        BankImportPreviewLaunch launch;
        juce::File mediaFolder;
        std::shared_ptr<const PackageLibraryIndex> libraryIndex;
        BankImportPreviewLaunch::Verdict verdict;
        PackageOperationRun operation;
    };
    auto run = std::make_shared<PreviewRun>();
    // The folder and the library index are gathered before the job starts, so the job works from
    // the run and does not reach back into this object.
    run->mediaFolder = importedMediaFolder();
    run->libraryIndex = makeLibrarySourceIndex (services.mediaLibrary);
    PackageOperationStart start;
    start.packageFile = launch.packageFile;
    start.packageTypeId = launch.packageTypeId;
    start.title = "Reading package...";
    start.firstStage = "Verifying checksums...";
    start.cancelText = launch.cancelText;
    // Copied before launch is moved into the run, because the clean-up passed to frame.launch
    // needs the text as well.
    const auto canceledStatus = launch.canceledStatus;
    run->launch = std::move (launch);
    run->operation = frame.begin (start);
    frame.launch (
        run->operation, start.firstStage,
        [run] { run->launch.buildPlan (run->operation, run->mediaFolder, run->libraryIndex.get(), run->verdict); },
        [safe = juce::WeakReference<BankPackageFlows> (this), run]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Tested before the verdict, so a canceled check is not presented as a damaged
            // package.
            if (run->operation.cancel.isCancelled())
            {
                self->services.frame.endPackageProgress();
                self->services.frame.showStatus (run->launch.canceledStatus);
                return;
            }
            const auto& verdict = run->verdict;
            // Both conditions are needed, as ok alone does not rule out a failed integrity check.
            // Progress is left running on this path and showPreview has to end it.
            if (verdict.ok && ! verdict.integrityFailed)
            {
                run->launch.showPreview (*self);
                return;
            }
            self->services.frame.endPackageProgress();
            auto report = verdict.report;
            // An error without a category is turned into a general "incomplete or damaged" report,
            // with the raw error kept as technical text. A report that already has a category is
            // passed on unchanged.
            if (report.category == 0 && verdict.error.isNotEmpty())
            {
                report.category = (int) packageValidation::Status::packageIncompleteOrDamaged;
                report.severity = 2;
                report.userMessage = packagePlanChecks::damagedText;
                report.technicalMessage = verdict.error;
                report.packagePath = run->launch.packageFile.getFullPathName();
            }
            if (self->callbacks.showPackageValidationFailureDialog)
                self->callbacks.showPackageValidationFailureDialog (report);
        },
        frame.makePackageSuppressedCleanup ({ {}, canceledStatus, {}, {} }), PackageOperationFrame::importBusyText);
}

// Notes in the journal which Set the import is meant for, then moves the record to the extracting
// stage. Without an operation id there is no record to update.
void BankPackageFlows::recordImportTarget (const BankImportStaging& run)
{
    const auto& operationId = run.operation.operationId;
    if (operationId.isEmpty())
        return;
    if (run.target.setFile != juce::File())
        services.journal.setTargetSetPath (operationId, run.target.setFile);
    services.journal.updateStage (operationId, "extracting", "extracting");
}

// Shared start for Bank and Bank Collection imports. The result is that of frame.launch, so
// callers can show their own status only when the job was accepted.
bool BankPackageFlows::launchImportStaging (const std::shared_ptr<BankImportStaging>& run,
                                            const PackageOperationStart& start, BankImportStagingJob job)
{
    auto& frame = services.frame;
    run->mediaFolder = importedMediaFolder();
    run->libraryIndex = makeLibrarySourceIndex (services.mediaLibrary);
    // Remembers which Set is open now. endImportBeforeCommit compares it with the Set open after
    // the job, so the import cannot land in a different one.
    run->target = makeOpenSetRef (isOpenSetFile(), services.setSession.switching.getOpenSetFile(),
                                  services.setModel.stableSetId);
    // Has to come before the next two steps, which both need the operation id that begin supplies.
    run->operation = frame.begin (start);
    run->temporaryNaming = importTemporaryNaming (services.journal, run->operation.operationId);
    recordImportTarget (*run);

    // The job captures these two by reference and not this object, so worker and library must
    // outlive it.
    auto& worker = services.packageWorker;
    auto& library = services.mediaLibrary;
    // Holds the run as well, so the staged media can still be discarded when this clean-up takes
    // the place of the completion.
    auto onDropped = frame.makePackageSuppressedCleanup (
        { run->operation.operationId, job.canceledText, [run] { run->discardStagedMedia(); }, {} });
    return frame.launch (
        run->operation, start.firstStage,
        [run, &worker, &library, onJobStage = callbacks.onJobStage, job]
        {
            const bool staged = run->extractAndStage (library, worker, makePackagePerfHook (job.perfOperation),
                                                      [&importRun = *run] { return importRun.extractPackage(); },
                                                      run->pendingRegistrations());
            // Normally announced only after successful staging; a job can ask for it after a
            // failed run too. The callback was copied at launch, so it does not depend on this
            // object.
            if ((staged || job.announceStagedAfterEveryRun) && onJobStage)
                onJobStage ("staged");
        },
        [safe = juce::WeakReference<BankPackageFlows> (this), run, complete = job.complete]
        {
            // If this object is gone nobody can commit the import, so the staged files are
            // discarded instead of being left behind.
            if (auto* self = safe.get())
                complete (*self);
            else
                run->discardStagedMedia();
        },
        std::move (onDropped), PackageOperationFrame::importBusyText);
}

// Ends an import that stops without an error: staged files go, the record is canceled and progress
// ends. An empty status shows nothing, for callers that explain the refusal themselves.
void BankPackageFlows::refuseImport (BankImportStaging& run, const juce::String& status)
{
    run.discardStagedMedia();
    if (run.operation.operationId.isNotEmpty())
        services.journal.cancel (run.operation.operationId);
    services.frame.endPackageProgress();
    if (status.isNotEmpty())
        services.frame.showStatus (status);
}

// Returns true when the import is over and fully dealt with, and false when the caller may go on
// to change the Set. Callers must stop on true without closing anything again.
bool BankPackageFlows::endImportBeforeCommit (BankImportStaging& run, const juce::String& canceledText,
                                              const juce::String& failureLogPrefix)
{
    auto& frame = services.frame;
    if (! run.ok)
    {
        // A canceled extraction also arrives with ok false, so it is separated here; otherwise the
        // journal would record a failure the operator asked for.
        if (isCanceledResult (run.operation.cancel, run.error))
        {
            refuseImport (run, canceledText);
            return true;
        }
        // A real failure removes the extracted media as well as the staged files, whereas a
        // refusal discards only what was staged.
        run.discardStagedAndExtractedMedia();
        if (run.operation.operationId.isNotEmpty())
            services.journal.fail (run.operation.operationId, run.error);
        juce::Logger::writeToLog (failureLogPrefix + run.error);
        frame.endPackageProgress();
        // The raw error goes to the journal and the log, while the operator gets a text derived
        // from it.
        frame.showStatus (importFailureOperatorText (run.error, packagePlanChecks::damagedText));
        return true;
    }
    // The job succeeded, but a late cancel or a switch to another Set still stops the commit.
    // Result 1 is the cancel; result 2 gives, for example, "Bank package merge canceled - Set
    // changed."
    const auto check = checkPackageImportTarget (run.operation.cancel.isCancelled(), true, run.target, isOpenSetFile(),
                                                 services.setSession.switching.getOpenSetFile(),
                                                 services.setModel.stableSetId);
    if (check == 1)
    {
        refuseImport (run, canceledText);
        return true;
    }
    if (check == 2)
    {
        refuseImport (run, canceledText + " - Set changed.");
        return true;
    }
    return false;
}

// Called after the model has changed and before the save. The views are refreshed first, so the
// active index refers to Banks they already show; an empty index leaves the active Bank alone.
void BankPackageFlows::showImportedBanks (std::optional<int> activeBankIndex)
{
    if (callbacks.refreshViewsFromModel)
        callbacks.refreshViewsFromModel();
    if (callbacks.setActiveBank && activeBankIndex.has_value())
        callbacks.setActiveBank (*activeBankIndex);
    services.setSession.saving.markDirty();
    if (callbacks.schedulePreloads)
        callbacks.schedulePreloads();
}

// On success it leaves the journal record open, because the caller completes it after writing
// history. On failure it closes the record itself and the caller must return.
bool BankPackageFlows::acceptImportSave (bool saved, const juce::String& operationId,
                                         const juce::String& saveFailedStatus)
{
    if (saved)
        return true;
    if (operationId.isNotEmpty())
        services.journal.fail (operationId, "save failed");
    services.frame.showStatus (saveFailedStatus);
    return false;
}

// Decides whether a package without its own media has to be blocked. With three references and one
// found the import may go on; with none found, or with an incomplete list, the media counts as
// missing. An empty but complete list does not.
bool BankPackageFlows::isPackageMediaMissing (bool mediaIncluded, bool refsIncomplete,
                                              const std::vector<CartMediaRef>& refs) const
{
    if (mediaIncluded)
        return false;
    // The absolute path test comes first because juce::File expects a full path and should not be
    // built from a relative one.
    const auto fileExists = [] (const juce::String& path)
    { return juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile(); };
    return refsIncomplete
           || (! refs.empty() && summarizeCartMediaAvailability (&services.mediaLibrary, refs, fileExists).found == 0);
}

// Without message boxes it returns and onChoice is never called, so nothing is imported.
void BankPackageFlows::askPreviewChoice (const BankImportPreviewText& preview, const juce::String& title,
                                         std::function<void (BankPackageFlows&, int index)> onChoice)
{
    if (services.messageBoxes == nullptr)
        return;
    std::vector<CustomConfirmDialog::Button> buttons;
    // Keeps the order of preview.buttons, because the index handed to onChoice is the position in
    // that list.
    for (const auto& text : preview.buttons)
        buttons.push_back ({ text, {} });
    services.messageBoxes->ask (
        dialogParent(), preview.warningIcon ? (int) CustomConfirmDialog::warning : (int) CustomConfirmDialog::information,
        title, preview.message, std::move (buttons),
        [safe = juce::WeakReference<BankPackageFlows> (this), onChoice = std::move (onChoice)] (int index)
        {
            if (auto* self = safe.get())
                onChoice (*self, index);
        });
}

// An empty result means the package carries no routing fields, which callers pass on as a null
// report. Otherwise the package's routing is compared with the buses as they are at the time of
// the call.
std::optional<ImportRoutingReport> BankPackageFlows::importRoutingReport (const ImportRoutingInput& routing) const
{
    if (! routing.hasRoutingFields())
        return std::nullopt;
    return collectImportRoutingWarnings (routing, LocalBusState::of (services.busRouting));
}

} // namespace tarvelo
