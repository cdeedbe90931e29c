#include "audio/engine/OutputProcessing.h"

#include "audio/engine/Decibels.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{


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
    const double attack = poleFor (std::max (attackMs.load (std::memory_order_relaxed), 1.0f), sampleRate);
    const double release = poleFor (std::max (releaseMs.load (std::memory_order_relaxed), 1.0f), sampleRate);

    if (enabled.load (std::memory_order_relaxed))
    {
        double sum = 0.0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = mix.getReadPointer (firstChannel + ch);
            for (int i = 0; i < frames; ++i)
                sum += (double) x[i] * x[i];
        }
        const double count = (double) channels * frames;
        const double meanSquare = count > 0.0 ? sum / count : 0.0;
        if (meanSquare > std::pow (10.0, gateDb.load (std::memory_order_relaxed) / 10.0))
        {
            const auto needed = (float) (targetDb.load (std::memory_order_relaxed) - 10.0 * std::log10 (meanSquare));
            const float lowest = minGainDb.load (std::memory_order_relaxed);
            const float desired = lowest > needed ? lowest : std::min (maxGainDb.load (std::memory_order_relaxed), needed);
            if (std::abs (desired - targetGainDb) >= hysteresisDb.load (std::memory_order_relaxed))
            {
                targetGain = decibelsToGain (desired);
                targetGainDb = desired;
            }
        }
    }
    else
    {
        targetGain = 1.0f;
        targetGainDb = 0.0f;
        // Switched off, the leveller lets go at once: its gain ramps back to
        // unity across this one block, not at its release time (minutes for
        // the slowest presets).
        float* left = channels > 0 ? mix.getWritePointer (firstChannel) : nullptr;
        float* right = channels > 1 ? mix.getWritePointer (firstChannel + 1) : nullptr;
        if (currentGain != 1.0f && frames > 0)
        {
            const double from = currentGain;
            for (int i = 0; i < frames; ++i)
            {
                const auto g = (float) (from + (1.0 - from) * (double) (i + 1) / (double) frames);
                if (left != nullptr)
                    left[i] *= g;
                if (right != nullptr)
                    right[i] *= g;
            }
        }
        currentGain = 1.0f;
        return 0.0f;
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
    return currentGain > 1e-9f ? 20.0f * std::log10 (currentGain) : -120.0f;
}

void Leveler::advanceThroughSilence (int frames) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
    {
        targetGain = 1.0f;
        targetGainDb = 0.0f;
        currentGain = 1.0f;
        return;
    }
    // Below the gate the target stays: the gain runs the same recursion as
    // in process(), so that it ends on the very same value (a gain at its
    // target stays there).
    if (currentGain == targetGain)
        return;
    const float ms = targetGain < currentGain ? attackMs.load (std::memory_order_relaxed)
                                              : releaseMs.load (std::memory_order_relaxed);
    const double step = 1.0 - poleFor (std::max (ms, 1.0f), sampleRate);
    double g = currentGain;
    for (int i = 0; i < frames; ++i)
        g += (targetGain - g) * step;
    currentGain = (float) g;
}

//==============================================================================
void Compressor::prepare (double rate) noexcept
{
    sampleRate = rate;
    envelope = 0.0f;
}

Compressor::Curve Compressor::currentCurve() const noexcept
{
    Curve c;
    c.thresholdDb = thresholdDb.load (std::memory_order_relaxed);
    c.kneeDb = std::max (kneeDb.load (std::memory_order_relaxed), 0.0f);
    c.halfKneeDb = c.kneeDb * 0.5f;
    c.slope = 1.0f - 1.0f / std::max (ratio.load (std::memory_order_relaxed), 1.0f);
    c.threshold = decibelsToGain (c.thresholdDb);
    c.kneeStart = decibelsToGain (c.thresholdDb - c.halfKneeDb);
    return c;
}

float Compressor::Curve::gainFor (float e) const noexcept
{
    if (slope <= 0.0f || e <= kneeStart)
        return 1.0f;
    // In base 2 (log2 and exp2 are the cheapest of the family): a level in
    // dB is 20 log10(e) = log2(e) x dbPerOctave.
    constexpr float dbPerOctave = 6.0205999f;
    const float overDb = std::log2 (e) * dbPerOctave - thresholdDb;
    const float gainDb = kneeDb == 0.0f || overDb >= halfKneeDb
                           ? -slope * overDb
                           : -(overDb + halfKneeDb) * (overDb + halfKneeDb) * slope / (2.0f * kneeDb);
    return std::exp2 (gainDb / dbPerOctave);
}

float Compressor::gainForEnvelope (float e) const noexcept { return currentCurve().gainFor (e); }

