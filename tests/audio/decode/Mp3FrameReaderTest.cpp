// MP3 files as encoders write them, read the way every decode of the program
// opens them (openDecodeSource): the length is the frame walk's, which is
// what FFmpeg decodes with every coded sample kept; the samples are
// FFmpeg's; and a read that jumps to any frame, through the reader or
// through a deck's stream session, gives what a read from the start gives
// there.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/LongAudioStream.h"
#include "audio/decode/Mp3FrameReader.h"
#include "audio/decode/Mp3LengthProbe.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Every coded sample of the file as FFmpeg decodes it (no gapless
// trimming), interleaved in the file's own channels.
std::vector<float> ffmpegEverySample (const juce::File& file)
{
    const auto r = runCommand ({ "ffmpeg", "-nostdin", "-loglevel", "quiet", "-flags2", "+skip_manual", "-i",
                                 file.getFullPathName().toStdString(), "-f", "f32le", "-" },
                               false);
    std::vector<float> samples (r.output.size() / sizeof (float));
    if (! samples.empty())
        std::memcpy (samples.data(), r.output.data(), samples.size() * sizeof (float));
    return samples;
}

// The largest difference between `part` (from frame `start` of the file)
// and the same frames of `whole`, over the first `channels` channels.
float worstDifference (const juce::AudioBuffer<float>& part, int frames, const juce::AudioBuffer<float>& whole,
                       std::int64_t start, int channels)
{
    float worst = 0.0f;
    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < frames; ++f)
            worst = std::max (worst, std::abs (part.getSample (c, f) - whole.getSample (c, (int) start + f)));
    return worst;
}
} // namespace

