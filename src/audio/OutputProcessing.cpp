/*
 * Shapes the level of the output in place, on one or two channels for the leveler and compressor
 * and on channel pairs for the limiter. The leveler steers the average level toward a target, the
 * compressor reduces gain above a threshold, and the limiter delays the signal so its gain can
 * fall before a peak comes out; a stateless soft clipper stands beside them. The three processors
 * carry gains or envelopes from block to block, and prepare must run first because their timing
 * depends on the sample rate. Each process call returns a gain in dB.
 */
#include "audio/OutputProcessing.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{
// Each setting is read on its own, so no ordering between them is needed; a block may combine one
// new value with another still old.
constexpr auto relaxed = std::memory_order_relaxed;

float dbToLinear (float db) noexcept { return std::pow (10.0f, db * 0.05f); }

// One-pole coefficient exp(-1 / (ms x 0.001 x rate)).
double poleFor (double ms, double rate) noexcept { return std::exp (-1.0 / (ms * 0.001 * rate)); }
} // namespace

//==============================================================================
void Leveler::prepare (double rate) noexcept
{
    sampleRate = rate;
    currentGain = 1.0f;
    targetGain = 1.0f;
    targetGainDb = 0.0f;
}

float Leveler::process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept
{
    channels = std::clamp (channels, 0, std::min (2, mix.getNumChannels() - firstChannel));
    // The floor of 1 ms keeps a zero time from dividing by zero in poleFor.
    const double attack = poleFor (std::max (attackMs.load (relaxed), 1.0f), sampleRate);
    const double release = poleFor (std::max (releaseMs.load (relaxed), 1.0f), sampleRate);

    if (enabled.load (relaxed))
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = mix.getReadPointer (firstChannel + ch);
            for (int i = 0; i < frames; ++i)
                sum += (double) x[i] * x[i];
        }
        // With no channels or frames the mean square stays 0, which cannot pass the gate, so the
        // previous target remains.
        const double count = (double) channels * frames;
        const double meanSquare = count > 0.0 ? sum / count : 0.0;
        // Below the gate the target is held, so quiet passages are not pulled up. A gate of -50 dB
        // compares against a mean square of 0.00001.
        if (meanSquare > std::pow (10.0, gateDb.load (relaxed) / 10.0))
        {
            // A mean square of 0.001 is -30 dB, so a target of -20 dB needs +10 dB.
            const auto needed = (float) (targetDb.load (relaxed) - 10.0 * std::log10 (meanSquare));
            const float lowest = minGainDb.load (relaxed);
            // Unlike std::clamp, this stays defined when the minimum gain is set above the
            // maximum.
            const float desired = lowest > needed ? lowest : std::min (maxGainDb.load (relaxed), needed);
            // Compared with the last accepted target, not the last block, so a slow drift adds up
            // until it passes the threshold.
            if (std::abs (desired - targetGainDb) >= hysteresisDb.load (relaxed))
            {
                targetGain = dbToLinear (desired);
                targetGainDb = desired;
            }
        }
    }
    else
    {
        // Switched off, the gain still glides back to unity through the loop below instead of
        // jumping.
        targetGain = 1.0f;
        targetGainDb = 0.0f;
    }

    // Falling toward a lower target uses the attack time, rising the release.
    // The gain runs in double within the block: with time constants of
    // seconds a float step would stall short of the target.
    const double step = 1.0 - (targetGain < currentGain ? attack : release);
    float* left = channels > 0 ? mix.getWritePointer (firstChannel) : nullptr;
    float* right = channels > 1 ? mix.getWritePointer (firstChannel + 1) : nullptr;
    double g = currentGain;
    for (int i = 0; i < frames; ++i)
    {
        g += (targetGain - g) * step;
        if (left != nullptr)
            left[i] *= (float) g;
        if (right != nullptr)
            right[i] *= (float) g;
    }
    currentGain = (float) g;
    // The gain at the end of the block, with a floor that avoids the logarithm of zero.
    return currentGain > 1e-9f ? 20.0f * std::log10 (currentGain) : -120.0f;
}

