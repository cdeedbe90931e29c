#pragma once

#include "app/ImportGate.h"
#include "app/support/ImportPerformanceTrace.h"
#include "library/StagedImport.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class AppSettingsStore;
class MediaLibrary;
class MessageBoxes;
class PadMediaFlows;
class SetModel;
class SetSessionFlows;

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
        SetSessionFlows& setSession;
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
    void postBadgeCleanUp (const std::shared_ptr<ImportDeliveryState>& delivery);
    void status (const juce::String& text);

    Services services;
    Callbacks callbacks;
    std::shared_ptr<Run> current;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadDropFlows)
};

} // namespace tarvelo
