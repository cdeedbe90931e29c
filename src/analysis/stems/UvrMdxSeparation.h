#pragma once

#include "analysis/stems/StemTensors.h"

#include <functional>

namespace tarvelo
{

// The sizes of a UVR MDX-Net spectrogram separation. The session run path
// passes the defaults, with maxSourceFrames set to the request's frames.
struct UvrMdxProcessorConfig
{
    std::int32_t sampleRate = 44100;
    std::int32_t channels = 2;
    std::int32_t fftSize = 4096;
    std::int32_t hop = 1024;
    std::int32_t frequencyBins = 2048;
    std::int32_t timeBins = 256;
    std::int64_t margin = 44100;
    std::int64_t chunkFrames = 661500;
    std::int64_t maxSourceFrames = 0;
    std::int64_t memoryBudgetBytes = 671088640;
};

// The two stems of a separation, each [1, 2, frames] planar, and how many of
// their samples reached full scale.
struct UvrMdxSeparationOutput
{
    OnnxRuntimeStemOutputTensor vocals;
    OnnxRuntimeStemOutputTensor instrumental;
    std::uint64_t fullScaleRiskSamples = 0;
};

// One model run: one spectrogram window in, the outputs filled. False with
// (optionally) a message.
using UvrMdxRunCallback = std::function<bool (const OnnxRuntimeStemInputTensor&, std::vector<OnnxRuntimeStemOutputTensor>&,
                                              juce::String&, const std::function<bool()>&)>;

// Separates a stereo source into vocals (the model's estimate, assembled
// from overlapping chunks of spectrogram windows) and instrumental (the
// source minus the vocals). Runs on the calling worker thread; nothing is
// written to disk. False with one message and an empty output.
bool runUvrMdxSeparation (const UvrMdxProcessorConfig& config, const juce::File& sourceFile, const UvrMdxRunCallback& run,
                          UvrMdxSeparationOutput& output, juce::String& error, const std::function<bool()>& cancel);

// The short-time transform of one window pair and its inverse, over one FFT
// object and analysis window built once per separation. Owned by one
// separation; not shared between threads.
class UvrMdxSpectrogram final
{
public:
    explicit UvrMdxSpectrogram (const UvrMdxProcessorConfig& config);
    ~UvrMdxSpectrogram();

    std::int64_t windowFrames() const noexcept;
    std::int64_t generatedFrames() const noexcept;

    // Packs W frames of each channel into a [1, 4, F, T] tensor.
    bool uvrMdxStft (const float* left, std::int64_t leftFrames, const float* right, std::int64_t rightFrames,
                     OnnxRuntimeStemInputTensor& tensor, juce::String& error);
    // Appends the window's G interior frames of each channel.
    bool uvrMdxIstft (const OnnxRuntimeStemOutputTensor& tensor, std::vector<float>& left, std::vector<float>& right,
                      juce::String& error);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace tarvelo
