// Files whose headers lie or whose bytes are damaged, each made here: a full
// decode holds exactly the audio the file carries (as FFmpeg decodes it; an
// MP3 by the program's frame convention, every frame's samples and no
// gapless trimming) or is refused with its reason, and never takes memory
// for what the header only claims.
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/DecodeSource.h"
#include "audio/decode/ExactAudioLength.h"
#include "audio/decode/Mp3LengthProbe.h"
#include "audio/decode/SampleDecoding.h"

#include "ByteFixtures.h"
#include "PreloadTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double fixtureRate = 44100.0;
constexpr int channels = 2;

// 16-bit stereo noise at 44.1 kHz, as raw little-endian frames.
Bytes pcmFrames (int frames, unsigned seed = 3)
{
    std::mt19937 random (seed);
    Bytes out;
    for (int i = 0; i < frames * channels; ++i)
        appendLe (out, (std::uint16_t) (std::int16_t) ((int) (random() % 20000) - 10000), 2);
    return out;
}

// A 44-byte-header 16-bit WAV around `data`, with the RIFF and data sizes given.
Bytes wavWithSizes (const Bytes& data, std::uint32_t riffSize, std::uint32_t dataSize, int wavChannels = channels,
                    std::uint32_t wavRate = (std::uint32_t) fixtureRate)
{
    Bytes out;
    appendText (out, "RIFF");
    appendLe (out, riffSize, 4);
    appendText (out, "WAVEfmt ");
    appendLe (out, 16, 4);
    appendLe (out, 1, 2);
    appendLe (out, (std::uint64_t) wavChannels, 2);
    appendLe (out, wavRate, 4);
    appendLe (out, wavRate * (std::uint32_t) wavChannels * 2, 4);
    appendLe (out, (std::uint64_t) wavChannels * 2, 2);
    appendLe (out, 16, 2);
    appendText (out, "data");
    appendLe (out, dataSize, 4);
    append (out, data);
    return out;
}

// The same as an RF64 file whose ds64 chunk states `ds64DataSize`.
Bytes rf64WithSize (const Bytes& data, std::uint64_t ds64DataSize)
{
    Bytes out;
    appendText (out, "RF64");
    appendLe (out, 0xFFFFFFFFu, 4);
    appendText (out, "WAVEds64");
    appendLe (out, 28, 4);
    appendLe (out, ds64DataSize + 72, 8);
    appendLe (out, ds64DataSize, 8);
    appendLe (out, ds64DataSize / 4, 8);
    appendLe (out, 0, 4);
    appendText (out, "fmt ");
    appendLe (out, 16, 4);
    appendLe (out, 1, 2);
    appendLe (out, channels, 2);
    appendLe (out, (std::uint32_t) fixtureRate, 4);
    appendLe (out, (std::uint32_t) fixtureRate * channels * 2, 4);
    appendLe (out, channels * 2, 2);
    appendLe (out, 16, 2);
    appendText (out, "data");
    appendLe (out, 0xFFFFFFFFu, 4);
    append (out, data);
    return out;
}

Bytes load (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (p, p + block.getSize());
}

juce::File save (const juce::File& file, const Bytes& bytes)
{
    EXPECT_TRUE (writeBytes (file, bytes));
    return file;
}

// Frames FFmpeg decodes from the file: every coded sample (no gapless trimming).
std::int64_t ffmpegFrames (const juce::File& file)
{
    const auto r = runCommand ({ "ffmpeg", "-nostdin", "-loglevel", "quiet", "-flags2", "+skip_manual", "-i",
                                 file.getFullPathName().toStdString(), "-f", "f32le", "-ac", "2", "-" },
                               false);
    return (std::int64_t) (r.output.size() / (sizeof (float) * 2));
}
} // namespace

