/*
 * Collects the durations of one Set switch in a plain record and turns them into two log lines,
 * one for the whole switch and one for its nested phases. A pass first calls beginNextSwitch, then
 * the phase fields are filled in from outside, and the sums are computed from them on demand, so
 * logSummary has to come after the last field is set.
 */
#include "sets/SetSwitchTimings.h"

namespace tarvelo
{
namespace
{
juce::String ms (double value)
{
    // Two decimal places, so a phase shorter than 0.005 ms can print as 0.00.
    return juce::String (value, 2);
}
} // namespace

void SetSwitchTimings::beginNextSwitch()
{
    // Read before the whole record is overwritten; the assignment below would otherwise reset the
    // count, and every switch would be logged with the same number.
    const auto next = generation + 1;
    *this = SetSwitchTimings();
    generation = next;
}

double SetSwitchTimings::totalMs() const
{
    return dbOpen + prepare + modelLoad + reloadUI + applySession + plannerFeed + profile + v9Backfill + registry
           + cueUsage + schedulePreload;
}

// With hop2Ms 100, totalMs 90 and dbOpen 20, the second hop accounts for 70 and 30 is left over.
// Phases adding up to more than the turn give 0, not a negative time.
double SetSwitchTimings::unattributedMs() const
{
    // dbOpen ran in the first hop, before the commit turn began.
    return juce::jmax (0.0, hop2Ms - (totalMs() - dbOpen));
}

juce::String SetSwitchTimings::formatTotalLine() const
{
    return "[set-switch] gen=" + juce::String (generation) + " phase=total ms=" + ms (totalMs()) + " dbOpen="
           + ms (dbOpen) + " prepare=" + ms (prepare) + " modelLoad=" + ms (modelLoad) + " reloadUI=" + ms (reloadUI)
           + " refreshPads=" + ms (refreshPads) + " applySession=" + ms (applySession) + " plannerFeed="
           + ms (plannerFeed) + " gateBind=" + ms (gateBind) + " fence=" + ms (fence) + " profile=" + ms (profile)
           + " v9Backfill=" + ms (v9Backfill) + " registry=" + ms (registry) + " cueUsage=" + ms (cueUsage)
           + " schedulePreload=" + ms (schedulePreload) + " pads=" + juce::String (pads) + " binds="
           + juce::String (binds) + " hop2Ms=" + ms (hop2Ms) + " unattributedMs=" + ms (unattributedMs())
           + " mtTurnMaxMs=" + ms (mtTurnMaxMs) + " underrunDelta=" + juce::String (underrunsAfter - underrunsBefore);
}

juce::String SetSwitchTimings::formatSubphaseLine() const
{
    // The figures in brackets are parts of the figure before them. gateBind is printed here as
    // "bind", and refreshPads and fence also appear in the total line, so adding up both lines
    // counts time twice.
    return "[set-switch] gen=" + juce::String (generation) + " subphase plannerFeed=" + ms (plannerFeed)
           + " (reapPre=" + ms (reapPre) + " parkRebuild=" + ms (parkRebuild) + " readinessRebuild="
           + ms (readinessRebuild) + " bind=" + ms (gateBind) + " start=" + ms (start) + " feedRegions="
           + ms (feedRegions) + " reapPost=" + ms (reapPost) + " fence=" + ms (fence) + ") reloadUI=" + ms (reloadUI)
           + " (bankTabs=" + ms (bankTabs) + " panelSetBank=" + ms (panelSetBank) + " refreshPads="
           + ms (refreshPads) + " sidebar=" + ms (sidebar) + " missingMedia=" + ms (missingMedia) + ")";
}

void SetSwitchTimings::logSummary() const
{
    juce::Logger::writeToLog (formatTotalLine());
    juce::Logger::writeToLog (formatSubphaseLine());
}

} // namespace tarvelo
