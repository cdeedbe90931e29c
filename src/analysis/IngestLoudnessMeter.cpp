/*
 * Filters each channel through two biquads, sums the squared output of the channels per frame, and
 * keeps a running window over those energies from which block energies are taken. process may be
 * called repeatedly, because filter states, ring and totals carry over between calls. finish then
 * gates the collected blocks and converts their mean to LUFS, with the true peak beside it. Frames
 * left out as non-finite do not advance the window.
 */
#include "analysis/IngestLoudnessMeter.h"

#include "audio/decode/FiniteSample.h"

#include <cmath>

namespace tarvelo
{

namespace
{
int roundedLength (double frames)
{
    const auto n = (int) std::round (frames); // halves away from zero
    // At least 1, so that the ring has a slot and the hop can serve as a divisor, even at a rate
    // of 4 Hz, where 0.1 * 4 rounds to 0.
    return n < 2 ? 1 : n;
}

double blockLoudness (double energy)
{
    // Zero has no finite logarithm; -1000 puts silence far below the -70 gate.
    return energy > 0.0 ? 10.0 * std::log10 (energy) - 0.691 : -1000.0;
}
} // namespace

IngestLoudnessMeter::IngestLoudnessMeter (int channels, double sampleRate)
    : channelCount (std::clamp (channels, 1, 64)), rate (sampleRate), truePeak (channelCount)
{
    {
        // Stage 1: the high shelf of the K-weighting.
        const double k = std::tan (5284.078578647628 / rate);
        const double vh = std::pow (10.0, 0.19999219269866736);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        // Dividing by a0 here saves doing it per sample. The shelf passes a constant signal at
        // gain 1 and rises to vh, about 1.585, at half the sample rate.
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        // Stage 2: the high-pass.
        const double k = std::tan (119.8061151453059 / rate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        // These three sum to 0, so a constant offset is removed. Unlike the shelf's they are not
        // divided by a0, and scaling them would shift the measured loudness.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    shelfStates.resize ((std::size_t) channelCount);
    highPassStates.resize ((std::size_t) channelCount);
    blockFrames = roundedLength (0.4 * rate);
    hopFrames = roundedLength (0.1 * rate);
    ring.assign ((std::size_t) blockFrames, 0.0);
    frameEnergy.resize (chunkFrames);
    frameSkipped.resize (chunkFrames);
}

void IngestLoudnessMeter::process (const juce::AudioBuffer<float>& buffer, int frames)
{
    const int used = std::min (buffer.getNumChannels(), channelCount);
    const int total = std::min (frames, buffer.getNumSamples());
    if (used <= 0 || total <= 0)
        return;
    const float* const* data = buffer.getArrayOfReadPointers();

    for (int start = 0; start < total; start += chunkFrames)
    {
        const int n = std::min (chunkFrames, total - start);

        // A frame with any non-finite sample is left out of every channel.
        std::fill (frameSkipped.begin(), frameSkipped.begin() + n, (std::uint8_t) 0);
        // The whole chunk is scanned before a filter runs: a NaN in the last channel has to hold
        // back the first one too, and once inside a recursive filter it would stay in the state.
        bool anySkipped = false;
        for (int c = 0; c < used; ++c)
        {
            const float* x = data[c] + start;
            for (int i = 0; i < n; ++i)
                if (! isFiniteSample (x[i]))
                {
                    frameSkipped[(std::size_t) i] = 1;
                    anySkipped = true;
                }
        }

        std::fill (frameEnergy.begin(), frameEnergy.begin() + n, 0.0);
        for (int c = 0; c < used; ++c)
        {
            const float* x = data[c] + start;
            auto s1 = shelfStates[(std::size_t) c];
            auto s2 = highPassStates[(std::size_t) c];
            double peak = samplePeak;
            for (int i = 0; i < n; ++i)
            {
                if (anySkipped && frameSkipped[(std::size_t) i] != 0)
                    continue;
                const double v = (double) x[i];
                peak = std::max (peak, std::abs (v));
                truePeak.push (c, v);
                const double y1 = shelf.b0 * v + shelf.b1 * s1.x1 + shelf.b2 * s1.x2 - shelf.a1 * s1.y1 - shelf.a2 * s1.y2;
                s1.x2 = s1.x1;
                s1.x1 = v;
                s1.y2 = s1.y1;
                s1.y1 = y1;
                const double y2 = highPass.b0 * y1 + highPass.b1 * s2.x1 + highPass.b2 * s2.x2 - highPass.a1 * s2.y1
                                  - highPass.a2 * s2.y2;
                s2.x2 = s2.x1;
                s2.x1 = y1;
                s2.y2 = s2.y1;
                s2.y1 = y2;
                // Channels add up with equal weight, so two identical channels read 3.01 dB louder
                // than one of them.
                frameEnergy[(std::size_t) i] += y2 * y2;
            }
            samplePeak = peak;
            shelfStates[(std::size_t) c] = s1;
            highPassStates[(std::size_t) c] = s2;
        }

        for (int i = 0; i < n; ++i)
        {
            if (anySkipped && frameSkipped[(std::size_t) i] != 0)
            {
                ++nonFinite;
                continue;
            }
            const double e = frameEnergy[(std::size_t) i];
            totalEnergy += e;
            // The slot at ringPosition holds the oldest energy, or 0 while the ring fills, so the
            // sum covers the last blockFrames counted frames without adding them up again.
            windowSum = windowSum - ring[ringPosition] + e;
            ring[ringPosition] = e;
            if (++ringPosition == ring.size())
                ringPosition = 0;
            ++counted;
            // At 48000 Hz blocks end at 19200, 24000, 28800 counted frames and so on; a rest
            // shorter than a hop adds no block.
            if (counted >= blockFrames && (counted - blockFrames) % hopFrames == 0)
                blockEnergies.push_back (windowSum / (double) blockFrames);
        }
    }
}

bool IngestLoudnessMeter::finish (float& lufs, float& truePeakDb)
{
    if (counted <= 0)
        return false;

    double loudness = -120.0;
    if (blockEnergies.empty())
    {
        loudness = std::max (blockLoudness (totalEnergy / (double) counted), -120.0);
    }
    else
    {
        double sum = 0.0;
        std::int64_t n = 0;
        for (const double e : blockEnergies)
            if (blockLoudness (e) >= -70.0)
            {
                sum += e;
                ++n;
            }
        if (n > 0)
        {
            const double m1 = sum / (double) n;
            // Means are taken over energies, not decibels. Blocks of 0.1 and 0.001 (-10.69 and
            // -30.69 LUFS) average 0.0505, which puts the second gate at -23.66, so the quiet
            // block drops out and the result is -10.69.
            const double relative = m1 > 0.0 ? 10.0 * std::log10 (m1) - 0.691 - 10.0 : -1010.0;
            double gatedSum = 0.0;
            std::int64_t gated = 0;
            for (const double e : blockEnergies)
            {
                const double l = blockLoudness (e);
                if (l >= -70.0 && l >= relative)
                {
                    gatedSum += e;
                    ++gated;
                }
            }
            const double m2 = gated > 0 ? gatedSum / (double) gated : m1;
            loudness = std::max (blockLoudness (m2), -120.0);
        }
    }

    truePeak.flush();
    // Including the raw sample peak keeps the figure from falling below the loudest sample; a peak
    // of 0.5 gives -6.02 dB.
    const double peak = std::max (truePeak.maximum(), samplePeak);
    const double peakDb = peak > 0.0 ? std::max (20.0 * std::log10 (peak), -120.0) : -120.0;

    lufs = (float) loudness;
    truePeakDb = (float) peakDb;
    return true;
}

} // namespace tarvelo
