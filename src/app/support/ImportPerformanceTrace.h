#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvelo
{

// A millisecond figure of the import trace's lines: 3 decimals, and "-1.000"
// for any negative value (a time that was never marked, or a clock step).
juce::String formatFixed3 (double x);

// Measures one media import run (a library import, a drop on a deck, its
// playlist or the cue pads): times and counters reported by the message
// thread and the staging workers, written to the application log as
// single "[import.perf]" lines, one per notable event and one summary at the
// end. Created with std::make_shared by the import flow that starts the run
// and shared by every thread that reports into it; lives as long as its last
// holder. Fields only move from unset to values.
//
// Thread-safe: one mutex guards every field; it is never held while a line
// is written to the log.
class ImportPerformanceTrace final
{
public:
    // How an assigned item got its automatic trim.
    enum class TrimSource
    {
        disabled,    // automatic trim is off
        precomputed, // from the library's stored analysis
        persisted,   // from trims already on the pad
        decoded      // measured by decoding the file
    };

    // `startMs` below 0 or not a number: the millisecond counter now; 0 is kept.
    ImportPerformanceTrace (juce::String flow, int total, double startMs = -1.0);

    ImportPerformanceTrace (const ImportPerformanceTrace&) = delete;
    ImportPerformanceTrace& operator= (const ImportPerformanceTrace&) = delete;

    // Scan and duplicate check. Start marks keep the first call, the others
    // the last; a count below 0 leaves its field as it is.
    void markScanStarted (double nowMs);
    void markScanFinished (double nowMs, int candidates);
    void markDedupStarted (double nowMs, int snapshotItems);
    void markDedupSnapshotTaken (double nowMs);
    void markDedupFinished (double nowMs, int stagedItems);

    // The number of files the run imports, once a scan has counted them (a
    // dropped folder stands for its audio files); replaces the number the
    // trace was made with.
    void setTotal (int total);
    // Free cue pads a cue-grid drop may fill.
    void setCapacity (int capacity);
    void noteQueueDepth (int depth);
    // Once per staging batch: sums and high-water marks of the staging pool.
    void addStageStats (int calls, int maxActive, int maxQueued, int maxCompletedHeld, int emitted, int orderedHolds,
                        double maxOrderedHoldMs);

    // A staged item became ready / a cue pad received an item, now; the
    // first of each logs its event.
    void markStageReady (int index);
    void markPadAssigned (int assignedSoFar, int slot);
    // One message-thread turn that delivered staged results; logs its length.
    void noteDrainTurn (const juce::String& label, double turnStartMs);

    // The same marks for a trace that may be absent (then nothing).
    static void markFirstStageReady (const std::shared_ptr<ImportPerformanceTrace>& trace, int index);
    static void markPadAssigned (const std::shared_ptr<ImportPerformanceTrace>& trace, int assignedSoFar, int slot);

    // Times one message-thread commit turn of an import flow: finish() (or
    // the destructor, for a turn that leaves through an exception) counts
    // the turn once, as slow from 50 ms on, and logs its length with the
    // label. Does nothing without a trace.
    class TurnScope final
    {
    public:
        TurnScope (std::shared_ptr<ImportPerformanceTrace> trace, juce::String label);
        ~TurnScope();
        TurnScope (const TurnScope&) = delete;
        TurnScope& operator= (const TurnScope&) = delete;
        void finish();

    private:
        std::shared_ptr<ImportPerformanceTrace> trace;
        const juce::String label;
        const double startMs;
        bool active = true;
    };

    void countTrim (TrimSource source);
    void countTrimDisabled() { countTrim (TrimSource::disabled); }
    void countTrimPrecomputed() { countTrim (TrimSource::precomputed); }
    void countTrimPersisted() { countTrim (TrimSource::persisted); }
    void countTrimDecoded() { countTrim (TrimSource::decoded); }

    // "[import.perf] flow=<flow> event=<event> elapsedMs=<ms>[ <extra>]".
    juce::String formatEvent (const juce::String& event, double nowMs, const juce::String& extra) const;
    // The summary line, every key in its fixed order.
    juce::String formatSummary (double nowMs) const;
    // Writes formatEvent (event, the millisecond counter now, extra) to the log.
    void logEvent (const juce::String& event, const juce::String& extra) const;

    const juce::String& getFlow() const noexcept { return flow; }
    double getStartMs() const noexcept { return startMs; }

private:
    // The first and the latest time a mark was made, each with its value.
    struct FirstAndLast
    {
        std::optional<double> firstMs, lastMs;
        int firstValue = -1, lastValue = -1;
    };

    // Records a scan or duplicate-check mark under the lock: a start mark
    // (`keepFirst`) keeps its first time, the others their last; `value`
    // goes into `count` unless it is negative.
    void recordMark (std::optional<double>& mark, double nowMs, bool keepFirst, int* count = nullptr, int value = -1);
    // Records a mark now, under the lock; the first one logs `event`.
    void markFirstAndLast (FirstAndLast& mark, int value, const char* event, const juce::String& extra);

    const juce::String flow;
    const double startMs;

    mutable std::mutex lock;
    int total = 0;
    int capacity = -1;
    std::optional<double> scanStarted, scanFinished;
    std::optional<double> dedupStarted, dedupSnapshotTaken, dedupFinished;
    FirstAndLast stageReady, padAssigned;
    int scanCandidates = -1;
    int dedupSnapshotItems = -1;
    int dedupStageItems = -1;
    int drainTurns = 0;
    double maxDrainTurnMs = 0.0;
    int mtTurnOver50 = 0;
    int trimPersisted = 0, trimDecoded = 0, trimPrecomputed = 0, trimDisabled = 0;
    int stageCalls = 0;
    int maxActiveStageJobs = 0, maxQueuedStageJobs = 0, maxCompletedHeldStageJobs = 0;
    int emittedStageJobs = 0;
    int orderedHoldJobs = 0;
    double maxOrderedHoldMs = 0.0;
    int queueMaxDepth = 0;
};

} // namespace tarvelo
