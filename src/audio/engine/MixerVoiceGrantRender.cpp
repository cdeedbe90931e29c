// MixerVoice: rendering the planner-granted sources on the audio thread: a
// resident region, a stream behind its pre-roll, and a head with its
// continuation; resampled when the grant's rate is off the device rate, with
// the underrun fade and the join into the stream.
#include "audio/engine/MixerVoice.h"

#include "audio/engine/VoiceTargetPointers.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

// The frame's floats start at frame * channels, so with 6 channels frame 2 begins at data[12] and
// gives l = data[12], r = data[13]. Mono feeds both sides, and channels past the second are
// ignored. There is no bounds check here: each caller compares the frame index with its own frame
// count first.
void MixerVoice::takeFrame (const float* data, std::int32_t channels, std::int64_t frame, float& l, float& r) noexcept
{
    const float* f = data + frame * channels;
    l = f[0];
    r = f[channels > 1 ? 1 : 0];
}

// At 48000 Hz the fall step is 1/480 and the recovery step 1/240. A rate of zero or less gives
// steps of 1, so the gain then jumps in one frame.
void MixerVoice::stepsForTimingRate() noexcept
{
    // 10 ms from full level to silence during an underrun, 5 ms back.
    underrunFallStep = timingRate > 0.0 ? (float) (1.0 / (timingRate * 0.01)) : 1.0f;
    underrunRecoveryStep = timingRate > 0.0 ? (float) (1.0 / (timingRate * 0.005)) : 1.0f;
}

void MixerVoice::renderResidentSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                                       const VoiceTargets& targets, std::int32_t s) noexcept
{
    if (residentData == nullptr || residentChannels <= 0 || residentFrames <= 0)
    {
        freeVoice();
        return;
    }

    const VoiceTargetPointers out (mix, firstFrame, targets);
    const std::int64_t end = residentFrames;
    // A stopping voice plays on to the region's end but does not wrap, so it ends there even if
    // its fade-out has frames left.
    const bool wraps = loop && s == playing;
    const auto resampling = resampleRatio();
    bool ended = false;
    float l = 0.0f, r = 0.0f, g = 0.0f;

    if (! resampling.active)
    {
        std::int64_t pos = position.load (std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i)
        {
            // Tested before the gain step, so a voice at its end uses up no envelope frame. When
            // the last frame of the region falls on the last frame of a block, the voice is freed
            // or wrapped in the next block.
            if (pos >= end)
            {
                if (! wraps)
                {
                    ended = true;
                    break;
                }
                pos = 0;
            }
            if (! nextFrameGain (s, g))
            {
                ended = true;
                break;
            }
            takeFrame (residentData, residentChannels, pos, l, r);
            out.add (i, l * g, r * g);
            ++pos;
        }
        position.store (pos, std::memory_order_relaxed);
    }
    else
    {
        // The atomic position carries only whole frames; the fraction is kept apart in
        // residentFraction so that resampling continues smoothly across blocks.
        double u = (double) position.load (std::memory_order_relaxed) + residentFraction;
        for (int i = 0; i < frames; ++i)
        {
            auto at = (std::int64_t) u;
            if (at >= end)
            {
                if (! wraps)
                {
                    ended = true;
                    break;
                }
                at = 0;
                u = 0.0;
            }
            if (! nextFrameGain (s, g))
            {
                ended = true;
                break;
            }
            float nextL = 0.0f, nextR = 0.0f;
            takeFrame (residentData, residentChannels, at, l, r);
            // The last frame is interpolated with itself, which keeps the read inside the region.
            // At u = 10.25 the output is frame 10 plus a quarter of the step to frame 11.
            takeFrame (residentData, residentChannels, at + 1 < end ? at + 1 : at, nextL, nextR);
            const auto t = (float) (u - (double) at);
            out.add (i, (l + (nextL - l) * t) * g, (r + (nextR - r) * t) * g);
            u += resampling.ratio;
        }
        const double whole = std::trunc (u);
        position.store ((std::int64_t) whole, std::memory_order_relaxed);
        residentFraction = ended ? 0.0f : (float) (u - whole);
    }

    // Freeing comes after the last read of residentData, because it gives the grant back.
    if (ended)
        freeVoice();
}

