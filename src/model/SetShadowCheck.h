#pragma once

#include "model/SetLoader.h"

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace tarvelo
{

class IMediaLibraryLookup;

// Drives the shadow check for the main component. After a synchronous open
// (when "setLoad.asyncShadow" is on; the caller checks the setting) it keeps
// the cue usage rows that open read and asks the Set loader to read the same
// file again; on every heartbeat tick it takes the loader's results, passes
// asynchronous-open results on, and writes one log line per comparison for
// the shadow results of the loader's current generation. It never changes
// the model, the file or the screen.
//
// Held by the main component beside its SetLoader (which it creates at the
// first asynchronous load); message thread only.
class SetShadowCheck final
{
public:
    using LineSink = std::function<void (const juce::String&)>;
    using OpenResultSink = std::function<void (LoadedSet&&)>;

    // Lines go to the framework logger unless another sink is given.
    explicit SetShadowCheck (LineSink sink = {});

    // After a synchronous open has filled `model` from `file`: keeps
    // `usageRead` (the rows that open read) and requests a ShadowCheck read
    // with a digest of the library's assets for the model's pads, the Banks
    // on screen and the current time. Without a library the read resolves
    // no media. Returns the request's generation.
    std::int32_t requestAfterSynchronousOpen (SetLoader& loader, const juce::File& file, const SetModel& model,
                                              std::vector<CueUsageRow> usageRead, const IMediaLibraryLookup* library,
                                              std::unordered_set<std::int32_t> visibleBankIds, std::int64_t nowMs);

    // Heartbeat: takes every finished result. Open results go to `onOpenResult`
    // whatever their generation; shadow results of an older generation are
    // dropped without a line; the current ones are compared with the live
    // model and logged.
    void drain (SetLoader& loader, const SetModel& model, const IMediaLibraryLookup* library,
                const OpenResultSink& onOpenResult);

private:
    LineSink sink;
    std::vector<CueUsageRow> capturedUsage;
    std::int32_t capturedGeneration = 0; // generations start at 1: 0 is no capture
};

// The log lines of one shadow result compared with the live model: the
// failed-read line, or the Set line, the cue usage line (or its skipped
// line when `capturedUsage` is null: the capture belongs to another load),
// the resolve line when the result has media rows and a library is given,
// and the preload line when it has decode priorities.
juce::StringArray shadowCheckLines (const LoadedSet& loaded, const SetModel& model,
                                    const std::vector<CueUsageRow>* capturedUsage, const IMediaLibraryLookup* library);

} // namespace tarvelo
