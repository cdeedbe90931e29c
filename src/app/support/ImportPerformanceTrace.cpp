/*
 * Gathers timings and counters for one import run and formats them as key=value log lines. Marks,
 * sums and peaks build up under one lock; the first stage-ready mark, the first pad assignment and
 * each reported drain turn are also logged as they happen. Times are milliseconds, and those
 * passed in must come from the same high-resolution counter as the trace's own readings, because
 * they are subtracted from one another. The summary is only built and returned here, so logging it
 * is up to the caller.
 */
#include "app/support/ImportPerformanceTrace.h"

#include <algorithm>

namespace tarvelo
{

namespace
{
double counterNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// A time relative to the trace's start, or -1 when it was never marked.
double sinceStart (const std::optional<double>& mark, double startMs)
{
    return mark.has_value() ? *mark - startMs : -1.0;
}
} // namespace

juce::String formatFixed3 (double x)
{
    // The negated comparison also catches NaN, for which x >= 0.0 is false. A mark lying 3 ms
    // before the trace's start therefore prints as -1.000, just like one that was never made.
    if (! (x >= 0.0)) // negative, or not a number
        return "-1.000";
    return juce::String (x, 3);
}

// A start of zero or more is taken as given, so time spent before construction can be included; a
// negative one means the trace starts now.
ImportPerformanceTrace::ImportPerformanceTrace (juce::String flowName, int totalItems, double start)
    : flow (std::move (flowName)), startMs (start >= 0.0 ? start : counterNowMs()), total (totalItems)
{
}

void ImportPerformanceTrace::setTotal (int totalItems)
{
    const std::lock_guard guard (lock);
    total = totalItems;
}

void ImportPerformanceTrace::markScanStarted (double nowMs)
{
    recordMark (scanStarted, nowMs, true);
}

void ImportPerformanceTrace::markScanFinished (double nowMs, int candidates)
{
    recordMark (scanFinished, nowMs, false, &scanCandidates, candidates);
}

void ImportPerformanceTrace::markDedupStarted (double nowMs, int snapshotItems)
{
    recordMark (dedupStarted, nowMs, true, &dedupSnapshotItems, snapshotItems);
}

void ImportPerformanceTrace::markDedupSnapshotTaken (double nowMs)
{
    recordMark (dedupSnapshotTaken, nowMs, false);
}

void ImportPerformanceTrace::markDedupFinished (double nowMs, int stagedItems)
{
    recordMark (dedupFinished, nowMs, false, &dedupStageItems, stagedItems);
}

// With keepFirst the earliest recorded call wins, otherwise the latest does. Scan and dedup starts
// use the former and their finishes the latter, so repeated passes are measured from the first
// start to the last finish. A negative value leaves the earlier count in place while the mark is
// still handled.
void ImportPerformanceTrace::recordMark (std::optional<double>& mark, double nowMs, bool keepFirst, int* count, int value)
{
    const std::lock_guard guard (lock);
    if (! keepFirst || ! mark)
        mark = nowMs;
    if (count != nullptr && value >= 0)
        *count = value;
}

void ImportPerformanceTrace::setCapacity (int newCapacity)
{
    const std::lock_guard guard (lock);
    capacity = newCapacity;
}

void ImportPerformanceTrace::noteQueueDepth (int depth)
{
    const std::lock_guard guard (lock);
    queueMaxDepth = std::max (queueMaxDepth, depth);
}

// Can be called repeatedly: calls, emitted jobs and holds add up, while the peaks keep the larger
// figure. Two reports with maxActive 3 and 5 leave 5, not 8.
void ImportPerformanceTrace::addStageStats (int calls, int maxActive, int maxQueued, int maxCompletedHeld, int emitted,
                                            int orderedHolds, double maxHoldMs)
{
    const std::lock_guard guard (lock);
    stageCalls += calls;
    emittedStageJobs += emitted;
    orderedHoldJobs += orderedHolds;
    maxActiveStageJobs = std::max (maxActiveStageJobs, maxActive);
    maxQueuedStageJobs = std::max (maxQueuedStageJobs, maxQueued);
    maxCompletedHeldStageJobs = std::max (maxCompletedHeldStageJobs, maxCompletedHeld);
    maxOrderedHoldMs = std::max (maxOrderedHoldMs, maxHoldMs);
}

void ImportPerformanceTrace::markStageReady (int index)
{
    markFirstAndLast (stageReady, index, "first_stage_ready", "index=" + juce::String (index));
}

void ImportPerformanceTrace::markPadAssigned (int assignedSoFar, int slot)
{
    markFirstAndLast (padAssigned, assignedSoFar, "first_pad_assigned",
                      "assigned=" + juce::String (assignedSoFar) + " slot=" + juce::String (slot));
}

void ImportPerformanceTrace::markFirstAndLast (FirstAndLast& mark, int value, const char* event, const juce::String& extra)
{
    // Read before taking the lock, so waiting for it does not add to the recorded time.
    const auto now = counterNowMs();
    bool first = false;
    {
        const std::lock_guard guard (lock);
        if (! mark.firstMs)
        {
            mark.firstMs = now;
            mark.firstValue = value;
            first = true;
        }
        mark.lastMs = now;
        mark.lastValue = value;
    }
    // Only the call that found the mark empty logs, so the event appears once. The lock is already
    // released, which keeps log writing from holding up other threads that record.
    if (first)
        juce::Logger::writeToLog (formatEvent (event, now, extra));
}

void ImportPerformanceTrace::noteDrainTurn (const juce::String& label, double turnStartMs)
{
    const auto now = counterNowMs();
    const auto duration = now - turnStartMs;
    {
        const std::lock_guard guard (lock);
        drainTurns += 1;
        maxDrainTurnMs = std::max (maxDrainTurnMs, duration);
        // A turn of exactly 50 ms counts as well, and a single one turns the summary's mtUnder50
        // to 0.
        if (duration >= 50.0)
            mtTurnOver50 += 1;
    }
    juce::Logger::writeToLog (formatEvent ("mt_drain_turn", now, label + " durationMs=" + formatFixed3 (duration)));
}

// The static forms accept an empty pointer and then do nothing, so callers can run without a trace
// and need no check of their own.
void ImportPerformanceTrace::markFirstStageReady (const std::shared_ptr<ImportPerformanceTrace>& trace, int index)
{
    if (trace != nullptr)
        trace->markStageReady (index);
}

void ImportPerformanceTrace::markPadAssigned (const std::shared_ptr<ImportPerformanceTrace>& trace, int assignedSoFar,
                                              int slot)
{
    if (trace != nullptr)
        trace->markPadAssigned (assignedSoFar, slot);
}

// The turn is timed from here. Sharing ownership keeps the trace alive until the scope has
// reported to it.
ImportPerformanceTrace::TurnScope::TurnScope (std::shared_ptr<ImportPerformanceTrace> t, juce::String l)
    : trace (std::move (t)), label (std::move (l)), startMs (counterNowMs())
{
}

ImportPerformanceTrace::TurnScope::~TurnScope()
{
    // Reports the turn unless finish() was already called; this has to come before the pointer is
    // released.
    finish();
    trace.reset();
}

void ImportPerformanceTrace::TurnScope::finish()
{
    if (! active || trace == nullptr)
        return;
    // Cleared before reporting, so an explicit finish followed by the destructor counts the turn
    // once.
    active = false;
    trace->noteDrainTurn (label, startMs);
}

void ImportPerformanceTrace::countTrim (TrimSource source)
{
    const std::lock_guard guard (lock);
    switch (source)
    {
        case TrimSource::disabled: ++trimDisabled; break;
        case TrimSource::precomputed: ++trimPrecomputed; break;
        case TrimSource::persisted: ++trimPersisted; break;
        case TrimSource::decoded: ++trimDecoded; break;
    }
}

//==============================================================================
juce::String ImportPerformanceTrace::formatEvent (const juce::String& event, double nowMs, const juce::String& extra) const
{
    // Reads only the flow name and start time set by the constructor, so it needs no lock.
    auto line = "[import.perf] flow=" + flow + " event=" + event + " elapsedMs=" + formatFixed3 (nowMs - startMs);
    if (extra.isNotEmpty())
        line << " " << extra;
    return line;
}

juce::String ImportPerformanceTrace::formatSummary (double nowMs) const
{
    // Held while the whole line is built, so its figures belong to one moment.
    const std::lock_guard guard (lock);
    juce::String line ("[import.perf] flow=" + flow + " event=summary");
    const auto count = [&line] (const char* key, int value) { line << " " << key << "=" << juce::String (value); };
    const auto ms = [&line] (const char* key, double value) { line << " " << key << "=" << formatFixed3 (value); };

    const auto wall = nowMs - startMs;
    double dedupMs = -1.0;
    // The snapshot time is preferred over the dedup start, which leaves the taking of the snapshot
    // out of the figure: started at 100, snapshot at 130 and finished at 200 gives 70. Without a
    // finish, or with a negative base, the result stays -1.
    const auto base = dedupSnapshotTaken ? dedupSnapshotTaken : dedupStarted;
    if (base && *base >= 0.0 && dedupFinished)
        dedupMs = *dedupFinished - *base;

    count ("total", total);
    count ("capacity", capacity);
    ms ("totalWallMs", wall);
    // Filled in only for runs of 20 items or more; a smaller run shows -1.000.
    ms ("twentyFileWallMs", total >= 20 ? wall : -1.0);
    ms ("scanMs", scanStarted && scanFinished ? *scanFinished - *scanStarted : -1.0);
    count ("scanCandidates", scanCandidates);
    ms ("dedupMs", dedupMs);
    count ("dedupSnapshotItems", dedupSnapshotItems);
    count ("dedupStageItems", dedupStageItems);
    ms ("firstStageReadyMs", sinceStart (stageReady.firstMs, startMs));
    ms ("lastStageReadyMs", sinceStart (stageReady.lastMs, startMs));
    count ("firstStageReadyIndex", stageReady.firstValue);
    count ("lastStageReadyIndex", stageReady.lastValue);
    ms ("firstPadAssignedMs", sinceStart (padAssigned.firstMs, startMs));
    ms ("lastPadAssignedMs", sinceStart (padAssigned.lastMs, startMs));
    count ("firstPadAssignedCount", padAssigned.firstValue);
    count ("lastPadAssignedCount", padAssigned.lastValue);
    count ("drainTurns", drainTurns);
    ms ("maxDrainTurnMs", maxDrainTurnMs);
    count ("mtTurnOver50", mtTurnOver50);
    // Also 1 when no drain turn was recorded, so read it together with drainTurns.
    count ("mtUnder50", mtTurnOver50 == 0 ? 1 : 0);
    count ("trimPersisted", trimPersisted);
    count ("trimDecoded", trimDecoded);
    count ("trimPrecomputed", trimPrecomputed);
    count ("trimDisabled", trimDisabled);
    count ("stageCalls", stageCalls);
    count ("maxActiveStageJobs", maxActiveStageJobs);
    count ("maxQueuedStageJobs", maxQueuedStageJobs);
    count ("maxCompletedHeldStageJobs", maxCompletedHeldStageJobs);
    count ("emittedStageJobs", emittedStageJobs);
    count ("orderedHoldJobs", orderedHoldJobs);
    ms ("maxOrderedHoldMs", maxOrderedHoldMs);
    count ("queueMaxDepth", queueMaxDepth);
    return line;
}

void ImportPerformanceTrace::logEvent (const juce::String& event, const juce::String& extra) const
{
    juce::Logger::writeToLog (formatEvent (event, counterNowMs(), extra));
}

} // namespace tarvelo
