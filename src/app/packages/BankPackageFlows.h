#pragma once

#include "app/packages/PackageOperationFrame.h"
#include "app/support/MessageBoxes.h"
#include "packages/BankCollectionPackage.h"
#include "packages/BankPackage.h"
#include "packages/PackageValidation.h"
#include "platform/FileChoosers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvelo
{

class MediaLibrary;
class SetHistoryLog;
struct BankImportPreviewLaunch;
struct BankImportPreviewText;
struct BankImportStaging;
struct BankImportStagingJob;
class SetModel;
class SetSession;
struct BusRouting;

// Bank packages and Bank Collections: "Export bank..." (the active Bank),
// "Export bank collection..." (chosen Banks through their own window), and
// the imports the package route hands here: verification on the package
// worker, the preview with its New Copy / Replace / Merge or Skip Matching
// choices, the extraction and media staging on the worker, then on the
// message thread the media registered, the Set changed and saved, and the
// history event written once the save succeeded. Every operation runs in
// the package operation frame; the journal record of an import closes with
// the save (completed), a refusal (canceled) or a failed save (failed).
//
// Owned by the main component, which lends it its services and a few
// callbacks into the rest. Message thread only; the jobs hold their state by
// shared ownership.
class BankPackageFlows final
{
public:
    struct Services
    {
        PackageOperationFrame& frame;
        PackageWorker& packageWorker;
        PackageOperationJournal& journal;
        SetModel& setModel;
        SetSession& setSession;
        SetHistoryLog& setHistory;
        MediaLibrary& mediaLibrary;
        const BusRouting& busRouting;
        std::unique_ptr<platform::FileChoosers>& fileChoosers;
        std::unique_ptr<MessageBoxes>& messageBoxes;
        juce::File appDataRoot; // holds "imported-media/by-key" and "staging"
    };

    struct Callbacks
    {
        // Required: the active Bank's index, making a Bank active, the Bank
        // limit's refusal, the views after the Bank list changed, preloads.
        std::function<int()> activeBankIndex;
        std::function<void (int bankIndex)> setActiveBank;
        std::function<void (const juce::String& action)> showBankLimitReached;
        std::function<void()> refreshViewsFromModel;
        std::function<void()> schedulePreloads;
        std::function<void (const packageValidation::Report&)> showPackageValidationFailureDialog;
        // Optional.
        std::function<juce::Component*()> dialogParent;
        std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
        // Hears each stage text of an export on the package worker, and
        // "staged" once an import's media are staged (tests hold a job there).
        std::function<void (const juce::String&)> onJobStage;
    };

    // How stage two of a new-Bank import ends for its caller: the journal
    // record it closes (may be empty) and what it runs first on every
    // refusal (may be empty).
    struct StageTwoClosing
    {
        juce::String operationId;
        std::function<void()> rollBack;
    };

    BankPackageFlows (Services services, Callbacks callbacks);
    ~BankPackageFlows();

    // Export Bank Package: the active Bank (or the Bank of this run-time
    // token: a Bank's own settings page), mode question, file, job.
    void exportBankPackage();
    void exportBankPackage (std::uint64_t bankToken);
    void chooseBankExportFile (std::uint64_t bankToken, bool includeMedia);
    void startBankExport (const juce::File& chosen, std::uint64_t bankToken, bool includeMedia);

    // Export Bank Collection: the window, then file and job.
    void exportBankCollectionPackage();
    void exportChosenBanks (const std::vector<int>& bankIndices, bool includeMedia, const juce::String& collectionName);
    void startCollectionExport (const juce::File& chosen, std::vector<std::uint64_t> bankTokens, bool includeMedia,
                                const juce::String& collectionName, const juce::String& sourceSetName,
                                const juce::String& sourceStableSetId);

    // Bank package import.
    void previewImportBankPackage (const juce::File& packageFile);
    void showBankPackageImportPreview (BankPackage::ImportPlan plan);
    void commitImportBankPackage (const BankPackage::ImportPlan& plan);
    void commitImportBankPackageStageTwo (const BankPackage::ImportPlan& plan, Bank bank, std::vector<Cart> carts,
                                          const BankPackage::ImportResult& result, StageTwoClosing closing);
    void confirmReplaceBankFromPackage (const BankPackage::ImportPlan& plan);
    void confirmMergeBankFromPackage (const BankPackage::ImportPlan& plan);
    void runBankPackageWorker (const BankPackage::ImportPlan& plan, const juce::String& mode);

    // Bank Collection import.
    void previewImportBankCollectionPackage (const juce::File& packageFile);
    void showBankCollectionImportPreview (BankCollectionPackage::ImportPlan plan);
    void commitImportBankCollectionPackage (const BankCollectionPackage::ImportPlan& plan, bool skipMatching);

    // Re-points the asset ids of imported cue pads at this library's assets
    // (through the import's path map, else a variant at the pad's path); a
    // pad without one loses its id. Returns how many were re-pointed.
    int clearUnresolvedAssetId (std::vector<Cart>& carts, const std::map<juce::String, juce::String>& pathMap);

    juce::File importedMediaFolder() const;

private:
    struct BankImportRun;
    struct CollectionImportRun;
    struct ExportEnding;
    void showExportEnding (PackageOperationOutcome outcome, const juce::String& error, const ExportEnding& ending);
    // The verification before an import's preview: refused without an
    // open Set or while another operation runs.
    void launchImportPreview (BankImportPreviewLaunch launch);
    // The import's Set and its "extracting" stage in its journal record.
    void recordImportTarget (const BankImportStaging& run);
    // An import's start once it may run: the run's media folder, the
    // library's index and the open Set it is for, the operation begun in the
    // frame with that Set in its record, then the job on the package worker.
    // True when the worker took it.
    bool launchImportStaging (const std::shared_ptr<BankImportStaging>& run, const PackageOperationStart& start,
                              BankImportStagingJob job);
    // Every ending of an import but a commit: the staged media goes, the
    // record is canceled, the badge ends, and the status (when there is
    // one) shows.
    void refuseImport (BankImportStaging& run, const juce::String& status);
    // The completion's first steps: a failed, canceled or outdated run
    // (another Set open now) ends here; true when it ended.
    bool endImportBeforeCommit (BankImportStaging& run, const juce::String& canceledText,
                                const juce::String& failureLogPrefix);
    // Asks before a replace or merge of the matched Bank ("bank.replace",
    // "bank.merge"), then runs it or says `canceledStatus`.
    void confirmIntoExistingBank (const BankPackage::ImportPlan& plan, const juce::String& mode,
                                  const juce::String& title, const juce::String& message, const juce::String& confirmButton,
                                  const juce::String& canceledStatus);
    // After an import changed the Set's Banks: the views, the active Bank
    // (none when empty), the dirty mark and the preloads.
    void showImportedBanks (std::optional<int> activeBankIndex);
    // The end of an import's save: a failed save fails the record and says
    // `saveFailedStatus`. True when saved.
    bool acceptImportSave (bool saved, const juce::String& operationId, const juce::String& saveFailedStatus);
    // A package without its media whose cue pads' audio is nowhere here: its
    // references unreadable, or none of them in the library or on disk.
    bool isPackageMediaMissing (bool mediaIncluded, bool refsIncomplete, const std::vector<CartMediaRef>& refs) const;
    // The preview dialog; `onChoice` hears the chosen button's index.
    void askPreviewChoice (const BankImportPreviewText& preview, const juce::String& title,
                           std::function<void (BankPackageFlows&, int index)> onChoice);
    // The routing report of an import's history details; none when the
    // package carries no routing.
    std::optional<ImportRoutingReport> importRoutingReport (const ImportRoutingInput& routing) const;
    void completeBankImport (const std::shared_ptr<BankImportRun>& run);
    void completeCollectionImport (const std::shared_ptr<CollectionImportRun>& run);
    // The start of a replace or merge: refused on a read-only Set (the record
    // canceled), else the pads' asset ids re-pointed. False when refused.
    bool beginExistingBankStageTwo (BankImportRun& run);
    // The matched Bank went meanwhile: the record is canceled.
    void refuseMissingExistingBank (const BankImportRun& run);
    void commitReplaceBankStageTwo (const std::shared_ptr<BankImportRun>& run);
    void commitMergeBankStageTwo (const std::shared_ptr<BankImportRun>& run);
    void commitImportBankCollectionStageTwo (const std::shared_ptr<CollectionImportRun>& run);
    void launchBankImport (const BankPackage::ImportPlan& plan, const juce::String& mode);
    // An export's file, when the chooser did not ask about exactly it,
    // replaced only after "Replace File?"; "Export canceled" otherwise.
    void askBeforeReplacingExport (const juce::File& target, const juce::File& chosen, std::function<void()> proceed);
    juce::Component* dialogParent() const;
    bool isOpenSetFile() const;

    Services services;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (BankPackageFlows)
    JUCE_DECLARE_NON_COPYABLE (BankPackageFlows)
};

// A chosen package name with another extension than ".tarvelobankpkg"
// (compared ignoring case) gets that one in its place.
juce::File withBankPackageExtension (const juce::File& chosen);
// The same for ".tarvelopkg".
juce::File withCollectionPackageExtension (const juce::File& chosen);

} // namespace tarvelo
