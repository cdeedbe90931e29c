#pragma once

#include "app/support/MessageBoxes.h"
#include "library/ImportDeliveryState.h"
#include "packages/PackageWorker.h"
#include "ui/widgets/ProgressBadge.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo
{

class SetModel;

// Which import entry asks the gate; only the log line tells them apart.
enum class ImportBusySource
{
    cueGrid = 0,
    library = 1,
    addFolder = 2,
    watchedRefresh = 3,
    sidebarAsset = 4,
    deck = 5,
    resetLibrary = 6
};

// "cue-grid", "library", "add-folder", "watched-refresh", "sidebar-asset",
// "deck", "reset-library"; "library" for any other value.
const char* importBusySourceWord (ImportBusySource source) noexcept;

// One operator import at a time. Holds what describes the running import:
// the import worker (every import's staging job, and an opened Set's media
// resolution), the current run's cancel flag and delivery gate, whether the
// cue pads' capacity question is open, and the Set generation a late commit
// compares against. Every import entry asks denyImportIfBusy first; each
// run replaces the flag and the gate through beginRun.
//
// It is also the one owner of the progress badge and its Cancel: an import,
// a package operation (through the package worker it is lent), Reset
// Library and a re-analysis run each hold it while they run, and none of
// them starts while another holds it.
//
// Owned by the main component, declared after the media library so that
// its worker is joined before the library goes. Message thread, except the
// worker's job and the flags the jobs read.
class ImportGate final
{
public:
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    ImportGate() = default;
    ImportGate (const ImportGate&) = delete;
    ImportGate& operator= (const ImportGate&) = delete;

    // The worker runs or holds an undelivered job, the current run's gate is
    // still armed, the capacity question is open, or Reset Library or a
    // re-analysis run holds it.
    bool isBusy() const;
    // When busy: logs "[import.busy] source=...", tells the operator
    // ("Import Already Running", or "Library Reset Running" while a reset
    // holds the gate) and returns true; the caller starts nothing. False,
    // with nothing done, when no import runs.
    // A package operation running on the package worker denies it as well,
    // with "A package operation is already running.": the two share the
    // progress badge, so neither starts while the other's worker is busy.
    bool denyImportIfBusy (ImportBusySource source, int count, MessageBoxes& boxes);

    // The package worker whose operations share the badge with the imports
    // (the main component's; none in tests that do not need it).
    void setPackageWorker (const PackageWorker* worker) noexcept { packageWorker = worker; }
    bool isPackageOperationRunning() const { return packageWorker != nullptr && packageWorker->isBusy(); }

    // Reset Library holds the gate from its start to its end, so that no
    // import stages a copy into the uploads folder it is deleting.
    void holdForLibraryReset (bool held) noexcept { heldForLibraryReset = held; }
    bool isHeldForLibraryReset() const noexcept { return heldForLibraryReset; }

    // A re-analysis run holds the gate (and so the badge) from its start to
    // its end.
    void holdForReanalysis (bool held) noexcept { heldForReanalysis = held; }
    bool isHeldForReanalysis() const noexcept { return heldForReanalysis; }
    static constexpr const char* reanalysisBusyText = "Re-analysis is running - finish or cancel it first.";

    // Why a run that needs the badge may not start now, as the status line
    // says it: a package operation, Reset Library, a re-analysis run or an
    // import holds it. Empty when nothing does.
    juce::String describeBadgeHolder() const;

    // A fresh cancel flag and an armed gate for a run starting now.
    void beginRun();
    CancelFlag getCancelFlag() const { return cancelFlag; }
    std::shared_ptr<ImportDeliveryState> getDelivery() const { return delivery; }

    // Starts the current run's job (that of the last beginRun) on the
    // worker: the worker's cancel sets the run's cancel flag; a job it
    // abandons sets the flag, delivers the run's gate and then calls
    // `onAbandoned` when given (on any thread). A worker that does not start
    // delivers the gate at once and closes `badge` with its Cancel hidden;
    // false then.
    bool startRunJob (ImportProgressBadge& badge, const juce::String& operation, PackageWorker::StageCallback onStage,
                      PackageWorker::Callback job, PackageWorker::Callback onComplete,
                      PackageWorker::Callback onAbandoned = {});

    // The badge's Cancel sets the cancel flag current when it is pressed
    // and shows "Canceling import..." through `showStatus`.
    void showImportCancelChip (ImportProgressBadge& badge, std::function<void (const juce::String&)> showStatus);
    // An empty handler: the badge hides its Cancel.
    static void hideImportCancelChip (ImportProgressBadge& badge);
    // On a later turn: hides the badge and its Cancel, unless another run
    // has replaced `runDelivery` by then (that run's badge stays).
    void postBadgeCleanUp (ImportProgressBadge& badge, const std::shared_ptr<ImportDeliveryState>& runDelivery);

    // Raised by every Set switch (and Reset Library): a commit that began
    // under another generation places nothing.
    std::int64_t getGeneration() const noexcept { return generation; }
    void advanceGeneration() noexcept { ++generation; }

    bool isPromptOpen() const noexcept { return promptOpen; }
    void setPromptOpen (bool open) noexcept { promptOpen = open; }

    // Shutdown: sets the cancel flag, which every job's copying and
    // measuring asks within a block, joins the worker (a job that finished
    // meanwhile releases its staged files), then delivers the gate, which
    // discards whatever was staged and not placed.
    void cancelJoinAndDeliver();

    PackageWorker worker;

private:
    const PackageWorker* packageWorker = nullptr;
    CancelFlag cancelFlag = std::make_shared<std::atomic<bool>> (false);
    std::shared_ptr<ImportDeliveryState> delivery;
    bool promptOpen = false;
    bool heldForLibraryReset = false;
    bool heldForReanalysis = false;
    std::int64_t generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ImportGate)
};

// The index of the open Set's Bank with this stableBankId (exact case), or
// -1 (also for an empty id).
int findBankIndexByStableId (const SetModel& model, const juce::String& stableBankId);
// The media asset id of the cue pad at (bank, slot); empty without a pad.
juce::String getCartMediaAssetId (const SetModel& model, int bankIndex, int slot);

} // namespace tarvelo
