#pragma once

#include "app/library/ImportGate.h"
#include "app/pads/PadDropRunServices.h"
#include "app/pads/PadDropSummaries.h"
#include "app/pads/PadDropTargets.h"
#include "library/StagedImport.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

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

// The import of audio files dropped from the operating system onto a cue
// pad, once the drop was let through: new files are staged in parallel by
// the media library on the import worker and committed on the message
// thread, at most 2 per turn, each placed on the next free pad from the
// drop pad on (never below it) as soon as it is staged
// ("import.streamingPipeline", the default) or once all are staged. One
// summary ends the run. Pads already placed stay when it is canceled;
// whatever was staged and not placed is removed.
//
// Owned by PadDropFlows. Message thread, apart from the staging job.
class PadFileDropImport final
{
public:
    using Services = PadDropRunServices;
    using Callbacks = PadDropRunCallbacks;

    static constexpr int queueCapacity = 8;
    static constexpr int commitsPerTurn = 2;

    PadFileDropImport (Services services, Callbacks callbacks);
    // A run still going has its staged, unplaced files removed.
    ~PadFileDropImport();

    PadFileDropImport (const PadFileDropImport&) = delete;
    PadFileDropImport& operator= (const PadFileDropImport&) = delete;

    // Starts a run unless the import worker is busy or a run is still armed.
    void start (const juce::String& stableBankId, std::uint64_t bankToken, int dropSlot, const juce::StringArray& files,
                int notAudioCount, std::int64_t generation, int targetCount, bool singleTarget, int expectedCartId);

    // Commits one staged file onto the next usable pad; every outcome is
    // counted in `state`. The staged files are removed on every path but a
    // successful library commit.
    void assignStagedImportToPad (PadDropStage& stage, PadDropCommitState& state, const PadDropCommitContext& context);

    // The largest number of staged files a run held waiting at once (tests).
    int getLastRunPeakQueueDepth() const;

    // The failed files of a run with their reasons (see the source).
    struct FailureNotes;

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
    void setDetail (const juce::String& text);
    void status (const juce::String& text);
    // Logs a file that could not be placed and why, and keeps it for the
    // run's summary.
    void noteFailure (const juce::String& sourcePath, const juce::String& reason);

    Services services;
    Callbacks callbacks;
    std::shared_ptr<Run> current;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PadFileDropImport)
};

} // namespace tarvelo
