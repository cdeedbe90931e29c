#pragma once

#include "audio/decode/DecodeStop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarvelo
{

// Why a buffer's loudness figures were rejected; the text forms are the
// reasons the diagnostics journal records.
enum class LoudnessFaultKind : std::uint8_t
{
    none = 0,
    nonFinite = 1,
    finiteImplausible = 2,
    cachePersistedImplausible = 3,
    truePeakImplausible = 4,
};

const char* loudnessFaultReasonText (LoudnessFaultKind) noexcept;

class HeadContinuation;

struct BufferLoudnessFault
{
    LoudnessFaultKind kind = LoudnessFaultKind::none;
    float lufs = 0.0f;
    float truePeak = 0.0f;
    std::int32_t channels = 0;
};

// Decoded audio of one source file at the device rate, with its summaries
// and loudness figures. Exactly one std::unique_ptr owns a buffer at a time
// (a decode, the sample cache, its retired list or the reaper); voices hold a
// plain pointer plus a pin and never free it. Once a voice may see it, only
// pinCount changes (from the audio thread).
class SampleBuffer final
{
public:
    // The frame count of one juce::AudioBuffer is 32-bit: audio that would
    // need more frames than this is refused, never wrapped.
    static constexpr std::int64_t maxFrames = 2147483647;

    SampleBuffer();
    ~SampleBuffer();
    SampleBuffer (const SampleBuffer&) = delete;
    SampleBuffer& operator= (const SampleBuffer&) = delete;

    // Coarse summary: between 512 and 768 buckets (one per frame below 1024).
    void computeOverviewPeaks();
    // Fine summary: fixed 64-frame buckets; sets fineBucketFrames to 64.
    void computeFinePeaks();
    // Fills the loudness figures, sourceChannels and loudnessFault. False,
    // with the figures left as not measured, when shouldStop ended it.
    bool analyseLevels (int sourceChannelCount, const DecodeStopPredicate& shouldStop = {});
    // BS.1770 integrated loudness of the samples, at least `floor` (the
    // floor when shouldStop ended it).
    double measureLoudness (double sampleRate, float floor, const DecodeStopPredicate& shouldStop = {}) const;

    // Held by a voice that plays the buffer.
    bool isPinned() const noexcept { return pinCount.load (std::memory_order_acquire) > 0; }
    // Held by a voice, or read by the disk writer: not to be freed yet.
    bool isInUse() const noexcept { return isPinned() || readerPins.load (std::memory_order_acquire) > 0; }

    juce::AudioBuffer<float> audio;
    double sampleRate = 48000.0;
    double lengthSeconds = 0.0;
    double sourceLengthSeconds = 0.0;
    juce::String sourcePath;
    std::vector<float> overviewMin;
    std::vector<float> overviewMax;
    float peakDb = 0.0f;
    float rmsDb = 0.0f;
    float lufsDb = 0.0f;
    float truePeakDb = 0.0f;
    std::int32_t sourceChannels = 0;
    juce::String cacheKey;
    juce::String title;
    juce::String artist;
    double bpm = 0.0;
    std::atomic<std::int32_t> pinCount { 0 };
    bool isHead = false;
    std::int32_t headFrames = 0;
    std::int64_t headStartFrame = 0;
    std::vector<float> fineMin;
    std::vector<float> fineMax;
    std::int32_t fineBucketFrames = 0;
    BufferLoudnessFault loudnessFault;
    // Raised while the disk writer reads the samples; kept apart from the
    // voices' pins, which say whether the buffer is playing.
    mutable std::atomic<std::int32_t> readerPins { 0 };
    // A head bridge's way on past the head (SampleCache::bridgeHead); null
    // for every other buffer.
    std::unique_ptr<HeadContinuation> continuation;
};

} // namespace tarvelo
