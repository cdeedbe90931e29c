#pragma once

#include "support/TestEnvironment.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace tarvelo::test
{

// Runs a command line tool to its end and returns what it printed, or an
// empty text when it could not run or failed.
inline juce::String runTool (const juce::StringArray& args)
{
    std::vector<std::string> argv;
    for (const auto& arg : args)
        argv.push_back (arg.toStdString());
    const auto result = runCommand (argv, true, 600000);
    if (result.exitCode != 0)
        return {};
    return result.output.empty() ? juce::String (" ") : juce::String (result.output);
}

// A stereo 16-bit WAV of `frames` frames of a sine made by sox.
inline bool soxSine (const juce::File& file, double rate, juce::int64 frames, double hz, double amplitude = 0.5)
{
    // The rate goes on the generator too, or sox synthesises at 48 kHz and converts.
    return runTool ({ "sox", "-r", juce::String (rate, 0), "-c", "2", "-n", "-b", "16", file.getFullPathName(),
                      "synth", juce::String (frames) + "s", "sine", juce::String (hz), "vol",
                      juce::String (amplitude) })
        .isNotEmpty();
}

// The file's length in frames as soxi counts them, -1 when unknown.
inline juce::int64 soxiFrames (const juce::File& file)
{
    const auto text = runTool ({ "soxi", "-s", file.getFullPathName() }).trim();
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? text.getLargeIntValue() : -1;
}

// The file's samples, interleaved stereo 32-bit float, as sox decodes them.
inline std::vector<float> soxF32 (const juce::File& file, const juce::File& raw)
{
    if (runTool ({ "sox", file.getFullPathName(), "-t", "f32", "-c", "2", raw.getFullPathName() }).isEmpty())
        return {};
    juce::MemoryBlock block;
    if (! raw.loadFileAsData (block))
        return {};
    std::vector<float> samples (block.getSize() / sizeof (float));
    std::memcpy (samples.data(), block.getData(), samples.size() * sizeof (float));
    return samples;
}

} // namespace tarvelo::test
