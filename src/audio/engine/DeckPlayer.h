#pragma once

#include "audio/decode/DeckStreamReader.h"
#include "audio/engine/BusRouting.h"
#include "audio/engine/DeckRenderer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tarvelo
{

// A deck player's playhead as published after its last rendered block.
struct DeckPlayhead
{
    std::int64_t frame = 0;
    std::int64_t ticks = 0;       // juce::Time high-resolution ticks when written; 0 = not fresh
    std::int64_t advance = 0;     // frames the position moved in that block (never negative)
    std::int64_t blockMicros = 0; // duration of that block
    bool active = false;
};

// The audio-engine side of one deck: plays one long file streamed through its
// DeckStreamReader at a variable rate, with a scratch mode, click-free gain
// changes and a lock-free playhead. AudioEngine owns two and renders both in
// every callback; one deck controller drives them from the message thread.
//
// The audio thread never decodes, locks or allocates here: it copies frames
// out of the reader's chunk cache and plays silence (starved) when they are
// not there yet. Transport calls first quiesce the audio thread (`playing`
// off, then wait for `inRender` to fall) and only then change the renderer.
// Control, published and playhead values are atomics; the playhead is a
// sequence lock (odd while written) read with at most 8 retries.
//
// A seek of a playing deck does not stop it: the old position stays audible
// while the reader fills the target's window, and the audio thread jumps at
// the first block after that window is in (or after two seconds without
// it, when the reader cannot get there). Meanwhile the target is published
// as the position, with a playhead that is not fresh, so views show the
// target at once.
class DeckPlayer final
{
public:
    DeckPlayer() = default;
    ~DeckPlayer() = default;
    DeckPlayer (const DeckPlayer&) = delete;
    DeckPlayer& operator= (const DeckPlayer&) = delete;

    // Device start (outside the audio callback): stores the rate and block
    // size and sizes the buffers, an attached stream's scratch included.
    void prepareToPlay (double deviceRate, int blockSize);

    // Audio thread: adds the deck into the pair of the mix buffer.
    // Returns whether it played (mixed anything in).
    bool render (juce::AudioBuffer<float>& buffer, ChannelPair pair, int numSamples) noexcept;

    // Message thread.
    void setStreamingEnabled (bool enabled);
    bool isStreamingEnabled() const noexcept { return streamingEnabled.load (std::memory_order_relaxed); }
    void load (const juce::File& file, std::int64_t key);
    bool pollAttach();
    void seek (std::int64_t frame);
    bool stop();
    // Lets go of the track: the renderer forgets the stream and the reader
    // ends its load, so nothing plays until the next load attaches. False
    // (and nothing changed but `playing`) when the audio thread could not
    // be kept out.
    bool unload();
    // The target of a seek the audio thread has not jumped to yet; -1 none.
    std::int64_t pendingSeekFrame() const noexcept { return seekTarget.load(); }
    DeckReaderStatus readerStatus() const { return reader.statusCopy(); }

    // Message thread and render threads.
    DeckPlayhead readPlayhead() const noexcept;

    // Control values, picked up by the audio thread at its next block.
    void setOutputGain (float linear) noexcept { outputGain.store (linear, std::memory_order_relaxed); }
    void setTrackGain (float linear) noexcept { trackGain.store (linear, std::memory_order_relaxed); }
    void setTempoRatio (float ratio) noexcept { tempoRatio.store (ratio, std::memory_order_relaxed); }
    void setJogMode (bool on) noexcept { jogMode.store (on, std::memory_order_relaxed); }
    void setJogSpeed (float speed) noexcept { jogSpeed.store (speed, std::memory_order_relaxed); }
    float getOutputGain() const noexcept { return outputGain.load (std::memory_order_relaxed); }
    float getTrackGain() const noexcept { return trackGain.load (std::memory_order_relaxed); }
    float getTempoRatio() const noexcept { return tempoRatio.load (std::memory_order_relaxed); }
    bool getJogMode() const noexcept { return jogMode.load (std::memory_order_relaxed); }
    float getJogSpeed() const noexcept { return jogSpeed.load (std::memory_order_relaxed); }

    bool isPlaying() const noexcept { return playing.load(); }
    std::int64_t getPublishedKey() const noexcept { return publishedKey.load (std::memory_order_relaxed); }
    std::int64_t getPublishedFrame() const noexcept { return publishedFrame.load (std::memory_order_relaxed); }
    bool isPublishedActive() const noexcept { return publishedActive.load (std::memory_order_relaxed); }
    bool isPublishedStarved() const noexcept { return publishedStarved.load (std::memory_order_relaxed); }

    double getSampleRate() const noexcept { return deviceRate.load (std::memory_order_relaxed); }
    int getBlockSize() const noexcept { return blockSize.load (std::memory_order_relaxed); }

    // Tests: the renderer, read only while the audio thread is kept out.
    const DeckRenderer& rendererForTesting() const noexcept { return renderer; }

private:
    static constexpr double seekWaitLimitSeconds = 2.0;

    bool quiesce() noexcept;
    void publish (int numSamples, std::int64_t shownTarget) noexcept;
    // Audio thread: true when the pending seek to `target` may jump now.
    bool seekMayJump (std::int64_t target, int numSamples) noexcept;

    DeckStreamReader reader;
    DeckRenderer renderer;
    // Serialises the renderer's set-up between the device start and the
    // message thread's transport calls; never taken by the audio thread.
    std::mutex setupLock;

    std::atomic<double> deviceRate { 0.0 };
    std::atomic<std::int32_t> blockSize { 0 };
    bool attachPending = false;   // message thread
    std::int64_t pendingKey = 0;  // message thread

    std::atomic<float> outputGain { 1.0f };
    std::atomic<float> trackGain { 1.0f };
    std::atomic<float> tempoRatio { 1.0f };
    std::atomic<bool> jogMode { false };
    std::atomic<float> jogSpeed { 0.0f };
    std::atomic<bool> streamingEnabled { false };

    std::atomic<bool> playing { false };
    std::atomic<bool> inRender { false };

    std::atomic<std::int64_t> publishedKey { 0 };
    std::atomic<std::int64_t> publishedFrame { 0 };
    std::atomic<bool> publishedActive { false };
    std::atomic<bool> publishedStarved { false };
    std::atomic<std::int64_t> demandFrame { 0 };
    std::atomic<bool> demandActive { false };

    std::atomic<std::uint32_t> playheadSequence { 0 };
    std::atomic<std::int64_t> playheadFrame { 0 };
    std::atomic<std::int64_t> playheadTicks { 0 };
    std::atomic<std::int64_t> playheadAdvance { 0 };
    std::atomic<std::int64_t> playheadBlockMicros { 0 };
    std::int64_t lastFrame = 0; // audio thread, and the message thread while quiesced

    // The pending seek: written by the message thread, cleared by the audio
    // thread once it jumped (or by the message thread while quiesced).
    std::atomic<std::int64_t> seekTarget { -1 };
    std::int64_t seekWaitTarget = -1;  // audio thread
    std::int64_t seekWaitedSamples = 0; // audio thread
};

} // namespace tarvelo
