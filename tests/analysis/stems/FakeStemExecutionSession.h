#pragma once

// An execution session that stands in for an inference runtime in tests:
// it reports the contract it is given and answers each run with `respond`
// (by default each requested output is the input times `gain`).
#include "analysis/stems/StemInference.h"

namespace tarvelo::test
{

// A spectrogram model that hands back its input window as its one output.
inline bool echoSpectrogramRun (const OnnxRuntimeStemInputTensor& input, std::vector<OnnxRuntimeStemOutputTensor>& outputs,
                                juce::String&, const std::function<bool()>&)
{
    outputs.push_back ({ "output", 4, 0, input.shape, input.data });
    return true;
}

class FakeStemExecutionSession final : public OnnxRuntimeStemExecutionSession
{
public:
    OnnxRuntimeStemSessionContract contract;
    bool inspectOk = true;
    juce::String inspectError;
    float gain = 0.5f;
    std::function<bool (const OnnxRuntimeStemInputTensor&, std::vector<OnnxRuntimeStemOutputTensor>&, juce::String&)> respond;
    int runs = 0;

    bool inspectContract (OnnxRuntimeStemSessionContract& out, juce::String& error, const std::function<bool()>&) override
    {
        out = contract;
        error = inspectError;
        return inspectOk;
    }

    bool run (const OnnxRuntimeStemInputTensor& input, std::vector<OnnxRuntimeStemOutputTensor>& outputs,
              juce::String& error, const std::function<bool()>&) override
    {
        ++runs;
        if (respond)
            return respond (input, outputs, error);
        for (const auto& info : contract.outputs)
        {
            OnnxRuntimeStemOutputTensor out;
            out.name = info.name;
            out.channels = input.channels;
            out.frames = input.frames;
            out.shape = input.shape.empty() ? std::vector<std::int64_t> { 1, input.channels, input.frames } : input.shape;
            out.data = input.data;
            for (auto& v : out.data)
                v *= gain;
            outputs.push_back (std::move (out));
        }
        return true;
    }

    // The waveform contract of a model with these stems.
    static OnnxRuntimeStemSessionContract waveformContract (const juce::StringArray& stems, std::int64_t channels = -1)
    {
        OnnxRuntimeStemSessionContract c;
        c.inputs.push_back ({ "mix", 1, { -1, channels, -1 } });
        for (const auto& stem : stems)
            c.outputs.push_back ({ stem, 1, { -1, channels, -1 } });
        return c;
    }

    static OnnxRuntimeStemSessionContract adapterContract()
    {
        OnnxRuntimeStemSessionContract c;
        c.inputs.push_back ({ "input", 1, { -1, 4, 2048, 256 } });
        c.outputs.push_back ({ "output", 1, { -1, 4, 2048, 256 } });
        return c;
    }
};

} // namespace tarvelo::test
