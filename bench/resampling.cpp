// Resampling a 5-minute stereo buffer from 44.1 and 96 kHz to 48 kHz, as a
// decode to the device rate does (libswresample's long windowed-sinc
// filter), beside a plain copy of the same buffer and the five-point
// Lagrange interpolator the decodes used before, on the same data.

#include "audio/decode/SampleDecoding.h"
#include "support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

using namespace tarvelo;

namespace
{
// Sets both the length of the test buffer and, in main, the audio time that the real-time factor
// is worked out from.
constexpr double seconds = 300.0;
constexpr double deviceRate = 48000.0;

// Adding the channel index to the phase makes the two channels differ. At 44100 Hz each channel
// holds 300 * 44100 = 13,230,000 frames.
juce::AudioBuffer<float> material (double rate)
{
    const int frames = (int) (seconds * rate);
    juce::AudioBuffer<float> buffer (2, frames);
    const auto noise = test::whiteNoise (0.05f, 11);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, (float) (0.3 * std::sin (2 * M_PI * 440.0 * i / rate + c)) + noise (c, i));
    return buffer;
}

// Mean seconds per pass, under keys such as "swr 44100". resampleWith fills it and main reads it
// after the runs, so both must build the keys alike.
std::map<std::string, double> secondsPerRun;

double secondsOf (const std::function<void()>& run)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    run();
    return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
}

void resampleWith (benchmark::State& state, double sourceRate)
{
    const auto input = material (sourceRate);
    juce::AudioBuffer<float> output (2, (int) resampledFrameCount (input.getNumSamples(), sourceRate, deviceRate));
    const auto key = std::to_string ((int) sourceRate);
    double swr = 0.0, copy = 0.0, lagrange = 0.0;
    // Each iteration runs all three methods on the same input, so the benchmark's own time is
    // their sum; the separate figures come from secondsOf.
    for (auto _ : state)
    {
        swr += secondsOf ([&] { resampleStereo (input, input.getNumSamples(), sourceRate, deviceRate, output); });
        copy += secondsOf ([&] {
            // The shorter buffer bounds the copy, since the rate change gives input and output
            // different lengths.
            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, 0, input, c, 0, std::min (input.getNumSamples(), output.getNumSamples()));
        });
        lagrange += secondsOf ([&] {
            for (int c = 0; c < 2; ++c)
            {
                // The interpolator carries past samples from call to call, so each channel starts
                // with a fresh one. The ratio is input frames per output frame: 96000 / 48000 = 2.
                juce::LagrangeInterpolator interpolator;
                // Stopping 8 output frames early uses up less input, about 16 frames less at a
                // ratio of 2.
                interpolator.process (sourceRate / deviceRate, input.getReadPointer (c), output.getWritePointer (c),
                                      output.getNumSamples() - 8);
            }
        });
    }
    const auto runs = (double) state.iterations();
    secondsPerRun["swr " + key] = swr / runs;
    secondsPerRun["copy " + key] = copy / runs;
    secondsPerRun["lagrange " + key] = lagrange / runs;
}

void from44k (benchmark::State& state) { resampleWith (state, 44100.0); }
void from96k (benchmark::State& state) { resampleWith (state, 96000.0); }
} // namespace

BENCHMARK (from44k)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (from96k)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf ("\n5-minute stereo buffer to 48 kHz\n");
    std::printf ("%-8s %10s %12s %14s %14s\n", "source", "swr s", "x real time", "swr / copy", "swr / lagrange");
    for (const char* rate : { "44100", "96000" })
    {
        // A key that was not filled, as when a filter left that case out, reads as 0.0, and the
        // test below then drops the row.
        const auto swr = secondsPerRun["swr " + std::string (rate)];
        const auto copy = secondsPerRun["copy " + std::string (rate)];
        const auto lagrange = secondsPerRun["lagrange " + std::string (rate)];
        // Also keeps the divisions from a zero divisor. A pass of 0.5 s would print as 300 / 0.5 =
        // 600 times real time.
        if (swr > 0.0 && copy > 0.0 && lagrange > 0.0)
            std::printf ("%-8s %10.3f %12.0f %13.1fx %13.1fx\n", rate, swr, seconds / swr, swr / copy, swr / lagrange);
    }
    return 0;
}
