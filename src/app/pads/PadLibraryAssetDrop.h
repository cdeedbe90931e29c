#pragma once

#include "app/library/ImportGate.h"
#include "app/pads/PadDropRunServices.h"
#include "app/pads/PadDropSummaries.h"
#include "app/pads/PadDropTargets.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvelo
{

// One library asset dragged onto the cue pads, read on the message thread
// before the resolution job starts.
struct LibraryDropItem
{
    juce::String assetId;
    juce::String displayName;
    bool found = false;
    bool cueMetaReady = false;
    std::vector<std::pair<std::int32_t, juce::String>> candidates; // (resolver kind, path)
};

// What the resolution job made of one examined item.
struct LibraryDropResolution
{
    juce::String assetId;
    juce::String displayName;
    juce::String resolvedPath;
    std::int32_t variantKind = 0;
    std::int32_t failureReason = 0;
    bool usable = false;
};

struct LibraryDropStats
{
    int resolved = 0;
    int failed = 0;
    int leftOver = 0; // items never examined because the pads ran out
    int attempted = 0;
};

// Worker thread, no database: picks a playable file for each item in order
// until `capacity` of them are usable or `cancel` is set, appending one
// resolution per examined item to `out`. `progress` gets resolved/capacity;
// `setStage` (may be empty) the text "Preparing r/capacity Cue Pads".
LibraryDropStats resolveLibraryAssetDropItems (const std::vector<LibraryDropItem>& items, int count, int capacity,
                                               const std::atomic<bool>& cancel, std::vector<LibraryDropResolution>& out,
                                               std::atomic<double>& progress,
                                               const std::function<void (const juce::String&)>& setStage);

// Media Library assets dragged onto cue pads, once the drop was let
// through: nothing is imported, each asset's playable file is chosen on the
// import worker (from variants read here beforehand: the job reads no
// database) and the assets are placed on the message thread, at most 2 per
// turn, each on the next free pad from the drop pad on, each target pad
// checked again right before it is written.
//
// Owned by PadDropFlows. Message thread, apart from the resolution job.
class PadLibraryAssetDrop final
{
public:
    using Services = PadDropRunServices;
    using Callbacks = PadDropRunCallbacks;

    static constexpr int commitsPerTurn = 2;

    PadLibraryAssetDrop (Services services, Callbacks callbacks);
    // A run still going places nothing more.
    ~PadLibraryAssetDrop();

    PadLibraryAssetDrop (const PadLibraryAssetDrop&) = delete;
    PadLibraryAssetDrop& operator= (const PadLibraryAssetDrop&) = delete;

    // Starts a run unless the import worker is busy, a run is still armed or
    // the library is closed.
    void start (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot,
                const juce::StringArray& assetIds, std::int64_t generation, int targetCount, bool singleTarget,
                int expectedCartId);

private:
    struct Run;
    void completeResolution (const std::shared_ptr<Run>& run);
    void commitTurn (Run& run);
    void commitAsset (Run& run, const LibraryDropResolution& prepared);
    void finishRun (Run& run);
    void setDetail (const juce::String& text);
    void status (const juce::String& text);

    Services services;
    Callbacks callbacks;
    std::shared_ptr<Run> current;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadLibraryAssetDrop)
};

} // namespace tarvelo
