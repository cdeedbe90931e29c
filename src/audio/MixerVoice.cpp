/*
 * Mixes one voice's mono or stereo buffer into the main and cue channels of a block, with gain
 * ramp, fades, ducking and looping, and crossfades from a head buffer to the full one. A start
 * pins the buffer, sets the playback fields and publishes the playing state last; each render call
 * then advances the position, and frees the voice when its range or its fade-out ends. The current
 * buffer and a waiting hand-over buffer each hold one pin, which is dropped with the pointer or
 * moves along with it. Stopping goes through the state, so a fade-out is played by later render
 * calls.
 */
#include "audio/MixerVoice.h"

#include "audio/SampleBuffer.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
void pin (SampleBuffer* b) noexcept
{
    if (b != nullptr)
        b->pinCount.fetch_add (1, std::memory_order_acq_rel);
}

// Takes the pointer by reference and nulls it, so a second call on the same field finds null and
// cannot give the pin back twice.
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

    // Needs a buffer with at least one channel, so render checks hasAudio before building one.
    // Channels past the second are not played.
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

    // A right target equal to its left one stays null. With both sides on channel 0, add() then
    // writes the mono mix there once instead of summing left and right into it.
    TargetPointers (juce::AudioBuffer<float>& mix, int firstFrame, const VoiceTargets& t) noexcept
    {
        const int channels = mix.getNumChannels();
        // A negative channel, or one the mix does not have, counts as an absent target.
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
        // Half the sum keeps the level of identical sides: 0.4 and 0.4 give 0.4, not 0.8.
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

// First frame past the playable range. For a 1000-frame buffer, -1 gives 1000, 400 gives 400 and
// 5000 gives 1000; 0 gives 0, which leaves nothing to play.
std::int64_t MixerVoice::endBound (const SampleBuffer& source, std::int64_t endFrame) noexcept
{
    const std::int64_t frames = source.audio.getNumSamples();
    return endFrame >= 0 && endFrame < frames ? endFrame : frames;
}

// A null or empty buffer counts as an empty range, and a negative start counts as frame 0, just as
// startFromBuffer stores it.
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
    // Tested before any field changes, so a refused start leaves whatever the voice was playing
    // untouched.
    if (isTrimRangeEmpty (source, firstFrame, endFrame))
        return false;

    dropBuffers();
    releaseSource();
    pin (source);
    buffer = source;

    // Readers on the message thread check the generation around their reads.
    generation.fetch_add (1, std::memory_order_relaxed);
    // Keeps the stores below from becoming visible ahead of the new generation. A reader that
    // picks up a new value, issues an acquire fence and reads the generation again will notice the
    // change.
    std::atomic_thread_fence (std::memory_order_release);

    cartId.store (cart, std::memory_order_relaxed);
    exclGroup = exclusiveGroup;
    loop = loops;
    role = duckRole;
    cueToHeadphones = cue;
    // Gain equals its target and the step is zero, so the voice begins at this level without a
    // ramp. Together with the duck values below, this lets render take its fast path at once when
    // there is no fade-in.
    gain = gainTarget = startGain;
    gainStep = 0.0f;
    duckGain = duckTarget = 1.0f;
    duckDownStep = duckUpStep = 0.0f;
    outputBus = std::max (0, bus);
    trimEnd = endFrame < 0 ? -1 : endFrame;
    // Also the frame a loop wraps back to, not just the first one played.
    trimStart = std::max<std::int64_t> (0, firstFrame);
    position.store (trimStart, std::memory_order_relaxed);
    // The total stays as the divisor while the remaining count runs down; with no fade-in both are
    // 0 and render never divides by it.
    fadeInTotal = fadeInRemaining = std::max (0, fadeIn);
    fadeOutTotal = std::max (0, fadeOut);
    fadeOutRemaining = 0;

    // Comes last: a thread that reads playing with acquire order also sees the fields set above.
    state.store (playing, std::memory_order_release);
    return true;
}

void MixerVoice::requestStop() noexcept
{
    // Moves on from playing alone, so a repeated stop does not restart a running fade-out and an
    // idle voice stays idle.
    std::int32_t expected = playing;
    if (! state.compare_exchange_strong (expected, stopping, std::memory_order_acq_rel))
        return;
    // Without a fade-out the voice ends here; otherwise render counts these frames down and frees
    // it.
    if (fadeOutTotal > 0)
        fadeOutRemaining = fadeOutTotal;
    else
        freeVoice();
}

void MixerVoice::reset() noexcept { freeVoice(); }

