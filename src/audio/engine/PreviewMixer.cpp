/*
 * Plays one voice into a channel pair under the control of another thread. Requests wait in
 * atomics until the next block takes them with an exchange, so repeats of one kind between two
 * blocks collapse into one. The block then renders the voice, works out whether playback ended by
 * itself and publishes position and state.
 */
#include "audio/engine/PreviewMixer.h"

#include "audio/cache/SampleBuffer.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;
constexpr auto acquire = std::memory_order_acquire;
constexpr auto release = std::memory_order_release;
} // namespace

void PreviewMixer::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    voice.deviceRate = rate;
    voice.timingRate = rate;
}

void PreviewMixer::requestLoad (SampleBuffer* buffer) noexcept
{
    // The buffer goes in before the flag: whoever sees the flag through its acquire exchange also
    // sees this buffer.
    pendingBuffer.store (buffer, release);
    loadRequested.store (true, release);
}

void PreviewMixer::requestSeek (std::int64_t frame) noexcept
{
    // Counted before the frame is released, so the block that takes the frame reads a serial that
    // already includes this seek.
    seekSerial.fetch_add (1, relaxed);
    seekRequestFrame.store (frame, release);
}

void PreviewMixer::setGain (float linear) noexcept
{
    gain.store (std::clamp (linear, 0.0f, 2.0f), relaxed);
}

void PreviewMixer::startVoiceAt (std::int64_t frame) noexcept
{
    const auto fadeOut = (int) std::lround (sampleRate * 0.02);   // 20 ms
    voice.startFromBuffer (currentBuffer.load (relaxed), -1, gain.load (relaxed), 0, fadeOut, false, 0, frame, -1, 0,
                           0, false);
}

void PreviewMixer::applyPendingControl() noexcept
{
    // The order of the steps settles requests that meet in one block: a load comes first, so a
    // play starts the new buffer; stop with play restarts from the top, pause with play resumes
    // from the place just saved, and a seek moves whatever results.
    if (loadRequested.exchange (false, acquire))
    {
        bufferSwapSequence.fetch_add (1, release);
        voice.reset();
        auto* next = pendingBuffer.load (acquire);
        currentBuffer.store (next, relaxed);
        bufferFrames.store (next != nullptr ? next->audio.getNumSamples() : 0, relaxed);
        bufferSwapSequence.fetch_add (1, release);
        pausedPosition = 0;
        hasPausedPosition = false;
        wasActive = false;
        stopPending = false;
    }

    if (stopRequested.exchange (false, acquire))
    {
        // Remembers that the coming end was asked for, so render() does not report it as finished.
        if (! voice.isIdle())
            stopPending = true;
        voice.requestStop();
        pausedPosition = 0;
        hasPausedPosition = false;
    }

    if (pauseRequested.exchange (false, acquire) && ! voice.isIdle())
    {
        pausedPosition = voice.playPosition();
        hasPausedPosition = true;
        voice.requestStop();
    }

    const auto frames = bufferFrames.load (relaxed);
    const bool loaded = currentBuffer.load (relaxed) != nullptr;

    if (playRequested.exchange (false, acquire) && loaded)
    {
        voice.reset();
        const auto from = hasPausedPosition && pausedPosition >= 0 ? std::min (pausedPosition, frames - 1) : 0;
        startVoiceAt (from);
        hasPausedPosition = false;
        stopPending = false;
    }

    const auto seek = seekRequestFrame.exchange (-1, acquire);
    if (seek >= 0 && loaded)
    {
        const auto to = std::min (seek, frames - 1);
        // Read before the reset below, which ends the voice's current playback. Without a playing
        // voice the seek only moves the place the next play starts from.
        const bool wasPlaying = voice.state.load (relaxed) == MixerVoice::playing;
        voice.reset();
        if (wasPlaying)
        {
            startVoiceAt (to);
            hasPausedPosition = false;
        }
        else
        {
            pausedPosition = to;
            hasPausedPosition = true;
        }
        seekSerialApplied.store (seekSerial.load (relaxed), release);
    }

    const float wanted = gain.load (relaxed);
    if (! voice.isIdle() && voice.gainTarget != wanted)
        voice.rampGainTo (wanted, sampleRate);
}

void PreviewMixer::render (juce::AudioBuffer<float>& output, int leftChannel, int rightChannel, int frames) noexcept
{
    applyPendingControl();

    const int channels = output.getNumChannels();
    VoiceTargets targets;
    targets.mainLeft = leftChannel >= 0 && leftChannel < channels ? leftChannel : -1;
    targets.mainRight = rightChannel >= 0 && rightChannel < channels && rightChannel != leftChannel ? rightChannel : -1;
    voice.render (output, 0, frames, targets);

    const bool idle = voice.isIdle();
    // Counts the block in which the voice ends too, since it may still have mixed in its last
    // samples.
    rendered = wasActive || ! idle;
    if (wasActive && idle)
    {
        // An end counts as finished only if no stop or pause caused it or has arrived during this
        // block.
        if (! stopRequested.load (relaxed) && ! pauseRequested.load (relaxed) && ! hasPausedPosition && ! stopPending)
            finished.store (true, release);
        stopPending = false;
    }
    wasActive = ! idle;
    isPlaying.store (voice.state.load (relaxed) == MixerVoice::playing, relaxed);
    // Idle without a paused place (loaded, stopped or finished) is the top.
    position.store (hasPausedPosition ? pausedPosition : (idle ? 0 : voice.playPosition()), relaxed);
}

} // namespace tarvelo
