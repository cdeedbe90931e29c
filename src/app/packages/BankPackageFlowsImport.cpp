// BankPackageFlows: the Bank package import: verification, preview, the
// extract-and-stage job with its completion, and the three stage twos (a
// new Bank, a replace, a merge) that save the Set and then close the
// journal record.
#include "app/packages/BankPackageFlows.h"

#include "app/library/StagedMediaImport.h"
#include "app/packages/BankImportPreviewLaunch.h"
#include "app/packages/BankImportStaging.h"
#include "app/sets/SetSession.h"
#include "audio/engine/BusRouting.h"
#include "library/MediaLibrary.h"
#include "model/ImportedBankPlacement.h"
#include "model/SetModel.h"
#include "packages/BankImportPlacement.h"
#include "packages/BankImportTexts.h"
#include "packages/BankMatching.h"
#include "packages/CartMediaAvailability.h"
#include "packages/PackageImportTarget.h"
#include "packages/PackageMediaRegistration.h"
#include "sets/SetHistoryLog.h"

namespace tarvelo
{

// What one extract-and-stage run shares between its job, completion,
// cleanup and stage two.
struct BankPackageFlows::BankImportRun : BankImportStaging
{
    // The run keeps its own copy of the plan because the job, the completion and the save
    // callbacks read it long after the dialog that chose the import has gone.
    BankPackage::ImportPlan plan;
    juce::String mode; // empty: a new Bank; "replace" or "merge"
    // The job fills bank and carts through extractPackage. Stage two then uses them up: a new Bank
    // moves both out, a replace moves only the carts, and a merge never reads bank.
    Bank bank;
    std::vector<Cart> carts;
    // Stays whole until the end of the run, because the history details written after the save
    // still read it.
    BankPackage::ImportResult result;

    // Writes only into this run, so the open Set stays untouched while the job works; the Set
    // changes later, in a stage two.
    bool extractPackage() override
    {
        return importBankRemappingSources (plan.packageFile, mediaFolder, libraryIndex.get(), bank, carts, result,
                                           error, operation.progress.get(), operation.cancel, temporaryNaming);
    }
    // launchImportStaging evaluates this call before extractPackage has run. It has to return a
    // reference to the live list, since a copy would hold the entries as they stood before
    // extraction.
    const std::vector<PendingRegistration>& pendingRegistrations() const override { return result.pendingRegistrations; }

