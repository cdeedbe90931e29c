/*
 * Turns the final counters of a drop run into two texts: a status sentence for the operator and a
 * log line with the figures. The status gives the assigned count even at zero and leaves out a
 * reason whose count is zero, while the log line prints its counters whatever their value. Both
 * formatters read the state they are given and keep nothing between calls.
 */
#include "app/pads/PadDropSummaries.h"

#include <algorithm>

namespace tarvelo
{

// With assigned 3, failed 1, overflow 0 and preflightSurplus 2 the status reads "Added 3 Cue Pads.
// 1 unsupported/failed. 2 did not fit."
PadDropSummary formatPadDropSummary (const PadDropCommitState& state, int notAudioCount, int preflightSurplus,
                                     bool canceled, int notReached)
{
    PadDropSummary summary;
    auto& text = summary.status;
    text << "Added " << state.assigned << (state.assigned == 1 ? " Cue Pad." : " Cue Pads.");
    const auto part = [&text] (int count, const char* words)
    {
        if (count > 0)
            text << " " << count << words;
    };
    part (state.failed, " unsupported/failed.");
    part (notAudioCount, " skipped (folders/non-audio).");
    part (state.stale, " skipped (target changed).");
    part (state.canceled, " canceled.");
    // Files left over before staging and files left over at commit read as one reason; the log
    // line keeps them apart.
    part (state.overflow + preflightSurplus, " did not fit.");
    if (canceled && notReached > 0)
        text << " Canceled (" << notReached << " not reached).";

    auto& line = summary.logLine;
    line << "[cgd2b.assign] done assigned=" << state.assigned << " failed=" << state.failed
         << " notAudio=" << notAudioCount << " stale=" << state.stale << " preflightSurplus=" << preflightSurplus
         << " overflow=" << state.overflow;
    // The caller works notReached out as a difference, so a negative one is logged as 0.
    if (canceled)
        line << " not_reached=" << std::max (0, notReached);
    return summary;
}

PadDropSummary formatLibraryAssetDropSummary (const LibraryDropCommitState& state, int surplus, bool canceled,
                                              int notReached)
{
    PadDropSummary summary;
    auto& text = summary.status;
    text << "Added " << state.assigned << (state.assigned == 1 ? " Cue Pad." : " Cue Pads.");
    if (state.failed > 0)
        text << " " << state.failed << " failed.";
    if (state.stale > 0)
        text << " " << state.stale << " skipped (target changed).";
    if (surplus + state.overflow > 0)
        text << " " << (surplus + state.overflow) << " did not fit.";
    // Clamped once, so that status and log line use the same figure.
    notReached = std::max (0, notReached);
    if (canceled && notReached > 0)
        text << " Canceled (" << notReached << " not reached).";

    auto& line = summary.logLine;
    line << "[library.assign.batch] done assigned=" << state.assigned << " failed=" << state.failed
         << " stale=" << state.stale << " surplus=" << surplus << " overflow=" << state.overflow;
    if (canceled)
        line << " not_reached=" << notReached;
    return summary;
}

} // namespace tarvelo