// Sets up a linear ramp of 10 ms, 480 frames at 48 kHz, and returns its length. The minimum of one
// frame keeps the division valid at tiny rates. A target equal to the current gain gives a zero
// step, which render treats as no ramp.
int MixerVoice::rampGainTo (float target, double deviceSampleRate) noexcept
{
    gainTarget = std::max (0.0f, target);
    const int frames = std::max (1, (int) (deviceSampleRate * 0.01));
    gainStep = (gainTarget - gain) / (float) frames;
    return frames;
}

void MixerVoice::attachHandoff (SampleBuffer* full, std::int64_t atPosition, int crossfadeFrames) noexcept
{
    // The pin is taken only past this test, so a refused hand-over leaves nothing to release. A
    // second one is refused until the first has finished or been detached.
    if (full == nullptr || state.load (std::memory_order_relaxed) != playing || handoffState != noHandoff)
        return;
    pin (full);
    handoffBuffer = full;
    // The fallback of 480 frames also keeps the total above zero, since render divides by it.
    crossfadeTotal = crossfadeRemaining = crossfadeFrames > 0 ? crossfadeFrames : 480;
    const std::int64_t frames = full->audio.getNumSamples();
    const std::int64_t last = frames >= 2 ? frames - 1 : 0;
    // Clamped to a frame the full buffer holds, or to 0 if it has none; render detaches an empty
    // one.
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

// Puts every source field back to rest and returns the grant if there is one. The release callback
// and its arguments are copied first, because the fields are cleared before the call.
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
    streamRead = nullptr;
    streamFinished = nullptr;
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

    // A voice started from a buffer has no slot here, so this is skipped for it.
    if (slot != nullptr && release != nullptr)
        release (context, slot, owner);
    // Lowered after the callback, so the flag still stands while the grant is being returned.
    holdsGrant.store (false, std::memory_order_relaxed);
}

// The steps are gain change per frame: from 1.0 to a target of 0.5, a down step of 0.001 takes
// about 500 frames. Negative steps become 0, since render subtracts one and adds the other and
// would otherwise move away from the target. A zero step holds the gain where it is.
void MixerVoice::setDuck (float target, float downStep, float upStep) noexcept
{
    duckTarget = juce::jlimit (0.0f, 1.0f, target);
    duckDownStep = std::max (0.0f, downStep);
    duckUpStep = std::max (0.0f, upStep);
}

// Does not touch handoffBuffer: callers first unpin it, move it into buffer, or have found it
// null. Clearing it here would lose a pin.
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
    // Idle is published after the pins and the grant are gone, so a thread that sees idle with
    // acquire order finds them already given back.
    state.store (idle, std::memory_order_release);
}