    bool isNewBank() const { return mode.isEmpty(); }
    // Replace and merge share one performance name, so their timings are reported together.
    juce::String perfOperation() const { return isNewBank() ? "bank_import" : "bank_replace_merge"; }
    juce::String canceledText() const
    {
        // With mode "merge" this gives "Bank package merge canceled". endImportBeforeCommit may
        // append " - Set changed." to it, so it has no closing full stop there.
        return isNewBank() ? juce::String (BankPackage::importCanceledText) : "Bank package " + mode + " canceled";
    }
};

// Describes the Bank variant of the verification run and leaves the checks for an open Set and a
// busy frame to launchImportPreview, which calls back only for a package that passed.
void BankPackageFlows::previewImportBankPackage (const juce::File& packageFile)
{
    // Shared because two callbacks need the same object after this method has returned: the
    // builder fills it in the job and showPreview reads it afterwards.
    auto plan = std::make_shared<BankPackage::ImportPlan>();
    BankImportPreviewLaunch launch;
    launch.packageFile = packageFile;
    launch.packageTypeId = BankPackage::bankPackageTypeId;
    launch.noSetTitle = "Import Bank Package";
    launch.noSetMessage = "Open or save a Set first. Bank Packages append a Bank into the currently-open Set.";
    launch.cancelText = "Canceling Bank package verification...";
    launch.canceledStatus = BankPackage::verificationCanceledText;
    launch.buildPlan = BankImportPreviewLaunch::planBuilder (plan, packageFile, &BankPackage::buildPreviewImportPlan);
    // Moves the plan out, so this callback works once per launch. launchImportPreview calls it at
    // most once, after a good verdict.
    launch.showPreview = [plan] (BankPackageFlows& self) { self.showBankPackageImportPreview (std::move (*plan)); };
    launchImportPreview (std::move (launch));
}

// Takes the plan by value because it adds what it learns about the matching Bank in the open Set.
// The finished copy then travels through the dialogs into the import run.
void BankPackageFlows::showBankPackageImportPreview (BankPackage::ImportPlan plan)
{
    auto& frame = services.frame;
    frame.showStatus ("Checking existing Banks...");
    const auto& banks = services.setModel.banks;
    const auto match = findMatchingBank (banks, plan.sourceStableBankId, plan.bankFingerprint, plan.bankName);
    // Stored as a number in which 0 means no match. The choice handler below relies on that to
    // decide whether buttons 1 and 2 stand for replace and merge.
    plan.existingBankMatch = (int) match.kind;
    if (match.position >= 0)
    {
        const auto& existing = banks[(size_t) match.position];
        plan.existingBankName = existing.name;
        plan.existingBankIndex = existing.index;
        // Replace and merge find their target by this token, not by the index. The Set can change
        // while dialogs are open and media is extracted, and an index could then point at another
        // Bank.
        plan.existingBankToken = existing.runtimeToken;
    }
    frame.showStatus ("Ready to import");

    // Worked out once and captured by the choice handler, so the preview text and the later block
    // rest on the same answer.
    const bool mediaNotFound = isPackageMediaMissing (plan.mediaIncluded, plan.cartMediaRefsIncomplete, plan.cartMediaRefs);
    const auto routing = collectImportRoutingWarnings (plan.routing, LocalBusState::of (services.busRouting));
    // Asks on behalf of one incoming Bank, so only the first entry matters; an empty list gives
    // the preview an empty name.
    const auto takenOver = emptyBanksTakenOver (services.setModel, 1);
    const auto preview = buildBankImportPreviewText (plan, routing, mediaNotFound, takenOver.isEmpty() ? juce::String() : takenOver[0]);
    // launchImportPreview leaves the progress display running when it hands over, so it has to be
    // ended here before the question appears.
    frame.endPackageProgress();
    juce::Logger::writeToLog ("[package.import] bank preview of " + plan.packageFile.getFileName() + ": match="
                              + juce::String (plan.existingBankMatch) + " mediaNotFound=" + juce::String (mediaNotFound ? 1 : 0)
                              + " buttons=" + preview.buttons.joinIntoString ("|"));
    // Button 0 imports as a new Bank. Buttons 1 and 2 mean replace and merge only when a match
    // exists; without one, index 1 falls through to "Import canceled".
    askPreviewChoice (preview, "Import Tarvelo Bank Package",
                      [plan, mediaNotFound] (BankPackageFlows& self, int index)
                      {
                          auto& frame = self.services.frame;
                          // The two blocks are tested before the index, so a damaged package or
                          // missing media stops the import whichever button was pressed.
                          if (plan.integrityStatus == 2)
                              frame.showStatus ("Import blocked: bank package failed integrity check");
                          else if (mediaNotFound)
                              frame.showStatus ("Import blocked: media not found in your uploads folder");
                          else if (index == 0)
                              self.commitImportBankPackage (plan);
                          else if (plan.existingBankMatch != 0 && index == 1)
                              self.confirmReplaceBankFromPackage (plan);
                          else if (plan.existingBankMatch != 0 && index == 2)
                              self.confirmMergeBankFromPackage (plan);
                          else
                              frame.showStatus ("Import canceled");
                      });
}

// The mode string "replace" is carried from here into the read-only check, the run, the status
// texts and the choice of stage two, so its spelling matters.
void BankPackageFlows::confirmReplaceBankFromPackage (const BankPackage::ImportPlan& plan)
{
    confirmIntoExistingBank (plan, "replace", "Replace Bank",
                             "This will replace the Bank's cue pads and settings with the imported Bank. The Bank keeps "
                             "its position in the tab strip and its stable identity. Existing media files will not be "
                             "deleted.",
                             "Replace", "Replace canceled");
}

// Like the replace, but the mode "merge" leads to a stage two that passes on only the carts, so
// the target Bank's own settings are not supplied from the package.
void BankPackageFlows::confirmMergeBankFromPackage (const BankPackage::ImportPlan& plan)
{
    confirmIntoExistingBank (plan, "merge", "Merge into Bank",
                             "Imported cue pads will be added only where the target Bank has empty slots. Existing "
                             "occupied cue pads will not be overwritten.",
                             "Merge", "Merge canceled");
}

// Asks before an existing Bank is changed. With title "Replace Bank" and a Bank named Intro, the
// question reads: Replace Bank "Intro"?
void BankPackageFlows::confirmIntoExistingBank (const BankPackage::ImportPlan& plan, const juce::String& mode,
                                                const juce::String& title, const juce::String& message,
                                                const juce::String& confirmButton, const juce::String& canceledStatus)
{
    // A Set that cannot be written is refused before the question is asked. Without message boxes
    // nothing can be confirmed, so the import does not start.
    if (services.setSession.readOnly.blockIfNotWritable ("bank." + mode) || services.messageBoxes == nullptr)
        return;
    const auto name = plan.existingBankName.isNotEmpty() ? plan.existingBankName : juce::String ("(unnamed)");
    services.messageBoxes->ask (
        dialogParent(), CustomConfirmDialog::warning, title + " \"" + name + "\"?", message,
        { { confirmButton, {} }, { "Cancel", {} } },
        [safe = juce::WeakReference<BankPackageFlows> (this), plan, mode, canceledStatus] (int index)
        {
            // The answer can arrive after this object is gone; the weak reference then turns it
            // into a no-op.
            if (auto* self = safe.get())
            {
                // Only the first button starts the work. Any other index counts as a cancel and
                // changes nothing.
                if (index == 0)
                    self->runBankPackageWorker (plan, mode);
                else
                    self->services.frame.showStatus (canceledStatus);
            }
        });
}

// Tests the Bank limit before any media is extracted. The same test is repeated in
// completeBankImport and in stage two, because Banks may be added while the job runs.
void BankPackageFlows::commitImportBankPackage (const BankPackage::ImportPlan& plan)
{
    if (! services.setModel.canAddImportedBanks (1))
    {
        if (callbacks.showBankLimitReached)
            callbacks.showBankLimitReached ("Importing this Bank");
        return;
    }
    // The empty mode is what marks the run as a new Bank.
    launchBankImport (plan, {});
}

// Expects "replace" or "merge". An empty mode would import a new Bank, and any other text would
// end in the merge branch of completeBankImport.
void BankPackageFlows::runBankPackageWorker (const BankPackage::ImportPlan& plan, const juce::String& mode)
{
    launchBankImport (plan, mode);
}

// Common start of all three imports. It builds the shared run and its texts, then lets
// launchImportStaging open the operation and start the job.
void BankPackageFlows::launchBankImport (const BankPackage::ImportPlan& plan, const juce::String& mode)
{
    auto& frame = services.frame;
    // Refusing here, before frame.begin is reached, means a busy frame does not get a second
    // operation opened on it.
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    auto run = std::make_shared<BankImportRun>();
    run->plan = plan;
    run->mode = mode;

    const bool withMedia = plan.mediaIncluded;
    // Also computed for a new Bank, where it would read "Merging Bank"; each use below is
    // therefore guarded by isNewBank.
    const auto modeTitle = mode == "replace" ? juce::String ("Replacing Bank") : juce::String ("Merging Bank");
    PackageOperationStart start;
    start.journalType = PackageOperationType::bankImport;
    start.packageFile = plan.packageFile;
    start.packageTypeId = BankPackage::bankPackageTypeId;
    // A new Bank with media shows "Importing Bank Package" and one without shows "Importing Bank".
    // Replace and merge use modeTitle in both cases.
    start.title = run->isNewBank() ? (withMedia ? "Importing Bank Package" : "Importing Bank") : modeTitle;
    start.firstStage = withMedia ? "Copying media..." : "Extracting Bank...";
    start.cancelText = run->isNewBank() ? juce::String ("Canceling Bank package import...")
                                        : "Canceling Bank package " + mode + "...";

    BankImportStagingJob job;
    job.perfOperation = run->perfOperation();
    job.canceledText = run->canceledText();
    // The callback holds the run, so the extracted Bank and carts live until the completion has
    // used them.
    job.complete = [run] (BankPackageFlows& self) { self.completeBankImport (run); };
    // The status is shown only when the frame accepted the job, so a refused launch does not
    // announce work that never began.
    if (launchImportStaging (run, start, std::move (job)))
        frame.showStatus (withMedia ? juce::String ("Copying media...")
                                    : run->isNewBank() ? juce::String ("Importing Bank...") : modeTitle + "...");
}

// Decides after the job whether the Set may still be changed. The refusals of a new Bank come
// before the media is registered, while refuseImport can still discard the staged files.
void BankPackageFlows::completeBankImport (const std::shared_ptr<BankImportRun>& run)
{
    // A reference into the run. It stays valid when bank and carts are moved out below, because
    // those are separate members.
    const auto& operationId = run->operation.operationId;
    // A true result means the run was canceled, failed or lost its Set, and that its files,
    // journal record and status have already been dealt with.
    if (endImportBeforeCommit (*run, run->canceledText(),
                               run->isNewBank() ? juce::String ("Bank Package import failed: ")
                                                : "Bank Package " + run->mode + " failed: "))
        return;
    if (run->isNewBank())
    {
        // Only a new Bank needs room in the Set; replace and merge work on a Bank that is already
        // there.
        if (! services.setModel.canAddImportedBanks (1))
        {
            // The empty status keeps refuseImport silent, since the limit callback tells the
            // operator the reason.
            refuseImport (*run, {});
            if (callbacks.showBankLimitReached)
                callbacks.showBankLimitReached ("Importing this Bank");
            return;
        }
        // Replace and merge make their own read-only check in beginExistingBankStageTwo.
        if (services.setSession.readOnly.blockIfNotWritable ("bank.import"))
        {
            refuseImport (*run, {});
            return;
        }
    }

    // The media is registered before the Bank enters the Set. From here on refuseImport is no
    // longer used; the stage twos end a refusal through the journal record alone.
    run->registerStagedMedia (services.mediaLibrary, services.frame, ! run->result.pendingRegistrations.empty(),
                              run->result.mediaRegistered, makePackagePerfHook (run->perfOperation()),
                              run->isNewBank() ? "Finalizing import..." : "Finalizing...");

    // Bank and carts are moved out, so the run must not be asked for them afterwards. The empty
    // second part of the closing means there is no roll-back to run.
    if (run->isNewBank())
        commitImportBankPackageStageTwo (run->plan, std::move (run->bank), std::move (run->carts), run->result,
                                         { operationId, {} });
    else if (run->mode == "replace")
        commitReplaceBankStageTwo (run);
    else
        commitMergeBankStageTwo (run);
}

// Adds the Bank to the Set in a fixed order: checks, remapping, placement, views, save, history,
// journal. Both parts of closing may be empty, in which case the matching step is skipped.
void BankPackageFlows::commitImportBankPackageStageTwo (const BankPackage::ImportPlan& plan, Bank bank,
                                                        std::vector<Cart> carts, const BankPackage::ImportResult& result,
                                                        StageTwoClosing closing)
{
    // The "mt_model_apply" time runs from here until showImportedBanks has returned, so it
    // includes the view refresh as well as the placement.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto& journal = services.journal;
    // Every refusal runs the caller's roll-back first and cancels the record.
    const auto refuse = [&]
    {
        if (closing.rollBack)
            closing.rollBack();
        if (closing.operationId.isNotEmpty())
            journal.cancel (closing.operationId);
    };
    // Tested again here, so the stage two does not depend on its caller having checked. Nothing in
    // the Set has changed yet, so refuse only has to end the operation.
    if (services.setSession.readOnly.blockIfNotWritable ("bank.import"))
    {
        refuse();
        return;
    }
    if (! services.setModel.canAddImportedBanks (1))
    {
        refuse();
        if (callbacks.showBankLimitReached)
            callbacks.showBankLimitReached ("Importing this Bank");
        return;
    }
    // Done while the carts are still local, so the Set receives them already remapped.
    const auto remapped = clearUnresolvedAssetId (carts, result.pathMap);
    juce::Logger::writeToLog ("[package.remap] bank(add): " + juce::String (remapped) + " asset-backed cue(s) remapped");
    // Counted before the carts are moved into placeImportedBank; afterwards the vector no longer
    // gives a dependable size.
    const auto cuePads = (int) carts.size();
    const auto placement = placeImportedBank (services.setModel, std::move (bank), std::move (carts));
    // A placement can still fail after the limit test passed. Its reason is shown as the status,
    // and no save or history entry follows.
    if (! placement.ok)
    {
        refuse();
        services.frame.showStatus (placement.reason);
        return;
    }
    // Also marks the Set dirty, which has to happen before the save below is requested.
    showImportedBanks (placement.bankIndex);
    const auto perf = makePackagePerfHook ("bank_import");
    invokePackagePerfHook (perf, "mt_model_apply", started,
                           "carts=" + juce::String (cuePads) + " mediaRegistered=" + juce::String (result.mediaRegistered));

    const auto saveStart = juce::Time::getMillisecondCounterHiRes();
    // The callback may run after this method has returned, so it takes copies of plan and result,
    // which are only references here, and the few values needed from placement and closing.
    services.setSession.saving.saveSetThen (
        [safe = juce::WeakReference<BankPackageFlows> (this), plan, result, name = placement.bankName, cuePads,
         operationId = closing.operationId, saveStart] (bool saved)
        {
            // Recorded before the weak reference is tested, so the save time is reported even if
            // this object is gone, and for failed saves too.
            invokePackagePerfHook (makePackagePerfHook ("bank_import"), "mt_save_history", saveStart,
                                   "ok=" + juce::String (saved ? 1 : 0));
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // On a failed save the record is marked failed and the status shown, and no history
            // entry is written. The Bank stays in the model, which nothing here undoes.
            if (! self->acceptImportSave (saved, operationId, "Imported Bank but save failed."))
                return;
            // Collected again after the save instead of reusing the preview's warnings, so the
            // history describes the buses as they are now. A null pointer is passed when the
            // package has no routing fields.
            const auto routing = self->importRoutingReport (plan.routing);
            self->services.setHistory.append (
                "bank.imported", plan.packageFile.getFileName(),
                bankImportedDetails (plan, name, cuePads, result, routing ? &*routing : nullptr));
            // Completed last, after the save and the history entry, so a completed record implies
            // that both steps were reached.
            if (operationId.isNotEmpty())
                self->services.journal.complete (operationId);
            self->services.frame.showStatus (bankImportedStatus (name, cuePads, result));
        });
}

// Common opening of replace and merge. False means the Set cannot be written and the record is
// already canceled, so the caller just returns; true means run.carts are remapped and ready to
// move.
bool BankPackageFlows::beginExistingBankStageTwo (BankImportRun& run)
{
    if (services.setSession.readOnly.blockIfNotWritable ("bank." + run.mode))
    {
        if (run.operation.operationId.isNotEmpty())
            services.journal.cancel (run.operation.operationId);
        return false;
    }
    const auto remapped = clearUnresolvedAssetId (run.carts, run.result.pathMap);
    juce::Logger::writeToLog ("[package.remap] bank(" + run.mode + "): " + juce::String (remapped)
                              + " asset-backed cue(s) remapped");
    return true;
}

// Ends a run whose target Bank, looked up by token, is no longer in the Set, for instance because
// it was removed during extraction.
void BankPackageFlows::refuseMissingExistingBank (const BankImportRun& run)
{
    if (run.operation.operationId.isNotEmpty())
        services.journal.cancel (run.operation.operationId);
    // Capitalizes the mode: "replace" becomes "R" plus "eplace", giving "Replace failed: target
    // Bank not found."
    services.frame.showStatus (run.mode.substring (0, 1).toUpperCase() + run.mode.substring (1)
                               + " failed: target Bank not found.");
}

// Swaps in the imported content, then shows, saves and records it. When the target is missing it
// stops before the views or the save are touched.
void BankPackageFlows::commitReplaceBankStageTwo (const std::shared_ptr<BankImportRun>& run)
{
    if (! beginExistingBankStageTwo (*run))
        return;
    // The carts are moved, so later texts take their count from the outcome and not from the run.
    const auto outcome = replaceBankFromImport (services.setModel, run->plan.existingBankToken, run->bank,
                                                std::move (run->carts));
    if (! outcome.found)
    {
        refuseMissingExistingBank (*run);
        return;
    }
    showImportedBanks (outcome.bankIndex);
    // Capturing the run keeps the plan, the result and the operation id alive until the save has
    // ended; outcome is a copy for the same reason.
    services.setSession.saving.saveSetThen ([safe = juce::WeakReference<BankPackageFlows> (this), run, outcome] (bool saved)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto& id = run->operation.operationId;
        // Closes the record as failed when the save failed, leaving only the successful path to
        // write history and complete it.
        if (! self->acceptImportSave (saved, id, "Replaced Bank but save failed."))
            return;
        const auto& plan = run->plan;
        const auto routing = self->importRoutingReport (plan.routing);
        self->services.setHistory.append ("bank.replaced_from_package", outcome.bankName,
                                          bankReplacedDetails (plan, outcome.bankName, outcome.stableBankId,
                                                               outcome.cartCount, run->result,
                                                               routing ? &*routing : nullptr));
        if (id.isNotEmpty())
            self->services.journal.complete (id);
        self->services.frame.showStatus ("Replaced Bank \"" + outcome.bankName + "\" with "
                                         + juce::String (outcome.cartCount) + " cue pad(s) from package.");
    });
}

