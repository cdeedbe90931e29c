#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// The layout version of stored waveform payloads.
inline constexpr int kWaveformFormatVersion = 3;

// The three stored resolutions of a waveform.
enum class WaveformResolution : int
{
    overview = 0, // 2048 bins over the whole file
    seeker = 1,   // 512 bins of min and max
    detail = 2,   // 150 bins a second
};

inline constexpr int overviewBinCount = 2048;
inline constexpr int seekerBinCount = 512;
inline constexpr double detailBinsPerSecond = 150.0;

// "overview", "seeker", or "detail" for any other number.
juce::String waveformResolutionName (int resolution);

// One bin of a mono mix: its signed extremes, its RMS and the largest level
// of each of four bands (low up to 120 Hz, low-mid around 310 Hz, high-mid
// around 2 kHz, high from 5 kHz). Seeker bins carry min and max only.
struct WaveformBin
{
    float min = 0.0f, max = 0.0f, rms = 0.0f;
    float low = 0.0f, lowMid = 0.0f, highMid = 0.0f, high = 0.0f;
};

// The peaks of one file at the three resolutions. An invalid result is
// empty, with zeros.
struct WaveformPeaksResult
{
    bool valid = false;
    std::vector<WaveformBin> overview, seeker, detail;
    std::int64_t frames = 0; // the declared frame count, even when fewer arrived
    int sampleRate = 0;
    std::int64_t substitutedFrames = 0; // frames whose non-finite samples became silence

    // When frames were substituted, one "[waveform-fault] " line naming them
    // goes to the debug log.
    void logSubstitutedFrames (const juce::String& name) const;
};

// Puts up to buffer-length frames starting at `start` at the start of
// `buffer` and returns how many; below 1 when nothing more can be read.
using WaveformReadFunction = std::function<int (std::int64_t start, juce::AudioBuffer<float>& buffer)>;

// The peaks of `frames` frames that `read` delivers in blocks of 65536,
// mixed to mono from `channels` channels. What arrives before a failed read
// is kept; a failure at frame 0, a bad argument or a refused budget gives an
// invalid result. Allocation failure throws std::bad_alloc.
WaveformPeaksResult generateWaveformPeaksFrom (const WaveformReadFunction& read, std::int64_t frames, int sampleRate,
                                               int channels);

// The peaks of a reader's first `length` frames (its own length when 0 or
// less), mixed from its channels, or from their stereo fold (stereoFoldFor)
// when it has more than two.
WaveformPeaksResult generateWaveformPeaks (juce::AudioFormatReader& reader, std::int64_t length);

} // namespace tarvelo
