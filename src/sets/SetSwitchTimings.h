#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The per-phase durations of one Set switch, in milliseconds, numbered by
// the switch generation (raised by every synchronous or committing pass).
// One record lives in the main component; it is reset at the start of every
// pass and printed once the Set is committed. Message thread only.
struct SetSwitchTimings
{
    std::uint64_t generation = 0;
    double dbOpen = 0, prepare = 0, modelLoad = 0, reloadUI = 0, refreshPads = 0, applySession = 0, plannerFeed = 0,
           gateBind = 0, fence = 0, profile = 0, v9Backfill = 0, registry = 0, cueUsage = 0, schedulePreload = 0;
    // Sub-phases of the planner re-seed and of the view refresh.
    double reapPre = 0, parkRebuild = 0, readinessRebuild = 0, start = 0, feedRegions = 0, reapPost = 0;
    double bankTabs = 0, panelSetBank = 0, sidebar = 0, missingMedia = 0;
    std::int32_t pads = 0, binds = 0;
    double hop2Ms = 0;      // the whole commit turn
    double mtTurnMaxMs = 0; // the longest message-thread turn of the switch
    std::int64_t underrunsBefore = 0, underrunsAfter = 0;

    // Every field back to 0 except the generation, which rises by one.
    void beginNextSwitch();

    // The sum of the phases that follow each other (refreshPads, gateBind
    // and fence are parts of other phases).
    double totalMs() const;
    // hop2Ms less the second-hop phases, at least 0.
    double unattributedMs() const;

    // "[set-switch] gen=<g> phase=total ms=..." and
    // "[set-switch] gen=<g> subphase plannerFeed=...".
    juce::String formatTotalLine() const;
    juce::String formatSubphaseLine() const;
    // Writes both lines to the log, in that order.
    void logSummary() const;
};

} // namespace tarvelo
