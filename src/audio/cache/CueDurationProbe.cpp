/*
 * Measures file durations on a pool thread and delivers them through a callback on the message
 * thread. Each enqueue becomes a Job, which measures its file and posts a Result; post queues it
 * and triggers the async update that hands over everything collected so far.
 */
#include "audio/cache/CueDurationProbe.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "platform/ThreadNames.h"

namespace tarvelo
{

class CueDurationProbe::Job final : public platform::WorkerPoolJob
{
public:
    Job (CueDurationProbe& owner, std::int32_t cartId, const juce::File& file, std::int64_t token)
        : platform::WorkerPoolJob ("cue-duration-probe"), owner (owner), cartId (cartId), file (file), token (token)
    {
    }

    // Once started, a probe always posts its result.
    void runJob() override
    {
        platform::setCurrentThreadOsName ("cue-duration-probe");
        Result result { cartId, file, -1.0, token };
        result.seconds = probeFileDurationSeconds (owner.formatManager, file);
        owner.post (std::move (result));
    }

private:
    CueDurationProbe& owner;
    std::int32_t cartId;
    juce::File file;
    std::int64_t token;
};

CueDurationProbe::CueDurationProbe()
{
    registerAudioFormatSet (formatManager);
}

CueDurationProbe::~CueDurationProbe()
{
    // The pool goes first, since a running job still uses the format manager and may post. Only
    // then can the pending update and the results be cleared for good.
    pool.removeAllJobsAndWait();
    cancelPendingUpdate();
    results.clear();
    onResult = nullptr;
}

void CueDurationProbe::enqueue (std::int32_t cartId, const juce::File& file, std::int64_t token)
{
    pool.addJob (std::make_unique<Job> (*this, cartId, file, token));
}

void CueDurationProbe::cancelAll()
{
    pool.removeQueuedJobs();
}

void CueDurationProbe::post (Result&& result)
{
    // Pushed before the trigger, so the update finds it. JUCE may merge several triggers into one
    // callback, which is why the handler takes all results.
    results.push (std::move (result));
    triggerAsyncUpdate();
}

void CueDurationProbe::handleAsyncUpdate()
{
    auto taken = results.takeAll();
    // Without a listener the results already taken are dropped.
    if (! onResult)
        return;
    for (auto& result : taken)
        onResult (std::move (result));
}

double probeFileDurationSeconds (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (! file.existsAsFile())
        return -1.0;
    // The reader a decode would use (a damaged MP3's is FFmpeg's), and what
    // is known of its length without decoding the whole file.
    const auto source = openDecodeSource (formats, file, false);
    if (source.reader == nullptr || source.reader->sampleRate <= 0.0)
        return -1.0;
    // For example, 132300 frames at 44100 Hz give 3.0 seconds.
    return source.frames > 0 ? static_cast<double> (source.frames) / source.reader->sampleRate : -1.0;
}

bool isAssignableDuration (double seconds)
{
    // The limit is inclusive: 11025 frames at 44100 Hz pass, 11024 don't. The -1 of a failed probe
    // is refused too.
    return seconds >= 0.25;
}

} // namespace tarvelo
