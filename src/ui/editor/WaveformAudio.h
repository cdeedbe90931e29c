#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tarvelo
{

// The decoded audio of one cue pad as the editor draws it: the samples at
// their rate and, where there is one, the coarse peak summary (min and max
// per bucket over the whole cue). Nothing here is owned: whoever hands it
// to the editor keeps the samples alive until the editor lets them go.
struct WaveformAudio
{
    const juce::AudioBuffer<float>* samples = nullptr;
    double sampleRate = 48000.0;
    double lengthSeconds = 0.0;
    const std::vector<float>* overviewMin = nullptr;
    const std::vector<float>* overviewMax = nullptr;

    bool hasSamples() const noexcept
    {
        return samples != nullptr && samples->getNumChannels() > 0 && samples->getNumSamples() > 0;
    }
};

} // namespace tarvelo
