/*
 * Checks that reading a long audio file piece by piece gives the samples that belong at the
 * requested positions. Sessions come from openLongAudioStream or createLongAudioStreamSession and
 * return, for a start and a count, the clamped range with its samples and the file's figures. WAV
 * files written from a position-dependent formula let a sample be checked without a second decode;
 * MP3 and folded channels are compared with a decode of the whole file. A recording reader shows
 * where the pre-roll begins. The random tests mix jumps with continuing reads, because a session
 * carries its position from one read to the next.
 */
#include "audio/decode/LongAudioStream.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/SampleDecoding.h"

#include "ByteFixtures.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The last frame, 47999, adds about 0.046 to a sample. That is less than the 0.1 between two
// channels, so in a file of this length no two channels share a value.
constexpr juce::int64 totalFrames = 48000;

// Channel c of frame i holds (c + 1) * 0.1 + i / 2^20: both channel and
// position can be read back from any sample.
float marker (int channel, juce::int64 frame) { return (float) (channel + 1) * 0.1f + (float) frame / 1048576.0f; }

juce::File writeMarkedWav (const TempDir& dir, int channels)
{
    const auto file = dir.file ("marked" + juce::String (channels) + ".wav");
    EXPECT_TRUE (writeWav (file, 44100.0, channels, totalFrames, marker, 32, true));
    return file;
}

// Records where each read starts.
struct RecordingReader final : juce::AudioFormatReader
{
    // No stream is passed because readSamples computes the samples; the fields set here take the
    // place of a file header.
    RecordingReader() : juce::AudioFormatReader (nullptr, "recording")
    {
        sampleRate = 48000.0;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = 1000000;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        starts.push_back (start);
        // JUCE hands over float samples through int pointers when usesFloatingPointData is set,
        // and a null pointer marks a channel that the caller does not want.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = (float) (start + i);
        return true;
    }
    std::vector<juce::int64> starts;
};
} // namespace

TEST (LongAudioStreamTest, RangesAreClampedToTheFile)
{
    TempDir dir;
    // The file runs at 44100 Hz and the session is asked for 48000. Frames stay at the file's own
    // rate: totalFrames is unchanged and the samples match the marker without resampling, while
    // targetRate carries the request.
    auto session = openLongAudioStream (writeMarkedWav (dir, 2), 48000.0);
    ASSERT_NE (session, nullptr);

    // Adding a count of 100 to this start would exceed the 64-bit range, so the end of the range
    // must not be formed by a plain sum.
    constexpr auto maxStart = std::numeric_limits<std::int64_t>::max() - 10;
    // Clamping cuts at both ends: 47000 + 4096 leaves 1000 frames, and -500 + 1000 leaves frames 0
    // to 499. A start behind the end gives an empty range at 48000, and the negative count gives
    // one at 0. Empty ranges are still a success.
    const struct
    {
        std::int64_t start;
        std::int32_t count;
        std::int64_t firstFrame;
        std::int64_t frames;
    } cases[] = {
        { totalFrames - 1000, 4096, totalFrames - 1000, 1000 },
        { -500, 1000, 0, 500 },
        { totalFrames + 10, 100, totalFrames, 0 },
        { 0, 0, 0, 0 },
        { 100, -5, 0, 0 },
        { maxStart, 100, totalFrames, 0 },
        { 12345, 2000, 12345, 2000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << " + " << c.count);
        const auto r = session->read (c.start, c.count);
        ASSERT_TRUE (r.ok);
        EXPECT_TRUE (r.error.isEmpty());
        EXPECT_EQ (r.startFrame, c.firstFrame);
        EXPECT_EQ (r.frameCount, c.frames);
        EXPECT_EQ (r.audio.getNumChannels(), 2);
        EXPECT_EQ (r.audio.getNumSamples(), (int) c.frames);
        EXPECT_EQ (r.totalFrames, totalFrames);
        EXPECT_EQ (r.sourceRate, 44100.0);
        EXPECT_EQ (r.targetRate, 48000.0);
        EXPECT_EQ (r.channels, 2);
        EXPECT_EQ (r.sourceChannels, 2);
        // Steps of 97 keep the check short; a range of 1000 frames is tested at 11 positions per
        // channel.
        for (int i = 0; i < r.audio.getNumSamples(); i += 97)
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_FLOAT_EQ (r.audio.getSample (ch, i), marker (ch, c.firstFrame + i));
    }
}

