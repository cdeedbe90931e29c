/*
 * Stages media files on parallel workers and feeds the results into a bounded queue, next to small
 * helpers for cancel detection and timing log lines. The staging call hands the stage runner three
 * callbacks: one stages an item through the library, one moves the result into the queue and
 * announces it, one throttles progress reports. These callbacks refer to the call's own arguments
 * and locals, so they are good only until the runner returns. The runner's figures then go into
 * the trace, when there is one, and back to the caller.
 */
#include "app/library/StagedMediaImport.h"

#include "library/BoundedStagedImportQueue.h"
#include "library/MediaLibrary.h"
#include "packages/PackageCancelTexts.h"

#include <cstdint>

namespace tarvelo
{

ParallelStageStats stageMediaImportsParallel (MediaLibrary& library, const std::vector<ImportStageWorkItem>& items,
                                              const CancelToken& cancel, BoundedStagedImportQueue& queue,
                                              const std::function<void()>& onItemQueued,
                                              const ImportStageProgress& onProgress,
                                              std::shared_ptr<ImportPerformanceTrace> trace)
{
    const int count = (int) items.size();
    // Only the calling thread touches this (the accept and progress
    // callbacks run there, one at a time).
    std::uint32_t lastReport = juce::Time::getMillisecondCounter();

    const auto stage = [&library, &items, &cancel] (int i) -> StagedImport
    {
        const auto& item = items[(size_t) i];
        // The cancel check carries its own copy of the token, so it does not lean on the caller's
        // reference.
        return library.stageImport (item.source, item.folderPath, [token = cancel] { return token.isCancelled(); });
    };
    const auto accept = [&queue, &cancel, &onItemQueued, &trace] (int i, StagedImport&& staged)
    {
        // The push comes before the announcement, so whoever onItemQueued wakes finds the item
        // already in the queue.
        if (! queue.push (i, std::move (staged), cancel))
            return;
        ImportPerformanceTrace::markFirstStageReady (trace, i);
        if (onItemQueued)
            onItemQueued();
    };
    const auto progress = [&onProgress, &items, &lastReport, count] (int done, int total)
    {
        // Keeps done - 1 a valid index into items; a done of 0 would index before the start.
        if (! onProgress || done <= 0 || done > count)
            return;
        const auto now = juce::Time::getMillisecondCounter();
        // The unsigned difference survives the counter's wrap: from 4294967290 to 100 it gives
        // 106, so a report is due.
        if (done != total && (std::uint32_t) (now - lastReport) < 100u)
            return;
        lastReport = now;
        // The file is picked by count: done 3 names items[2], which is the file just accepted as
        // long as items are accepted in list order.
        onProgress (done, total, items[(size_t) (done - 1)].source);
    };

    const auto stats = runParallelStageJobs (count, cancel, ParallelStageOptions {}, stage, accept, progress);
    if (trace != nullptr)
    {
        trace->addStageStats (stats.stageCalls, stats.maxActive, stats.maxQueued, stats.maxCompletedHeld, stats.emitted,
                              stats.orderedHeld, stats.maxOrderedHoldMs);
        trace->noteQueueDepth (queue.peakDepth());
    }
    return stats;
}

juce::String describeParallelStageStats (const ParallelStageStats& stats)
{
    juce::String text;
    text << " stageCalls=" << stats.stageCalls << " emitted=" << stats.emitted << " maxActive=" << stats.maxActive
         << " maxQueued=" << stats.maxQueued << " maxCompletedHeld=" << stats.maxCompletedHeld
         << " orderedHeld=" << stats.orderedHeld << " maxOrderedHoldMs=" << juce::String (stats.maxOrderedHoldMs, 3)
         << " cancelled=" << (stats.cancelled ? 1 : 0) << " callbackFailed=" << (stats.callbackFailed ? 1 : 0);
    return text;
}

bool isCanceledResult (const CancelToken& cancel, const juce::String& error)
{
    // Once the token is set every error counts as a cancel, whatever its text says.
    return cancel.isCancelled() || beginsWithPackageCancelText (error);
}

void logPackagePerfPhase (const juce::String& operation, const juce::String& phase, double ms,
                          const juce::String& detail)
{
    juce::String line;
    line << "[package.perf] op=" << operation << " phase=" << phase << " ms=" << juce::String (ms, 3);
    if (detail.isNotEmpty())
        line << " " << detail;
    juce::Logger::writeToLog (line);
}

PackagePerfHook makePackagePerfHook (const juce::String& operationLabel)
{
    // The label is copied into the hook, which may therefore outlive the caller's string.
    return [label = operationLabel] (const juce::String& phase, double ms, const juce::String& detail)
    { logPackagePerfPhase (label, phase, ms, detail); };
}

void invokePackagePerfHook (const PackagePerfHook& hook, const juce::String& phase, double startMs,
                            const juce::String& detail)
{
    if (hook)
        hook (phase, juce::Time::getMillisecondCounterHiRes() - startMs, detail);
}

} // namespace tarvelo
