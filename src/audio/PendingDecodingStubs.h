#pragma once

// Temporary stand-ins for the exact-length and loudness functions that the
// decoding branch provides; removed when it is merged.
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>

namespace tarvelo
{
std::int64_t exactLengthInSamples (const juce::File& file, juce::AudioFormatReader& reader);
}
