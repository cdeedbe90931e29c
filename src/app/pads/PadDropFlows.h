#pragma once

#include "app/library/ImportGate.h"
#include "app/support/ImportPerformanceTrace.h"
#include "library/StagedImport.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class MessageBoxes;
class PadMediaFlows;
class SetModel;
class SetSession;

// The fixed facts of one pad-drop run, shared read-only by its commit turns.
struct PadDropCommitContext
{
    juce::String stableBankId; // the Bank is found again by this at every commit
    std::uint64_t bankToken = 0; // for a Bank never saved (no stableBankId yet)
    int dropSlot = 0;
    std::int64_t generation = 0; // the import generation at drop time
    bool singleTarget = false;   // one file: it goes to the drop pad itself
    int expectedCartId = 0;      // one file on an occupied pad: the cart that was there
    ImportGate::CancelFlag cancel;
    std::shared_ptr<ImportPerformanceTrace> trace; // may be empty
};

// The counters and cursor of one pad-drop run; message thread only.
struct PadDropCommitState
{
    std::int64_t nextRecord = 0; // batch: the next staged record to commit
    int assigned = 0;
    int stale = 0;    // "skipped (target changed)"
    int canceled = 0;
    int overflow = 0; // "did not fit"
    int failed = 0;   // "unsupported/failed"
    int cursor = 0;   // the next free pad is searched from here; only moves forward
    bool stop = false; // the Bank is gone or another Set opened: the rest is stale
    std::vector<bool> occupancy;
};

// One accepted file on its way to a pad. A file already in the library has
// its asset id (and the file chosen for it) and a staged record that owns
// nothing.
struct PadDropStage
{
    juce::String sourcePath;
    juce::String resolvedPath;
    StagedImport staged;
    juce::String existingAssetId;
};

// One dropped file, with what the library already knows of it.
struct PadDropCandidate
{
    juce::String sourcePath;
    juce::String resolvedPath;
    juce::String existingAssetId;
    bool reusable = false;
};

// The status text and the log line that end a run.
struct PadDropSummary
{
    juce::String status;
    juce::String logLine;
};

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

// The counters and cursor of one library-asset drop run; message thread only.
struct LibraryDropCommitState
{
    std::int64_t nextIndex = 0;
    int assigned = 0;
    int failed = 0;
    int stale = 0;
    int overflow = 0;
    int searchSlot = 0; // only moves forward
    bool stopped = false;
    std::vector<bool> occupied; // its size is the capacity it was read for
};

// "Added n Cue Pad(s)." with its reasons and the "[library.assign.batch] done"
// line of a library-asset drop.
PadDropSummary formatLibraryAssetDropSummary (const LibraryDropCommitState& state, int surplus, bool canceled,
                                              int notReached);

// "Added n Cue Pad(s)." and its reasons, and the "[cgd2b.assign] done" line.
// `notReached` counts only while `canceled` (the run's cancel flag) is set.
PadDropSummary formatPadDropSummary (const PadDropCommitState& state, int notAudioCount, int preflightSurplus,
                                     bool canceled, int notReached);

// Whether a file may go onto slot s: a PadDropCommitVerdict, the first
// that holds of stale-generation, source-missing, then slot-taken (an empty
// pad expected) or cart-changed (a replaced cart expected).
int judgePadDropTarget (std::int64_t dropGeneration, std::int64_t currentGeneration, bool fileExists,
                        int expectedCartId, int currentCartId);

// Audio files dropped from the operating system onto a cue pad: the busy
// gate, the Set-edit guard, the capacity question, then the import on the
// import worker. New files are staged in parallel by the media library and
// committed on the message thread, at most 2 per turn, each placed on the
// next free pad from the drop pad on (never below it) as soon as it is
// staged ("import.streamingPipeline", the default) or once all are staged.
// One summary ends the run. Pads already placed stay when it is canceled;
// whatever was staged and not placed is removed.
//
// Owned by the main component, which lends it its services and a few
// callbacks. Message thread, apart from the staging job.
class PadDropFlows final
{
public:
    struct Services
    {
        SetModel& model;
        SetSession& setSession;
        MediaLibrary& library;
        AppSettingsStore& settings;
        ImportGate& gate;
        ImportProgressBadge& badge;
        PadMediaFlows& padMedia;
        std::unique_ptr<MessageBoxes>& messageBoxes;
    };

    struct Callbacks
    {
        std::function<void (const juce::String&)> showStatusMessage;
        std::function<void (int bankIndex, int slot)> refreshPad;
        std::function<void()> updateActiveBankHighlight;
        std::function<juce::Component*()> dialogParent;
        std::function<void()> refreshPadsFromModel;
    };

    static constexpr int queueCapacity = 8;
    static constexpr int commitsPerTurn = 2;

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
    struct Run;
    struct LibraryRun;
    void completeLibraryResolution (const std::shared_ptr<LibraryRun>& run);
    void commitLibraryTurn (LibraryRun& run);
    void commitLibraryAsset (LibraryRun& run, const LibraryDropResolution& prepared);
    void finishLibraryRun (LibraryRun& run);
    void abandonLibraryRun();
    // The run's commit turn (streaming or batch by the run's mode).
    void makeCommitStep (const std::shared_ptr<Run>& run);
    // The worker's stage text: the badge's detail line and progress.
    PackageWorker::StageCallback makeStageText (const std::shared_ptr<Run>& run);
    void startStreaming (const std::shared_ptr<Run>& run);
    void startBatch (const std::shared_ptr<Run>& run);
    void commitStreamingTurn (Run& run);
    void commitBatchTurn (Run& run);
    void finishRun (Run& run, int notReached);
    void initialiseState (Run& run) const;
    // The run's Bank now: by its stableBankId, else (a Bank never saved) by
    // its runtime token; -1 when gone.
    int findRunBank (const PadDropCommitContext& context) const;
    void setDetail (const juce::String& text);
    void status (const juce::String& text);

    Services services;
    Callbacks callbacks;
    std::shared_ptr<Run> current;
    std::shared_ptr<LibraryRun> currentLibrary;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadDropFlows)
};

} // namespace tarvelo
