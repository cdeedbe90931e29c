/*
 * Runs a Stinger bank import as a chain of callbacks on one shared state: choose and read the
 * file, resolve its media, preview, stage, hand over. Missing media opens a loop in which a chosen
 * folder leads to a new scan, until nothing is missing, the operator accepts what was found, or
 * the import is canceled. The scan and the copying run as operations of the shared package frame,
 * so neither starts while that frame is busy. The Bank limit and the open Set are checked again at
 * later steps, because both can change while dialogs and jobs are pending.
 */
#include "app/packages/StingerImportFlows.h"

#include "library/MediaLibrary.h"
#include "model/ImportedBankPlacement.h"
#include "model/SetModel.h"
#include "packages/BankImportTexts.h"
#include "packages/StingerImportTexts.h"

#include <algorithm>

namespace tarvelo
{

// One import, from the chosen file to the hand-over; held by every pending
// callback of the flow.
struct StingerImportFlows::ImportState
{
    // stingerFile and bankFile are set once, when the file is read. searchFolders grows one folder
    // at a time, and each resolve pass that is not canceled replaces resolution and layout.
    juce::File stingerFile;
    BsiStingerBankFile bankFile;
    juce::Array<juce::File> searchFolders; // in the order chosen, each once
    BsiStingerMediaResolution resolution;
    BsiStingerGridLayout layout;
};

namespace
{
// What one folder scan hands from its job to its completion.
struct StingerScanRun
{
    // The job works on these copies and not on ImportState, so a canceled scan leaves the earlier
    // resolution and layout as they were.
    BsiStingerBankFile bankFile;
    juce::File stingerFile;
    juce::Array<juce::File> searchFolders;
    BsiStingerMediaResolution resolution;
    BsiStingerGridLayout layout;
    PackageOperationRun operation;
};

PackageOperationStart stingerOperationStart (const juce::File& stingerFile, const juce::String& firstStage)
{
    PackageOperationStart start;
    start.packageFile = stingerFile;
    start.title = StingerImportFlows::progressTitle;
    start.firstStage = firstStage;
    start.initialFraction = 0.03;
    start.cancelText = StingerImportFlows::cancelingText;
    return start;
}
} // namespace

StingerImportFlows::StingerImportFlows (Services s, Callbacks c) : services (std::move (s)), host (std::move (c)) {}

StingerImportFlows::~StingerImportFlows() = default;

void StingerImportFlows::status (const juce::String& text) const
{
    if (host.showStatus)
        host.showStatus (text);
}

void StingerImportFlows::notice (MessageBoxes::Icon icon, const juce::String& message)
{
    services.messageBoxes->show (icon, bsiStingerImportTitle, message);
}

// A missing callback counts as an open Set or as an empty file; the stable id comes from the model
// itself.
PackageImportTarget StingerImportFlows::openSetRef() const
{
    const bool isOpen = host.setIsOpen ? host.setIsOpen() : true;
    return makeOpenSetRef (isOpen, host.openSetFile ? host.openSetFile() : juce::File(), services.set.stableSetId);
}

// Builds the reference anew and compares it with the one taken when staging began; only a result
// of 2 counts as changed.
bool StingerImportFlows::openSetChangedSince (const PackageImportTarget& target) const
{
    const auto now = openSetRef();
    const bool isOpen = host.setIsOpen ? host.setIsOpen() : true;
    return checkPackageImportTarget (false, true, target, isOpen, now.setFile, now.stableSetId) == 2;
}

void StingerImportFlows::importBsiStingerBank()
{
    if (! services.set.canAddImportedBanks (1))
    {
        host.showBankLimitReached (bankLimitAction);
        return;
    }
    // This only asks and reserves nothing: another operation can start while the chooser is open,
    // so the later steps ask again before they begin one.
    if (services.frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    platform::FileChoosers::Request request;
    request.title = bsiStingerImportTitle;
    request.patterns = "*.stg";
    services.fileChoosers->choose (request, [safe = juce::WeakReference<StingerImportFlows> (this)] (const juce::File& file)
    {
        if (auto* self = safe.get())
            self->readChosenStingerFile (file);
    });
}

void StingerImportFlows::readChosenStingerFile (const juce::File& file)
{
    // A canceled chooser ends the import without a message. This has to come before the extension
    // check, which would otherwise answer a cancel with a warning.
    if (file == juce::File())
        return;
    if (! isBsiStingerBankFile (file))
    {
        notice (MessageBoxes::Icon::warning, "Please choose a .stg BSI/Stinger bank file.");
        return;
    }
    auto state = std::make_shared<ImportState>();
    state->stingerFile = file;
    state->bankFile = loadBsiStingerBankFile (file);
    if (! state->bankFile.ok)
    {
        notice (MessageBoxes::Icon::warning, "This .stg file could not be read: " + state->bankFile.error);
        return;
    }
    bsiStingerResolveStep (state);
}

void StingerImportFlows::bsiStingerResolveStep (const StatePtr& state)
{
    // The first pass has no folders and runs right here, without the worker, progress or a cancel
    // check. Once a folder is in the list, every pass is a scan on the frame.
    if (state->searchFolders.isEmpty())
    {
        state->resolution = resolveBsiStingerMedia (state->bankFile, state->stingerFile, {}, true, {});
        state->layout = layoutBsiStingerButtons (state->bankFile.buttons);
        bsiStingerAfterResolve (state);
        return;
    }

    auto& frame = services.frame;
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;
    auto scan = std::make_shared<StingerScanRun>();
    scan->bankFile = state->bankFile;
    scan->stingerFile = state->stingerFile;
    scan->searchFolders = state->searchFolders;
    const auto start = stingerOperationStart (state->stingerFile, "Scanning media folder...");
    scan->operation = frame.begin (start);
    auto cleanup = frame.makePackageSuppressedCleanup ({ {}, canceledText, {}, {} });

    frame.launch (
        scan->operation, start.firstStage,
        [scan]
        {
            const auto cancel = scan->operation.cancel;
            scan->resolution = resolveBsiStingerMedia (scan->bankFile, scan->stingerFile, scan->searchFolders, true,
                                                       [cancel] { return cancel.isCancelled(); });
            scan->layout = layoutBsiStingerButtons (scan->bankFile.buttons);
        },
        [safe = juce::WeakReference<StingerImportFlows> (this), scan, state]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // A cancel request wins even if the scan had already finished: its result is dropped
            // and the flow ends, without a return to the missing-media question.
            const bool canceled = scan->operation.cancel.isCancelled();
            self->services.frame.closeOperation (scan->operation, ! canceled, canceled ? canceledText : "");
            if (canceled)
            {
                self->status (canceledText);
                return;
            }
            state->resolution = std::move (scan->resolution);
            state->layout = std::move (scan->layout);
            // An incomplete search is only reported; the flow goes on with what was resolved.
            if (state->resolution.searchIncomplete)
                self->status (makeBsiStingerSearchIncompleteText (maxStingerIndexedFiles));
            self->bsiStingerAfterResolve (state);
        },
        std::move (cleanup), PackageOperationFrame::importBusyText);
}

void StingerImportFlows::bsiStingerAfterResolve (const StatePtr& state)
{
    if (state->resolution.missing.empty())
    {
        bsiStingerConfirmPreview (state);
        return;
    }
    const auto message = makeBsiStingerMissingMediaQuestion ((int) state->resolution.missing.size(),
                                                             (int) state->resolution.resolved.size());
    services.messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::warning, bsiStingerImportTitle,
                                message, { { "Choose folder...", {} }, { "Import found only", {} }, { "Cancel", {} } },
                                [safe = juce::WeakReference<StingerImportFlows> (this), state] (int answer)
                                {
                                    auto* self = safe.get();
                                    if (self == nullptr)
                                        return;
                                    // "Import found only" goes on with the missing entries still
                                    // in the resolution, which the preview text and the staging
                                    // also receive. Cancel or any other answer ends the import.
                                    if (answer == 0)
                                        self->chooseSearchFolder (state);
                                    else if (answer == 1)
                                        self->bsiStingerConfirmPreview (state);
                                });
}

