// Full decode to float of 5-minute files in each format, the way the
// program decodes them (openDecodeSource, then its reader block by block
// into float buffers), beside a plain decode of the same file with
// libavformat and libavcodec in the same process (packets in, decoded
// frames out in the decoder's own sample format, nothing copied or
// converted); and loudness + true peak of a 5-minute stereo buffer against
// real time. Goal: ours / libavcodec at most 1.0 for every format, as the
// median of alternated pairs (the table at the end).

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/LoudnessAnalysis.h"
#include "platform/FfmpegLibrary.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <vector>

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

double loudnessSeconds = 0.0;

// The program's decode of the whole file, block by block into `block`.
// Frames decoded, or -1 when no reader opens the file.
juce::int64 decodeWithFormatSetOnce (juce::AudioFormatManager& formats, const juce::File& file,
                                     juce::AudioBuffer<float>& block)
{
    auto source = openDecodeSource (formats, file, false);
    if (source.reader == nullptr)
        return -1;
    for (juce::int64 pos = 0; pos < source.frames; pos += block.getNumSamples())
    {
        const int n = (int) std::min<juce::int64> (block.getNumSamples(), source.frames - pos);
        source.reader->read (&block, 0, n, pos, true, true);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    return source.frames;
}

void decodeWithFormatSet (benchmark::State& state, const juce::String& extension)
{
    const auto file = fixture (extension);
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    juce::AudioBuffer<float> block (2, 65536);
    // Untimed, as for the plain decode: the first decode of a format in the
    // process builds the decoder's static tables.
    juce::int64 frames = decodeWithFormatSetOnce (formats, file, block);
    if (frames < 0)
    {
        state.SkipWithError ("no reader");
        return;
    }
    for (auto _ : state)
        frames = decodeWithFormatSetOnce (formats, file, block);
    state.SetBytesProcessed (state.iterations() * frames * 2 * (juce::int64) sizeof (float));
}

// The plain decode: libavformat's demuxer and libavcodec's decoder over the
// whole file. Frames decoded, or -1 when the file could not be decoded.
juce::int64 decodeWithLibavcodec (const juce::File& file)
{
    AVFormatContext* container = nullptr;
    if (avformat_open_input (&container, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
        return -1;
    juce::int64 frames = -1;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = -1;
    if (avformat_find_stream_info (container, nullptr) >= 0)
        for (unsigned i = 0; i < container->nb_streams && stream < 0; ++i)
            if (container->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                stream = (int) i;
    if (stream >= 0)
    {
        const auto* decoder = avcodec_find_decoder (container->streams[stream]->codecpar->codec_id);
        codec = decoder != nullptr ? avcodec_alloc_context3 (decoder) : nullptr;
        if (codec != nullptr && avcodec_parameters_to_context (codec, container->streams[stream]->codecpar) >= 0
            && avcodec_open2 (codec, decoder, nullptr) >= 0 && packet != nullptr && frame != nullptr)
        {
            frames = 0;
            const auto drain = [&] {
                while (avcodec_receive_frame (codec, frame) == 0)
                {
                    frames += frame->nb_samples;
                    benchmark::DoNotOptimize (frame->extended_data[0]);
                    av_frame_unref (frame);
                }
            };
            while (av_read_frame (container, packet) >= 0)
            {
                if (packet->stream_index == stream)
                    avcodec_send_packet (codec, packet);
                av_packet_unref (packet);
                drain();
            }
            avcodec_send_packet (codec, nullptr);
            drain();
        }
    }
    av_frame_free (&frame);
    av_packet_free (&packet);
    avcodec_free_context (&codec);
    avformat_close_input (&container);
    return frames;
}

void decodeWithLibavcodecBaseline (benchmark::State& state, const juce::String& extension)
{
    const auto file = fixture (extension);
    // Untimed: the first decode of a format in the process builds the
    // decoder's static tables, whichever side of the comparison runs first.
    juce::int64 frames = decodeWithLibavcodec (file);
    for (auto _ : state)
    {
        frames = decodeWithLibavcodec (file);
        if (frames <= 0)
        {
            state.SkipWithError ("libavcodec could not decode the file");
            return;
        }
    }
    state.SetBytesProcessed (state.iterations() * frames * 2 * (juce::int64) sizeof (float));
}

// Ours against the plain decode, in pairs taken in turn (ours first, then
// the plain one first), so that what drifts on a shared machine (another
// process, the clock's speed) falls on both alike: each pair's ratio, and
// their median. Seconds per decode of each side are their medians too.
struct Comparison
{
    double ours = 0.0, plain = 0.0, ratio = 0.0;
};

double medianOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

Comparison compareInPairs (const juce::String& extension, int pairs)
{
    const auto file = fixture (extension);
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    juce::AudioBuffer<float> block (2, 65536);
    if (decodeWithFormatSetOnce (formats, file, block) < 0 || decodeWithLibavcodec (file) <= 0)
        return {};
    const auto timed = [] (auto&& decode)
    {
        const auto start = std::chrono::steady_clock::now();
        decode();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> ours, plain, ratios;
    for (int pair = 0; pair < pairs; ++pair)
    {
        double o = 0.0, p = 0.0;
        if (pair % 2 == 0)
        {
            o = timed ([&] { decodeWithFormatSetOnce (formats, file, block); });
            p = timed ([&] { decodeWithLibavcodec (file); });
        }
        else
        {
            p = timed ([&] { decodeWithLibavcodec (file); });
            o = timed ([&] { decodeWithFormatSetOnce (formats, file, block); });
        }
        ours.push_back (o);
        plain.push_back (p);
        ratios.push_back (o / p);
    }
    return { medianOf (ours), medianOf (plain), medianOf (ratios) };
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
    loudnessSeconds = seconds;
}
} // namespace

BENCHMARK_CAPTURE (decodeWithFormatSet, wav, juce::String ("wav"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithLibavcodecBaseline, wav, juce::String ("wav"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, flac, juce::String ("flac"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithLibavcodecBaseline, flac, juce::String ("flac"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, mp3, juce::String ("mp3"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithLibavcodecBaseline, mp3, juce::String ("mp3"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithFormatSet, m4a, juce::String ("m4a"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK_CAPTURE (decodeWithLibavcodecBaseline, m4a, juce::String ("m4a"))->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (loudnessAndTruePeak)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

int main (int argc, char** argv)
{
    // The table compares every format: it follows a run of the whole bench,
    // not one of a few cases (--benchmark_filter).
    bool wholeBench = true;
    for (int i = 1; i < argc; ++i)
        wholeBench = wholeBench && ! juce::String (argv[i]).startsWith ("--benchmark_filter");
    benchmark::Initialize (&argc, argv);
    // FFmpeg's libraries open at their first use: before any timing.
    if (! platform::ffmpegLibrariesAvailable())
        std::printf ("FFmpeg's libraries could not be opened\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (! wholeBench)
        return 0;
    constexpr int pairs = 9;
    const double decodedMB = (double) fileFrames * 2 * sizeof (float) / 1e6;
    std::printf ("\n5-minute stereo 44.1 kHz file, full decode to float (%.0f MB of output), %d alternated pairs\n",
                 decodedMB, pairs);
    std::printf ("%-6s %12s %16s %18s %6s\n", "format", "ours MB/s", "libavcodec MB/s", "ours / libavcodec", "goal");
    for (const char* ext : { "wav", "flac", "mp3", "m4a" })
    {
        const auto c = compareInPairs (ext, pairs);
        if (c.ours > 0.0 && c.plain > 0.0)
            std::printf ("%-6s %12.0f %16.0f %12.2fx time %6s\n", ext, decodedMB / c.ours, decodedMB / c.plain, c.ratio,
                         "<=1.0");
    }
    if (loudnessSeconds > 0.0)
        std::printf ("loudness + true peak, 5-minute stereo 48 kHz buffer: %.3f s, %.0fx real time (target over 200x)\n",
                     loudnessSeconds, 300.0 / loudnessSeconds);
    return 0;
}
