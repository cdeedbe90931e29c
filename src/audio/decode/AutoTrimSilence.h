#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tarvelo
{

class SampleBuffer;

struct AutoTrimSilenceOptions
{
    float thresholdDb = -50.0f;
    std::int32_t windowMs = 5;
    std::int32_t startPadMs = 8;
    std::int32_t endPadMs = 40;
    std::int32_t minTrimMs = 4;
};

// Where the sound of a file begins and ends. The empty result is
// {false, 0, -1, 0, 0, 0}.
struct AutoTrimSilenceResult
{
    bool found = false;
    std::int32_t trimStartMs = 0;
    std::int32_t trimEndMs = -1;     // -1: no end trim
    std::int32_t durationMs = 0;     // rounded up
    std::int32_t leadingSilenceMs = 0;
    std::int32_t trailingSilenceMs = 0;

    bool operator== (const AutoTrimSilenceResult&) const = default;
};

// Finds the first and last loud window (peak at or above the threshold) in
// blocks of audio fed in order. Keeps no audio. A rate that is not finite,
// not above 0 or above 768000 disables it (every result is then empty).
class SilenceTrimDetector final
{
public:
    SilenceTrimDetector (double sampleRate, const AutoTrimSilenceOptions& options);

    // Examines the first min(frames, block frames) frames of every channel.
    void process (const juce::AudioBuffer<float>& block, std::int32_t frames);
    AutoTrimSilenceResult finish (std::int64_t totalFrames) const;

private:
    double sampleRate = 0.0;
    AutoTrimSilenceOptions options;
    float thresholdGain = 0.0f;
    std::int64_t windowFrames = 1;
    std::int64_t framesProcessed = 0;
    std::int64_t windowStart = 0;
    float windowPeak = 0.0f;
    std::int64_t firstLoudFrame = -1;
    std::int64_t loudEnd = -1;
};

// The whole decoded buffer at its own rate (at most 33,554,432 samples).
AutoTrimSilenceResult detectSilenceTrimInBuffer (const SampleBuffer& buffer, const AutoTrimSilenceOptions& options);

// Reads a file block by block (at most 64 MiB; WAV/BWF must pass their chunk
// checks and MP3 an exact frame walk) and detects its silence.
AutoTrimSilenceResult analyseFileForAutoTrim (juce::AudioFormatManager& formats, const juce::File& file,
                                              const AutoTrimSilenceOptions& options);

// Reads `totalFrames` frames from `reader`; up to `tailAllowance` frames at
// the end may be unreadable (they count as silence).
AutoTrimSilenceResult analyseReaderForAutoTrim (juce::AudioFormatReader& reader, std::int64_t totalFrames,
                                                const AutoTrimSilenceOptions& options, std::int64_t tailAllowance);

} // namespace tarvelo