void StingerImportFlows::chooseSearchFolder (const StatePtr& state)
{
    platform::FileChoosers::Request request;
    request.title = "Choose media folder";
    request.chooseFolders = true;
    services.fileChoosers->choose (request, [safe = juce::WeakReference<StingerImportFlows> (this), state] (const juce::File& folder)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        // Linux paths differ by case: a folder is kept once, compared exactly.
        if (folder.isDirectory() && ! state->searchFolders.contains (folder))
            state->searchFolders.add (folder);
        // Runs for a canceled chooser too, since an empty file is no directory and adds nothing.
        // With no folders yet, the first pass repeats and the question returns; with two folders,
        // the same two are scanned again.
        self->bsiStingerResolveStep (state);
    });
}

void StingerImportFlows::bsiStingerConfirmPreview (const StatePtr& state)
{
    auto message = makeBsiStingerPreviewText (state->bankFile, state->layout, state->resolution);
    // The Bank goes where a Bank package's would: into the Set's first Bank
    // without cue pads, whose name, colour and triggers give way. Said
    // before Import, as the package previews say it (an import of nothing
    // makes no Bank).
    const auto takenOver = emptyBanksTakenOver (services.set, 1);
    // A count of 0 leaves the line out, and the isEmpty test also guards the access to the first
    // element.
    if (! takenOver.isEmpty() && countBsiStingerCuesToImport (state->bankFile, state->layout, state->resolution) > 0)
        message << "\n" << emptyBankTakenOverLine (takenOver[0]);
    services.messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::information,
                                bsiStingerImportTitle, message, { { "Import", {} }, { "Cancel", {} } },
                                [safe = juce::WeakReference<StingerImportFlows> (this), state] (int answer)
                                {
                                    if (auto* self = safe.get(); self != nullptr && answer == 0)
                                        self->bsiStingerStageAndCommit (state);
                                });
}

