#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// The counters and cursor of one file drop on the pads; message thread only.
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

// "Added n Cue Pad(s)." with its reasons and the "[library.assign.batch] done"
// line of a library-asset drop.
PadDropSummary formatLibraryAssetDropSummary (const LibraryDropCommitState& state, int surplus, bool canceled,
                                              int notReached);

} // namespace tarvelo