TEST (DamagedFileDecodingTest, LyingAndDamagedFilesHoldWhatTheirBytesCarry)
{
    for (const auto* tool : { "ffmpeg", "lame" })
        ASSERT_TRUE (haveProgram (tool)) << tool;
    TempDir dir;

    // The material: three seconds of noise, as WAV, AIFF, FLAC, MP3 and M4A.
    constexpr int frames = 3 * 44100;
    const auto data = pcmFrames (frames);
    const auto wav = save (dir.file ("source.wav"), wavWithSizes (data, (std::uint32_t) data.size() + 36, (std::uint32_t) data.size()));
    const auto aiff = dir.file ("source.aiff"), flac = dir.file ("source.flac"), m4a = dir.file ("source.m4a");
    ASSERT_TRUE (ffmpegConvert (wav, aiff) && ffmpegConvert (wav, flac) && ffmpegConvert (wav, m4a, { "-c:a", "aac" }));
    const auto mp3 = dir.file ("source.mp3"), vbrNoXing = dir.file ("vbr-without-xing.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-V", "2", "-t", wav.getFullPathName().toStdString(),
                             vbrNoXing.getFullPathName().toStdString() }).exitCode, 0);
    const auto mp3Bytes = load (mp3);
    const auto cleanWalk = probeMp3ExactLength (mp3);
    ASSERT_TRUE (cleanWalk.exact);

    const auto cut = [] (Bytes bytes, double fraction, int extra = 0) {
        bytes.resize ((size_t) ((double) bytes.size() * fraction) + (size_t) extra);
        return bytes;
    };
    const auto withId3v1 = [] (Bytes bytes) {
        appendText (bytes, "TAG");
        bytes.resize (bytes.size() + 125, ' ');
        return bytes;
    };
    Bytes junk (3000);
    std::mt19937 random (11);
    for (auto& b : junk)
        b = (std::uint8_t) random();
    // Random bytes under an .mp3 name: JUCE's reader opens them and guesses
    // half a minute from their size, yet not one frame is in them.
    Bytes noise (520000);
    for (auto& b : noise)
        b = (std::uint8_t) random();
    Bytes junkThenMp3 = junk;
    append (junkThenMp3, mp3Bytes);
    Bytes holes = mp3Bytes;
    for (const size_t at : { holes.size() * 2 / 3, holes.size() / 3 })
        holes.erase (holes.begin() + (long) at, holes.begin() + (long) at + 100);

    // A sparse 8 kHz mono WAV that holds its 360 million frames, more than
    // one buffer can at 48 kHz.
    const auto tooLong = dir.file ("too-long.wav");
    {
        const std::uint32_t dataBytes = 360000000u * 2u;
        save (tooLong, wavWithSizes ({}, dataBytes + 36, dataBytes, 1, 8000));
        std::filesystem::resize_file (tooLong.getFullPathName().toStdString(), 44 + (std::uintmax_t) dataBytes);
    }

    const struct
    {
        const char* name;
        juce::File file;
        std::int64_t expectedFrames; // -1: FFmpeg's count of the file; 0: refused
        bool servedByFfmpeg; // FFmpeg's demuxing reader ("[decode] mp3 reader=ffmpeg")
        const char* refusal;
    } cases[] = {
        { "sizes 0xFFFFFFFF", save (dir.file ("streamed.wav"), wavWithSizes (data, 0xFFFFFFFFu, 0xFFFFFFFFu)), frames, false, nullptr },
        { "4 KB claiming 2 GiB", save (dir.file ("claims-2gib.wav"), wavWithSizes (Bytes (data.begin(), data.begin() + 4052), 0x80000024u, 0x80000000u)), 1013, false, nullptr },
        { "RF64 claiming more", save (dir.file ("claims-more.rf64.wav"), rf64WithSize (data, 1ull << 36)), frames, false, nullptr },
        { "truncated WAV", save (dir.file ("truncated.wav"), cut (load (wav), 0.5, 3)), -1, false, nullptr },
        { "truncated AIFF", save (dir.file ("truncated.aiff"), cut (load (aiff), 0.5, 3)), -1, false, nullptr },
        { "truncated FLAC", save (dir.file ("truncated.flac"), cut (load (flac), 0.6)), -1, false, nullptr },
        { "whole FLAC with an ID3v1 tag after it", save (dir.file ("tagged.flac"), withId3v1 (load (flac))), frames, false, nullptr },
        // The walk finds the first frame after the junk, and the frame
        // reader starts there.
        { "junk before the MP3", save (dir.file ("junk-first.mp3"), junkThenMp3), cleanWalk.totalSamples, false, nullptr },
        { "MP3 with two holes", save (dir.file ("holes.mp3"), holes), -1, true, nullptr },
        { "truncated MP3", save (dir.file ("truncated.mp3"), cut (mp3Bytes, 0.6, 57)), -1, true, nullptr },
        { "M4A named .mp3", save (dir.file ("mislabelled.mp3"), load (m4a)), -1, true, nullptr },
        { "MP3 frames whose contents JUCE cannot decode", save (dir.file ("spoiled.mp3"), spoilMp3FrameContents (mp3Bytes)), -1, true, nullptr },
        { "VBR MP3 without a Xing tag", vbrNoXing, -1, false, nullptr },
        { "too long for one buffer", tooLong, 0, false, "[decode] refused reason=too-long frames=2160000000 limit=2147483647 path=" },
        { "random bytes named .mp3", save (dir.file ("noise.mp3"), noise), 0, false,
          "[decode] mp3 refused reason=no-valid-frame path=" },
    };

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    // Every case runs with the peak resident size reset: none may take more
    // than the audio it holds (a few MB here) plus a generous margin.
    constexpr std::uint64_t marginKb = 256 * 1024;
    ASSERT_TRUE (resetPeakResidentSize());
    const auto before = (std::uint64_t) processStatusKiB ("VmRSS:");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto expected = c.expectedFrames < 0 ? ffmpegFrames (c.file) : c.expectedFrames;
        CapturingLogger log;
        // The file's own rate: no resampling, so frames compare one to one.
        const auto device = juce::String (c.name).contains ("too long") ? 48000.0 : fixtureRate;
        const auto buffer = decodeFullSampleBuffer (formats, c.file, device);
        const auto lines = logText (log);
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (buffer, nullptr);
            EXPECT_TRUE (lines.contains (juce::String (c.refusal) + c.file.getFullPathName())) << lines;
            // A file without audio has no length for any reader either.
            if (juce::String (c.name).contains ("random"))
            {
                EXPECT_EQ (openDecodeSource (formats, c.file, false).reader, nullptr);
            }
            continue;
        }
        ASSERT_NE (buffer, nullptr) << lines;
        EXPECT_GT (expected, 0);
        EXPECT_EQ (buffer->audio.getNumSamples(), expected);
        EXPECT_EQ (lines.contains ("[decode] mp3 reader=ffmpeg"), c.servedByFfmpeg) << lines;

        // The length every other reader of the file sees is the same.
        const auto source = openDecodeSource (formats, c.file, false);
        ASSERT_NE (source.reader, nullptr);
        EXPECT_EQ (source.frames, expected);
    }
    const auto peak = (std::uint64_t) processStatusKiB ("VmHWM:");
    EXPECT_LT (peak, before + marginKb) << "peak " << peak << " kB, before " << before << " kB";
}

