#include "audio/engine/MixerVoice.h"

#include "audio/cache/HeadContinuation.h"
#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvelo
{
namespace
{
void pin (SampleBuffer* b) noexcept
{
    if (b != nullptr)
        b->pinCount.fetch_add (1, std::memory_order_acq_rel);
}

void unpin (SampleBuffer*& b) noexcept
{
    if (b != nullptr)
    {
        b->pinCount.fetch_sub (1, std::memory_order_acq_rel);
        b = nullptr;
    }
}

bool hasAudio (const SampleBuffer& b) noexcept
{
    return b.audio.getNumChannels() >= 1 && b.audio.getNumSamples() >= 1;
}

// Left and right source channels of a buffer: a mono buffer feeds both sides.
struct SourceChannels
{
    const float* left = nullptr;
    const float* right = nullptr;

    explicit SourceChannels (const SampleBuffer& b) noexcept
        : left (b.audio.getReadPointer (0)),
          right (b.audio.getReadPointer (b.audio.getNumChannels() >= 2 ? 1 : 0))
    {
    }
};

// The resolved write pointers of a voice's targets for one render call.
// Each points at the call's first frame; null when the target is absent.
struct TargetPointers
{
    float* mainLeft = nullptr;
    float* mainRight = nullptr;
    float* cueLeft = nullptr;
    float* cueRight = nullptr;

    TargetPointers (juce::AudioBuffer<float>& mix, int firstFrame, const VoiceTargets& t) noexcept
    {
        const int channels = mix.getNumChannels();
        auto pointer = [&] (int channel) -> float*
        {
            return channel >= 0 && channel < channels ? mix.getWritePointer (channel, firstFrame) : nullptr;
        };
        mainLeft = pointer (t.mainLeft);
        if (t.mainRight != t.mainLeft)
            mainRight = pointer (t.mainRight);
        cueLeft = pointer (t.cueLeft);
        if (t.cueRight != t.cueLeft)
            cueRight = pointer (t.cueRight);
    }

    // One frame: a left target without its right one takes the mono mix.
    void add (int i, float outL, float outR) const noexcept
    {
        const float mono = (outL + outR) * 0.5f;
        if (mainLeft != nullptr)  mainLeft[i] += (mainRight != nullptr ? outL : mono);
        if (mainRight != nullptr) mainRight[i] += outR;
        if (cueLeft != nullptr)   cueLeft[i] += (cueRight != nullptr ? outL : mono);
        if (cueRight != nullptr)  cueRight[i] += outR;
    }

    // A run of frames at one constant gain, written target by target so each
    // loop vectorises; the per-frame arithmetic matches add().
    void addRun (int first, const float* srcL, const float* srcR, float g, int count) const noexcept
    {
        addPair (mainLeft, mainRight, first, srcL, srcR, g, count);
        addPair (cueLeft, cueRight, first, srcL, srcR, g, count);
    }

private:
    static void addPair (float* l, float* r, int first, const float* srcL, const float* srcR, float g, int count) noexcept
    {
        if (l != nullptr)
        {
            float* dst = l + first;
            if (r != nullptr)
                for (int k = 0; k < count; ++k)
                    dst[k] += srcL[k] * g;
            else
                for (int k = 0; k < count; ++k)
                    dst[k] += (srcL[k] * g + srcR[k] * g) * 0.5f;
        }
        if (r != nullptr)
        {
            float* dst = r + first;
            for (int k = 0; k < count; ++k)
                dst[k] += srcR[k] * g;
        }
    }
};
} // namespace

std::int64_t MixerVoice::endBound (const SampleBuffer& source, std::int64_t endFrame) noexcept
{
    const std::int64_t frames = source.audio.getNumSamples();
    return endFrame >= 0 && endFrame < frames ? endFrame : frames;
}

bool MixerVoice::isTrimRangeEmpty (const SampleBuffer* source, std::int64_t firstFrame, std::int64_t endFrame) noexcept
{
    if (source == nullptr || ! hasAudio (*source))
        return true;
    return std::max<std::int64_t> (firstFrame, 0) >= endBound (*source, endFrame);
}

bool MixerVoice::startFromBuffer (SampleBuffer* source, std::int32_t cart, float startGain, int fadeIn, int fadeOut,
                                  bool loops, std::int32_t exclusiveGroup, std::int64_t firstFrame,
                                  std::int64_t endFrame, int bus, int duckRole, bool cue) noexcept
{
    if (isTrimRangeEmpty (source, firstFrame, endFrame))
        return false;

    dropBuffers();
    releaseSource();
    pin (source);
    buffer = source;

    beginRun ({ cart, startGain, fadeIn, fadeOut, loops, exclusiveGroup, bus, duckRole, cue });
    trimEnd = endFrame < 0 ? -1 : endFrame;
    trimStart = std::max<std::int64_t> (0, firstFrame);
    position.store (trimStart, std::memory_order_relaxed);
    sourceOffset.store (source->isHead ? source->headStartFrame : 0, std::memory_order_relaxed);
    continuationUsable = true;

    state.store (playing, std::memory_order_release);
    return true;
}

void MixerVoice::beginRun (const VoicePlayback& play) noexcept
{
    // Readers on the message thread check the generation around their reads.
    generation.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    cartId.store (play.cartId, std::memory_order_relaxed);
    sourceOffset.store (0, std::memory_order_relaxed);
    exclGroup = play.exclGroup;
    loop = play.loop;
    role = play.role;
    cueToHeadphones = play.cueToHeadphones;
    gain = gainTarget = play.gain;
    gainStep = 0.0f;
    duckGain = duckTarget = 1.0f;
    duckDownStep = duckUpStep = 0.0f;
    outputBus = std::max (0, play.bus);
    fadeInTotal = fadeInRemaining = std::max (0, play.fadeInFrames);
    fadeOutTotal = std::max (0, play.fadeOutFrames);
    fadeOutRemaining = 0;
}

//==============================================================================
// Planner-granted sources

void MixerVoice::takeGrant (const GrantReturn& grant) noexcept
{
    dropBuffers();
    releaseSource();   // returns an older grant
    grantSlot = grant.slot;
    grantOwner = grant.owner;
    releaseFunction = grant.release;
    releaseContext = grant.context;
}

void MixerVoice::beginGrantRun (const VoicePlayback& play, double rate) noexcept
{
    beginRun (play);
    trimStart = 0;     // a grant plays its region whole: the planner bound it with the cart's trims
    trimEnd = -1;
    position.store (0, std::memory_order_relaxed);
    sourceRate = rate;
    holdsGrant.store (true, std::memory_order_relaxed);
    state.store (playing, std::memory_order_release);
}

void MixerVoice::startFromResidentGrant (const float* data, std::int32_t channels, std::int64_t frames, double rate,
                                         const GrantReturn& grant, const VoicePlayback& play) noexcept
{
    takeGrant (grant);
    residentData = data;
    residentChannels = channels;
    residentFrames = frames;
    beginGrantRun (play, rate);
}

void MixerVoice::startStreamed (const float* head, std::int64_t frames, std::int32_t channels, double rate,
                                void* sourceStream, PlannerStreamFunctions functions, const GrantReturn& grant,
                                const VoicePlayback& play, std::atomic<std::uint64_t>* underruns) noexcept
{
    takeGrant (grant);
    headData = head;
    headFrames = frames;
    headChannels = channels;
    stream = sourceStream;
    streamFunctions = functions;
    underrunCounter = underruns;
    joinPending = true;        // the first stream frames join from the last pre-roll frame

    auto once = play;
    once.loop = false;         // a stream plays once
    beginGrantRun (once, rate);
}

void MixerVoice::startFromHeadGrant (const float* head, std::int64_t frames, std::int32_t channels, double rate,
                                     const GrantReturn& grant, CueTouchFn touch, HandoverQueryFn query,
                                     void* context, const VoicePlayback& play,
                                     std::atomic<std::uint64_t>* underruns) noexcept
{
    takeGrant (grant);
    headData = head;
    headFrames = frames;
    headChannels = channels;
    underrunCounter = underruns;
    headGrant = true;
    touchFunction = touch;
    queryFunction = query;
    handoverContext = context;
    if (rate > 0.0)
        timingRate = rate;     // the wait budget and underrun ramps run at the granted audio's rate
    beginGrantRun (play, rate);
}

MixerVoice::Resampling MixerVoice::resampleRatio() const noexcept
{
    if (std::isfinite (sourceRate) && std::isfinite (deviceRate) && sourceRate > 0.0 && deviceRate > 0.0
        && std::abs (sourceRate - deviceRate) > 1.0)
        return { std::clamp (sourceRate / deviceRate, 1.0 / 64.0, 64.0), true };
    return {};
}

void MixerVoice::requestStop() noexcept
{
    std::int32_t expected = playing;
    if (! state.compare_exchange_strong (expected, stopping, std::memory_order_acq_rel))
        return;
    if (fadeOutTotal > 0)
        fadeOutRemaining = fadeOutTotal;
    else
        freeVoice();
}

void MixerVoice::reset() noexcept { freeVoice(); }

int MixerVoice::rampGainTo (float target, double deviceSampleRate) noexcept
{
    gainTarget = std::max (0.0f, target);
    const int frames = std::max (1, (int) (deviceSampleRate * 0.01));
    gainStep = (gainTarget - gain) / (float) frames;
    return frames;
}

void MixerVoice::attachHandoff (SampleBuffer* full, std::int64_t atPosition, int crossfadeFrames) noexcept
{
    if (full == nullptr || state.load (std::memory_order_relaxed) != playing || handoffState != noHandoff)
        return;
    pin (full);
    handoffBuffer = full;
    crossfadeTotal = crossfadeRemaining = crossfadeFrames > 0 ? crossfadeFrames : 480;
    const std::int64_t frames = full->audio.getNumSamples();
    const std::int64_t last = frames >= 2 ? frames - 1 : 0;
    handoffPosition = std::min (std::max<std::int64_t> (atPosition, 0), last);
    handoffState = handoffAttached;
}

void MixerVoice::detachHandoff() noexcept
{
    unpin (handoffBuffer);
    clearHandoffFields();
}

void MixerVoice::setRouting (int bus, bool cue) noexcept
{
    outputBus = std::max (0, bus);
    cueToHeadphones = cue;
}

void MixerVoice::releaseSource() noexcept
{
    void* const slot = grantSlot;
    void* const owner = grantOwner;
    const GrantReleaseFn release = releaseFunction;
    void* const context = releaseContext;

    residentData = nullptr;
    residentChannels = 0;
    residentFrames = 0;
    grantSlot = grantOwner = nullptr;
    releaseFunction = nullptr;
    releaseContext = nullptr;
    headData = nullptr;
    headFrames = 0;
    headChannels = 0;
    stream = nullptr;
    streamFunctions = {};
    streaming = false;
    lastLeft = lastRight = 0.0f;
    underrunGain = 1.0f;
    underrunCounter = nullptr;
    inUnderrun = false;
    joinPending = false;
    joinRemaining = 0;
    joinFromLeft = joinFromRight = 0.0f;
    interpolationFraction = 0.0;
    interpolationPrimed = false;
    frameALeft = frameARight = frameBLeft = frameBRight = 0.0f;
    headGrant = false;
    handoverResolved = false;
    touchFunction = nullptr;
    queryFunction = nullptr;
    handoverContext = nullptr;
    regionData = nullptr;
    regionFrames = 0;
    regionChannels = 0;
    waitBudget = -1;
    timingRate = deviceRate;
    sourceRate = 0.0;
    residentFraction = 0.0f;

    if (slot != nullptr && release != nullptr)
        release (context, slot, owner);
    holdsGrant.store (false, std::memory_order_relaxed);
}

void MixerVoice::setDuck (float target, float downStep, float upStep) noexcept
{
    duckTarget = juce::jlimit (0.0f, 1.0f, target);
    duckDownStep = std::max (0.0f, downStep);
    duckUpStep = std::max (0.0f, upStep);
}

void MixerVoice::clearHandoffFields() noexcept
{
    handoffState = noHandoff;
    crossfadeTotal = crossfadeRemaining = 0;
    handoffPosition = 0;
    handoffOffset = 0;
}

void MixerVoice::dropBuffers() noexcept
{
    unpin (buffer);
    detachHandoff();
}

void MixerVoice::freeVoice() noexcept
{
    dropBuffers();
    releaseSource();
    sourceOffset.store (0, std::memory_order_relaxed);
    state.store (idle, std::memory_order_release);
}

bool MixerVoice::nextFrameGain (std::int32_t s, float& g) noexcept
{
    // Gain ramp, landing exactly on its target.
    if (gainStep != 0.0f)
    {
        gain += gainStep;
        if ((gainStep > 0.0f && gain >= gainTarget) || (gainStep < 0.0f && gain <= gainTarget)
            || std::abs (gainTarget - gain) <= std::abs (gainStep) * 0.5f)
        {
            gain = gainTarget;
            gainStep = 0.0f;
        }
    }

    g = gain;
    if (fadeInRemaining > 0)
    {
        g *= 1.0f - (float) fadeInRemaining / (float) fadeInTotal;
        --fadeInRemaining;
    }
    if (s == stopping)
    {
        if (fadeOutTotal <= 0 || fadeOutRemaining <= 0)
            return false;
        g *= (float) fadeOutRemaining / (float) fadeOutTotal;
        --fadeOutRemaining;
    }
    if (duckGain > duckTarget)
        duckGain = std::max (duckTarget, duckGain - duckDownStep);
    else if (duckGain < duckTarget)
        duckGain = std::min (duckTarget, duckGain + duckUpStep);
    g *= duckGain;
    return true;
}

void MixerVoice::render (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets) noexcept
{
    const std::int32_t s = state.load (std::memory_order_acquire);
    if (s == idle)
        return;

    if (holdsGrant.load (std::memory_order_relaxed))
    {
        if (headGrant)
            renderPlannerSource (mix, firstFrame, frames, targets, s);
        else if (residentData != nullptr)
            renderResidentSource (mix, firstFrame, frames, targets, s);
        else
            renderStreamedSource (mix, firstFrame, frames, targets, s);
        return;
    }
    if (buffer != nullptr)
        renderBuffer (mix, firstFrame, frames, targets, s);
}

void MixerVoice::renderBuffer (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets,
                               std::int32_t s) noexcept
{
    if (! hasAudio (*buffer))
    {
        freeVoice();
        return;
    }

    SourceChannels src (*buffer);
    const TargetPointers out (mix, firstFrame, targets);
    std::int64_t end = endBound (*buffer, trimEnd);

    // A head bridge plays on past its own frames from its continuation, up
    // to the end the continuation finds (open while it still reads). A voice
    // that went back before what it already read (a loop switched on
    // meanwhile) keeps to the head.
    HeadContinuation* continuation = continuationUsable ? buffer->continuation.get() : nullptr;
    std::int64_t ownFrames = end;
    if (continuation != nullptr)
    {
        const auto e = continuation->endFrame();
        end = e >= 0 ? std::max (ownFrames, e) : std::numeric_limits<std::int64_t>::max();
    }

    // Hand-over set-up: a full buffer waiting to take over from the head.
    SourceChannels full (*buffer);
    std::int64_t fullEnd = 0;
    std::int64_t fullFrames = 0;
    std::int64_t pos = position.load (std::memory_order_relaxed);
    if (handoffState != noHandoff)
    {
        if (handoffBuffer == nullptr)
            clearHandoffFields();
        else if (! hasAudio (*handoffBuffer))
            detachHandoff();
        else
        {
            full = SourceChannels (*handoffBuffer);
            if (handoffState == handoffAttached)
            {
                handoffOffset = buffer->headStartFrame + handoffPosition - handoffBuffer->headStartFrame - pos;
                handoffState = handoffCrossfading;
            }
            fullEnd = endBound (*handoffBuffer, trimEnd);
            fullFrames = handoffBuffer->audio.getNumSamples();
        }
    }
    bool crossfading = handoffState == handoffCrossfading;

    // The full buffer takes over: the position and the loop start move into
    // the full buffer's timeline together (trimEnd already counts frames of
    // the file, so it stays).
    auto switchToFull = [&] (std::int64_t newPosition) noexcept
    {
        trimStart = std::max<std::int64_t> (0, trimStart + handoffOffset);
        unpin (buffer);
        buffer = handoffBuffer;     // the pin moves with the pointer
        handoffBuffer = nullptr;
        clearHandoffFields();
        src = full;
        end = fullEnd;
        ownFrames = end;
        continuation = nullptr;
        continuationUsable = true;
        sourceOffset.store (0, std::memory_order_relaxed);
        pos = std::max<std::int64_t> (0, newPosition);
        crossfading = false;
    };

    bool ended = false;
    bool starved = false;
    int i = 0;
    while (i < frames)
    {
        // End of range: hand over, wrap or end. A stopping voice never wraps.
        if (pos >= end)
        {
            if (crossfading)
                switchToFull (pos + handoffOffset);
            if (pos >= end)
            {
                if (! (loop && s == playing))
                {
                    ended = true;
                    break;
                }
                pos = trimStart;
                if (continuation != nullptr && pos < ownFrames)
                {
                    // The continuation cannot go back: the loop keeps to the head.
                    continuation = nullptr;
                    continuationUsable = false;
                    end = ownFrames;
                }
                if (pos >= end)
                {
                    ended = true;
                    break;
                }
            }
        }

        // Where the frames from `pos` come from: the buffer's own, or past a
        // bridge's head the part its continuation has read so far.
        const float* fromLeft = src.left + pos;
        const float* fromRight = src.right + pos;
        std::int64_t available = end - pos;
        if (continuation != nullptr && pos >= ownFrames)
        {
            available = continuation->readable (pos, fromLeft, fromRight);
            if (available <= 0)
            {
                if (continuation->endsAt (pos))
                {
                    end = pos;  // the range is over
                    continue;
                }
                if (crossfading)
                {
                    switchToFull (pos + handoffOffset);
                    continue;
                }
                // Not read yet: the rest of this block stays silent and the
                // voice waits where it is.
                starved = true;
                break;
            }
            available = std::min (available, end - pos);
        }
        else if (continuation != nullptr)
        {
            available = std::min (available, ownFrames - pos);
        }

        // Steady run: constant gain, nothing fading or ramping.
        if (! crossfading && gainStep == 0.0f && fadeInRemaining <= 0 && s == playing && duckGain == duckTarget)
        {
            const int run = (int) std::min<std::int64_t> (frames - i, available);
            out.addRun (i, fromLeft, fromRight, gain * duckGain, run);
            pos += run;
            i += run;
            continue;
        }

        float g = 0.0f;
        if (! nextFrameGain (s, g))
        {
            ended = true;
            break;
        }

        float outL = *fromLeft * g;
        float outR = *fromRight * g;
        if (crossfading)
        {
            const int k = crossfadeRemaining;
            const float m = (float) k / (float) crossfadeTotal;
            const std::int64_t j = pos + handoffOffset;
            const bool inside = j >= 0 && j < fullFrames;
            const float newL = inside ? full.left[j] : 0.0f;
            const float newR = inside ? full.right[j] : 0.0f;
            outL = (m * *fromLeft + (1.0f - m) * newL) * g;
            outR = (m * *fromRight + (1.0f - m) * newR) * g;
            --crossfadeRemaining;
            if (k < 2)
                switchToFull (j);
        }
        out.add (i, outL, outR);
        ++pos;
        ++i;
    }

    position.store (pos, std::memory_order_relaxed);
    if (continuation != nullptr)
    {
        if (pos > ownFrames)
            continuation->consumedTo (pos);
        if (starved)
            continuation->noteStarved();
    }
    if (ended)
        freeVoice();
}

//==============================================================================
// Rendering planner-granted sources

void MixerVoice::takeFrame (const float* data, std::int32_t channels, std::int64_t frame, float& l, float& r) noexcept
{
    const float* f = data + frame * channels;
    l = f[0];
    r = f[channels > 1 ? 1 : 0];
}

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

    const TargetPointers out (mix, firstFrame, targets);
    const std::int64_t end = residentFrames;
    const bool wraps = loop && s == playing;
    const auto resampling = resampleRatio();
    bool ended = false;
    float l = 0.0f, r = 0.0f, g = 0.0f;

    if (! resampling.active)
    {
        std::int64_t pos = position.load (std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i)
        {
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
            takeFrame (residentData, residentChannels, at + 1 < end ? at + 1 : at, nextL, nextR);
            const auto t = (float) (u - (double) at);
            out.add (i, (l + (nextL - l) * t) * g, (r + (nextR - r) * t) * g);
            u += resampling.ratio;
        }
        const double whole = std::trunc (u);
        position.store ((std::int64_t) whole, std::memory_order_relaxed);
        residentFraction = ended ? 0.0f : (float) (u - whole);
    }

    if (ended)
        freeVoice();
}

