/*
 * Runs the shared start and end of a package operation around the worker, the journal, the
 * progress badge and auto-save. A caller goes through refuseIfBusy, begin and launch; the run that
 * begin returns then carries the record id, cancel flag, progress value and lock to the job and to
 * closeOperation. An operation whose completion is dropped ends through the suppressed cleanup and
 * cancelPackageOperation instead. Each of these endings clears the busy flag before it closes the
 * progress display. The free functions below serve exports and imports with locks and with names
 * for their temporary files.
 */
#include "app/packages/PackageOperationFrame.h"

#include "app/library/ImportGate.h"
#include "app/library/StagedMediaImport.h"
#include "packages/PackageOperationIds.h"
#include "packages/PackageOperationLock.h"

namespace tarvelo
{

PackageOperationFrame::PackageOperationFrame (Services servicesToUse, Callbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

PackageOperationFrame::~PackageOperationFrame()
{
    // The badge is only borrowed, so it must still exist here; clearing the handler takes away a
    // Cancel that belongs to this frame.
    services.badge.setCancelHandler ({});
}

bool PackageOperationFrame::isBusy() const
{
    return services.packageWorker.isBusy() || services.importGate.isBusy();
}

bool PackageOperationFrame::refuseIfBusy (const juce::String& busyText)
{
    if (! isBusy())
        return false;
    // A re-analysis run holds the badge: say that rather than "package".
    showStatus (services.importGate.isHeldForReanalysis() && ! services.packageWorker.isBusy()
                    ? juce::String (ImportGate::reanalysisBusyText)
                    : busyText);
    return true;
}

void PackageOperationFrame::showStatus (const juce::String& text) const
{
    if (callbacks.showStatusMessage)
        callbacks.showStatusMessage (text);
}

CancelToken PackageOperationFrame::installFreshCancelFlag()
{
    // A new token replaces the old one instead of being reset, so a run that still holds the
    // earlier token keeps its own canceled state.
    cancelFlag = CancelToken();
    return cancelFlag;
}

bool PackageOperationFrame::holdsAutoSave() const
{
    // The badge test covers operations that show progress without setting the flag, such as a
    // preview.
    return operationInProgress || services.badge.isVisible();
}

PackageOperationRun PackageOperationFrame::begin (const PackageOperationStart& start)
{
    if (callbacks.stopAutoSave)
        callbacks.stopAutoSave();
    // The flag is only raised here, never lowered: a start that leaves setsOperationInProgress
    // false keeps whatever value was there.
    if (start.setsOperationInProgress)
        operationInProgress = true;

    // Without a journal type the id stays empty and the lock null; the later journal calls test
    // the id for that reason.
    PackageOperationRun run;
    if (start.journalType.has_value())
    {
        // The lock first, then the record: another instance starting at any
        // moment finds the record with its live owner's lock held.
        const auto operationId = makeDashedUuid();
        run.lock = takePackageOperationLock (operationId);
        run.operationId = services.journal.begin (*start.journalType, start.packageFile.getFullPathName(),
                                                  start.packageTypeId, operationId);
        if (start.recordDestination)
        {
            services.journal.setDestinationPath (run.operationId, start.packageFile);
            services.journal.updateStage (run.operationId, "staging", "staging");
        }
    }
    // The flag must be fresh before the display opens: the badge's Cancel raises the frame's
    // current flag, which has to be the one this run carries.
    run.cancel = installFreshCancelFlag();
    beginPackageProgress (start.title, start.firstStage, run.progress, start.initialFraction, start.cancelText);
    return run;
}

bool PackageOperationFrame::launch (const PackageOperationRun& run, const juce::String& label,
                                    PackageWorker::Callback job, PackageWorker::Callback completion,
                                    PackageWorker::Callback onDropped, const juce::String& busyText)
{
    auto onStage = [safe = juce::WeakReference<PackageOperationFrame> (this)] (const juce::String& text)
    {
        if (auto* frame = safe.get())
            frame->setPackageStageText (text);
    };
    // The request holds the run's own token and no pointer to the frame, so it works after the
    // frame is gone and cannot cancel a later operation.
    auto cancelRequest = [cancel = run.cancel] { cancel.cancel(); };
    if (services.packageWorker.start (label, std::move (onStage), std::move (job), std::move (completion),
                                      std::move (cancelRequest), std::move (onDropped)))
        return true;

    // The worker refused, so everything begin opened is closed again here. The run's lock is not
    // released; that is left to the caller.
    if (run.operationId.isNotEmpty())
        services.journal.fail (run.operationId, "worker busy");
    operationInProgress = false;
    endPackageProgress();
    if (callbacks.resumeAutoSave)
        callbacks.resumeAutoSave();
    showStatus (busyText);
    return false;
}

PackageOperationOutcome PackageOperationFrame::closeOperation (const PackageOperationRun& run, bool succeeded,
                                                               const juce::String& error)
{
    // The flag goes down first because endPackageProgress already resumes auto-save, and
    // holdsAutoSave would still answer true with the flag set. The resume callback is called twice
    // on this path, so it must bear repeated calls.
    operationInProgress = false;
    endPackageProgress();
    if (callbacks.resumeAutoSave)
        callbacks.resumeAutoSave();

    if (succeeded)
    {
        if (run.operationId.isNotEmpty())
            services.journal.complete (run.operationId);
        return PackageOperationOutcome::succeeded;
    }
    // The test uses the run's own token, not the frame's current one, which a later start may have
    // replaced.
    if (isCanceledResult (run.cancel, error))
    {
        if (run.operationId.isNotEmpty())
            services.journal.cancel (run.operationId);
        return PackageOperationOutcome::canceled;
    }
    if (run.operationId.isNotEmpty())
        services.journal.fail (run.operationId, error);
    return PackageOperationOutcome::failed;
}

void PackageOperationFrame::beginPackageProgress (const juce::String& title, const juce::String& text,
                                                  SharedProgress progress, double initialFraction,
                                                  const juce::String& cancelText)
{
    if (callbacks.closeSetSettingsWindow)
        callbacks.closeSetSettingsWindow();
    dismissSettingsDialogWindows();

    auto& badge = services.badge;
    // The handler is set before begin, so that begin shows the Cancel button.
    if (cancelText.isNotEmpty())
    {
        badge.setCancelHandler ([safe = juce::WeakReference<PackageOperationFrame> (this), cancelText]
        {
            auto* frame = safe.get();
            if (frame == nullptr)
                return;
            frame->cancelFlag.cancel();
            frame->setPackageStageText (cancelText);
            frame->showStatus (cancelText);
            // The handler is removed as the last step, since replacing it may destroy this lambda
            // together with its captured text.
            frame->services.badge.setCancelHandler ({});
        });
    }
    else
    {
        // Removes a handler left by an earlier operation, so that this one offers no Cancel.
        badge.setCancelHandler ({});
    }
    badge.begin (title);
    // The badge shares the atomic value that the run also keeps, so the job can write progress
    // without a call to the frame.
    badge.setProgressSource (std::move (progress), initialFraction);
    setPackageStageText (text);
}

void PackageOperationFrame::applyStageText (const juce::String& text)
{
    stageText = text;
    if (callbacks.setActivityText)
        callbacks.setActivityText (text);
    services.badge.detail = text;
    services.badge.repaint();
}

void PackageOperationFrame::setPackageStageText (const juce::String& text)
{
    applyStageText (text);
}

void PackageOperationFrame::setPackageProgress (double fraction)
{
    auto& badge = services.badge;
    // A value set by hand replaces the job's shared one, so the source is dropped first. A
    // fraction of 0.4 shows a bar at 0.4; -1 or 1.5 lies outside 0 to 1 and gives an indeterminate
    // badge with progress 0.
    badge.progressSource.reset();
    badge.determinate = fraction >= 0.0 && fraction <= 1.0;
    badge.progress = badge.determinate ? fraction : 0.0;
    badge.repaint();
}

void PackageOperationFrame::endPackageProgress()
{
    services.badge.setCancelHandler ({});
    if (callbacks.setActivityText)
        callbacks.setActivityText ({});
    services.badge.finish();
    // A preview ends here without closing an operation: an auto-save held
    // off while the package was read runs now.
    if (callbacks.resumeAutoSave)
        callbacks.resumeAutoSave();
}

void PackageOperationFrame::cancelPackageOperation (const juce::String& operationId, const juce::String& message,
                                                    const juce::String& detail, bool keepJournalRecord)
{
    // A kept record is left untouched here, because the detail provider has already dealt with it.
    if (operationId.isNotEmpty() && ! keepJournalRecord)
        services.journal.cancel (operationId);
    operationInProgress = false;
    endPackageProgress();
    if (callbacks.resumeAutoSave)
        callbacks.resumeAutoSave();
    showStatus (message + detail);
}

std::function<void()> PackageOperationFrame::makePackageSuppressedCleanup (PackageSuppressedCleanupRequest request)
{
    // The cleanup action and the detail provider run at once on the calling thread, even when the
    // frame is gone. Only the frame's part is posted, and the weak reference is tested there, on
    // the message thread.
    return [safe = juce::WeakReference<PackageOperationFrame> (this), request = std::move (request)]
    {
        if (request.cleanupAction)
            request.cleanupAction();
        // Having a provider is what keeps the record, even if the text it returns is empty.
        const bool keepRecord = request.detailProvider != nullptr;
        const auto detail = keepRecord ? request.detailProvider() : juce::String();
        juce::MessageManager::callAsync ([safe, operationId = request.operationId, message = request.message, detail,
                                          keepRecord]
        {
            if (auto* frame = safe.get())
                frame->cancelPackageOperation (operationId, message, detail, keepRecord);
        });
    };
}

void dismissSettingsDialogWindows()
{
    auto& desktop = juce::Desktop::getInstance();
    // Counting down keeps the remaining indices valid if a window leaves the desktop during the
    // loop.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i));
        if (window == nullptr)
            continue;
        const auto name = window->getName();
        if (name.startsWith ("Bank Settings") || name.startsWith ("Set Settings"))
            window->exitModalState (0);
    }
}

std::shared_ptr<PackageOperationLock> takePackageOperationLock (const juce::String& operationId)
{
    // The object is created for an empty id too, but not entered, so callers can release it
    // without a null test.
    auto lock = std::make_shared<PackageOperationLock> (packageOperationLockName (operationId));
    if (operationId.isNotEmpty())
        lock->tryEnter();
    return lock;
}

std::shared_ptr<PackageOperationLock> nameExportTemporariesAndLock (PackageOperationJournal& journal,
                                                                    const PackageOperationRun& run,
                                                                    const juce::String& token,
                                                                    const juce::File& temporaryPackage,
                                                                    const juce::File& stagingFolder,
                                                                    const juce::String& journalFailureLog)
{
    const auto& operationId = run.operationId;
    // A failed journal write is only logged; the export goes on.
    if (operationId.isNotEmpty() && ! journal.nameExportTemporaries (operationId, token, temporaryPackage, stagingFolder))
        juce::Logger::writeToLog (journalFailureLog + operationId);
    // A run without a record has no lock, so an unentered one stands in and the result is never
    // null.
    return run.lock != nullptr ? run.lock : takePackageOperationLock ({});
}

ImportTemporaryNaming importTemporaryNaming (PackageOperationJournal& journal, const juce::String& operationId)
{
    if (operationId.isEmpty())
        return {};
    // The naming keeps a reference to the journal, which must therefore outlive the import that
    // uses it.
    return { operationId, [&journal, operationId] (const juce::File& partial)
             { return journal.nameExtractionTemporary (operationId, partial); } };
}

} // namespace tarvelo
