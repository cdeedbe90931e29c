/*
 * Resamples a block of several channels at one shared ratio, each channel through its own stateful
 * interpolator. The channel count has to be set first; until then processing returns 0.
 */
#include "audio/engine/MultiChannelResampler.h"

#include <cmath>

namespace tarvelo
{

void MultiChannelResampler::setNumChannels (int channels)
{
    interpolators.clear();
    interpolators.resize ((size_t) std::max (0, channels));
    reset();
}

void MultiChannelResampler::reset() noexcept
{
    for (auto& interpolator : interpolators)
        interpolator.reset();
}

int MultiChannelResampler::process (double ratio, const juce::AudioBuffer<float>& source,
                                    juce::AudioBuffer<float>& destination, int count) noexcept
{
    const int channels = getNumChannels();
    if (channels == 0 || ! std::isfinite (ratio) || ratio <= 0.0 || count < 1
        || source.getNumChannels() < channels || destination.getNumChannels() < channels
        || destination.getNumSamples() < count)
        return 0;
    // Worked out in double, so a huge ratio cannot overflow an int. 512 samples at a ratio of 1.5
    // need 768 + 16 = 784 source frames.
    const double needed = std::ceil ((double) count * ratio) + 16.0;
    if ((double) source.getNumSamples() < needed)
        return 0;

    int consumed = 0;
    for (int c = 0; c < channels; ++c)
    {
        const int used = interpolators[(size_t) c].process (ratio, source.getReadPointer (c),
                                                            destination.getWritePointer (c), count);
        // The channels advance together at the same ratio, so the first one's count stands for the
        // rest.
        if (c == 0)
            consumed = used;
    }
    return consumed;
}

} // namespace tarvelo
