#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvelo
{

// The output processors of the cart mixer, run once per block on the audio
// thread. Their parameters are atomics the message thread stores into
// (applyProcessingConfig) and the audio thread reads once per block, so a
// block may mix old and new parameters of one stage but never sees a torn
// value. Their state (gains, envelopes, delay line) belongs to the audio
// thread and to prepare(), which runs while no block does. Owned by CartMixer.

// A slow automatic level control on Master: it measures each block's mean
// square and moves its gain toward the level target, within a gain range,
// ignoring blocks below the gate and changes smaller than the hysteresis.
class Leveler final
{
public:
    void prepare (double rate) noexcept;
    // Processes up to two channels in place; returns the gain in dB (-120
    // when it is at or below 1e-9).
    float process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept;
    // The state process() leaves after `frames` of silence, without the
    // samples: below the gate the gain only moves toward its target.
    void advanceThroughSilence (int frames) noexcept;

    std::atomic<bool> enabled { false };
    std::atomic<float> targetDb { -18.0f };
    std::atomic<float> maxGainDb { 6.0f };
    std::atomic<float> minGainDb { -12.0f };
    std::atomic<float> attackMs { 800.0f };
    std::atomic<float> releaseMs { 1500.0f };
    std::atomic<float> hysteresisDb { 2.0f };
    std::atomic<float> gateDb { -55.0f };

    double sampleRate = 48000.0;
    float currentGain = 1.0f;      // linear
    float targetGain = 1.0f;       // linear
    float targetGainDb = 0.0f;
};

// A feed-forward peak compressor with a soft knee and make-up gain.
class Compressor final
{
public:
    void prepare (double rate) noexcept;
    // Processes up to two channels in place; returns the block's largest gain
    // reduction in dB (0 or negative). Does nothing and returns 0 when off.
    float process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept;
    // The static gain (linear, before make-up) for an envelope level, with
    // the parameters as they are now.
    float gainForEnvelope (float envelopeLevel) const noexcept;
    // The state process() leaves after `frames` of silence, without the
    // samples: the envelope only decays at the release time.
    void advanceThroughSilence (int frames) noexcept;

    std::atomic<bool> enabled { false };
    std::atomic<float> thresholdDb { -18.0f };
    std::atomic<float> ratio { 1.0f };
    std::atomic<float> kneeDb { 0.0f };
    std::atomic<float> attackMs { 10.0f };
    std::atomic<float> releaseMs { 200.0f };
    std::atomic<float> makeupDb { 0.0f };

    double sampleRate = 48000.0;
    float envelope = 0.0f;         // linear peak follower

private:
    // The parameters of one block, read once.
    struct Curve
    {
        float thresholdDb = 0.0f;
        float kneeDb = 0.0f;
        float halfKneeDb = 0.0f;
        float slope = 0.0f;
        float threshold = 1.0f;
        float kneeStart = 1.0f;

        float gainFor (float envelopeLevel) const noexcept;
    };
    Curve currentCurve() const noexcept;
};

// A look-ahead peak limiter on stereo pairs: every channel is delayed by a
// window of about 1.5 ms, and each pair's gain falls ahead of a peak so that
// no delayed sample leaves louder than the ceiling.
class LookaheadLimiter final
{
public:
    static constexpr float ceiling = 0.891f;
    static constexpr int maxChannels = 12;
    static constexpr int maxWindow = 320;

    LookaheadLimiter() { reset(); }

    // Window = rate x 0.0015 rounded (halves to even), within 1..320 frames.
    void prepare (double rate) noexcept;
    void reset() noexcept;
    // Processes the channels as pairs in place; returns the smallest gain of
    // the block in dB (0 when it never limited).
    float process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept;

    int getWindow() const noexcept { return window; }
    // Whether silence in leaves as silence with the state as it is: the
    // delay line holds only zeros and a silent sample moves no pair's gain.
    bool isAtRest() const noexcept;

    double sampleRate = 48000.0;
    int channels = maxChannels;

private:
    int window = 72;
    float attackCoefficient = 0.05f;
    float releaseCoefficient = 0.0002f;
    std::array<std::array<float, maxWindow>, maxChannels> delay {};
    int writePosition = 0;
    std::array<float, maxChannels / 2> heldGain {};
    std::array<float, maxChannels / 2> smoothedGain {};
};

// The last safety stage on every mix sample: samples above 0.8911 (the
// knee) bend smoothly toward 0.9995 instead of clipping.
inline constexpr float softClipKnee = 0.8911f;
float softClipSample (float x) noexcept;
void softClip (float* samples, int count) noexcept;

} // namespace tarvelo
