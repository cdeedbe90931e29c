#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tarvelo::test
{

// One channel layout of a test file: a 1 kHz tone placed in some of its
// channels, and the gain the tone takes on each side of the stereo fold a
// decode of the file plays (the standard downmix for a declared 5.1 or 7.1
// layout, the plain fold otherwise).
struct ChannelLayoutCase
{
    const char* name;
    int channels;
    // ffmpeg's pan filter from the mono tone (the file is then a float WAV
    // that says its layout), or null: every one of `channels` discrete
    // channels (no layout declared) carries the tone.
    const char* pan;
    float amplitude;
    double left, right;
};

// mono, stereo (tone on the left), 5.1 centre only, 5.1 surrounds only, six
// equal channels of 5.1, 7.1 side right only, eight equal discrete channels.
const std::vector<ChannelLayoutCase>& channelLayoutCases();

// Writes the case's file (a .wav of `seconds` at `rate`); false when ffmpeg
// or the writer fails.
bool writeChannelLayoutFile (const ChannelLayoutCase& layout, const juce::File& file, double rate, double seconds);

// The largest magnitude of one channel from frame `from` on.
float channelPeak (const juce::AudioBuffer<float>& buffer, int channel, int from = 0);

} // namespace tarvelo::test
