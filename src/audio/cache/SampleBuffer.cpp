/*
 * Reduces decoded samples to min/max buckets and gives loudness faults their text. The two peak
 * summaries share bucketPeaks and differ in bucket size: the overview's grows with the length, the
 * fine one's is fixed. Both need audio to be filled first.
 */
#include "audio/cache/SampleBuffer.h"

#include "audio/cache/HeadContinuation.h"

#include <algorithm>

namespace tarvelo
{

const char* loudnessFaultReasonText (LoudnessFaultKind kind) noexcept
{
    switch (kind)
    {
        case LoudnessFaultKind::nonFinite:                 return "non-finite";
        case LoudnessFaultKind::finiteImplausible:         return "finite-implausible";
        case LoudnessFaultKind::cachePersistedImplausible: return "cache-persisted-implausible";
        case LoudnessFaultKind::truePeakImplausible:       return "true-peak-implausible";
        case LoudnessFaultKind::none:                      break;
    }
    return "none";
}

// Defined here, where HeadContinuation is a complete type, because the unique_ptr member must be
// able to delete it.
SampleBuffer::SampleBuffer() = default;
SampleBuffer::~SampleBuffer() = default;

namespace
{
void bucketPeaks (const juce::AudioBuffer<float>& audio, int bucketFrames,
                  std::vector<float>& mins, std::vector<float>& maxs)
{
    const int frames = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    // Rounds up to keep a short last bucket: 1000 frames in 64s give 16 buckets, the last holding
    // 40.
    const int buckets = (frames + bucketFrames - 1) / bucketFrames;
    mins.assign ((size_t) buckets, 0.0f);
    maxs.assign ((size_t) buckets, 0.0f);
    for (int b = 0; b < buckets; ++b)
    {
        const int start = b * bucketFrames;
        const int end = std::min (frames, start + bucketFrames);
        // Starting from zero keeps min <= 0 <= max: samples of 0.2 to 0.5 yield 0 and 0.5.
        float lo = 0.0f, hi = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            const float* data = audio.getReadPointer (c);
            for (int i = start; i < end; ++i)
            {
                lo = std::min (lo, data[i]);
                hi = std::max (hi, data[i]);
            }
        }
        mins[(size_t) b] = lo;
        maxs[(size_t) b] = hi;
    }
}
} // namespace

void SampleBuffer::computeOverviewPeaks()
{
    const int frames = audio.getNumSamples();
    if (frames < 1 || audio.getNumChannels() < 1)
        return;
    // Below 512 frames the division gives 0, hence the minimum of 1. 48000 frames give 517 buckets
    // of up to 93.
    bucketPeaks (audio, std::max (1, frames / 512), overviewMin, overviewMax);
}

void SampleBuffer::computeFinePeaks()
{
    if (audio.getNumSamples() < 1 || audio.getNumChannels() < 1)
        return;
    bucketPeaks (audio, 64, fineMin, fineMax);
    fineBucketFrames = 64;
}

} // namespace tarvelo
