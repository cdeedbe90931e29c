#pragma once

#include "platform/MemoryAdvice.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvelo
{

// Call right after sizing a buffer that is about to be filled with a whole
// file's samples and before touching it: its channels share one block, which
// the system may then back with large pages (see adviseLargeBlock).
inline void adviseLargeAudioBuffer (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    if (channels < 1 || buffer.getNumSamples() < 1)
        return;
    float* const* data = buffer.getArrayOfWritePointers();
    platform::adviseLargeBlock (data[0], (size_t) (data[channels - 1] - data[0] + buffer.getNumSamples()) * sizeof (float));
}

} // namespace tarvelo
