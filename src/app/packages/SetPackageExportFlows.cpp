/*
 * Takes a Set from the export command to a written package. The message thread goes through a
 * chain of dialogs: save first, with or without media, which file, replace or not. Each answer
 * arrives in a callback that holds the flows weakly and starts the next step. startExport then
 * copies what the job needs into a request, opens the operation on the frame and hands a job, a
 * completion and a drop callback to the package worker. Job and completion share one outcome
 * object, and all three hold the operation's lock.
 */
#include "app/packages/SetPackageExportFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/packages/ReplaceChosenFile.h"
#include "app/sets/SetSession.h"
#include "library/MediaLibrary.h"
#include "model/SetModel.h"
#include "packages/PackageOperationLock.h"
#include "packages/SetPackageExport.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{
namespace
{

// What the export job hands its completion.
struct SetExportOutcome
{
    SetPackage::ExportResult result;
    juce::String error;
    bool succeeded = false;
};

// The missing count is added in both modes: a metadata-only export with 2 missing files reads
// "Exported Show.tarvelopkg, 2 missing", while one with media names the media count before it.
juce::String exportedStatusText (const juce::File& package, const SetPackage::ExportResult& result)
{
    auto text = "Exported " + package.getFileName();
    if (result.mediaIncluded)
        text << juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) << result.mediaCount << " media";
    if (result.missingMediaCount > 0)
        text << ", " << result.missingMediaCount << " missing";
    return text;
}

// Unlike the status line, the dialog mentions missing files only when media was included.
juce::String exportedDialogText (const juce::File& package, const SetPackage::ExportResult& result)
{
    auto text = "Set Package written to:\n" + package.getFullPathName();
    if (result.mediaIncluded)
    {
        text << "\n\nMedia: " << result.mediaCount << " files included";
        if (result.missingMediaCount > 0)
            text << ", " << result.missingMediaCount << " missing on this machine";
    }
    return text;
}

} // namespace

// Another extension is replaced, not added to: "Show.zip" becomes "Show.tarvelopkg", while
// "Show.tarveloset" stays. A second call changes nothing, so the replace question and startExport
// arrive at the same file.
juce::File withSetPackageExtension (const juce::File& chosen)
{
    if (chosen.hasFileExtension (".tarvelopkg") || chosen.hasFileExtension (".tarveloset"))
        return chosen;
    return chosen.withFileExtension (".tarvelopkg");
}

