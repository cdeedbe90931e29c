#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarvelo
{

// One JUCE Lagrange interpolator (5 points, fourth order) per channel, each
// keeping its history and fractional position between blocks. Channels are
// set up off the audio thread; process() and reset() never allocate.
class MultiChannelResampler final
{
public:
    // Makes `channels` (0 or more) fresh interpolators.
    void setNumChannels (int channels);
    int getNumChannels() const noexcept { return (int) interpolators.size(); }

    // Clears every interpolator's history and fractional position.
    void reset() noexcept;

    // Resamples `count` samples per channel from the first frame of `source`
    // into the first frame of `destination` at `ratio` input frames per
    // output sample; returns the input frames the first channel consumed.
    // 0, doing nothing, without interpolators, for a ratio that is not a
    // finite number above 0, a count below 1, too few channels on either
    // side, a destination shorter than `count` or a source shorter than
    // ceil(count * ratio) + 16 frames.
    int process (double ratio, const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                 int count) noexcept;

    // The interpolator's delay at a ratio of 1, in samples.
    static constexpr float latencySamples() noexcept { return juce::LagrangeInterpolator::getBaseLatency(); }

private:
    std::vector<juce::LagrangeInterpolator> interpolators;
};

} // namespace tarvelo