TEST (LongAudioStreamTest, MonoFillsBothChannelsAndMoreChannelsFoldAsAFullDecodeDoes)
{
    TempDir dir;
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    for (const int channels : { 1, 6 })
    {
        SCOPED_TRACE (channels);
        const auto file = writeMarkedWav (dir, channels);
        auto session = openLongAudioStream (file, 44100.0);
        ASSERT_NE (session, nullptr);
        const auto r = session->read (1000, 500);
        ASSERT_TRUE (r.ok);
        EXPECT_EQ (r.sourceChannels, channels);
        // Decoded at the file's own rate, so that index 1000 + i means the same frame in both
        // results.
        const auto full = decodeFullSampleBuffer (formats, file, 44100.0);
        ASSERT_NE (full, nullptr);
        for (int i = 0; i < 500; i += 50)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_FLOAT_EQ (r.audio.getSample (ch, i), full->audio.getSample (ch, 1000 + i));
        if (channels == 1)
        {
            // The second output channel has to repeat the single source channel, about 0.101 at
            // frame 1000.
            EXPECT_FLOAT_EQ (r.audio.getSample (1, 0), marker (0, 1000));
        }
        else
        {
            // The first channel alone is about 0.101 here, so a left side above 0.201 proves that
            // others were mixed in.
            EXPECT_GT (r.audio.getSample (0, 0), marker (0, 1000) + 0.1f) << "further channels are heard";
        }
    }

    // A declared 5.1 layout with a tone in the centre only: the stream
    // hears it where the full decode does, on both sides.
    ASSERT_TRUE (haveProgram ("ffmpeg"));
    const auto tone = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (tone, 48000.0, 1, 48000, sine (1000.0, 48000.0, 0.5f), 32, true));
    const auto surround = dir.file ("centre51.wav");
    // The pan filter declares the 5.1 layout and feeds the mono tone to FC alone, so a fold that
    // dropped the centre would give silence.
    ASSERT_TRUE (ffmpegConvert (tone, surround, { "-af", "pan=5.1|FC=c0", "-c:a", "pcm_f32le" }));
    const auto full = decodeFullSampleBuffer (formats, surround, 48000.0);
    ASSERT_NE (full, nullptr);
    auto session = openLongAudioStream (surround, 48000.0);
    ASSERT_NE (session, nullptr);
    const auto r = session->read (12000, 4800);
    ASSERT_TRUE (r.ok);
    ASSERT_EQ (r.frameCount, 4800);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
        {
            ASSERT_NEAR (r.audio.getSample (ch, i), full->audio.getSample (ch, 12000 + i), 1e-6f) << ch << " " << i;
            peak = std::max (peak, std::abs (r.audio.getSample (ch, i)));
        }
    // Without this check, two silent results would also agree in the loop above.
    EXPECT_GT (peak, 0.3f);
}

TEST (LongAudioStreamTest, UnopenableFilesGiveNoSession)
{
    TempDir dir;
    EXPECT_EQ (openLongAudioStream (dir.file ("missing.wav"), 48000.0), nullptr);
    const auto junk = dir.file ("junk.flac");
    ASSERT_TRUE (junk.replaceWithText ("not a flac file"));
    EXPECT_EQ (openLongAudioStream (junk, 48000.0), nullptr);
    // A directory exists but is no readable audio file, and it has to give null like the others.
    EXPECT_EQ (openLongAudioStream (dir.path(), 48000.0), nullptr);
}