// Where FFmpeg serves a damaged MP3, its samples are FFmpeg's, frame for frame.
TEST (DamagedFileDecodingTest, DamagedMp3SamplesAreFfmpegsEveryFrame)
{
    for (const auto* tool : { "ffmpeg", "lame" })
        ASSERT_TRUE (haveProgram (tool)) << tool;
    TempDir dir;
    const auto wav = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, fixtureRate, 2, 2 * 44100, sine (700.0, fixtureRate, 0.4f)));
    const auto mp3 = dir.file ("tone.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-b", "160", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);
    auto bytes = load (mp3);
    bytes.erase (bytes.begin() + (long) bytes.size() / 2, bytes.begin() + (long) bytes.size() / 2 + 100);
    const auto damaged = save (dir.file ("hole.mp3"), bytes);

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    const auto buffer = decodeFullSampleBuffer (formats, damaged, fixtureRate);
    ASSERT_NE (buffer, nullptr);
    const auto r = runCommand ({ "ffmpeg", "-nostdin", "-loglevel", "quiet", "-flags2", "+skip_manual", "-i",
                                 damaged.getFullPathName().toStdString(), "-f", "f32le", "-" },
                               false);
    const auto* oracle = reinterpret_cast<const float*> (r.output.data());
    const auto oracleFrames = (int) (r.output.size() / (2 * sizeof (float)));
    ASSERT_EQ (buffer->audio.getNumSamples(), oracleFrames);
    float worst = 0.0f;
    for (int i = 0; i < oracleFrames; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max (worst, std::abs (buffer->audio.getSample (c, i) - oracle[2 * i + c]));
    EXPECT_EQ (worst, 0.0f);
}
