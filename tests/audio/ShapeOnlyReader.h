#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tarvelo::test
{

// A reader that only carries a shape (channels, bits, rate, length) and
// cannot read: for code that looks at a reader's fields, not its samples.
struct ShapeOnlyReader final : juce::AudioFormatReader
{
    ShapeOnlyReader (int channels, int bits, double rate = 44100.0, juce::int64 length = 0)
        : juce::AudioFormatReader (nullptr, "shape")
    {
        numChannels = (unsigned int) channels;
        bitsPerSample = (unsigned int) bits;
        sampleRate = rate;
        lengthInSamples = length;
    }
    bool readSamples (int* const*, int, int, juce::int64, int) override { return false; }
};

} // namespace tarvelo::test
