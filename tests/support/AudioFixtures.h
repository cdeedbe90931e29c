#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace tarvelo::test
{

// Audio made by the test. Each generator fills one channel's sample at frame i.
using SampleGenerator = std::function<float (int channel, juce::int64 frame)>;

SampleGenerator sine (double frequencyHz, double sampleRate, float amplitude = 0.5f);
SampleGenerator silence();
SampleGenerator whiteNoise (float amplitude = 0.5f, juce::int64 seed = 1);
// One full-scale sample every `period` frames, zero elsewhere.
SampleGenerator clicks (juce::int64 period, float amplitude = 1.0f);
// `first` for frames < splitFrame, `second` from there on.
SampleGenerator concat (SampleGenerator first, juce::int64 splitFrame, SampleGenerator second);

// Writes a WAV file (PCM of bitsPerSample, or 32-bit float when floatSamples).
bool writeWav (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
               const SampleGenerator& gen, int bitsPerSample = 16, bool floatSamples = false);

// A long 16-bit PCM WAV made at once: a 440 Hz sine for its first
// `toneFrames` frames, then zeros the file system keeps sparse (a two-hour
// file takes a moment and almost no disk, yet decodes as long as any).
bool writeLongSparseWav (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
                         juce::int64 toneFrames);

// Writes a FLAC file through JUCE's writer (bits 16 or 24).
bool writeFlac (const juce::File& file, double sampleRate, int channels, juce::int64 frames,
                const SampleGenerator& gen, int bitsPerSample = 16);

// Converts with ffmpeg (e.g. a WAV to ".mp3", ".m4a", ".ogg"); extra arguments
// go before the output name. Returns false when ffmpeg fails or is missing.
bool ffmpegConvert (const juce::File& input, const juce::File& output,
                    const std::vector<std::string>& extraArgs = {});

// Decodes a file to interleaved 32-bit float samples with ffmpeg (the oracle).
std::vector<float> ffmpegDecodeF32 (const juce::File& input, int channels, int sampleRate = 0);

} // namespace tarvelo::test
