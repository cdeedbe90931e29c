// BankPackageFlows: the Bank Collection import: verification, preview with
// its duplicate counts, the extract-and-stage job and its completion, and
// stage two that places the Banks (never over one this import placed),
// saves and then records the import.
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
struct BankPackageFlows::CollectionImportRun : BankImportStaging
{
    // Copied from the preview's plan, because the run outlives the dialog that offered it. Stage
    // two still reads the package name, the routing and the collection name from it.
    BankCollectionPackage::ImportPlan plan;
    bool skipMatching = false;
    // With skip matching: the descriptor's Banks that match a Bank of the
    // Set when the import starts (neither placed nor their media written),
    // and those Banks of the Set (never reused for another imported Bank).
    std::set<int> skippedListed;
    std::vector<std::uint64_t> matchedSetBanks;
    std::vector<Bank> banks;
    std::vector<std::vector<Cart>> carts;
    // Kept in the run until the save has ended: the path map serves the asset remapping, the
    // pending registrations the media library, and the whole result the history details and the
    // closing status.
    BankCollectionPackage::ImportResult result;

    // Fills the run's banks, carts, result and error in place, so the completion finds them there
    // without anything being handed over. The operation's progress and cancel objects go in with
    // the call, and so do the positions to leave out.
    bool extractPackage() override
    {
        return importCollectionRemappingSources (plan.packageFile, mediaFolder, libraryIndex.get(), banks, carts,
                                                 result, error, operation.progress.get(), operation.cancel,
                                                 skippedListed, temporaryNaming);
    }
    const std::vector<PendingRegistration>& pendingRegistrations() const override { return result.pendingRegistrations; }
};

// Only describes the launch; the checks and the verification itself are behind
// launchImportPreview. Nothing in the Set changes before a button of the preview is chosen.
void BankPackageFlows::previewImportBankCollectionPackage (const juce::File& packageFile)
{
    // Shared between the plan builder and the preview callback below: both hold the same object,
    // so what the verification writes is what the preview gets. The callback moves the plan out,
    // so it is good for one call.
    auto plan = std::make_shared<BankCollectionPackage::ImportPlan>();
    BankImportPreviewLaunch launch;
    launch.packageFile = packageFile;
    launch.packageTypeId = BankCollectionPackage::collectionPackageTypeId;
    launch.noSetTitle = "Import Bank Collection";
    launch.noSetMessage = "Open or save a Set first. Bank Collection packages append their Banks into the "
                          "currently-open Set.";
    launch.cancelText = "Canceling Bank Collection verification...";
    launch.canceledStatus = BankCollectionPackage::verificationCanceledText;
    launch.buildPlan = BankImportPreviewLaunch::planBuilder (plan, packageFile,
                                                             &BankCollectionPackage::buildPreviewImportPlan);
    launch.showPreview = [plan] (BankPackageFlows& self) { self.showBankCollectionImportPreview (std::move (*plan)); };
    launchImportPreview (std::move (launch));
}

void BankPackageFlows::showBankCollectionImportPreview (BankCollectionPackage::ImportPlan plan)
{
    auto& frame = services.frame;
    std::vector<ImportedBankKeys> keys;
    for (const auto& listed : plan.listedBanks)
        keys.push_back ({ listed.sourceStableBankId, listed.bankFingerprint, listed.name });
    // The duplicate counts depend on the Banks of the Set open now, so they are taken here and
    // written into the plan before the preview text is built from it.
    const auto counts = countDuplicateBanks (banksOpenToMatching (services.setModel), keys);
    plan.matchingIdentityCount = counts.identity;
    plan.matchingContentCount = counts.content;
    plan.sameNameCount = counts.name;
    plan.matchingBankCount = counts.any;
    frame.showStatus ("Ready to import");
    frame.endPackageProgress();

    const bool mediaNotFound = isPackageMediaMissing (plan.mediaIncluded, plan.cartMediaRefsIncomplete, plan.cartMediaRefs);
    const auto routing = collectImportRoutingWarnings (plan.routing, LocalBusState::of (services.busRouting));
    const auto preview = buildCollectionImportPreviewText (plan, routing, mediaNotFound, emptyBanksTakenOver (services.setModel, plan.bankCount));
    juce::Logger::writeToLog ("[package.import] collection preview of " + plan.packageFile.getFileName() + ": matching="
                              + juce::String (plan.matchingBankCount) + " mediaNotFound="
                              + juce::String (mediaNotFound ? 1 : 0) + " buttons=" + preview.buttons.joinIntoString ("|"));
    // Decides what button 1 means further down. Without duplicates, index 1 is not a skip choice
    // and falls through to "Import canceled".
    const bool duplicates = counts.identity > 0 || counts.content > 0 || counts.name > 0;
    // The plan and both flags are captured by value, since this method may have returned by the
    // time a button is chosen. The flags stay as the preview showed them, while the matching
    // itself is redone when the import starts.
    askPreviewChoice (preview, "Import Tarvelo Bank Collection Package",
                      [plan, mediaNotFound, duplicates] (BankPackageFlows& self, int index)
                      {
                          auto& frame = self.services.frame;
                          // Both blocking states are tested before the index, so no button can
                          // start an import of a package that failed its integrity check or whose
                          // media was not found.
                          if (plan.integrityStatus == 2)
                              frame.showStatus ("Import blocked: collection package failed integrity check");
                          else if (mediaNotFound)
                              frame.showStatus ("Import blocked: media for this collection was not found");
                          else if (index == 0)
                              self.commitImportBankCollectionPackage (plan, false);
                          else if (duplicates && index == 1)
                              self.commitImportBankCollectionPackage (plan, true);
                          else
                              frame.showStatus ("Import canceled");
                      });
}

