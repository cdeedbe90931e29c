/*
 * Turns decoded samples into three sets of peak bins (overview, seeker, detail) in one pass.
 * prepare checks the figures, allocates the bins and designs four band filters; addBlock mixes
 * frames to mono and hands them to addSample, which runs the filters once and folds the sample and
 * its band levels into one bin of each set; finish converts the bins to the result. The filters
 * carry state from sample to sample, so frames must arrive in order. Until prepare succeeds,
 * samples are ignored and finish returns a default result.
 */
#include "analysis/WaveformPeaksAccumulator.h"

#include "audio/decode/FiniteSample.h"

#include <cmath>
#include <limits>
#include <new>

namespace tarvelo
{

namespace
{
// These values index both filters and Bin::bands, so prepare, addSample and finish must agree on
// their order.
enum Band
{
    lowBand = 0,
    lowMidBand = 1,
    highMidBand = 2,
    highBand = 3,
};

constexpr double sqrt2 = 1.4142135623730951;

// Bytes one file's bins take: 40 per accumulator bin of every resolution, 28
// per float bin, and 14 (4 for the seeker) per payload bin.
std::int64_t binMemoryBytes (std::int64_t detailBins)
{
    const std::int64_t allBins = overviewBinCount + seekerBinCount + detailBins;
    return 40 * allBins + 28 * allBins + 14 * (overviewBinCount + detailBins) + 4 * seekerBinCount;
}
} // namespace

float WaveformPeaksAccumulator::BandFilter::process (float x) noexcept
{
    float y = b0 * x + s1;
    // A decaying tail would otherwise feed ever smaller values back through s1 and s2.
    if (std::abs (y) <= 1.0e-8f)
        y = 0.0f;
    // s1 needs the old s2, so it is updated before s2 is overwritten.
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

std::int64_t WaveformPeaksAccumulator::detailBinCount (std::int64_t frames, double sampleRate)
{
    if (frames < 1 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 0;
    // 441000 frames at 44100 Hz last 10 s and give 1500 bins; one frame more gives 1501, as a
    // started bin counts whole. The int32 ceiling also keeps binMemoryBytes far from overflow.
    const double d = std::ceil ((double) frames / sampleRate * detailBinsPerSecond);
    if (! std::isfinite (d) || d < 1.0 || d > (double) std::numeric_limits<std::int32_t>::max())
        return 0;
    return (std::int64_t) d;
}

bool WaveformPeaksAccumulator::prepare (double rate, int channelCount, std::int64_t frames)
{
    // Cleared first, so a refused call leaves the accumulator idle even after an earlier
    // successful prepare.
    prepared = false;
    if (frames < 1 || ! std::isfinite (rate) || rate < 8000.0 || rate > 768000.0 || channelCount < 1
        || channelCount > 64)
        return false;
    const auto d = detailBinCount (frames, rate);
    // A detail bin costs 40 + 28 + 14 = 82 bytes, so the budget holds at most 818400 of them and
    // refuses a file well before maxDetailBins does.
    if (d < 1 || d > maxDetailBins || binMemoryBytes (d) > memoryBudgetBytes)
        return false;

    try
    {
        overview.assign (overviewBinCount, Bin {});
        seeker.assign (seekerBinCount, Bin {});
        detail.assign ((std::size_t) d, Bin {});
    }
    catch (const std::bad_alloc&)
    {
        overview = {};
        seeker = {};
        detail = {};
        return false;
    }

    declaredFrames = frames;
    sampleRate = (int) rate;
    channels = channelCount;
    substitutedFrames = 0;

    const double fs = std::max (8000.0, rate);
    // Second-order Butterworth sections by the bilinear transform: n carries the prewarped cutoff,
    // sqrt2 the damping. The low pass has a gain of 1 at 0 Hz, since b0 + b1 + b2 and 1 + a1 + a2
    // both come to 4 * c1.
    const auto lowPass = [fs] (double f)
    {
        const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * f / fs);
        const double c1 = 1.0 / (1.0 + sqrt2 * n + n * n);
        return BandFilter { (float) c1, (float) (2.0 * c1), (float) c1, (float) (2.0 * c1 * (1.0 - n * n)),
                            (float) (c1 * (1.0 - sqrt2 * n + n * n)) };
    };
    // With b1 at 0 and b2 at -b0 the section blocks 0 Hz and half the sample rate; its gain is 1
    // at the centre f.
    const auto bandPass = [fs] (double f)
    {
        const double n = 1.0 / std::tan (juce::MathConstants<double>::pi * f / fs);
        const double c1 = 1.0 / (1.0 + sqrt2 * n + n * n);
        return BandFilter { (float) (sqrt2 * n * c1), 0.0f, (float) (-sqrt2 * n * c1), (float) (2.0 * c1 * (1.0 - n * n)),
                            (float) (c1 * (1.0 - sqrt2 * n + n * n)) };
    };
    const auto highPass = [fs] (double f)
    {
        // Here n is the tangent itself, not its reciprocal, which is why the sign inside a1 is
        // turned round.
        const double n = std::tan (juce::MathConstants<double>::pi * f / fs);
        const double c1 = 1.0 / (1.0 + sqrt2 * n + n * n);
        return BandFilter { (float) c1, (float) (-2.0 * c1), (float) c1, (float) (2.0 * c1 * (n * n - 1.0)),
                            (float) (c1 * (1.0 - sqrt2 * n + n * n)) };
    };
    // Assigning whole new filters also resets s1 and s2 to zero. The band centres are geometric
    // means of the band edges: about 310 Hz for 120 and 800, 2000 Hz for 800 and 5000.
    filters[lowBand] = lowPass (120.0);
    filters[lowMidBand] = bandPass (std::sqrt (120.0 * 800.0));
    filters[highMidBand] = bandPass (std::sqrt (800.0 * 5000.0));
    filters[highBand] = highPass (5000.0);

    prepared = true;
    return true;
}

void WaveformPeaksAccumulator::addBlock (const juce::AudioBuffer<float>& buffer, int n, std::int64_t firstFrame)
{
    if (! prepared || n <= 0 || firstFrame < 0)
        return;
    const int used = std::min (buffer.getNumChannels(), channels);
    if (used <= 0)
        return;
    const int count = std::min (n, buffer.getNumSamples());
    const float* const* data = buffer.getArrayOfReadPointers();
    for (int i = 0; i < count; ++i)
    {
        double sum = 0.0;
        bool finite = true;
        for (int c = 0; c < used; ++c)
        {
            const float x = data[c][i];
            // One bad channel silences the whole frame. A NaN let through would stay in s1 and s2
            // and spoil the samples after it; a zero keeps the filters and bin counts in step.
            finite = finite && isFiniteSample (x);
            sum += (double) x;
        }
        float mono = 0.0f;
        if (finite)
            mono = (float) (sum / (double) used);
        else
            ++substitutedFrames;
        addSample (firstFrame + i, mono);
    }
}

void WaveformPeaksAccumulator::addTo (std::vector<Bin>& bins, std::int64_t frame, std::int64_t declared, float x,
                                      const float* bands) noexcept
{
    const auto binCount = (std::int64_t) bins.size();
    // With 1000 declared frames and 150 bins, frame 7 gives 1050 / 1000 = bin 1 and frame 999
    // gives bin 149. Frames past the declared length are clamped into the last bin.
    auto k = frame * binCount / std::max<std::int64_t> (declared, 1);
    k = std::clamp<std::int64_t> (k, 0, binCount - 1);
    auto& bin = bins[(std::size_t) k];
    // The first sample sets both ends, or a bin of purely positive samples would report a minimum
    // of 0.
    if (bin.count == 0)
    {
        bin.min = x;
        bin.max = x;
    }
    else
    {
        bin.min = std::min (bin.min, x);
        bin.max = std::max (bin.max, x);
    }
    ++bin.count;
    bin.sumSquares += (double) x * (double) x;
    for (int b = 0; b < 4; ++b)
        bin.bands[b] = std::max (bin.bands[b], bands[b]);
}

void WaveformPeaksAccumulator::addSample (std::int64_t frame, float x)
{
    if (! prepared)
        return;
    float bands[4];
    for (int b = 0; b < 4; ++b)
        bands[b] = std::abs (filters[(std::size_t) b].process (x));
    addTo (overview, frame, declaredFrames, x, bands);
    addTo (seeker, frame, declaredFrames, x, bands);
    addTo (detail, frame, declaredFrames, x, bands);
}

WaveformPeaksResult WaveformPeaksAccumulator::finish() const
{
    WaveformPeaksResult result;
    if (! prepared)
        return result;
    const auto convert = [] (const std::vector<Bin>& bins, bool withLevels)
    {
        std::vector<WaveformBin> out (bins.size());
        for (std::size_t i = 0; i < bins.size(); ++i)
        {
            const auto& bin = bins[i];
            auto& o = out[i];
            o.min = bin.min;
            o.max = bin.max;
            if (! withLevels)
                continue;
            // A file with fewer frames than bins leaves some bins without a sample; they stay at
            // zero, and the test avoids 0 / 0.
            o.rms = bin.count > 0 ? (float) std::sqrt (bin.sumSquares / (double) bin.count) : 0.0f;
            o.low = bin.bands[lowBand];
            o.lowMid = bin.bands[lowMidBand];
            o.highMid = bin.bands[highMidBand];
            o.high = bin.bands[highBand];
        }
        return out;
    };
    result.valid = true;
    result.overview = convert (overview, true);
    result.seeker = convert (seeker, false);
    result.detail = convert (detail, true);
    result.frames = declaredFrames;
    result.sampleRate = sampleRate;
    result.substitutedFrames = substitutedFrames;
    return result;
}

} // namespace tarvelo
