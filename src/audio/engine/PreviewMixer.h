#pragma once

#include "audio/engine/MixerVoice.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

namespace tarvelo
{

class SampleBuffer;

// The audio-thread half of the preview player: one voice that auditions a
// file on the preview channel pair. The player never calls into the audio
// thread; it writes requests (the request functions below, or the atomics
// themselves) and the mixer applies them at the start of its next block, then
// publishes its state in atomics the player reads back. The player keeps the
// buffers it hands over alive; the voice pins the one it plays and the mixer
// never frees a buffer. Owned by AudioEngine.
class PreviewMixer final
{
public:
    PreviewMixer() = default;
    PreviewMixer (const PreviewMixer&) = delete;
    PreviewMixer& operator= (const PreviewMixer&) = delete;

    // Device start (no block running): the output rate.
    void setSampleRate (double rate) noexcept;

    // Audio thread, once per block: applies the waiting requests, renders the
    // voice into the pair (an index outside the buffer, or a right index equal
    // to the left one, is not written) and publishes the state.
    void render (juce::AudioBuffer<float>& output, int leftChannel, int rightChannel, int frames) noexcept;
    void applyPendingControl() noexcept;
    // Audio thread: whether the last render mixed anything in (the voice
    // played at its start or at its end).
    bool renderedSound() const noexcept { return rendered; }

    // Player side (any one thread).
    void requestLoad (SampleBuffer* buffer) noexcept;
    void requestPlay() noexcept { playRequested.store (true, std::memory_order_release); }
    void requestPause() noexcept { pauseRequested.store (true, std::memory_order_release); }
    void requestStop() noexcept { stopRequested.store (true, std::memory_order_release); }
    // A frame of the loaded buffer; a frame past its end lands on its last frame.
    void requestSeek (std::int64_t frame) noexcept;
    void setGain (float linear) noexcept;   // clamped to 0..2
    // True once for every time playback ran to its end by itself.
    bool takeFinished() noexcept { return finished.exchange (false, std::memory_order_acq_rel); }

    MixerVoice voice;
    double sampleRate = 48000.0;

    // Written by the player.
    std::atomic<SampleBuffer*> pendingBuffer { nullptr };
    std::atomic<bool> loadRequested { false };
    std::atomic<bool> playRequested { false };
    std::atomic<bool> pauseRequested { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<std::int64_t> seekRequestFrame { -1 };
    std::atomic<std::int32_t> seekSerial { 0 };
    std::atomic<float> gain { 1.0f };

    // Published by the audio thread.
    std::atomic<SampleBuffer*> currentBuffer { nullptr };
    std::atomic<std::int32_t> bufferSwapSequence { 0 };   // odd while currentBuffer is replaced
    std::atomic<std::int32_t> seekSerialApplied { 0 };
    std::atomic<bool> isPlaying { false };
    std::atomic<std::int64_t> position { 0 };
    std::atomic<std::int64_t> bufferFrames { 0 };
    std::atomic<bool> finished { false };                 // set by the mixer, taken by the player

private:
    void startVoiceAt (std::int64_t frame) noexcept;

    // Audio thread only.
    std::int64_t pausedPosition = 0;
    bool hasPausedPosition = false;
    bool stopPending = false;
    bool wasActive = false;
    bool rendered = false;
};

} // namespace tarvelo
