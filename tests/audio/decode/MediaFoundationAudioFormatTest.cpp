/*
 * Checks the AAC reader built on Media Foundation: its place in the format set, the length it
 * reports, straight reads and jumps, reads past the end, 16-bit output and damaged input. Test
 * files are made with ffmpeg and lame, and a whole read of the same file or an ffmpeg decode
 * serves as the reference. Length comes from the container for M4A and from a decode count for raw
 * ADTS, with measureLengthWithMediaFoundation as a separate count. A reader takes ownership of the
 * stream it is given, so the tests hand over raw pointers.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/MediaFoundationAudioFormat.h"
#include "audio/decode/Mp3LengthProbe.h"

#include "DecodingFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    MediaFoundationAudioFormat format;
    // The true argument makes the format delete the stream when opening fails; on success the
    // reader owns it. The reader is used after the local format object is gone, so it must not
    // refer back to it.
    return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (file.createInputStream().release(), true));
}

juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    // Meant for short clips, as the 64-bit length is narrowed to int and the whole file is held in
    // memory.
    juce::AudioBuffer<float> all ((int) reader.numChannels, (int) reader.lengthInSamples);
    EXPECT_TRUE (reader.read (&all, 0, all.getNumSamples(), 0, true, true));
    return all;
}

// Channels missing in either buffer are left out. The caller must keep start plus frames within
// both buffers.
float maxDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int frames)
{
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < frames; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aStart + i) - b.getSample (c, bStart + i)));
    return worst;
}

// Stereo 48 kHz AAC in an MP4 container, 2.5 s and a few frames.
juce::File makeM4a (const TempDir& dir, const juce::String& name = "clip.m4a", std::vector<std::string> extra = {})
{
    const auto file = dir.file (name);
    std::vector<std::string> args { "-c:a", "aac", "-b:a", "160k" };
    args.insert (args.end(), extra.begin(), extra.end());
    // 120037 frames are 117 AAC frames of 1024 and 229 more, so the last coded frame is partly
    // padding and a length rounded to whole frames would be noticed. The second channel has twice
    // the frequency of the first, which exposes swapped channels.
    EXPECT_TRUE (encodeWithFfmpeg (file, 48000.0, 2, 120037,
                                   [] (int ch, juce::int64 i) { return 0.4f * (float) std::sin (0.03 * (double) i * (ch + 1)); },
                                   args));
    return file;
}
} // namespace

TEST (MediaFoundationAudioFormatTest, FormatIdentityAndPlaceInTheFormatSet)
{
    MediaFoundationAudioFormat format;
    EXPECT_EQ (format.getFormatName(), "AAC/M4A (Media Foundation)");
    EXPECT_EQ (format.getFileExtensions(), juce::StringArray ({ ".m4a", ".aac", ".m4b" }));
    // The extension is compared without regard to case.
    EXPECT_TRUE (format.canHandleFile (juce::File ("/x/book.M4B")));
    EXPECT_FALSE (format.canHandleFile (juce::File ("/x/song.mp3")));
    EXPECT_TRUE (format.getPossibleSampleRates().isEmpty());
    EXPECT_TRUE (format.isCompressed() && format.canDoMono() && format.canDoStereo());
    juce::MemoryOutputStream out;
    EXPECT_EQ (format.createWriterFor (&out, 48000.0, 2, 16, {}, 0), nullptr);

    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    ASSERT_GE (formats.getNumKnownFormats(), 2);
    // The manager asks its formats in the order of registration. Being last, this one cannot take
    // an extension from a format that already claims it.
    EXPECT_EQ (formats.getKnownFormat (formats.getNumKnownFormats() - 1)->getFormatName(), "AAC/M4A (Media Foundation)");
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), "WAV file");
    EXPECT_EQ (formats.findFormatForFileExtension ("mp3")->getFormatName(), "MP3 file");
    EXPECT_EQ (formats.findFormatForFileExtension ("m4a")->getFormatName(), "AAC/M4A (Media Foundation)");
}

TEST (MediaFoundationAudioFormatTest, M4aLengthIsTheContainerDurationAndReadsWhole)
{
    TempDir dir;
    const auto file = makeM4a (dir);
    // With this time base one tick of duration_ts is one frame, so it can be compared with
    // lengthInSamples directly.
    ASSERT_EQ (ffprobeStreamField (file, "time_base"), "1/48000");
    const auto durationFrames = ffprobeStreamField (file, "duration_ts").getLargeIntValue();

    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "AAC/M4A (Media Foundation)");
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, durationFrames);

    const auto all = readAll (*reader);
    const auto reference = ffmpegDecodeF32 (file, 2);
    const auto decodedFrames = (juce::int64) reference.size() / 2;
    // One AAC frame of 1024 is the allowed difference, as padding in the last frame may or may not
    // be counted. The loop below compares the frames that both results have.
    EXPECT_LE (std::abs (decodedFrames - reader->lengthInSamples), 1024);
    float worst = 0.0f;
    for (int i = 0; i < all.getNumSamples() && i < decodedFrames; ++i)
        for (int c = 0; c < 2; ++c)
            worst = std::max (worst, std::abs (all.getSample (c, i) - reference[(size_t) (2 * i + c)]));
    EXPECT_LT (worst, 1e-5f);

    // Counting every coded frame (priming included) never comes out shorter.
    double rate = 0.0;
    const auto measured = measureLengthWithMediaFoundation (file, rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_GE (measured, reader->lengthInSamples);
    // Leaves room for two AAC frames, such as priming at the start and padding at the end.
    EXPECT_LE (measured, reader->lengthInSamples + 2048);
}

TEST (MediaFoundationAudioFormatTest, StraightReadsContinueAndJumpsSeek)
{
    TempDir dir;
    const auto file = makeM4a (dir);
    const auto whole = readAll (*openReader (file));

    // The reader owns the stream, so this pointer is valid as long as the reader lives; it gives
    // the test access to the move counter.
    auto* stream = new CountingFileStream (file);
    MediaFoundationAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream, true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> part (2, 1000);

    // The reads at 0 and 1000 form one straight run. Decoder state carries over between them, so
    // both must equal the whole read exactly.
    ASSERT_TRUE (reader->read (&part, 0, 1000, 0, true, true));
    EXPECT_EQ (maxDifference (part, 0, whole, 0, 1000), 0.0f);
    const int movesBefore = stream->moves;
    ASSERT_TRUE (reader->read (&part, 0, 1000, 1000, true, true));
    EXPECT_EQ (stream->moves, movesBefore) << "a straight continuation must not seek";
    EXPECT_EQ (maxDifference (part, 0, whole, 1000, 1000), 0.0f);

    // Jumps go forward, back twice and then close to the end, where 117000 + 1000 is still inside
    // the clip. After a seek the decoder may start from other state, so a small difference is
    // allowed.
    for (const int start : { 60000, 30001, 500, 117000 })
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (reader->read (&part, 0, 1000, start, true, true));
        EXPECT_LT (maxDifference (part, 0, whole, start, 1000), 1e-3f);
    }
}

TEST (MediaFoundationAudioFormatTest, PastTheEndIsSilence)
{
    TempDir dir;
    auto reader = openReader (makeM4a (dir));
    ASSERT_NE (reader, nullptr);
    const auto length = reader->lengthInSamples;
    juce::AudioBuffer<float> part (2, 500);
    std::vector<int*> channels { reinterpret_cast<int*> (part.getWritePointer (0)), reinterpret_cast<int*> (part.getWritePointer (1)) };
    part.applyGain (0.0f);
    // Filled with 0.7 so that the zeros found past the end must have been written by the reader.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (part.getWritePointer (c), 0.7f, 500);
    // Starts 100 frames before the end: indices 0 to 99 are audio, and 100 to 499 lie past it.
    ASSERT_TRUE (reader->readSamples (channels.data(), 2, 0, length - 100, 500));
    for (int c = 0; c < 2; ++c)
        for (int i = 100; i < 500; ++i)
            ASSERT_EQ (part.getSample (c, i), 0.0f);
    // Rules out a reader that clears the whole block when the range crosses the end.
    EXPECT_GT (part.getMagnitude (0, 0, 100), 0.0f);
}

TEST (MediaFoundationAudioFormatTest, SixteenBitOutputWhenFloatCannotBeHad)
{
    TempDir dir;
    const auto file = makeM4a (dir);
    const auto whole = readAll (*openReader (file));
    // Passing false turns float output off, so the reader delivers 16-bit integers, which read
    // converts to float for the buffer.
    MfAacReader reader (file.createInputStream().release(), false);
    ASSERT_TRUE (reader.isOpen());
    EXPECT_EQ (reader.bitsPerSample, 16u);
    EXPECT_FALSE (reader.usesFloatingPointData);
    juce::AudioBuffer<float> part (2, 4000);
    ASSERT_TRUE (reader.read (&part, 0, 4000, 2000, true, true));
    // Allows two steps of a 16-bit sample for rounding.
    EXPECT_LT (maxDifference (part, 0, whole, 2000, 4000), 2.0f / 32768.0f);
}

TEST (MediaFoundationAudioFormatTest, RawAdtsTakesItsLengthFromADecodeCount)
{
    TempDir dir;
    const auto file = dir.file ("raw.aac");
    // A raw ADTS stream has no container and so no stored duration to rely on.
    ASSERT_TRUE (encodeWithFfmpeg (file, 44100.0, 1, 100000, sine (330.0, 44100.0), { "-c:a", "aac", "-b:a", "96k", "-f", "adts" }));
    auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    // With one channel, the number of decoded samples is also the number of frames.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) ffmpegDecodeF32 (file, 1).size());

    // Without an exact seek index, jumps decode forward: every range is exact.
    const auto whole = readAll (*reader);
    juce::AudioBuffer<float> part (1, 2000);
    // The offsets go back as well as forward; from 50000, a decoder that can just run forward has
    // to start again to reach 20000.
    for (const int start : { 50000, 20000, 3, 97000 })
    {
        SCOPED_TRACE (start);
        ASSERT_TRUE (reader->read (&part, 0, 2000, start, true, true));
        // The min keeps the comparison inside the file when fewer than 2000 frames follow the
        // start.
        EXPECT_EQ (maxDifference (part, 0, whole, start, std::min<int> (2000, (int) reader->lengthInSamples - start)), 0.0f);
    }
}

TEST (MediaFoundationAudioFormatTest, MeasuringCountsEveryMp3FrameAndFailsCleanly)
{
    ASSERT_TRUE (haveProgram ("lame"));
    TempDir dir;
    const auto wav = dir.file ("src.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 100000, sine (500.0, 44100.0)));
    // In lame, -b 128 sets a constant bitrate and -V 4 a variable one; mode[1] picks the matching
    // value and file name.
    for (const auto* mode : { "-b", "-V" })
    {
        SCOPED_TRACE (mode);
        const auto mp3 = dir.file (juce::String ("m") + (mode[1] == 'b' ? "cbr" : "vbr") + ".mp3");
        ASSERT_EQ (runCommand ({ "lame", "--quiet", mode, mode[1] == 'b' ? "128" : "4", wav.getFullPathName().toStdString(),
                                 mp3.getFullPathName().toStdString() })
                       .exitCode,
                   0);
        double rate = 0.0;
        // Two ways of counting must agree to the sample in both bitrate modes.
        EXPECT_EQ (measureLengthWithMediaFoundation (mp3, rate), probeMp3ExactLength (mp3).totalSamples);
        EXPECT_EQ (rate, 44100.0);
    }

    // Set to 1 beforehand, so that a rate of 0 shows it was written on failure.
    double rate = 1.0;
    EXPECT_EQ (measureLengthWithMediaFoundation (dir.file ("missing.m4a"), rate), 0);
    EXPECT_EQ (rate, 0.0);
    rate = 1.0;
    EXPECT_EQ (measureLengthWithMediaFoundation (dir.path(), rate), 0);
    EXPECT_EQ (rate, 0.0);
}

// Damaged and hostile files give a null reader, a failed read or a zero
// measurement: never a crash, a hang or an unbounded allocation.
TEST (MediaFoundationAudioFormatTest, BadInputFailsCleanly)
{
    TempDir dir;
    // ffmpeg puts the moov index after the audio by default, and +faststart moves it to the front.
    // This decides which of the truncated files below can still be opened.
    const auto m4a = makeM4a (dir, "moov-at-end.m4a");
    const auto faststart = makeM4a (dir, "moov-first.m4a", { "-movflags", "+faststart" });
    juce::MemoryBlock m4aBytes, fastBytes;
    ASSERT_TRUE (m4a.loadFileAsData (m4aBytes));
    ASSERT_TRUE (faststart.loadFileAsData (fastBytes));

    const auto write = [&] (const char* name, const void* data, size_t size) {
        const auto f = dir.file (name);
        EXPECT_TRUE (f.replaceWithData (data, size));
        return f;
    };

    // Payload overwritten with noise, container intact.
    juce::MemoryBlock corrupt (fastBytes);
    std::mt19937 random (7);
    // The fast-start copy is used because its index sits in the first third, which stays as it
    // was.
    for (size_t i = corrupt.getSize() / 3; i < corrupt.getSize(); ++i)
        corrupt[i] = (char) (random() & 0xFF);

    // Two ADTS streams of different rates back to back.
    const auto adts44 = dir.file ("a.aac"), adts48 = dir.file ("b.aac");
    ASSERT_TRUE (encodeWithFfmpeg (adts44, 44100.0, 2, 30000, sine (200.0, 44100.0), { "-c:a", "aac", "-f", "adts" }));
    ASSERT_TRUE (encodeWithFfmpeg (adts48, 48000.0, 2, 30000, sine (200.0, 48000.0), { "-c:a", "aac", "-f", "adts" }));
    // The joined stream begins as valid 44100 Hz audio and changes to 48000 Hz halfway. A reader
    // has a single sampleRate, so the file must be refused even though both parts are sound.
    juce::MemoryBlock rateSwitch;
    adts44.loadFileAsData (rateSwitch);
    juce::MemoryBlock second;
    adts48.loadFileAsData (second);
    rateSwitch.append (second.getData(), second.getSize());

    const std::string text = "this is not audio at all, just some words in a file";
    // Half of the first clip lacks the index at its end and cannot open, while half of the
    // fast-start clip still has it. mayOpen permits a reader but does not demand one.
    const struct
    {
        juce::File file;
        bool mayOpen; // the container is intact enough to open
    } cases[] = {
        { write ("empty.m4a", "", 0), false },
        { write ("text.m4a", text.data(), text.size()), false },
        { write ("truncated.m4a", m4aBytes.getData(), m4aBytes.getSize() / 2), false },
        { write ("truncated-faststart.m4a", fastBytes.getData(), fastBytes.getSize() / 2), true },
        { write ("corrupt.m4a", corrupt.getData(), corrupt.getSize()), true },
        { write ("rate-switch.aac", rateSwitch.getData(), rateSwitch.getSize()), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        auto reader = openReader (c.file);
        if (! c.mayOpen)
        {
            EXPECT_EQ (reader, nullptr);
        }
        if (reader != nullptr)
        {
            juce::AudioBuffer<float> all ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&all, 0, all.getNumSamples(), 0, true, true); // may fail, must not crash
        }
        double rate = 1.0;
        const auto frames = measureLengthWithMediaFoundation (c.file, rate);
        // The truncated fast-start file may still yield the frames that are present, so no fixed
        // count is required of it.
        if (c.file.getFileName() != "truncated-faststart.m4a")
        {
            EXPECT_EQ (frames, 0);
        }
        // Rate and count go together: a zero count must come with a zero rate, and a non-zero
        // count with a non-zero rate.
        EXPECT_EQ (rate == 0.0, frames == 0);
    }

    // An MP3 named .wav finds no reader in the format set.
    ASSERT_TRUE (haveProgram ("lame"));
    const auto wav = dir.file ("src.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 20000, sine (500.0, 44100.0)));
    const auto fake = dir.file ("mislabelled.wav");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", wav.getFullPathName().toStdString(), fake.getFullPathName().toStdString() }).exitCode, 0);
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    // createReaderFor passes ownership to its caller, so the unique_ptr frees a reader if one is
    // returned after all.
    EXPECT_EQ (std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (fake)), nullptr);
}