void StingerImportFlows::bsiStingerStageAndCommit (const StatePtr& state)
{
    auto& set = services.set;
    // Asked again because the dialogs and scans since the menu call gave the Set time to gain
    // Banks.
    if (! set.canAddImportedBanks (1))
    {
        host.showBankLimitReached (bankLimitAction);
        return;
    }
    BsiStingerHostImportRequest request { state->stingerFile, state->bankFile, state->resolution, state->layout };
    const auto start = beginBsiStingerBankHostImport (set, request);
    // This refusal and the next come before frame.begin, so there is no operation to close on the
    // way out.
    if (start.status == bsiStingerHostStatus::noRoomForBank)
    {
        host.showBankLimitReached (bankLimitAction);
        return;
    }
    if (start.status == bsiStingerHostStatus::noMedia)
    {
        notice (MessageBoxes::Icon::information, "No media could be resolved, so no bank was created.");
        return;
    }
    auto& frame = services.frame;
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    // Taken before the job starts, as the reference for targetChangedBeforeCommit. Taken any
    // later, it could already describe a Set that was switched during the copy, and the change
    // would go unnoticed.
    const auto target = openSetRef();
    const auto run = frame.begin (stingerOperationStart (state->stingerFile, "Copying media..."));
    auto safe = juce::WeakReference<StingerImportFlows> (this);
    BsiStingerWorkerImportHooks hooks;
    // Captures the worker and the shared progress value, not this object, so it does not depend on
    // the flows object staying alive. The max keeps the division valid: 3 of 4 gives 0.75, and 0
    // of 0 gives 0.
    hooks.onProgress = [&worker = services.packageWorker, progress = run.progress] (int done, int total)
    {
        worker.setStage ("Copying media " + juce::String (done) + "/" + juce::String (total) + "...");
        progress->store ((double) done / (double) std::max (1, total));
    };
    // A flows object that is gone cannot hand the Bank over: nothing is committed then.
    hooks.targetChangedBeforeCommit = [safe, target]
    {
        auto* self = safe.get();
        return self == nullptr || self->openSetChangedSince (target);
    };
    hooks.onPrepared = [safe, run] (BsiStingerHostPreparedImport&& prepared)
    {
        if (auto* self = safe.get())
            self->finishStaging (run, std::move (prepared));
    };
    auto job = makeBsiStingerHostImportJob (set, services.mediaLibrary, request, start, run.cancel, hooks);
    // Unlike the scan's cleanup, this one carries discardStaged, since only this job stages media.
    auto cleanup = frame.makePackageSuppressedCleanup ({ {}, canceledText, job.discardStaged, {} });
    frame.launch (run, "Copying media...", std::move (job.job), std::move (job.completion), std::move (cleanup),
                  PackageOperationFrame::importBusyText);
}

// Closes the operation first, whatever the outcome, so that it has ended before a message or the
// hand-over follows.
void StingerImportFlows::finishStaging (const PackageOperationRun& run, BsiStingerHostPreparedImport&& prepared)
{
    const bool succeeded = prepared.status == bsiStingerHostStatus::prepared;
    services.frame.closeOperation (run, succeeded,
                                   prepared.status == bsiStingerHostStatus::canceled ? canceledText : "");
    switch (prepared.status)
    {
        case bsiStingerHostStatus::canceled: status (canceledText); return;
        case bsiStingerHostStatus::targetChanged: status (setChangedText); return;
        case bsiStingerHostStatus::noRoomForBank: host.showBankLimitReached (bankLimitAction); return;
        case bsiStingerHostStatus::noMedia:
            notice (MessageBoxes::Icon::information, "No media could be resolved, so no bank was created.");
            return;
        case bsiStingerHostStatus::nothingImported:
            notice (MessageBoxes::Icon::information, "No media could be imported, so no bank was created.");
            return;
        // Takes both prepared and any status not listed. The test below tells them apart, so an
        // unlisted status ends as a failure and does not reach the hand-over.
        default: break;
    }
    if (! succeeded)
    {
        status ("Could not start Stinger bank import.");
        return;
    }

    auto handOver = makeBsiStingerBankHandOver (std::move (prepared));
    // The ids are copied now, because handOver is moved away below while the roll-back may be
    // called later. The library is held by reference and must outlive the closure.
    auto rollBack = [&library = services.mediaLibrary, ids = handOver.createdAssetIds]
    { rollBackBsiStingerBankImport (library, ids); };
    if (! host.commitImportBankPackageStageTwo)
    {
        rollBack();
        status ("Bank package import is not available yet.");
        return;
    }
    // This object keeps no copy of either argument, so from here on only the receiver can undo the
    // import.
    host.commitImportBankPackageStageTwo (std::move (handOver), std::move (rollBack));
}

} // namespace tarvelo