// The fetch moves the position and the underrun gain itself; this loop only interpolates, applies
// the envelope and mixes. A held frame (0) is written like a new one.
template <typename Fetch>
void MixerVoice::renderFetched (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets,
                                std::int32_t s, Fetch&& fetch) noexcept
{
    const VoiceTargetPointers out (mix, firstFrame, targets);
    const auto resampling = resampleRatio();
    bool ended = false;

    for (int i = 0; i < frames; ++i)
    {
        float l = 0.0f, r = 0.0f;
        bool endAfterThisFrame = false;
        if (! resampling.active)
        {
            if (fetch (l, r) < 0)
            {
                ended = true;   // this frame is not written
                break;
            }
        }
        else
        {
            if (! interpolationPrimed)
            {
                if (fetch (frameALeft, frameARight) < 0)
                {
                    ended = true;
                    break;
                }
                // With no second frame yet, B copies A and the output stays level. An end reported
                // here is not acted on; the next fetch decides.
                if (fetch (frameBLeft, frameBRight) != 1)
                {
                    frameBLeft = frameALeft;
                    frameBRight = frameARight;
                }
                interpolationFraction = 0.0;
                interpolationPrimed = true;
            }
            const auto t = (float) interpolationFraction;
            l = frameALeft + (frameBLeft - frameALeft) * t;
            r = frameARight + (frameBRight - frameARight) * t;
            interpolationFraction += resampling.ratio;
            // Each whole step shifts B into A and fetches a new B. With ratio 1.5 and fraction
            // 0.75 the sum is 2.25, so two frames are fetched and 0.25 remains. With a ratio below
            // 1, some output frames need no fetch.
            while (interpolationFraction >= 1.0)
            {
                float nextL = 0.0f, nextR = 0.0f;
                const int got = fetch (nextL, nextR);
                if (got > 0)
                {
                    frameALeft = frameBLeft;
                    frameARight = frameBRight;
                    frameBLeft = nextL;
                    frameBRight = nextR;
                    interpolationFraction -= 1.0;
                    continue;
                }
                // Pinning the fraction at 1.0 makes the next output exactly B. Left to grow, it
                // would make the voice skip source frames to catch up once they arrive.
                if (got == 0)
                    interpolationFraction = 1.0;   // hold B until frames come again
                else
                    endAfterThisFrame = true;      // the current frame is still written
                break;
            }
        }

        float g = 0.0f;
        // The envelope advances once per output frame, held frames included, so fades and ramps
        // keep their length through an underrun.
        if (! nextFrameGain (s, g))
        {
            ended = true;
            break;
        }
        g *= underrunGain;
        out.add (i, l * g, r * g);
        if (endAfterThisFrame)
        {
            ended = true;
            break;
        }
    }

    if (ended)
        freeVoice();
}

void MixerVoice::renderStreamedSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                                       const VoiceTargets& targets, std::int32_t s) noexcept
{
    // nextStreamFrame calls both functions unchecked and reads into an eight-float array, so these
    // conditions must hold before it runs.
    if (headData == nullptr || headChannels < 1 || headChannels > 8 || stream == nullptr
        || streamFunctions.read == nullptr || streamFunctions.finished == nullptr)
    {
        freeVoice();
        return;
    }
    stepsForTimingRate();
    renderFetched (mix, firstFrame, frames, targets, s, [this] (float& l, float& r) { return nextStreamedFrame (l, r); });
}

void MixerVoice::renderPlannerSource (juce::AudioBuffer<float>& mix, int firstFrame, int frames,
                                      const VoiceTargets& targets, std::int32_t s) noexcept
{
    if (headData == nullptr || headChannels < 1 || headChannels > 8)
    {
        freeVoice();
        return;
    }

    // Once per block until the planner names the continuation.
    if (! handoverResolved && s != stopping && queryFunction != nullptr)
    {
        if (touchFunction != nullptr)
            touchFunction (handoverContext);
        const auto next = queryFunction (handoverContext);
        // An incomplete answer sets nothing, and the query is repeated in the next block. Only a
        // stream needs the join: a resident region is read at the voice's running position, so it
        // counts frames from the head's first frame.
        if (next.kind == HandoverDescriptor::streamArmed && next.stream != nullptr
            && next.streamFunctions.read != nullptr && next.streamFunctions.finished != nullptr)
        {
            stream = next.stream;
            streamFunctions = next.streamFunctions;
            joinPending = true;
            waitBudget = -1;
            handoverResolved = true;
        }
        else if (next.kind == HandoverDescriptor::residentRegion && next.regionData != nullptr
                 && next.regionFrames > 0 && next.regionChannels >= 1 && next.regionChannels <= 8)
        {
            regionData = next.regionData;
            regionFrames = next.regionFrames;
            regionChannels = next.regionChannels;
            waitBudget = -1;
            handoverResolved = true;
        }
    }

    stepsForTimingRate();
    renderFetched (mix, firstFrame, frames, targets, s,
                   [this, s] (float& l, float& r) { return nextPlannerFrame (l, r, s); });
}