//==============================================================================
void Compressor::prepare (double rate) noexcept
{
    sampleRate = rate;
    envelope = 0.0f;
}

// Takes one snapshot of the settings so all frames of a block share a curve. A ratio of 4 gives a
// slope of 0.75, the share of the overshoot removed; ratios below 1 count as 1 and give slope 0,
// no reduction. The linear knee start lets quiet frames skip the logarithm.
Compressor::Curve Compressor::currentCurve() const noexcept
{
    Curve c;
    c.thresholdDb = thresholdDb.load (relaxed);
    c.kneeDb = std::max (kneeDb.load (relaxed), 0.0f);
    c.halfKneeDb = c.kneeDb * 0.5f;
    c.slope = 1.0f - 1.0f / std::max (ratio.load (relaxed), 1.0f);
    c.threshold = dbToLinear (c.thresholdDb);
    c.kneeStart = dbToLinear (c.thresholdDb - c.halfKneeDb);
    return c;
}

float Compressor::Curve::gainFor (float e) const noexcept
{
    if (slope <= 0.0f || e <= kneeStart)
        return 1.0f;
    // Must come before the knee formula, which divides by the knee width. In linear terms this
    // equals a reduction of slope times the overshoot in dB.
    if (kneeDb == 0.0f)
        return std::pow (threshold / e, slope);
    const float over = 20.0f * std::log10 (e) - thresholdDb;
    // The quadratic part meets the straight line at the knee's upper edge. With a knee of 6 dB and
    // slope 0.75, 3 dB over the threshold gives -(6 × 6) × 0.75 / 12 = -2.25 dB, the same as -0.75
    // × 3.
    const float x = over < halfKneeDb ? -(over + halfKneeDb) * (over + halfKneeDb) * slope / (2.0f * kneeDb)
                                      : -slope * over;
    return dbToLinear (x);
}

float Compressor::gainForEnvelope (float e) const noexcept { return currentCurve().gainFor (e); }

float Compressor::process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept
{
    // The envelope is left as it was, so the detector resumes from its old level when switched on
    // again.
    if (! enabled.load (relaxed))
        return 0.0f;
    channels = std::clamp (channels, 0, std::min (2, mix.getNumChannels() - firstChannel));

    const auto curve = currentCurve();
    const float makeup = dbToLinear (makeupDb.load (relaxed));
    const double attack = 1.0 - poleFor (std::max (attackMs.load (relaxed), 0.1f), sampleRate);
    const double release = 1.0 - poleFor (std::max (releaseMs.load (relaxed), 1.0f), sampleRate);

    float* left = channels > 0 ? mix.getWritePointer (firstChannel) : nullptr;
    float* right = channels > 1 ? mix.getWritePointer (firstChannel + 1) : nullptr;
    double e = envelope;   // double within the block, as the leveler's gain
    float smallest = 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        // One detector takes the louder side and drives both, so the stereo balance stays put.
        float peak = left != nullptr ? std::abs (left[i]) : 0.0f;
        if (right != nullptr)
            peak = std::max (peak, std::abs (right[i]));
        e += (peak - e) * (e < peak ? attack : release);

        const float v = curve.gainFor ((float) e);
        // Measured before makeup gain, so the returned figure is pure reduction.
        smallest = std::min (smallest, v);
        const float g = v * makeup;
        if (left != nullptr)
            left[i] *= g;
        if (right != nullptr)
            right[i] *= g;
    }
    envelope = (float) e;
    return smallest < 1.0f ? 20.0f * std::log10 (smallest) : 0.0f;
}

