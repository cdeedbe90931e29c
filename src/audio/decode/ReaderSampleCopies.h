#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>

namespace tarvelo
{

// Steps the program's own readers share in readSamples (the framework's
// reader contract: float samples handed out through int pointers).

// Zeroes every destination channel over the whole request when any of it
// lies outside [0, length), then narrows the request to the part inside.
inline void clipReadToLength (int* const* destChannels, int numDestChannels, int& destOffset, juce::int64& start,
                              int& count, juce::int64 length)
{
    if (start >= 0 && start + count <= length)
        return;
    for (int c = 0; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::memset (destChannels[c] + destOffset, 0, sizeof (int) * (size_t) count);
    if (start < 0)
    {
        const auto skip = (int) std::min<juce::int64> (count, -start);
        destOffset += skip;
        count -= skip;
        start = 0;
    }
    count = (int) std::max<juce::int64> (0, std::min<juce::int64> (count, length - start));
}

// Copies `frames` frames, from frame `sourceOffset` of one float array per
// source channel. Destination channels past `sourceChannels` are
// zero-filled; null ones are skipped. Plain copies: stores that bypass the
// cache were slower here (a whole decode's output then goes out to memory).
inline void copyPlanarFloatFrames (const float* const* source, int sourceChannels, int sourceOffset,
                                   int* const* destChannels, int numDestChannels, int destOffset, int frames)
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        auto* out = reinterpret_cast<float*> (destChannels[c]);
        if (out == nullptr)
            continue;
        if (c < sourceChannels)
            std::memcpy (out + destOffset, source[c] + sourceOffset, sizeof (float) * (size_t) frames);
        else
            std::memset (out + destOffset, 0, sizeof (float) * (size_t) frames);
    }
}

} // namespace tarvelo
