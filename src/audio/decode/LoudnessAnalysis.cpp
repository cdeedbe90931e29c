/*
 * Turns a decoded buffer into four level figures and decides whether they can be believed.
 * analyseLevels drives the pass through analyseSampleBufferLevels, which first scans the samples
 * for peak, energy and finiteness and only then runs the filters of measureLoudness and the
 * interpolation of estimateTruePeak4x. The stages work in chunks and ask the stop predicate
 * between them. A stopped stage still returns an ordinary number, so analyseLevels has to remember
 * the stop itself. The outcome lands in the buffer's own dB fields, with loudnessFault telling why
 * figures were rejected.
 */
#include "audio/decode/LoudnessAnalysis.h"

#include "model/LoudnessBounds.h"
#include "audio/decode/FiniteSample.h"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace tarvelo
{

namespace
{
// Stands in for the logarithm of zero energy; the final std::max against the caller's floor
// replaces it.
constexpr double noEnergyLoudness = -1000.0;
constexpr int chunkFrames = 4096;
// Frames between two stop checks (a multiple of chunkFrames).
constexpr int stopCheckFrames = 16 * chunkFrames;

// `scale` is 20 for an amplitude and 10 for a mean square, so 0.5 gives -6.02 dB as a peak and
// -3.01 dB as an energy. Zero never reaches log10, and very small values stop at the floor: 1e-7
// at scale 20 would be -140 and becomes -120.
float toDb (double linear, double scale)
{
    return linear > 0.0 ? (float) std::max (scale * std::log10 (linear), (double) levelFloorDb) : levelFloorDb;
}

struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The last two inputs and outputs of one filter stage. Each channel needs its own state per stage,
// kept from chunk to chunk; a fresh state at a chunk boundary would put a transient into the
// measured energy.
struct BiquadState
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double run (const Biquad& f, double x) noexcept
    {
        const double y = f.b0 * x + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        // The older value must move on before the newer one overwrites it, here and for y below.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two K-weighting stages for a sample rate.
std::array<Biquad, 2> kWeighting (double fs)
{
    Biquad shelf;
    {
        // The coefficients are derived from fs instead of being a table for 48 kHz, so the curve
        // stays at the same frequencies for other sample rates.
        const double K = std::tan (5284.078578647628 / fs);
        const double Vh = std::pow (10.0, 0.19999219269866736);
        const double Vb = std::pow (Vh, 0.4996667741545416);
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }
    Biquad highPass;
    {
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double d0 = 1.0 + K / Q + K * K;
        // These three sum to 0, so a constant offset in the audio adds nothing to the loudness
        // once the filter has settled.
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (K * K - 1.0) / d0;
        highPass.a2 = (1.0 - K / Q + K * K) / d0;
    }
    return { shelf, highPass };
}

// `z` is the weighted mean square summed over the channels and must be above zero; 1.0 gives
// -0.691.
double blockLoudness (double z) { return -0.691 + 10.0 * std::log10 (z); }

// Half-width in samples of the interpolation filter: each of the three
// phases has 2 × truePeakHalfWidth = 8 taps. Stored true peaks and the
// plausibility limits are defined by this short filter, so it is not
// lengthened: for material well below Nyquist it reads within a few
// hundredths of a dB of a long filter, and it droops towards the top octave.
constexpr int truePeakHalfWidth = 4;
constexpr int truePeakTapCount = 2 * truePeakHalfWidth;
using PhaseTaps = std::array<double, truePeakTapCount>;

// Raised-cosine-windowed sinc taps at 1/4, 1/2 and 3/4 of a sample, each
// phase normalised to unit gain at DC.
std::array<PhaseTaps, 3> truePeakTaps()
{
    std::array<PhaseTaps, 3> taps {};
    const double phases[3] = { 0.25, 0.5, 0.75 };
    const double pi = juce::MathConstants<double>::pi;
    for (int p = 0; p < 3; ++p)
    {
        double sum = 0.0;
        for (int t = 0; t < truePeakTapCount; ++t)
        {
            // Distance from tap t to the wanted position. Tap 3 sits on the current frame, so for
            // phase 0.25 the distances run from 3.25 (t = 0) to -3.75 (t = 7), with four taps
            // reaching past the frame.
            const double a = phases[p] - (t - (truePeakHalfWidth - 1));
            const double sinc = std::abs (a) < 1e-9 ? 1.0 : std::sin (pi * a) / (pi * a);
            const double window = std::abs (a) <= truePeakHalfWidth ? 0.5 + 0.5 * std::cos (pi * a / truePeakHalfWidth) : 0.0;
            taps[(size_t) p][(size_t) t] = sinc * window;
            sum += taps[(size_t) p][(size_t) t];
        }
        // Without this the truncated sinc would read a steady signal slightly too high or too low,
        // differently for each phase.
        if (std::abs (sum) > 1e-12)
            for (auto& tap : taps[(size_t) p])
                tap /= sum;
    }
    return taps;
}
} // namespace

// Filters each channel, sums the squares per frame, averages them over sliding blocks and gates
// the blocks twice. A stop returns `floor`, which looks the same as silence, so the caller must
// notice the stop through its predicate.
double SampleBuffer::measureLoudness (double fs, float floor, const DecodeStopPredicate& shouldStop) const
{
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    const auto stages = kWeighting (fs);
    // Block length and step in frames: 19200 and 4800 at 48 kHz. The lower bound of 1 keeps the
    // ring from being empty and the modulo below from dividing by zero.
    const auto NB = (size_t) std::max (1L, std::lround (0.4 * fs));
    const auto NS = (size_t) std::max (1L, std::lround (0.1 * fs));

    std::vector<BiquadState> shelfState ((size_t) channels), highPassState ((size_t) channels);
    std::vector<double> ring (NB, 0.0);
    std::vector<double> blocks;
    std::vector<double> z ((size_t) chunkFrames);
    size_t ringIndex = 0;
    double running = 0.0, total = 0.0;

    for (int chunkStart = 0; chunkStart < frames; chunkStart += chunkFrames)
    {
        if (chunkStart % stopCheckFrames == 0 && stopRequested (shouldStop))
            return floor;
        const int n = std::min (chunkFrames, frames - chunkStart);
        // The channels add up in z without weights, so the same signal in two channels reads about
        // 3 dB louder than in one.
        std::fill (z.begin(), z.begin() + n, 0.0);
        for (int c = 0; c < channels; ++c)
        {
            const float* x = audio.getReadPointer (c, chunkStart);
            auto& s1 = shelfState[(size_t) c];
            auto& s2 = highPassState[(size_t) c];
            for (int i = 0; i < n; ++i)
            {
                const double y = s2.run (stages[1], s1.run (stages[0], (double) x[i]));
                z[(size_t) i] += y * y;
            }
        }
        for (int i = 0; i < n; ++i)
        {
            const double v = z[(size_t) i];
            // The ring holds the energies of the last NB frames and `running` is their sum, so
            // each frame costs one addition and one subtraction. The ring starts as zeros, so
            // nothing is taken away until the first block is full.
            running += v - ring[ringIndex];
            ring[ringIndex] = v;
            ringIndex = ringIndex + 1 == NB ? 0 : ringIndex + 1;
            total += v;
            const auto done = (size_t) (chunkStart + i + 1);
            // At 48 kHz blocks close after 19200, 24000, 28800 frames and so on. The first test
            // has to come first because done - NB is unsigned and would wrap.
            if (done >= NB && (done - NB) % NS == 0)
                blocks.push_back (running / (double) NB);
        }
    }

    // Audio shorter than one block has nothing to gate: its loudness is the plain mean over the
    // frames present, and an empty buffer gives the floor.
    if (blocks.empty())
    {
        const double mean = frames > 0 ? total / (double) frames : 0.0;
        const double L = mean > 0.0 ? -0.691 + 10.0 * std::log10 (mean) : noEnergyLoudness;
        return std::max (L, (double) floor);
    }

    double sumAbsolute = 0.0;
    size_t countAbsolute = 0;
    // The gates average energies, not decibels. Testing b > 0 first keeps zero, or a tiny negative
    // left by rounding in `running`, out of the logarithm.
    for (double b : blocks)
        if (b > 0.0 && blockLoudness (b) >= -70.0)
        {
            sumAbsolute += b;
            ++countAbsolute;
        }
    if (countAbsolute == 0)
        return floor;
    const double za = sumAbsolute / (double) countAbsolute;
    // The relative gate follows from the blocks that passed the absolute one: if they average -20,
    // blocks below -30 drop out of the second mean.
    const double gamma = blockLoudness (za) - 10.0;

    double sumRelative = 0.0;
    size_t countRelative = 0;
    for (double b : blocks)
        if (b > 0.0)
        {
            const double L = blockLoudness (b);
            if (L >= -70.0 && L >= gamma)
            {
                sumRelative += b;
                ++countRelative;
            }
        }
    const double zr = countRelative > 0 ? sumRelative / (double) countRelative : za;
    const double L = zr > 0.0 ? blockLoudness (zr) : noEnergyLoudness;
    return std::max (L, (double) floor);
}

double estimateTruePeak4x (const SampleBuffer& buffer, float startPeak, const DecodeStopPredicate& shouldStop)
{
    // Computed on the first call and shared by later ones; the language makes this initialisation
    // safe between threads.
    static const auto taps = truePeakTaps();
    constexpr int history = truePeakHalfWidth - 1;  // samples needed before a frame
    constexpr int lookahead = truePeakHalfWidth;     // and after it
    const int frames = buffer.audio.getNumSamples();
    double peak = startPeak;

    // Each chunk of samples is widened to double with its neighbours around
    // it (zeros outside the buffer).
    std::vector<double> window ((size_t) (chunkFrames + history + lookahead));
    for (int c = 0; c < buffer.audio.getNumChannels(); ++c)
    {
        const float* x = buffer.audio.getReadPointer (c);
        for (int chunkStart = 0; chunkStart < frames; chunkStart += chunkFrames)
        {
            if (chunkStart % stopCheckFrames == 0 && stopRequested (shouldStop))
                return peak;
            const int n = std::min (chunkFrames, frames - chunkStart);
            // Copying 3 frames before and 4 after the chunk lets the filter run across chunk
            // boundaries as if the buffer were one piece.
            for (int i = -history; i < n + lookahead; ++i)
            {
                const int j = chunkStart + i;
                window[(size_t) (i + history)] = (j >= 0 && j < frames) ? (double) x[j] : 0.0;
            }
            double chunkPeak = 0.0;
            for (const auto& phase : taps)
            {
                const double* w = window.data();
                for (int j = 0; j < n; ++j)
                {
                    double v = 0.0;
                    // w[j + 3] is the current frame because the window starts `history` frames
                    // early; the last access, w[n + 6], is the last element filled.
                    for (int t = 0; t < truePeakTapCount; ++t)
                        v += phase[(size_t) t] * w[j + t];
                    const double a = std::abs (v);
                    chunkPeak = a > chunkPeak ? a : chunkPeak;
                }
            }
            peak = std::max (peak, chunkPeak);
        }
    }
    return peak;
}

SampleBufferLevels analyseSampleBufferLevels (const SampleBuffer& buffer, double sampleRate,
                                              const DecodeStopPredicate& shouldStop)
{
    SampleBufferLevels levels;
    const int channels = buffer.audio.getNumChannels();
    const int frames = buffer.audio.getNumSamples();
    // An empty buffer keeps the defaults, so its loudness is -120 and not the -200 that marks a
    // missing measurement.
    if (frames <= 0 || channels <= 0)
        return levels;

    float peak = 0.0f;
    double sumSquares = 0.0;
    bool finite = true;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.audio.getReadPointer (c);
        for (int start = 0; start < frames; start += stopCheckFrames)
        {
            if (stopRequested (shouldStop))
                return levels;
            const int end = std::min (frames, start + stopCheckFrames);
            for (int i = start; i < end; ++i)
            {
                finite = finite && isFiniteSample (x[i]);
                peak = std::max (peak, std::abs (x[i]));
                sumSquares += (double) x[i] * (double) x[i];
            }
        }
    }
    // Has to come before the loudness pass: a single NaN would stay in the recursive filters and
    // spoil every later block of its channel.
    if (! finite)
    {
        levels.lufsDb = loudnessNotMeasuredDb;
        levels.nonFinite = true;
        return levels;
    }

    levels.peakDb = toDb (peak, 20.0);
    // The mean runs over all channels, so a stereo buffer with one silent channel reads 3 dB below
    // its other channel.
    levels.rmsDb = toDb (sumSquares / ((double) frames * (double) channels), 10.0);
    levels.lufsDb = (float) buffer.measureLoudness (sampleRate > 0.0 ? sampleRate : 48000.0, levelFloorDb, shouldStop);
    // Starting from the sample peak keeps the true peak from falling below it.
    levels.truePeakDb = toDb (estimateTruePeak4x (buffer, peak, shouldStop), 20.0);
    return levels;
}

// Returns false only when stopped. Rejected figures still return true, with the reason in
// loudnessFault and the dB fields reset.
bool SampleBuffer::analyseLevels (int sourceChannelCount, const DecodeStopPredicate& shouldStop)
{
    sourceChannels = sourceChannelCount;
    // Once asked to stop, every later check answers at once.
    bool stopped = false;
    // Besides passing the answer on, this records it in `stopped`, the only way to tell a stop
    // inside a measurement from a quiet result.
    const DecodeStopPredicate latched = [&] { return stopped = stopped || stopRequested (shouldStop); };
    const auto lv = analyseSampleBufferLevels (*this, sampleRate, shouldStop ? latched : DecodeStopPredicate());
    const auto resetFigures = [this] {
        peakDb = rmsDb = truePeakDb = levelFloorDb;
        lufsDb = loudnessNotMeasuredDb;
    };
    if (stopped)
    {
        // Figures of a partial pass mean nothing: not measured.
        loudnessFault = {};
        resetFigures();
        return false;
    }
    const bool lufsHigh = lv.lufsDb > implausibleLufsBound (sourceChannelCount);

    // Judged only when the samples are finite and the loudness is plausible, so a buffer that
    // fails several tests reports one fault, with non-finite samples first and loudness next.
    if (! lv.nonFinite && ! lufsHigh && isTruePeakImplausible (lv.truePeakDb, sourceChannelCount))
    {
        loudnessFault = { LoudnessFaultKind::truePeakImplausible, lv.lufsDb, lv.truePeakDb, sourceChannelCount };
        resetFigures();
        return true;
    }

    loudnessFault = {};
    if (lv.nonFinite)
    {
        loudnessFault = { LoudnessFaultKind::nonFinite, lv.lufsDb, 0.0f, sourceChannelCount };
    }
    else if (lufsHigh)
    {
        loudnessFault = { LoudnessFaultKind::finiteImplausible, lv.lufsDb, 0.0f, sourceChannelCount };
        resetFigures();
        return true;
    }
    // Non-finite audio also arrives here: its figures already are the floors and -200, so it needs
    // no reset.
    peakDb = lv.peakDb;
    rmsDb = lv.rmsDb;
    lufsDb = lv.lufsDb;
    truePeakDb = lv.truePeakDb;
    return true;
}

} // namespace tarvelo