template <typename Fetch>
void MixerVoice::renderFetched (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets,
                                std::int32_t s, Fetch&& fetch) noexcept
{
    const TargetPointers out (mix, firstFrame, targets);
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
                if (got == 0)
                    interpolationFraction = 1.0;   // hold B until frames come again
                else
                    endAfterThisFrame = true;      // the current frame is still written
                break;
            }
        }

        float g = 0.0f;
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
        if (--waitBudget <= 0)
            return -1;
        l = lastLeft;
        r = lastRight;
        underrunGain = std::max (0.0f, underrunGain - underrunFallStep);
        return 0;
    }
    else if (regionData != nullptr)
    {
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
    if (joinPending)
    {
        joinPending = false;
        joinFromLeft = lastLeft;
        joinFromRight = lastRight;
        joinRemaining = 64;
    }
    if (joinRemaining > 0)
    {
        const float w = 1.0f - (float) joinRemaining / 64.0f;
        l = joinFromLeft + (newL - joinFromLeft) * w;
        r = joinFromRight + (newR - joinFromRight) * w;
        --joinRemaining;
    }
    lastLeft = newL;
    lastRight = newR;
    inUnderrun = false;
    position.store (position.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    underrunGain = std::min (1.0f, underrunGain + underrunRecoveryStep);
    return 1;
}

} // namespace tarvelo
