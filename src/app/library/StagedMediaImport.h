#pragma once

#include "app/support/ImportPerformanceTrace.h"
#include "library/CancelToken.h"
#include "library/ParallelStageRunner.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class BoundedStagedImportQueue;
class MediaLibrary;

// One file for stageMediaImportsParallel: the file, and the folder path its
// asset records as where it came from (empty for loose files).
struct ImportStageWorkItem
{
    juce::File source;
    juce::String folderPath;
};

using ImportStageProgress = std::function<void (int done, int total, const juce::File& lastAccepted)>;

// The staging half of the library, folder-group and deck imports, on the
// import worker (never the message thread): the items are copied and
// analysed by the media library on the stage workers, and each staged
// import (a failed one included) is pushed into `queue` in list order. A
// push the queue refuses has its files removed and is neither marked nor
// announced; every accepted one is marked on the trace and announced
// through `onItemQueued`. `onProgress` hears (done, total, the last file)
// at most once per 100 ms, the last report always. The statistics are
// folded into the trace (with the queue's peak depth) and returned. The
// caller closes the queue afterwards.
ParallelStageStats stageMediaImportsParallel (MediaLibrary& library, const std::vector<ImportStageWorkItem>& items,
                                              const CancelToken& cancel, BoundedStagedImportQueue& queue,
                                              const std::function<void()>& onItemQueued,
                                              const ImportStageProgress& onProgress,
                                              std::shared_ptr<ImportPerformanceTrace> trace);

// " stageCalls=.. emitted=.. maxActive=.. maxQueued=.. maxCompletedHeld=..
// orderedHeld=.. maxOrderedHoldMs=x.xxx cancelled=0|1 callbackFailed=0|1",
// for appending to a log line.
juce::String describeParallelStageStats (const ParallelStageStats& stats);

// A failure that is really a cancel, reported quietly: the token is set, or
// the error text begins with one of the operations' cancel texts
// (packageCancelTexts). An error that names a path holding "canceled" is a
// failure.
bool isCanceledResult (const CancelToken& cancel, const juce::String& error);

// The timing hook of a package operation: (phase, milliseconds, detail).
using PackagePerfHook = std::function<void (const juce::String& phase, double ms, const juce::String& detail)>;

// One timing line in the debug log:
// "[package.perf] op=<operation> phase=<phase> ms=<x.xxx>[ <detail>]".
void logPackagePerfPhase (const juce::String& operation, const juce::String& phase, double ms,
                          const juce::String& detail);

// The package workflows' timing hook: each call logs one line through
// logPackagePerfPhase under `operationLabel`.
PackagePerfHook makePackagePerfHook (const juce::String& operationLabel);

// Calls `hook`, when set, with the milliseconds from `startMs` (the
// high-resolution counter) to now.
void invokePackagePerfHook (const PackagePerfHook& hook, const juce::String& phase, double startMs,
                            const juce::String& detail);

} // namespace tarvelo