SetPackageExportFlows::SetPackageExportFlows (Services servicesToUse, Callbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

juce::Component* SetPackageExportFlows::dialogParent() const
{
    return dialogParentOf (callbacks.dialogParent);
}

void SetPackageExportFlows::exportSetPackage()
{
    auto& session = services.setSession;
    if (! session.switching.isSetFileOpen())
    {
        services.frame.showStatus (noSetText);
        return;
    }
    if (! session.saving.isSetModified())
    {
        askExportMode();
        return;
    }
    // A modified Set is not exported without the question, so with no message boxes the flow ends
    // here.
    if (services.messageBoxes == nullptr)
        return;
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::warning, "Save before export?",
        "This Set has unsaved changes.\n\nThe export reads the on-disk .tarvelo file, so unsaved edits won't be "
        "included unless you save first.",
        { { "Save & Export", {} }, { "Export Anyway", {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<SetPackageExportFlows> (this)] (int chosen)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // The index follows the button order: 0 saves first, 1 exports the file as it is on
            // disk, and anything else ends the flow.
            if (chosen == 1)
            {
                self->askExportMode();
                return;
            }
            if (chosen != 0)
                return;
            // The result of the save comes through a callback, so the weak reference is tested
            // again there. A save that did not succeed ends the export instead of packing the
            // older file.
            self->services.setSession.saving.saveSetThen ([safe] (bool saved)
            {
                if (auto* flows = safe.get(); flows != nullptr && saved)
                    flows->askExportMode();
            });
        });
}

void SetPackageExportFlows::askExportMode()
{
    if (services.messageBoxes == nullptr)
        return;
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::information, "Export Set Package",
        "Metadata Only packages just the Set's banks, cue pads, settings, and references to audio files. Other "
        "machines won't have those files unless they already exist there.\n\nInclude Media Files packs every audio "
        "file referenced by a cue pad into the package so it plays anywhere. Watched folders and unused media "
        "library files are NOT copied.",
        { { "Metadata Only", {} }, { "Include Media Files", {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<SetPackageExportFlows> (this)] (int chosen)
        {
            // Answer 0 means metadata only and 1 means with media, so the comparison with 1 gives
            // includeMedia directly. Any other answer stops here.
            if (auto* self = safe.get(); self != nullptr && (chosen == 0 || chosen == 1))
                self->chooseExportFile (chosen == 1);
        });
}

void SetPackageExportFlows::chooseExportFile (bool includeMedia)
{
    if (services.fileChoosers == nullptr)
        return;
    const auto setFile = services.setSession.switching.getOpenSetFile();
    // The chooser opens beside the Set's own file, or in the user's documents when there is no
    // file.
    const auto folder = setFile != juce::File() ? setFile.getParentDirectory()
                                                : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto name = defaultPackageFileName (services.setSession.switching.setDisplayNameForFile (setFile),
                                              setFile.getFileNameWithoutExtension());

    platform::FileChoosers::Request request;
    request.title = includeMedia ? "Export Set Package (with media)" : "Export Set Package";
    request.initialLocation = folder.getChildFile (name + ".tarvelopkg");
    request.patterns = "*.tarvelopkg";
    request.saveMode = true;
    request.warnAboutOverwrite = true;
    services.fileChoosers->choose (request, [safe = juce::WeakReference<SetPackageExportFlows> (this), includeMedia]
                                            (const juce::File& chosen)
    {
        auto* self = safe.get();
        // An empty file means that nothing was chosen, and the flow ends without a status line.
        if (self == nullptr || chosen == juce::File())
            return;
        // The chooser has only asked about `chosen`, so the name with the package extension is
        // checked here. The unextended name is passed on, and startExport derives the same target
        // from it.
        askBeforeReplacingChosenFile (
            self->services.messageBoxes.get(), self->dialogParent(), withSetPackageExtension (chosen), chosen,
            [safe, chosen, includeMedia]
            {
                if (auto* later = safe.get())
                    later->startExport (chosen, includeMedia);
            },
            [safe]
            {
                if (auto* later = safe.get())
                    later->services.frame.showStatus ("Export canceled");
            });
    });
}

void SetPackageExportFlows::startExport (const juce::File& chosenFile, bool includeMedia)
{
    auto& frame = services.frame;
    const auto packageFile = withSetPackageExtension (chosenFile);
    // The dialogs return to the message loop, so another operation may have started since the
    // command. This test stands before begin, where nothing has been opened and a plain return is
    // enough.
    if (frame.refuseIfBusy (PackageOperationFrame::exportBusyText))
        return;
    auto& switching = services.setSession.switching;
    // The Set may also have been closed while the dialogs were up, so this is tested again.
    if (! switching.isSetFileOpen())
    {
        frame.showStatus (noSetText);
        return;
    }

    // Copies of everything the job reads: it never touches the model.
    const auto& model = services.setModel;
    SetPackage::ExportRequest request;
    request.sourceSetFile = switching.getOpenSetFile();
    request.destination = packageFile;
    request.stableSetId = model.stableSetId;
    request.contentFingerprint = model.contentFingerprint;
    request.sourcePackageId = model.sourcePackageId;
    // Carts without a file are skipped. The paths are collected in both modes; the includeMedia
    // option tells the export which mode it is.
    for (const auto& cart : model.carts)
        if (cart->filePath.isNotEmpty())
            request.mediaPaths.add (cart->filePath);
    request.options.includeMedia = includeMedia;
    request.options.displayName = switching.setDisplayNameForFile (request.sourceSetFile);
    // The lambda captures nothing, so the job can call it without reaching back into the flows.
    request.sourcePathKey = [] (const juce::String& path) { return MediaLibrary::makeSourcePathKey (path); };

    PackageOperationStart start;
    start.journalType = PackageOperationType::setExport;
    start.packageFile = packageFile;
    start.packageTypeId = SetPackage::setPackageTypeId;
    start.recordDestination = true;
    start.setsOperationInProgress = true;
    start.title = "Exporting Set Package";
    start.firstStage = includeMedia ? "Packing media..." : "Preparing...";
    start.cancelText = cancelingText;
    // From here on the operation is open: each way out has to close the record, the busy flag and
    // the badge, through closeOperation, the drop callback or launch's own refusal.
    const auto run = frame.begin (start);

    // The journal names what the export may leave behind before any of it
    // exists, and the operation's lock keeps another instance's start-up
    // sweep away from it while it runs.
    request.temporaries = SetPackage::makeExportTemporaries (packageFile, services.stagingRoot, run.operationId);
    auto operationLock = nameExportTemporariesAndLock (
        services.journal, run, request.temporaries.token, request.temporaries.temporaryPackage,
        request.temporaries.stagingFolder, "Set package export: the journal could not record the temporaries of op ");

    // Held by shared pointer because job and completion are separate callbacks: the job fills it
    // in on the worker, and the completion reads it afterwards.
    auto outcome = std::make_shared<SetExportOutcome>();
    auto& worker = services.packageWorker;
    // The job captures copies, apart from the worker, which it refers to and which must outlive
    // it. The flows themselves are not captured, so they may go away while the job runs.
    auto job = [request, outcome, run, &worker, operationLock, onJobStage = callbacks.onJobStage]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        SetPackage::ExportProgress progress;
        // These references are good only while the job runs, which is enough since `progress` is
        // local to it.
        progress.onStage = [&worker, &onJobStage] (const juce::String& text)
        {
            worker.setStage (text);
            if (onJobStage)
                onJobStage (text);
        };
        // A raw pointer is enough here: the job's copy of the run keeps the value alive until the
        // export returns.
        progress.progress = run.progress.get();
        // Polls the run's own token, the one raised by both the badge's Cancel and the worker's
        // cancel request.
        progress.isCanceled = [cancel = run.cancel] { return cancel.isCancelled(); };
        progress.perfHook = makePackagePerfHook ("set_export");
        outcome->succeeded = SetPackage::exportSetSnapshot (request, outcome->result, outcome->error, progress);
        logPackagePerfPhase ("set_export", "worker_package_write", juce::Time::getMillisecondCounterHiRes() - started,
                             "ok=" + juce::String (outcome->succeeded ? 1 : 0) + " includeMedia="
                                 + juce::String (request.options.includeMedia ? 1 : 0)
                                 + " cartPaths=" + juce::String (request.mediaPaths.size()));
    };
    auto completion = [safe = juce::WeakReference<SetPackageExportFlows> (this), outcome, run, packageFile,
                       sourceSetFile = request.sourceSetFile, operationLock]
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto* self = safe.get();
        // Without the flows the frame cannot be reached from here, but the captured lock still
        // can, so it is released.
        if (self == nullptr)
        {
            operationLock->release();
            return;
        }
        auto& frame = self->services.frame;
        // The record is closed before the lock is released. In the other order another instance's
        // sweep could find an open record with no live owner and treat it as a crashed export.
        const auto ended = frame.closeOperation (run, outcome->succeeded, outcome->error);
        operationLock->release();
        // The frame decides how the operation ended, so a finished package is reported as exported
        // even when Cancel was clicked late.
        switch (ended)
        {
            case PackageOperationOutcome::succeeded:
                // The history belongs to the Set that was exported.
                if (self->services.setSession.switching.getOpenSetFile() == sourceSetFile)
                    self->services.setHistory.append ("set.exported", packageFile.getFileName(), {});
                // The frame has already cleared the activity text, so this status line is what
                // remains after the export.
                frame.showStatus (exportedStatusText (packageFile, outcome->result));
                if (self->services.messageBoxes != nullptr)
                    self->services.messageBoxes->show (MessageBoxes::Icon::information, "Export Complete",
                                                       exportedDialogText (packageFile, outcome->result));
                break;
            case PackageOperationOutcome::canceled:
                // A cancel is the user's own choice, so it gets a status line and no dialog.
                frame.showStatus (canceledText);
                break;
            case PackageOperationOutcome::failed:
                frame.showStatus ("Export failed: " + outcome->error);
                if (self->services.messageBoxes != nullptr)
                    showLoggedWarning (*self->services.messageBoxes, "Export Failed",
                                       "The Set Package could not be written:\n\n" + outcome->error);
                break;
        }
        logPackagePerfPhase ("set_export", "mt_complete", juce::Time::getMillisecondCounterHiRes() - started,
                             "ok=" + juce::String (outcome->succeeded ? 1 : 0));
    };
    // A dropped completion (a job that threw, shutdown) still clears the busy
    // flag, ends the badge, closes the record and lets auto-save run again.
    auto onDropped = frame.makePackageSuppressedCleanup (
        { run.operationId, canceledText, [operationLock] { operationLock->release(); }, {} });

    // The status line is set only once the worker has taken the job; on a refusal launch shows the
    // busy text itself.
    if (frame.launch (run, start.firstStage, std::move (job), std::move (completion), std::move (onDropped),
                      PackageOperationFrame::exportBusyText))
        frame.showStatus (includeMedia ? "Preparing portable package..." : "Exporting Set...");
    else
        operationLock->release();
}

} // namespace tarvelo
