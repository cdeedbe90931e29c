#pragma once

#include "app/library/ImportGate.h"
#include "app/pads/PadDropSummaries.h"
#include "app/pads/PadDropTargets.h"
#include "app/pads/PadFileDropImport.h"
#include "app/pads/PadLibraryAssetDrop.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo
{

class MessageBoxes;

// Drops on the cue pads: audio files from the operating system, Media
// Library assets and deck playlist rows. The busy gate, the Set-edit guard
// and the capacity question are asked here; the file import then runs in
// PadFileDropImport, the placing of library assets in PadLibraryAssetDrop.
//
// Owned by the main component, which lends it its services and a few
// callbacks. Message thread, apart from the jobs of the runs.
class PadDropFlows final
{
public:
    // What the runs are lent, and what the drops ask with besides.
    struct Services : PadDropRunServices
    {
        std::unique_ptr<MessageBoxes>& messageBoxes;
    };

    struct Callbacks : PadDropRunCallbacks
    {
        std::function<juce::Component*()> dialogParent;
        std::function<void()> refreshPadsFromModel;
    };

    static constexpr int queueCapacity = PadFileDropImport::queueCapacity;
    static constexpr int commitsPerTurn = PadFileDropImport::commitsPerTurn;

    PadDropFlows (Services services, Callbacks callbacks);
    // A run still going has its staged, unplaced files removed.
    ~PadDropFlows();

    PadDropFlows (const PadDropFlows&) = delete;
    PadDropFlows& operator= (const PadDropFlows&) = delete;

    // The Bank panel's drop of OS files: refused while an import runs,
    // else runAsyncPadDropImport (one file replaces the pad's cart).
    void dropFilesOnPad (int bankIndex, int slot, const juce::StringArray& files, int notAudioCount);

    void runAsyncPadDropImport (int bankIndex, int slot, const juce::StringArray& files, int notAudioCount,
                                bool singleFile, int expectedCartId);
    // Library assets dragged onto a pad (ids in drag order; empty ids are
    // ignored): refused while an import runs; each usable asset goes onto
    // the next free pad from the drop pad on (one asset: onto the drop pad).
    void runAsyncLibraryAssetDrop (int bankIndex, int slot, const juce::StringArray& assetIds);
    void startLibraryAssetDropWorker (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot,
                                      const juce::StringArray& assetIds, std::int64_t generation, int targetCount,
                                      bool singleTarget, int expectedCartId);

    // A row of the deck's playlist dropped on a pad: its asset replaces the
    // pad's media at once.
    void dropDeckRowOnPad (int bankIndex, int slot, const juce::String& assetId);

    // Calls onProceed at once when the pads suffice, else after the operator
    // agreed to import as many as fit, or never.
    void gateCueGridDropByCapacity (int capacity, int total, int notAudioCount, bool cueWording,
                                    std::function<void()> onProceed);
    void startPadDropImportWorker (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot, const juce::StringArray& files,
                                   int notAudioCount, std::int64_t generation, int targetCount, bool singleTarget,
                                   int expectedCartId);

    // Commits one staged file onto the next usable pad; every outcome is
    // counted in `state`. The staged files are removed on every path but a
    // successful library commit.
    void assignStagedImportToPad (PadDropStage& stage, PadDropCommitState& state, const PadDropCommitContext& context);

    // The largest number of staged files a run held waiting at once (tests).
    int getLastRunPeakQueueDepth() const;

private:
    void status (const juce::String& text);

    Services services;
    Callbacks callbacks;
    PadLibraryAssetDrop libraryDrop;
    PadFileDropImport fileDrop;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadDropFlows)
};

} // namespace tarvelo
