// Full decode to float of 5-minute files in each format, beside ffmpeg's
// own decode time of `ffmpeg -benchmark -i F -f f32le -` on the same file
// (its real time, start-up excluded); and loudness + true peak of a
// 5-minute stereo buffer against real time. Goal: ours / ffmpeg at most
// 1.0 for every format.

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/LoudnessAnalysis.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double fileRate = 44100.0;
constexpr juce::int64 fileFrames = 44100 * 300;

// Music-like material: a few tones and some noise.
float material (int ch, juce::int64 i)
{
    const double t = (double) i / fileRate;
    return (float) (0.2 * std::sin (2 * M_PI * 220.0 * t + ch) + 0.1 * std::sin (2 * M_PI * 1330.0 * t)
                    + 0.05 * std::sin (2 * M_PI * 5100.0 * t * (1.0 + 0.001 * std::sin (t))))
           + whiteNoise (0.05f, 11) (ch, i);
}

const juce::File& fixtureDir()
{
    static TempDir dir;
    return dir.path();
}

juce::File fixture (const juce::String& extension)
{
    const auto wav = fixtureDir().getChildFile ("five-minutes.wav");
    if (! wav.existsAsFile())
        writeWav (wav, fileRate, 2, fileFrames, material);
    if (extension == "wav")
        return wav;
    const auto file = fixtureDir().getChildFile ("five-minutes." + extension);
    if (! file.existsAsFile())
    {
        if (extension == "mp3")
            runCommand ({ "lame", "--quiet", "-b", "192", wav.getFullPathName().toStdString(), file.getFullPathName().toStdString() }, true, 600000);
        else if (extension == "m4a")
            ffmpegConvert (wav, file, { "-c:a", "aac", "-b:a", "192k" });
        else if (extension == "flac")
            ffmpegConvert (wav, file, {});
    }
    return file;
}

std::map<std::string, double> secondsPerRun;

void decodeWithFormatSet (benchmark::State& state, const juce::String& extension)
{
    const auto file = fixture (extension);
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    juce::AudioBuffer<float> block (2, 65536);
    juce::int64 frames = 0;
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            state.SkipWithError ("no reader");
            return;
        }
        frames = exactLengthInSamples (file, *reader);
        for (juce::int64 pos = 0; pos < frames; pos += block.getNumSamples())
        {
            const int n = (int) std::min<juce::int64> (block.getNumSamples(), frames - pos);
            reader->read (&block, 0, n, pos, true, true);
            benchmark::DoNotOptimize (block.getReadPointer (0));
        }
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed (state.iterations() * frames * 2 * (juce::int64) sizeof (float));
    secondsPerRun["ours " + extension.toStdString()] = total / (double) state.iterations();
}

void decodeWithFfmpegCli (benchmark::State& state, const juce::String& extension)
{
    // ffmpeg's own decode time (the real time of its -benchmark line), not
    // the command's whole run: its start-up (0.12 to 0.17 s here) is no
    // part of what the ratio compares.
    const auto file = fixture (extension);
    double total = 0.0;
    for (auto _ : state)
    {
        const auto r = runCommand ({ "sh", "-c", "ffmpeg -nostdin -hide_banner -nostats -benchmark -i '"
                                                     + file.getFullPathName().toStdString()
                                                     + "' -f f32le - 2>&1 > /dev/null" });
        const auto bench = juce::String (r.output).fromLastOccurrenceOf ("rtime=", false, false);
        if (r.exitCode != 0 || bench.isEmpty())
        {
            state.SkipWithError ("ffmpeg failed or printed no -benchmark line");
            return;
        }
        total += bench.getDoubleValue();
    }
    state.SetBytesProcessed (state.iterations() * fileFrames * 2 * (juce::int64) sizeof (float));
    state.counters["decode_seconds"] = total / (double) state.iterations();
    secondsPerRun["ffmpeg " + extension.toStdString()] = total / (double) state.iterations();
}

void loudnessAndTruePeak (benchmark::State& state)
{
    SampleBuffer buffer;
    buffer.sampleRate = 48000.0;
    const int frames = 48000 * 300;
    buffer.audio.setSize (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.audio.setSample (c, i, material (c, i));
    double total = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (analyseSampleBufferLevels (buffer, 48000.0));
        total += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double seconds = total / (double) state.iterations();
    state.counters["x_realtime"] = 300.0 / seconds;
    secondsPerRun["loudness"] = seconds;
}
} // namespace

BENCHMARK_CAPTURE (decodeWithFormatSet, wav, juce::String ("wav"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFfmpegCli, wav, juce::String ("wav"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, flac, juce::String ("flac"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFfmpegCli, flac, juce::String ("flac"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, mp3, juce::String ("mp3"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFfmpegCli, mp3, juce::String ("mp3"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, m4a, juce::String ("m4a"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFfmpegCli, m4a, juce::String ("m4a"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (loudnessAndTruePeak)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double decodedMB = (double) fileFrames * 2 * sizeof (float) / 1e6;
    std::printf ("\n5-minute stereo 44.1 kHz file, full decode to float (%.0f MB of output)\n", decodedMB);
    std::printf ("%-6s %12s %12s %14s\n", "format", "ours MB/s", "ffmpeg MB/s", "ours / ffmpeg");
    for (const char* ext : { "wav", "flac", "mp3", "m4a" })
    {
        const auto ours = secondsPerRun["ours " + std::string (ext)], ffmpeg = secondsPerRun["ffmpeg " + std::string (ext)];
        if (ours > 0.0 && ffmpeg > 0.0)
            std::printf ("%-6s %12.0f %12.0f %13.2fx time\n", ext, decodedMB / ours, decodedMB / ffmpeg, ours / ffmpeg);
    }
    if (secondsPerRun["loudness"] > 0.0)
        std::printf ("loudness + true peak, 5-minute stereo 48 kHz buffer: %.3f s, %.0fx real time (target over 200x)\n",
                     secondsPerRun["loudness"], 300.0 / secondsPerRun["loudness"]);
    return 0;
}