int MixerVoice::nextStreamedFrame (float& l, float& r) noexcept
{
    const auto pos = position.load (std::memory_order_relaxed);
    if (! streaming && pos < headFrames)
    {
        takeFrame (headData, headChannels, pos, l, r);
        lastLeft = l;
        lastRight = r;
        position.store (pos + 1, std::memory_order_relaxed);
        underrunGain = std::min (1.0f, underrunGain + underrunRecoveryStep);
        return 1;
    }
    // From here the position no longer selects a frame; the stream delivers its frames in order.
    streaming = true;   // the pre-roll is used up; never back
    return nextStreamFrame (l, r);
}

int MixerVoice::nextPlannerFrame (float& l, float& r, std::int32_t s) noexcept
{
    auto pos = position.load (std::memory_order_relaxed);
    if (pos < headFrames)
    {
        takeFrame (headData, headChannels, pos, l, r);
    }
    else if (! handoverResolved)
    {
        // Hold the last frame while the planner has not answered; give up
        // after half a second at the timing rate.
        if (waitBudget == -1)
            waitBudget = timingRate > 0.0 ? (std::int32_t) std::trunc (timingRate * 0.5) : 24000;
        // At 48000 Hz the budget starts at 24000, so 23999 frames are held and the next call ends
        // the voice. The position stands still meanwhile, and the held frame has faded to silence
        // after 480 frames.
        if (--waitBudget <= 0)
            return -1;
        l = lastLeft;
        r = lastRight;
        underrunGain = std::max (0.0f, underrunGain - underrunFallStep);
        return 0;
    }
    else if (regionData != nullptr)
    {
        // After a wrap, frame 0 comes from the region and the following ones from the head again,
        // until the position reaches headFrames.
        if (pos >= regionFrames && loop && s == playing)
            pos = 0;
        if (pos >= regionFrames)
            return -1;
        takeFrame (regionData, regionChannels, pos, l, r);
        inUnderrun = false;
    }
    else
    {
        return nextStreamFrame (l, r);
    }

    lastLeft = l;
    lastRight = r;
    position.store (pos + 1, std::memory_order_relaxed);
    underrunGain = std::min (1.0f, underrunGain + underrunRecoveryStep);
    return 1;
}

int MixerVoice::nextStreamFrame (float& l, float& r) noexcept
{
    float frame[8] = {};
    if (streamFunctions.read (stream, frame, 1) <= 0)
    {
        // Asked only after a read brings nothing, so frames still waiting in the stream are played
        // before the voice ends.
        if (streamFunctions.finished (stream))
            return -1;
        // Underrun: hold the last frame and fade it; one count per episode.
        if (! inUnderrun)
        {
            inUnderrun = true;
            if (underrunCounter != nullptr)
                underrunCounter->fetch_add (1, std::memory_order_relaxed);
        }
        l = lastLeft;
        r = lastRight;
        underrunGain = std::max (0.0f, underrunGain - underrunFallStep);
        return 0;
    }

    const float newL = frame[0];
    const float newR = headChannels > 1 ? frame[1] : frame[0];
    l = newL;
    r = newR;
    // The join waits for the first frame really read, so an underrun before it does not use it up.
    // Its start is the last frame played, fixed for all 64 steps.
    if (joinPending)
    {
        joinPending = false;
        joinFromLeft = lastLeft;
        joinFromRight = lastRight;
        joinRemaining = 64;
    }
    if (joinRemaining > 0)
    {
        // The weight runs from 0 on the first joined frame, which repeats the old one, to 63/64 on
        // the last; the frame after that is the stream's own.
        const float w = 1.0f - (float) joinRemaining / 64.0f;
        l = joinFromLeft + (newL - joinFromLeft) * w;
        r = joinFromRight + (newR - joinFromRight) * w;
        --joinRemaining;
    }
    // These keep the stream's own frame, not the joined mix.
    lastLeft = newL;
    lastRight = newR;
    inUnderrun = false;
    // Only a frame really read moves the position, so an underrun resumes where it stopped.
    position.store (position.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    underrunGain = std::min (1.0f, underrunGain + underrunRecoveryStep);
    return 1;
}

} // namespace tarvelo
