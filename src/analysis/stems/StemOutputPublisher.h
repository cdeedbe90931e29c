#pragma once

#include "analysis/stems/StemTensors.h"

#include <vector>

namespace tarvelo
{

// Writes the stems as "{name}.wav" files into `target`, which must be empty:
// they are written into a sibling "{name}.ort-write-{uuid}" folder that then
// takes the target's place, so the target either stays empty or holds the
// whole set. False with one message in `error`; an empty target is left.
bool publishStemOutputs (const std::vector<OnnxRuntimeStemOutputTensor>& stems, int sampleRate,
                         const juce::File& target, juce::String& error);

// One stem as a 32-bit IEEE-float WAV, unclipped. False with one message.
bool writeStemWav (const juce::File& file, const OnnxRuntimeStemOutputTensor& stem, int sampleRate,
                   juce::String& error);

// frames × channels × 4: the bytes of 32-bit samples; 0 for a count of 0
// or less or one that overflows.
std::int64_t stemSampleBytes (std::int64_t frames, std::int64_t channels);

} // namespace tarvelo
