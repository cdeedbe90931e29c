// MixerVoice: rendering on the audio thread, and the decoded-buffer source:
// its trim range, loop, head continuation and the hand-over to a full buffer
// with its crossfade. The planner-granted sources render in
// MixerVoiceGrantRender.cpp.
#include "audio/engine/MixerVoice.h"

#include "audio/engine/VoiceTargetPointers.h"
#include "audio/cache/HeadContinuation.h"
#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <limits>

namespace tarvelo
{
namespace
{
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
} // namespace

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
    const VoiceTargetPointers out (mix, firstFrame, targets);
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

} // namespace tarvelo