TEST (LongAudioStreamTest, PrerollStartsUpTo8192FramesEarly)
{
    // 100000 - 8192 = 91808, while 5000 is less than the pre-roll, so decoding starts at the
    // beginning of the file.
    const struct
    {
        std::int64_t start;
        std::int64_t decodedFrom;
    } cases[] = { { 0, 0 }, { 5000, 0 }, { 100000, 91808 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.start);
        // A new reader per case, because starts.front() must be the first read of this case.
        RecordingReader reader;
        juce::AudioBuffer<float> dest (2, 300);
        dest.clear();
        ASSERT_TRUE (readSamplesWithPreroll (reader, dest, 10, c.start, 256));
        ASSERT_FALSE (reader.starts.empty());
        EXPECT_EQ (reader.starts.front(), c.decodedFrom);
        // Index 9 lies just before the requested offset of 10. It keeps the cleared 0, so the
        // pre-roll frames were decoded but not left in the destination.
        EXPECT_EQ (dest.getSample (0, 9), 0.0f);
        EXPECT_EQ (dest.getSample (1, 10), (float) c.start);
        EXPECT_EQ (dest.getSample (0, 265), (float) (c.start + 255));
    }

    RecordingReader reader;
    juce::AudioBuffer<float> dest (2, 300);
    // The refused calls share one reader: a negative start, a count of zero, and 200 + 101 = 301
    // frames for a buffer of 300.
    EXPECT_FALSE (readSamplesWithPreroll (reader, dest, 0, -1, 10));
    EXPECT_FALSE (readSamplesWithPreroll (reader, dest, 0, 10, 0));
    EXPECT_FALSE (readSamplesWithPreroll (reader, dest, 200, 10, 101)) << "past the destination";
    // A range plus pre-roll that one buffer cannot hold is refused, not wrapped.
    EXPECT_FALSE (readSamplesWithPreroll (reader, dest, 0, 100000, std::numeric_limits<int>::max() - 100));
    // Arguments are checked before the reader is touched, so a refusal costs no decoding.
    EXPECT_TRUE (reader.starts.empty());
}

// A session read that jumps into the middle of an MP3 decodes the frames
// before it first, so what it returns is what a decode of the whole file has
// there; reads that continue the previous one read straight on.
TEST (LongAudioStreamTest, ReadsAtRandomOffsetsOfAnMp3MatchAFullDecode)
{
    ASSERT_TRUE (haveProgram ("lame"));
    TempDir dir;
    const auto wav = dir.file ("music.wav");
    // Three seconds of tone and then noise. On noise, a read that is off by even one frame gives a
    // large difference.
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 8,
                           concat (sine (330.0, 44100.0, 0.4f), 44100 * 3, whiteNoise (0.3f, 4))));
    const auto mp3 = dir.file ("music.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-b", "192", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);

    auto session = createLongAudioStreamSession (mp3, 44100.0);
    ASSERT_NE (session, nullptr);
    const auto total = session->getTotalFrames();
    const auto whole = session->read (0, (std::int32_t) total);
    ASSERT_TRUE (whole.ok);
    ASSERT_EQ (whole.frameCount, total);

    // A second session, so that the jumps do not start from the position that the whole read left
    // behind.
    auto jumper = createLongAudioStreamSession (mp3, 44100.0);
    std::mt19937 random (5);
    std::int64_t next = -1;
    for (int i = 0; i < 40; ++i)
    {
        // Every fourth read continues the one before.
        const std::int64_t start = (i % 4 == 3 && next >= 0) ? next : (std::int64_t) (random() % (std::uint32_t) (total - 5000));
        // Counts go up to 3999, so a random start below total - 5000 stays inside the file. A
        // continuing read may reach the end and come back shorter, which is why the loop and next
        // use part.frameCount.
        const int count = 1000 + (int) (random() % 3000);
        SCOPED_TRACE (testing::Message() << "read " << i << " at " << start);
        const auto part = jumper->read (start, count);
        ASSERT_TRUE (part.ok);
        ASSERT_EQ (part.startFrame, start);
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int f = 0; f < (int) part.frameCount; ++f)
                worst = std::max (worst, std::abs (part.audio.getSample (c, f) - whole.audio.getSample (c, (int) start + f)));
        EXPECT_LE (worst, 1.0e-6f);
        next = start + part.frameCount;
    }
}

