#pragma once

#include "analysis/WaveformPeaks.h"

#include <array>

namespace tarvelo
{

// Builds the waveform bins of one file from its decoded audio, fed once in
// frame order in blocks of any size: prepare, addBlock (or addSample) for
// every block, finish. The bins of all three resolutions together stay
// within a 64 MiB budget, so files longer than about 5439 s get none. One
// accumulator serves one file on one thread; the ingest gate and the
// waveform backfill own one each for the length of a measurement.
class WaveformPeaksAccumulator final
{
public:
    static constexpr std::int64_t memoryBudgetBytes = 67108864;
    static constexpr std::int64_t maxDetailBins = 1675161;

    // False (and nothing prepared) unless frames >= 1, the rate is finite
    // and 8000..768000 Hz, channels is 1..64 and the bins fit the budget.
    bool prepare (double sampleRate, int channels, std::int64_t declaredFrames);

    // Mixes the first min(buffer channels, channels) channels of the block's
    // first n frames to mono (a frame holding a NaN or an infinity counts as
    // silence and as substituted) and adds them at firstFrame onwards.
    void addBlock (const juce::AudioBuffer<float>& buffer, int n, std::int64_t firstFrame);
    void addSample (std::int64_t frame, float mono);

    WaveformPeaksResult finish() const;

    bool isPrepared() const noexcept { return prepared; }
    // Detail bins for a length and rate: ceil(frames / rate * 150); 0 when
    // not finite or below 1.
    static std::int64_t detailBinCount (std::int64_t frames, double sampleRate);

private:
    struct Bin
    {
        float min = 0.0f, max = 0.0f;
        double sumSquares = 0.0;
        std::int64_t count = 0;
        float bands[4] {};
    };

    // A second-order section in transposed direct form II, single precision.
    struct BandFilter
    {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        float s1 = 0, s2 = 0;
        float process (float x) noexcept;
    };

    static void addTo (std::vector<Bin>& bins, std::int64_t frame, std::int64_t declared, float x,
                       const float* bands) noexcept;

    std::int64_t declaredFrames = 0;
    int sampleRate = 0;
    int channels = 0;
    std::int64_t substitutedFrames = 0;
    bool prepared = false;
    std::vector<Bin> overview, seeker, detail;
    std::array<BandFilter, 4> filters {};
};

} // namespace tarvelo
