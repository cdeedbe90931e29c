#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined (__SSE2__)
 #include <emmintrin.h>
#endif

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

// Copies `frames` floats to `out` with stores that go straight to memory
// where `out` is aligned: a decode hands its output on block by block, and
// output that passed through the cache would push out the decoder's own
// tables and state, which it needs again for the next frame.
inline void copyFloatsPastTheCache (float* out, const float* in, int frames)
{
    int i = 0;
#if defined (__SSE2__)
    if (((std::uintptr_t) out & 15u) == 0)
    {
        for (; i + 4 <= frames; i += 4)
            _mm_stream_ps (out + i, _mm_loadu_ps (in + i));
        _mm_sfence();
    }
#endif
    if (i < frames)
        std::memcpy (out + i, in + i, sizeof (float) * (size_t) (frames - i));
}

// Copies `frames` frames, from frame `sourceOffset` of one float array per
// source channel. Destination channels past `sourceChannels` are
// zero-filled; null ones are skipped.
inline void copyPlanarFloatFrames (const float* const* source, int sourceChannels, int sourceOffset,
                                   int* const* destChannels, int numDestChannels, int destOffset, int frames)
{
    for (int c = 0; c < numDestChannels; ++c)
    {
        auto* out = reinterpret_cast<float*> (destChannels[c]);
        if (out == nullptr)
            continue;
        if (c < sourceChannels)
            copyFloatsPastTheCache (out + destOffset, source[c] + sourceOffset, frames);
        else
            std::memset (out + destOffset, 0, sizeof (float) * (size_t) frames);
    }
}

} // namespace tarvelo