// WAV and AIFF files are read through a buffer: reads that jump back and
// forth, continue the one before, or run past a buffer's length return the
// samples at their own positions.
TEST (LongAudioStreamTest, ReadsAtRandomOffsetsOfWavAndAiffReturnTheirOwnSamples)
{
    TempDir dir;
    constexpr juce::int64 frames = 44100 * 4;
    const auto floatWav = dir.file ("marked-float.wav"), wav24 = dir.file ("marked-24.wav"), aiff = dir.file ("marked-24.aiff");
    ASSERT_TRUE (writeWav (floatWav, 44100.0, 2, frames, marker, 32, true));
    ASSERT_TRUE (writeWav (wav24, 44100.0, 2, frames, marker, 24));
    ASSERT_TRUE (ffmpegConvert (wav24, aiff, { "-c:a", "pcm_s24be" }));
    // The 24-bit files may be off by two steps of 1 / 2^23, because writing them rounds the
    // samples; the float file needs no such rounding.
    const struct { juce::File file; float tolerance; } cases[] = {
        { floatWav, 1.0e-7f }, { wav24, 2.0f / 8388608.0f }, { aiff, 2.0f / 8388608.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto session = createLongAudioStreamSession (c.file, 44100.0);
        ASSERT_NE (session, nullptr);
        ASSERT_EQ (session->getTotalFrames(), frames);
        std::mt19937 random (9);
        std::int64_t next = -1;
        for (int i = 0; i < 40; ++i)
        {
            const bool continues = i % 4 == 3 && next >= 0;
            // The latest random start is 136399. A long read and the one continuing it end at
            // 136399 + 30000 + 3499 = 169898 at most, below the 176400 frames of the file, so
            // frameCount can be required to equal count.
            const std::int64_t start = continues ? next : (std::int64_t) (random() % (std::uint32_t) (frames - 40000));
            // Some reads longer than the 64 KiB buffer holds (8192 stereo
            // 32-bit frames).
            const int count = i % 5 == 0 ? 30000 : 500 + (int) (random() % 3000);
            SCOPED_TRACE (testing::Message() << "read " << i << " at " << start);
            const auto part = session->read (start, count);
            ASSERT_TRUE (part.ok);
            ASSERT_EQ (part.startFrame, start);
            ASSERT_EQ (part.frameCount, count);
            // Compared with the formula and not with another read, so an error common to all reads
            // would still show.
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int f = 0; f < count; ++f)
                    worst = std::max (worst, std::abs (part.audio.getSample (ch, f) - marker (ch, start + f)));
            EXPECT_LE (worst, c.tolerance);
            next = start + count;
        }
    }
}

// An MP3 whose frame contents do not decode is read on through FFmpeg's
// demuxing reader (which leaves such frames out), from the read that failed.
TEST (LongAudioStreamTest, AnMp3WhoseFramesDoNotDecodeIsReadThroughFfmpeg)
{
    ASSERT_TRUE (haveProgram ("lame"));
    TempDir dir;
    const auto wav = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 4, sine (500.0, 44100.0, 0.4f)));
    const auto mp3 = dir.file ("tone.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", "-b", "128", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);
    juce::MemoryBlock block;
    ASSERT_TRUE (mp3.loadFileAsData (block));
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    const auto spoiled = dir.file ("spoiled.mp3");
    ASSERT_TRUE (writeBytes (spoiled, spoilMp3FrameContents (Bytes (data, data + block.getSize()))));

    // The session has to open in spite of the damage, which shows when the frames are decoded.
    auto session = createLongAudioStreamSession (spoiled, 44100.0);
    ASSERT_NE (session, nullptr);
    const auto whole = session->read (0, (std::int32_t) session->getTotalFrames());
    EXPECT_TRUE (whole.ok) << whole.error;
    EXPECT_EQ (whole.frameCount, session->getTotalFrames());
    // The window runs from 1 s to 0.5 s before the end. A tone of amplitude 0.4 must exceed 0.3
    // there, so a result padded with silence after the failure would be caught.
    EXPECT_GT (whole.audio.getMagnitude (0, (int) whole.frameCount - 44100, 22050), 0.3f) << "the end still sounds";
}

