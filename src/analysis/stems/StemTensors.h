#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// The tensors exchanged with a stem model's execution session, and what the
// session says of its tensors. Plain records; samples are 32-bit floats,
// planar (all of channel 0, then channel 1, ...).
struct OnnxRuntimeStemInputTensor
{
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int64_t frames = 0;
    std::vector<std::int64_t> shape;
    std::vector<float> data;
};

struct OnnxRuntimeStemOutputTensor
{
    juce::String name;
    std::int32_t channels = 0;
    std::int64_t frames = 0;
    std::vector<std::int64_t> shape;
    std::vector<float> data;
};

// One tensor as the runtime describes it: element type 1 is 32-bit float
// (the only type accepted); -1 in the shape marks a dynamic dimension.
struct OnnxRuntimeStemTensorInfo
{
    juce::String name;
    std::int32_t elementType = 0;
    std::vector<std::int64_t> shape;
};

struct OnnxRuntimeStemSessionContract
{
    std::vector<OnnxRuntimeStemTensorInfo> inputs;
    std::vector<OnnxRuntimeStemTensorInfo> outputs;
};

} // namespace tarvelo
