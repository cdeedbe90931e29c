#pragma once

#include "audio/decode/LongAudioChunkCache.h"
#include "audio/engine/BusRouting.h"
#include "audio/engine/MultiChannelResampler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tarvelo
{

// The variable-rate render state of one deck player: copies source frames
// out of the chunk cache, resamples them to the device rate (tempo or
// scratch speed), ramps the gain and adds the block to the mix. Owned by a
// DeckPlayer. render() runs on the audio thread; every other call happens
// while the player keeps the audio thread out of it. Positions and speeds
// are in source frames.
class DeckRenderer final
{
public:
    static constexpr float minTempo = 0.25f;
    static constexpr float maxTempo = 1.25f;
    static constexpr float maxJogSpeed = 100.0f;

    // Device start: stores the rate and block size, sizes the output block,
    // and re-sizes the scratch buffer of an attached stream for them.
    void prepare (double deviceRate, int blockSize);

    // Attaches a stream (allocates): stopped at frame 0, interpolators fresh.
    void attach (const LongAudioChunkIdentity& stream, const LongAudioChunkCache* cache);
    // Forgets the stream; nothing renders until the next attach.
    void detach() noexcept;

    void deactivate() noexcept
    {
        active = false;
        starved = false;
    }
    // Moves to `frame` (clamped to the stream) and resets the interpolators.
    void seek (std::int64_t frame) noexcept;

    // Audio thread: control values of this block (non-finite ones ignored).
    void setTargetGain (float gain) noexcept;
    void setTempo (float tempo) noexcept;
    void setJog (bool mode, float target) noexcept;

    // Audio thread: adds up to `n` samples into the pair of `buffer`.
    void render (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept;

    std::int64_t getPosition() const noexcept { return position; }
    bool isActive() const noexcept { return active; }
    bool isStarved() const noexcept { return starved; }
    const LongAudioChunkIdentity& getStream() const noexcept { return stream; }
    bool hasStream() const noexcept { return cache != nullptr; }
    double getDeviceRate() const noexcept { return deviceRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getScratchFrames() const noexcept { return scratch.getNumSamples(); }
    int getRampLength() const noexcept { return rampLength; }
    float getCurrentGain() const noexcept { return currentGain; }
    float getJogSpeed() const noexcept { return jogSpeed; }

private:
    void sizeScratch();
    bool canRender (const juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) const noexcept;
    void renderNormal (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept;
    void renderScratch (juce::AudioBuffer<float>& buffer, ChannelPair pair, int n) noexcept;
    void applyGain (int samples) noexcept;
    void mixInto (juce::AudioBuffer<float>& buffer, ChannelPair pair, int samples) noexcept;

    LongAudioChunkIdentity stream { 0, 48000.0, 0, 2 };
    const LongAudioChunkCache* cache = nullptr;
    double deviceRate = 0.0;
    int blockSize = 0;
    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> output;
    MultiChannelResampler resampler;
    std::int64_t position = 0;
    bool active = false;
    bool starved = false;
    float currentGain = 1.0f;
    float targetGain = 1.0f;
    float gainStep = 0.0f;
    int rampLength = 1;
    float tempo = 1.0f;
    bool jogMode = false;
    bool lastJogMode = false;
    float jogTarget = 0.0f;
    float jogSpeed = 0.0f;
    float lastDirection = 0.0f;
};

} // namespace tarvelo