float Compressor::process (juce::AudioBuffer<float>& mix, int firstChannel, int channels, int frames) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return 0.0f;
    channels = std::clamp (channels, 0, std::min (2, mix.getNumChannels() - firstChannel));

    const auto curve = currentCurve();
    const float makeup = decibelsToGain (makeupDb.load (std::memory_order_relaxed));
    const double attack = 1.0 - poleFor (std::max (attackMs.load (std::memory_order_relaxed), 0.1f), sampleRate);
    const double release = 1.0 - poleFor (std::max (releaseMs.load (std::memory_order_relaxed), 1.0f), sampleRate);

    float* left = channels > 0 ? mix.getWritePointer (firstChannel) : nullptr;
    float* right = channels > 1 ? mix.getWritePointer (firstChannel + 1) : nullptr;
    double e = envelope;   // double within the block, as the leveler's gain
    float smallest = 1.0f;
    for (int i = 0; i < frames; ++i)
    {
        float peak = left != nullptr ? std::abs (left[i]) : 0.0f;
        if (right != nullptr)
            peak = std::max (peak, std::abs (right[i]));
        e += (peak - e) * (e < peak ? attack : release);

        const float v = curve.gainFor ((float) e);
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

void Compressor::advanceThroughSilence (int frames) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;
    // The envelope's recursion of process() with a peak of 0 (which leaves
    // an envelope of 0 as it is).
    if (envelope == 0.0f)
        return;
    const double attack = 1.0 - poleFor (std::max (attackMs.load (std::memory_order_relaxed), 0.1f), sampleRate);
    const double release = 1.0 - poleFor (std::max (releaseMs.load (std::memory_order_relaxed), 1.0f), sampleRate);
    constexpr float peak = 0.0f;
    double e = envelope;
    for (int i = 0; i < frames; ++i)
        e += (peak - e) * (e < peak ? attack : release);
    envelope = (float) e;
}

//==============================================================================
void LookaheadLimiter::prepare (double rate) noexcept
{
    sampleRate = rate;
    channels = maxChannels;
    window = std::clamp ((int) std::nearbyint (rate * 0.0015), 1, maxWindow);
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

bool LookaheadLimiter::isAtRest() const noexcept
{
    // A sample of silence leaves each pair's gains where they are (the
    // release stalls short of unity in float) and the delay line holds only
    // zeros: silence then leaves as silence and changes nothing.
    for (size_t j = 0; j < heldGain.size(); ++j)
    {
        const float h = heldGain[j];
        const float s = smoothedGain[j];
        if (h + (1.0f - h) * releaseCoefficient != h || s + (h - s) * attackCoefficient != s)
            return false;
    }
    for (const auto& line : delay)
        for (int i = 0; i < window; ++i)
            if (line[(size_t) i] != 0.0f)
                return false;
    return true;
}

float LookaheadLimiter::process (juce::AudioBuffer<float>& mix, int firstChannel, int channelCount, int frames) noexcept
{
    const int pairs = std::clamp (std::min (channelCount, mix.getNumChannels() - firstChannel), 0, maxChannels) / 2;
    if (pairs == 0)
        return 0.0f;

    std::array<float*, maxChannels> x {};
    for (int ch = 0; ch < 2 * pairs; ++ch)
        x[(size_t) ch] = mix.getWritePointer (firstChannel + ch);
    auto held = heldGain;
    auto smooth = smoothedGain;
    float smallest = 1.0f;
    int w = writePosition;

    // Frame by frame, all pairs together: the pairs' gain recursions are
    // independent, so the processor overlaps them.
    for (int i = 0; i < frames; ++i)
    {
        for (int j = 0; j < pairs; ++j)
        {
            float* line1 = delay[(size_t) (2 * j)].data();
            float* line2 = delay[(size_t) (2 * j + 1)].data();
            const float in1 = x[(size_t) (2 * j)][i];
            const float in2 = x[(size_t) (2 * j + 1)][i];
            const float peak = std::max (std::abs (in1), std::abs (in2));
            const float instant = peak > ceiling ? ceiling / peak : 1.0f;
            float h = held[(size_t) j];
            h = instant < h ? instant : h + (instant - h) * releaseCoefficient;
            held[(size_t) j] = h;
            const float o0 = smooth[(size_t) j] + (h - smooth[(size_t) j]) * attackCoefficient;
            smooth[(size_t) j] = o0;

            // The samples of W frames ago leave, never above the ceiling.
            const float out1 = line1[w];
            const float out2 = line2[w];
            line1[w] = in1;
            line2[w] = in2;
            const float delayedPeak = std::max (std::abs (out1), std::abs (out2));
            const float o = o0 * delayedPeak > ceiling ? ceiling / delayedPeak : o0;
            smallest = std::min (smallest, o);
            x[(size_t) (2 * j)][i] = out1 * o;
            x[(size_t) (2 * j + 1)][i] = out2 * o;
        }
        if (++w >= window)
            w = 0;
    }

    heldGain = held;
    smoothedGain = smooth;
    writePosition = w;
    return smallest < 1.0f ? 20.0f * std::log10 (smallest) : 0.0f;
}

//==============================================================================
namespace
{
constexpr float clipKnee = softClipKnee;
constexpr float clipCurve = 0.1084f;
} // namespace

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
    // Behind the limiter nothing normally reaches the knee: one vectorised
    // look at the block's range usually settles it.
    if (count <= 0)
        return;
    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
    if (std::max (-range.getStart(), range.getEnd()) <= clipKnee)
        return;
    for (int i = 0; i < count; ++i)
        samples[i] = softClipSample (samples[i]);
}

} // namespace tarvelo