// Adds imported carts to an existing Bank. Unlike the replace it can succeed without adding
// anything, which is why the save callback below orders its steps differently.
void BankPackageFlows::commitMergeBankStageTwo (const std::shared_ptr<BankImportRun>& run)
{
    if (! beginExistingBankStageTwo (*run))
        return;
    const auto outcome = mergeBankFromImport (services.setModel, run->plan.existingBankToken, std::move (run->carts));
    if (! outcome.found)
    {
        refuseMissingExistingBank (*run);
        return;
    }
    // With nothing added the views are not refreshed and the Set is not marked dirty here; the
    // operator only gets the counts.
    if (outcome.added > 0)
    {
        showImportedBanks (outcome.bankIndex);
    }
    else
    {
        services.frame.showStatus ("Merge into \"" + outcome.bankName + "\": no empty slots available"
                                   + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 ")) + juce::String (outcome.skipped)
                                   + " skipped, " + juce::String (outcome.unassigned) + " unassigned.");
    }
    // The save is requested even when nothing was added, because its callback is where the journal
    // record is closed.
    services.setSession.saving.saveSetThen ([safe = juce::WeakReference<BankPackageFlows> (this), run, outcome] (bool saved)
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto& id = run->operation.operationId;
        // The record is closed before the early return for zero added pads, which would otherwise
        // leave it open. acceptImportSave is not used, as its failure status would replace the "no
        // empty slots" message.
        if (id.isNotEmpty())
        {
            if (saved)
                self->services.journal.complete (id);
            else
                self->services.journal.fail (id, "save failed");
        }
        // Leaves the status shown before the save in place and writes no history, since the Bank
        // gained nothing.
        if (outcome.added == 0)
            return;
        if (! saved)
        {
            self->services.frame.showStatus ("Merge wrote but save failed.");
            return;
        }
        const auto& plan = run->plan;
        const auto routing = self->importRoutingReport (plan.routing);
        self->services.setHistory.append ("bank.merged_from_package", outcome.bankName,
                                          bankMergedDetails (plan, outcome.bankName, outcome.stableBankId, outcome.added,
                                                             outcome.skipped, outcome.unassigned, run->result,
                                                             routing ? &*routing : nullptr));
        // With 3 added and 2 skipped this ends in "(2 skipped, occupied)." The unassigned count
        // goes only into the history details.
        self->services.frame.showStatus ("Merged " + juce::String (outcome.added) + " cue pad(s) into Bank \""
                                         + outcome.bankName + "\" (" + juce::String (outcome.skipped)
                                         + " skipped, occupied).");
    });
}

} // namespace tarvelo
