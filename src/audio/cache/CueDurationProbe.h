#pragma once

#include "audio/LockedResultQueue.h"
#include "platform/WorkerPool.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

// Measures cue pads' exact durations one at a time on a background thread
// and hands the figures back on the message thread, for the memory estimates
// of preloading. Owned by the main component; enqueue, cancelAll and the
// deliveries belong to the message thread, and only the pool's one thread
// uses the probe's format manager.
class CueDurationProbe final : private juce::AsyncUpdater
{
public:
    struct Result
    {
        std::int32_t cartId = 0;
        juce::File file;
        double seconds = -1.0; // -1 when the file cannot be measured
        std::int64_t token = 0; // copied from the request
    };

    CueDurationProbe();
    // Interrupts a running probe (waiting at most 5 s) and drops what was queued.
    ~CueDurationProbe() override;

    // Called on the message thread for each result, in the order the jobs
    // finished (which, with one thread, is the order they were queued).
    std::function<void (Result&&)> onResult;

    void enqueue (std::int32_t cartId, const juce::File& file, std::int64_t token);

    // Drops the probes not yet started; a running one still delivers.
    void cancelAll();

    // Delivers the queued results now (message thread).
    void deliverResults() { handleUpdateNowIfNeeded(); }

private:
    class Job;

    void handleAsyncUpdate() override;
    void post (Result&&);

    juce::AudioFormatManager formatManager; // pool thread only
    LockedResultQueue<Result> results;
    // Last, so it is destroyed first: its thread must be gone before what
    // its jobs touch.
    platform::WorkerPool pool { { "cue-duration-probe", 1, false } };
};

// The exact duration in seconds, or -1 for a missing file, a folder, a file
// no format reads, a reader without a rate, or a length of 0 frames.
double probeFileDurationSeconds (juce::AudioFormatManager& formats, const juce::File& file);

// A file may be assigned to a pad when it lasts at least a quarter second.
bool isAssignableDuration (double seconds);

} // namespace tarvelo