//==============================================================================
void LookaheadLimiter::prepare (double rate) noexcept
{
    sampleRate = rate;
    channels = maxChannels;
    // Look-ahead of 1.5 ms, 72 frames at 48 kHz. At least one frame is needed, since the write
    // position wraps at this length.
    window = std::clamp ((int) std::nearbyint (rate * 0.0015), 1, maxWindow);
    // The time constant is a quarter of the window, so a step in gain is about 98 % complete by
    // the time its frame leaves the delay.
    attackCoefficient = (float) (1.0 - std::exp (-1.0 / std::max (window * 0.25, 1.0)));
    releaseCoefficient = (float) (1.0 - std::exp (-1.0 / std::max (rate * 0.1, 1.0)));
    reset();
}

void LookaheadLimiter::reset() noexcept
{
    for (auto& line : delay)
        line.fill (0.0f);
    writePosition = 0;
    heldGain.fill (1.0f);
    smoothedGain.fill (1.0f);
}

float LookaheadLimiter::process (juce::AudioBuffer<float>& mix, int firstChannel, int channelCount, int frames) noexcept
{
    // Rounds down to whole pairs: of 3 channels, the third passes through unchanged and undelayed.
    const int pairs = std::clamp (std::min (channelCount, mix.getNumChannels() - firstChannel), 0, maxChannels) / 2;
    float smallest = 1.0f;

    // Pairs are independent: each runs the whole block with its own copy of
    // the write position, which then moves on once for all of them.
    for (int j = 0; j < pairs; ++j)
    {
        float* x1 = mix.getWritePointer (firstChannel + 2 * j);
        float* x2 = mix.getWritePointer (firstChannel + 2 * j + 1);
        float* d1 = delay[(size_t) (2 * j)].data();
        float* d2 = delay[(size_t) (2 * j + 1)].data();
        float held = heldGain[(size_t) j];
        float smooth = smoothedGain[(size_t) j];
        int w = writePosition;

        for (int i = 0; i < frames; ++i)
        {
            const float in1 = x1[i];
            const float in2 = x2[i];
            const float peak = std::max (std::abs (in1), std::abs (in2));
            const float instant = peak > ceiling ? ceiling / peak : 1.0f;
            // The held gain drops at once on a peak and recovers slowly; the smoothed gain then
            // follows it, rounding off the drop.
            if (instant < held)
                held = instant;
            else
                held += (instant - held) * releaseCoefficient;
            smooth += (held - smooth) * attackCoefficient;

            // Read before being overwritten, the slot holds the input from exactly one window ago.
            const float out1 = d1[w];
            const float out2 = d2[w];
            d1[w] = in1;
            d2[w] = in2;
            float o = smooth;
            const float delayedPeak = std::max (std::abs (out1), std::abs (out2));
            // Catches what the smoothing has not yet reached, by lowering the gain to put the
            // delayed frame on the ceiling.
            if (o * delayedPeak > ceiling)
                o = ceiling / delayedPeak;
            smallest = std::min (smallest, o);
            x1[i] = out1 * o;
            x2[i] = out2 * o;
            if (++w >= window)
                w = 0;
        }
        heldGain[(size_t) j] = held;
        smoothedGain[(size_t) j] = smooth;
    }
    // The sum is taken in 64 bits so it cannot overflow, and the position moves once for the whole
    // block.
    if (pairs > 0)
        writePosition = (int) ((writePosition + (std::int64_t) frames) % window);
    return smallest < 1.0f ? 20.0f * std::log10 (smallest) : 0.0f;
}

//==============================================================================
namespace
{
constexpr float clipKnee = 0.8911f;
constexpr float clipCurve = 0.1084f;
} // namespace

// Leaves samples up to the knee unchanged and bends louder ones toward knee plus curve, 0.9995,
// keeping the sign. An input of 1.0 comes out near 0.945. The slope is 1 at the knee, so there is
// no kink.
float softClipSample (float x) noexcept
{
    const float a = std::abs (x);
    if (a <= clipKnee)
        return x;
    const float k = a - clipKnee;
    return std::copysign (clipKnee + k * clipCurve / (k + clipCurve), x);
}

void softClip (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        samples[i] = softClipSample (samples[i]);
}

} // namespace tarvelo