TEST (Mp3FrameReaderTest, JumpsLandOnTheFrameAskedForInEveryKindOfFile)
{
    for (const auto* tool : { "ffmpeg", "lame" })
        ASSERT_TRUE (haveProgram (tool)) << tool;
    TempDir dir;
    // Music-like material with sudden changes (a tone, then noise bursts and
    // clicks), so encoders lean on the bit reservoir and switch block types.
    constexpr int seconds = 10;
    const auto material = concat (sine (330.0, 44100.0, 0.4f), 44100 * 3,
                                  concat (whiteNoise (0.3f, 4), 44100 * 6, clicks (2205, 0.8f)));
    const auto wav = dir.file ("music.wav"), monoWav = dir.file ("mono.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * seconds + 77, material));
    ASSERT_TRUE (writeWav (monoWav, 44100.0, 1, 44100 * seconds + 5, material));

    const struct
    {
        const char* name;
        std::vector<std::string> lameArgs; // empty: made by ffmpeg's encoder
        bool mono;
    } cases[] = {
        { "CBR 128k with an Info frame", { "-b", "128" }, false },
        { "CBR 32k, small frames", { "-b", "32" }, false },
        { "VBR with a Xing and LAME frame", { "-V", "2" }, false },
        { "VBR without a Xing frame", { "-V", "4", "-t" }, false },
        { "ID3v2 tag with padding", { "-b", "160", "--pad-id3v2-size", "3000", "--tt", "Title" }, false },
        { "CRC-protected frames", { "-b", "128", "-p" }, false },
        { "48 kHz", { "-b", "192", "--resample", "48" }, false },
        { "32 kHz mono", { "-b", "48", "--resample", "32", "-m", "m" }, true },
        { "MPEG-2 at 22.05 kHz", { "-V", "5", "--resample", "22.05" }, false },
        { "MPEG-2.5 at 8 kHz", { "-b", "16", "--resample", "8" }, false },
        { "ffmpeg's encoder, ID3v2.4 and Xing", {}, false },
    };

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mp3 = dir.file (juce::String (c.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") + ".mp3");
        const auto input = (c.mono ? monoWav : wav).getFullPathName().toStdString();
        if (c.lameArgs.empty())
        {
            ASSERT_TRUE (ffmpegConvert (c.mono ? monoWav : wav, mp3, { "-c:a", "libmp3lame", "-b:a", "160k", "-metadata", "title=Title" }));
        }
        else
        {
            std::vector<std::string> argv { "lame", "--quiet" };
            argv.insert (argv.end(), c.lameArgs.begin(), c.lameArgs.end());
            argv.push_back (input);
            argv.push_back (mp3.getFullPathName().toStdString());
            ASSERT_EQ (runCommand (argv).exitCode, 0);
        }

        const auto walk = probeMp3ExactLength (mp3);
        ASSERT_TRUE (walk.exact);
        auto source = openDecodeSource (formats, mp3, false);
        ASSERT_NE (source.reader, nullptr);
        EXPECT_EQ (source.reader->getFormatName(), Mp3FrameReader::formatName);
        EXPECT_EQ (source.frames, walk.totalSamples);
        EXPECT_EQ (source.reader->lengthInSamples, walk.totalSamples);
        EXPECT_EQ ((int) source.reader->sampleRate, walk.sampleRate);
        const int channels = (int) source.reader->numChannels;
        EXPECT_EQ (channels, c.mono ? 1 : 2);

        // The whole file from the start: FFmpeg's samples, every one.
        const auto oracle = ffmpegEverySample (mp3);
        ASSERT_EQ ((std::int64_t) oracle.size(), walk.totalSamples * channels) << "FFmpeg decodes the walk's frames";
        const int total = (int) walk.totalSamples;
        juce::AudioBuffer<float> whole (2, total);
        ASSERT_TRUE (source.reader->read (&whole, 0, total, 0, true, true));
        float worstOracle = 0.0f;
        for (int f = 0; f < total; ++f)
            for (int ch = 0; ch < channels; ++ch)
                worstOracle = std::max (worstOracle, std::abs (whole.getSample (ch, f) - oracle[(size_t) (f * channels + ch)]));
        EXPECT_EQ (worstOracle, 0.0f);

        // Jumps back and forth: frame edges, the first and last frames, and
        // places anywhere.
        const auto spf = (std::int64_t) (walk.totalSamples / walk.frameCount);
        std::vector<std::int64_t> starts { 1, spf - 1, spf, spf + 1, 2 * spf - 1, 37 * spf, 37 * spf - 1,
                                           walk.totalSamples / 2 + 17, walk.totalSamples - spf, walk.totalSamples - 1,
                                           3, 0 };
        std::mt19937 random (7);
        for (int i = 0; i < 12; ++i)
            starts.push_back ((std::int64_t) (random() % (std::uint32_t) walk.totalSamples));
        std::shuffle (starts.begin(), starts.end() - 2, random);

        auto jumper = openDecodeSource (formats, mp3, false);
        auto session = createLongAudioStreamSession (mp3, 44100.0);
        ASSERT_NE (jumper.reader, nullptr);
        ASSERT_NE (session, nullptr);
        juce::AudioBuffer<float> part (2, 3000);
        for (const auto start : starts)
        {
            SCOPED_TRACE (testing::Message() << "jump to " << start);
            const int count = (int) std::min<std::int64_t> (3000, walk.totalSamples - start);
            part.clear();
            ASSERT_TRUE (jumper.reader->read (&part, 0, count, start, true, true));
            EXPECT_EQ (worstDifference (part, count, whole, start, 2), 0.0f);

            // The deck's stream session, and a read that goes straight on.
            const auto chunk = session->read (start, count);
            ASSERT_TRUE (chunk.ok) << chunk.error;
            ASSERT_EQ (chunk.frameCount, count);
            EXPECT_EQ (worstDifference (chunk.audio, count, whole, start, 2), 0.0f);
            if (start + count + 500 <= walk.totalSamples)
            {
                const auto next = session->read (start + count, 500);
                ASSERT_TRUE (next.ok);
                EXPECT_EQ (worstDifference (next.audio, 500, whole, start + count, 2), 0.0f);
            }
        }
    }
}