// Refusals come first: the Bank limit, then a busy frame. Only after both is a run built and given
// to the worker, so a refused import leaves no run and no journal record behind.
void BankPackageFlows::commitImportBankCollectionPackage (const BankCollectionPackage::ImportPlan& plan, bool skipMatching)
{
    auto& frame = services.frame;
    // What skipping leaves out is decided once, now: those Banks are not
    // read and their media not written, and the Banks of the Set they
    // match stay as they are.
    std::set<int> skippedListed;
    std::vector<std::uint64_t> matchedSetBanks;
    if (skipMatching)
    {
        const auto openBanks = banksOpenToMatching (services.setModel);
        for (const auto& listed : plan.listedBanks)
        {
            // The list of open Banks is not shortened after a hit, so two listed Banks can match
            // the same Bank of the Set. Both are then skipped and its token is stored twice.
            const auto match = findMatchingBank (openBanks, listed.sourceStableBankId, listed.bankFingerprint, listed.name);
            if (match.position < 0)
                continue;
            skippedListed.insert (listed.position);
            // A run-time token is kept rather than a position, because the Set's Banks can change
            // while the job runs and a position could then name another Bank.
            matchedSetBanks.push_back (openBanks[(size_t) match.position].runtimeToken);
        }
    }
    // Only Banks that will be placed count against the limit: a package of 5 with 2 matching needs
    // room for 3. The lower bound of 0 covers a plan whose bank count is below the number of
    // skipped positions.
    const auto banksToAdd = juce::jmax (0, plan.bankCount - (int) skippedListed.size());
    // An early check that spares a pointless extraction. The completion and stage two ask again
    // with the number of Banks really extracted.
    if (! services.setModel.canAddImportedBanks (banksToAdd))
    {
        if (callbacks.showBankLimitReached)
            callbacks.showBankLimitReached (collectionLimitActionText (banksToAdd, (int) services.setModel.banks.size()));
        return;
    }
    if (frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    auto run = std::make_shared<CollectionImportRun>();
    run->plan = plan;
    run->skipMatching = skipMatching;
    run->skippedListed = std::move (skippedListed);
    run->matchedSetBanks = std::move (matchedSetBanks);

    // Affects only the wording of the title, first stage and status; the same job runs either way.
    const bool withMedia = plan.mediaIncluded;
    PackageOperationStart start;
    start.journalType = PackageOperationType::bankCollectionImport;
    start.packageFile = plan.packageFile;
    start.packageTypeId = BankCollectionPackage::collectionPackageTypeId;
    start.title = withMedia ? "Importing Bank Collection" : "Importing Banks";
    start.firstStage = withMedia ? "Copying media..." : "Extracting Banks...";
    start.cancelText = "Canceling Bank Collection import...";

    BankImportStagingJob job;
    job.perfOperation = "bank_collection_import";
    job.announceStagedAfterEveryRun = true;
    job.canceledText = BankCollectionPackage::importCanceledText;
    // The callback holds the run by shared ownership, which keeps the extracted Banks and the
    // result alive until the completion has used them.
    job.complete = [run] (BankPackageFlows& self) { self.completeCollectionImport (run); };
    if (launchImportStaging (run, start, std::move (job)))
        frame.showStatus (withMedia ? "Copying media..." : "Importing Banks...");
}

// Everything that can refuse the import here runs before the media is registered, while the staged
// and extracted files can still simply be discarded.
void BankPackageFlows::completeCollectionImport (const std::shared_ptr<CollectionImportRun>& run)
{
    if (endImportBeforeCommit (*run, BankCollectionPackage::importCanceledText, "Bank Collection import failed: "))
        return;
    // Counted from the extracted Banks, not from the plan, and checked against the Set as it is
    // now, which may have gained Banks since the start.
    const auto count = (int) run->banks.size();
    if (! services.setModel.canAddImportedBanks (count))
    {
        run->discardStagedAndExtractedMedia();
        // The empty status leaves the message to the limit dialog; the call still cancels the
        // record and ends the badge.
        refuseImport (*run, {});
        if (callbacks.showBankLimitReached)
            callbacks.showBankLimitReached (collectionLimitActionText (count, (int) services.setModel.banks.size()));
        return;
    }
    if (services.setSession.readOnly.blockIfNotWritable ("bank_collection.import"))
    {
        run->discardStagedAndExtractedMedia();
        refuseImport (*run, {});
        return;
    }

    // Must come before stage two, which re-points the pads' asset ids at assets of this library.
    run->registerStagedMedia (services.mediaLibrary, services.frame, ! run->result.pendingRegistrations.empty(),
                              run->result.mediaRegistered, makePackagePerfHook ("bank_collection_import"),
                              "Finalizing import...");
    commitImportBankCollectionStageTwo (run);
}

void BankPackageFlows::commitImportBankCollectionStageTwo (const std::shared_ptr<CollectionImportRun>& run)
{
    const auto& operationId = run->operation.operationId;
    auto& journal = services.journal;
    auto& model = services.setModel;
    // Captures locals by reference, so it may be used only within this call. The save callback
    // below therefore reads the operation id from the run again and closes the record itself.
    const auto closeRecord = [&] (bool completed)
    {
        if (operationId.isEmpty())
            return;
        if (completed)
            journal.complete (operationId);
        else
            journal.cancel (operationId);
    };
    if (services.setSession.readOnly.blockIfNotWritable ("bank_collection.import"))
    {
        closeRecord (false);
        return;
    }
    int remapped = 0;
    // Done while the pads still belong to the run; after the moves below its lists must not be
    // read again.
    for (auto& carts : run->carts)
        remapped += clearUnresolvedAssetId (carts, run->result.pathMap);
    juce::Logger::writeToLog ("[package.remap] collection: " + juce::String (remapped) + " asset-backed cue(s) remapped");

    auto banks = std::move (run->banks);
    auto carts = std::move (run->carts);
    const int skipped = (int) run->skippedListed.size();
    const auto packageName = run->plan.packageFile.getFileName();
    // Every listed Bank matched, for example 3 listed and 3 skipped. The Set is neither changed
    // nor saved, so the history event and the completed record are written at once instead of
    // after a save.
    if (banks.empty() && skipped > 0)
    {
        services.setHistory.append ("bank_collection.imported", packageName,
                                    collectionImportedDetails (run->plan, -1, 0, run->result, skipped, nullptr));
        closeRecord (true);
        services.frame.showStatus ("Bank Collection: nothing to import" + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 "))
                                   + juce::String (skipped) + " matching Bank(s) skipped.");
        return;
    }
    if (! model.canAddImportedBanks ((int) banks.size()))
    {
        closeRecord (false);
        if (callbacks.showBankLimitReached)
            callbacks.showBankLimitReached (collectionLimitActionText ((int) banks.size(), (int) model.banks.size()));
        return;
    }
    // Takes over the Banks and pads. The matched tokens go along so that a Bank that caused a skip
    // is not reused as the place for another imported one.
    const auto placed = placeImportedBanks (model, std::move (banks), std::move (carts), run->matchedSetBanks);
    if (! placed.ok)
    {
        closeRecord (false);
        services.frame.showStatus (placed.reason);
        return;
    }
    // Stays empty when nothing was placed, and showImportedBanks then makes no Bank active.
    std::optional<int> firstPlacedBank;
    if (! placed.placements.empty())
        firstPlacedBank = placed.placements.front().bankIndex;
    showImportedBanks (firstPlacedBank);

    const auto placedBanks = (int) placed.placements.size();
    const auto cuePads = placed.cartCount;
    // The weak reference guards against a save that ends after this object is gone. The run and
    // the counts are captured by value because the locals of this call no longer exist then.
    services.setSession.saving.saveSetThen (
        [safe = juce::WeakReference<BankPackageFlows> (this), run, placedBanks, cuePads, skipped, packageName] (bool saved)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            const auto& id = run->operation.operationId;
            // On a failed save this has already failed the record and shown the status, so no
            // history event is written. The placed Banks stay in the open Set.
            if (! self->acceptImportSave (saved, id, "Imported Banks but save failed."))
                return;
            const auto& plan = run->plan;
            const auto routing = self->importRoutingReport (plan.routing);
            // The routing report is passed as a pointer, null when the package carries no routing;
            // it points into the local optional and is valid for this call only.
            self->services.setHistory.append ("bank_collection.imported", packageName,
                                              collectionImportedDetails (plan, placedBanks, cuePads, run->result, skipped,
                                                                         routing ? &*routing : nullptr));
            if (id.isNotEmpty())
                self->services.journal.complete (id);
            self->services.frame.showStatus (collectionImportedStatus (plan.collectionName, placedBanks, cuePads, run->result));
        });
}

} // namespace tarvelo
