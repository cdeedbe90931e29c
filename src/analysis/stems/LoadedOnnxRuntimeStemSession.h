#pragma once

#include "analysis/stems/StemInference.h"

namespace tarvelo
{

// Told how many stem samples reached full scale in a separation.
using StemFullScaleReporter = std::function<void (std::uint64_t)>;

// A stem session over a runtime's execution session: checks the session's
// tensors against the admitted model, runs the separation (the whole source
// as one waveform tensor, or the UVR MDX spectrogram windows) and publishes
// the stems into an output folder. Holds no per-run state; one session
// serves sequential runs on the caller's worker thread. An empty reporter
// logs "UVR MDX full-scale risk samples: " and the count.
std::shared_ptr<OnnxRuntimeStemSession> makeLoadedOnnxRuntimeStemSession (
    std::shared_ptr<OnnxRuntimeStemExecutionSession> executionSession, StemFullScaleReporter reporter = {});

// The session's contract checks and source binding of the waveform path,
// for the run path and its tests. Each is false with one message.
bool checkWaveformStemSessionContract (const OnnxStemInferenceRequest& request,
                                       const OnnxRuntimeStemSessionContract& contract, juce::String& error);
bool bindWaveformStemSourceTensor (const OnnxStemInferenceRequest& request, OnnxRuntimeStemInputTensor& input,
                                   juce::String& error, const StemCancel& cancel);
bool checkWaveformStemOutputs (const OnnxStemInferenceRequest& request,
                               const std::vector<OnnxRuntimeStemOutputTensor>& outputs, juce::String& error);

} // namespace tarvelo
