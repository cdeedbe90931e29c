#pragma once

#include "analysis/TruePeakInterpolator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// Integrated loudness (BS.1770 K-weighting, 400 ms blocks every 100 ms,
// gated at -70 LUFS and 10 LU below the mean) and 4x true peak of one decoded
// stream, fed block by block. Every channel of the file is measured with
// weight 1.0 (summed, no surround weights). A frame holding a NaN or an
// infinity in any channel is left out whole and counted as non-finite. One
// meter serves one measurement on the thread that decodes the file; the
// ingest loudness gate owns it for one call.
class IngestLoudnessMeter final
{
public:
    // channels 1..64, sampleRate finite and positive.
    IngestLoudnessMeter (int channels, double sampleRate);

    // Measures the first min(frames, buffer length) frames of the buffer's
    // first min(buffer channels, meter channels) channels.
    void process (const juce::AudioBuffer<float>& buffer, int frames);

    // Writes the integrated loudness (LUFS) and the true peak (dBTP), both
    // floored at -120, and answers true; false (nothing written) when no
    // frame was counted. Called once, after the last process.
    bool finish (float& lufs, float& truePeakDb);

    std::int64_t nonFiniteFrames() const noexcept { return nonFinite; }
    std::int64_t countedFrames() const noexcept { return counted; }
    int blockLength() const noexcept { return blockFrames; }
    int hopLength() const noexcept { return hopFrames; }

private:
    struct Biquad
    {
        double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    struct FilterState
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };

    static constexpr int chunkFrames = 4096;

    int channelCount = 1;
    double rate = 48000.0;
    Biquad shelf, highPass;
    std::vector<FilterState> shelfStates, highPassStates;
    int blockFrames = 1, hopFrames = 1;
    std::vector<double> ring;
    std::size_t ringPosition = 0;
    double windowSum = 0.0;
    std::int64_t counted = 0, nonFinite = 0;
    double totalEnergy = 0.0;
    double samplePeak = 0.0;
    std::vector<double> blockEnergies;
    TruePeakInterpolator truePeak;
    std::vector<double> frameEnergy;         // per frame of one chunk
    std::vector<std::uint8_t> frameSkipped; // per frame of one chunk
};

} // namespace tarvelo