void MixerVoice::render (juce::AudioBuffer<float>& mix, int firstFrame, int frames, const VoiceTargets& targets) noexcept
{
    // Read once, so the whole block is rendered under one state.
    const std::int32_t s = state.load (std::memory_order_acquire);
    if (s == idle)
        return;

    if (holdsGrant.load (std::memory_order_relaxed))
    {
        // No planner source can start in this build; a voice that somehow
        // holds one is freed and its grant returned.
        freeVoice();
        return;
    }
    if (buffer == nullptr)
        return;
    if (! hasAudio (*buffer))
    {
        freeVoice();
        return;
    }

    SourceChannels src (*buffer);
    const TargetPointers out (mix, firstFrame, targets);
    std::int64_t end = endBound (*buffer, trimEnd);

    // Hand-over set-up: a full buffer waiting to take over from the head.
    SourceChannels full (*buffer);
    std::int64_t fullEnd = 0;
    std::int64_t fullFrames = 0;
    std::int64_t pos = position.load (std::memory_order_relaxed);
    if (handoffState != noHandoff)
    {
        // Without a buffer there is no pin to return, so clearing the fields is enough; an empty
        // buffer must also be unpinned.
        if (handoffBuffer == nullptr)
            clearHandoffFields();
        else if (! hasAudio (*handoffBuffer))
            detachHandoff();
        else
        {
            full = SourceChannels (*handoffBuffer);
            if (handoffState == handoffAttached)
            {
                // Distance from a frame in the current buffer to the same moment in the full one,
                // fixed once at the first render after attaching. With a head starting at file
                // frame 1000, a full buffer starting at 0, and both positions at 500, the offset
                // is 1000 + 500 - 0 - 500 = 1000, so head frame 500 meets full frame 1500.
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
        // A loop start of 0 in a head that begins at file frame 1000 becomes 1000 here, so later
        // wraps land on the same audio.
        trimStart = std::max<std::int64_t> (0, trimStart + handoffOffset);
        unpin (buffer);
        buffer = handoffBuffer;     // the pin moves with the pointer
        handoffBuffer = nullptr;
        clearHandoffFields();
        src = full;
        end = fullEnd;
        pos = std::max<std::int64_t> (0, newPosition);
        crossfading = false;
    };

    bool ended = false;
    int i = 0;
    while (i < frames)
    {
        // End of range: hand over, wrap or end. A stopping voice never wraps.
        if (pos >= end)
        {
            // The current buffer ran out before the crossfade was done. Playback jumps to the
            // matching frame of the full buffer and the rest of the crossfade is dropped.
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
                // If the loop start lies at or past the end, wrapping makes no progress, so the
                // voice ends instead of spinning here.
                if (pos >= end)
                {
                    ended = true;
                    break;
                }
            }
        }

        // Steady run: constant gain, nothing fading or ramping.
        if (! crossfading && gainStep == 0.0f && fadeInRemaining <= 0 && s == playing && duckGain == duckTarget)
        {
            // Stops at the block end or the range end, whichever comes first. With 512 frames
            // asked and 100 left in a loop, this pass writes 100 and the next wraps and writes on.
            // Both differences are positive here, so the run is never empty.
            const int run = (int) std::min<std::int64_t> (frames - i, end - pos);
            out.addRun (i, src.left + pos, src.right + pos, gain * duckGain, run);
            pos += run;
            i += run;
            continue;
        }

        // Gain ramp, landing exactly on its target.
        if (gainStep != 0.0f)
        {
            gain += gainStep;
            // Ends the ramp on reaching or passing the target in either direction, or within half
            // a step of it, where rounding could otherwise cost one more tiny step. The zero step
            // reopens the steady path.
            if ((gainStep > 0.0f && gain >= gainTarget) || (gainStep < 0.0f && gain <= gainTarget)
                || std::abs (gainTarget - gain) <= std::abs (gainStep) * 0.5f)
            {
                gain = gainTarget;
                gainStep = 0.0f;
            }
        }

        float g = gain;
        if (fadeInRemaining > 0)
        {
            // A fade-in of 4 frames gives 0, 0.25, 0.5 and 0.75, then full gain.
            g *= 1.0f - (float) fadeInRemaining / (float) fadeInTotal;
            --fadeInRemaining;
        }
        if (s == stopping)
        {
            // A fade-out of 4 frames gives 1, 0.75, 0.5 and 0.25; the next frame ends the voice
            // here without being written.
            if (fadeOutTotal <= 0 || fadeOutRemaining <= 0)
            {
                ended = true;
                break;
            }
            g *= (float) fadeOutRemaining / (float) fadeOutTotal;
            --fadeOutRemaining;
        }
        // The min and max make the gain land exactly on the target, which the equality test of the
        // steady path relies on.
        if (duckGain > duckTarget)
            duckGain = std::max (duckTarget, duckGain - duckDownStep);
        else if (duckGain < duckTarget)
            duckGain = std::min (duckTarget, duckGain + duckUpStep);
        g *= duckGain;

        float outL = src.left[pos] * g;
        float outR = src.right[pos] * g;
        if (crossfading)
        {
            const int k = crossfadeRemaining;
            // Weight of the old buffer. Over 4 frames it is 1, 0.75, 0.5 and 0.25, with the full
            // buffer taking the remainder.
            const float m = (float) k / (float) crossfadeTotal;
            const std::int64_t j = pos + handoffOffset;
            // Outside the full buffer the new side adds silence instead of reading past its
            // samples.
            const bool inside = j >= 0 && j < fullFrames;
            const float newL = inside ? full.left[j] : 0.0f;
            const float newR = inside ? full.right[j] : 0.0f;
            outL = (m * src.left[pos] + (1.0f - m) * newL) * g;
            outR = (m * src.right[pos] + (1.0f - m) * newR) * g;
            --crossfadeRemaining;
            // True on the last weighted frame. The position becomes j, the full-buffer frame just
            // mixed, and the increment below steps past it.
            if (k < 2)
                switchToFull (j);
        }
        out.add (i, outL, outR);
        ++pos;
        ++i;
    }

    // Published once per call, so other threads see the position move in block steps.
    position.store (pos, std::memory_order_relaxed);
    if (ended)
        freeVoice();
}

} // namespace tarvelo
