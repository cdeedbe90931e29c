/*
 * Checks silence trimming on generated signals whose sound starts and ends at known frames, so
 * expected milliseconds can be worked out by hand. The audio arrives as files on disk, as a filled
 * sample buffer, as blocks fed to a detector that is then finished with the total frame count, or
 * through a reader that fails past a chosen frame. Files go through one helper with default
 * options. Refused input must yield the default-constructed result, while a silent signal still
 * reports its duration.
 */
#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/AutoTrimSilence.h"
#include "audio/cache/SampleBuffer.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double rate = 48000.0;
const AutoTrimSilenceResult emptyResult {};

// `lead` frames of silence, `tone` frames of a 1 kHz tone at -6 dBFS, `tail` frames of silence.
SampleGenerator toneBetweenSilences (juce::int64 lead, juce::int64 tone)
{
    // The sine's phase starts at `lead`, where its value is zero, so 0.3 is added to that one
    // frame to make the onset audible exactly there. With `tone` 0 the range is empty and even
    // that frame stays silent.
    return [=] (int ch, juce::int64 i) {
        return i >= lead && i < lead + tone ? sine (1000.0, rate) (ch, i - lead) + (i == lead ? 0.3f : 0.0f) : 0.0f;
    };
}

AutoTrimSilenceResult analyse (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormatSet (formats);
    return analyseFileForAutoTrim (formats, file, {});
}

// Fails every read that reaches past `readableEnd`.
struct PartlyReadableReader final : juce::AudioFormatReader
{
    // There is no stream to parse, so the constructor fills in the format fields itself.
    // `lengthInSamples` claims the full length even though reads beyond `readable` fail.
    PartlyReadableReader (juce::int64 length, juce::int64 readable) : juce::AudioFormatReader (nullptr, "partly"), readableEnd (readable)
    {
        sampleRate = rate;
        numChannels = 2;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int count) override
    {
        // One frame too many fails the whole call and writes nothing, so the last readable frames
        // can only be had by a read that ends at or before `readableEnd`.
        if (start + count > readableEnd)
            return false;
        // A null destination is a channel the caller does not want. The int pointers carry floats
        // because `usesFloatingPointData` is set. Sound starts at frame 48000, which is 1000 ms.
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < count; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = (start + i) >= 48000 ? 0.5f : 0.0f;
        return true;
    }
    juce::int64 readableEnd;
};
} // namespace

TEST (AutoTrimSilenceTest, EditorOptionsOnASilenceToneSilenceFile)
{
    // The tone runs from 1000 to 3000 ms of 4000. The start is kept 8 ms early (992) and the end
    // 40 ms late (3040), which leaves 4000 - 3040 = 960 ms to trim at the end.
    const AutoTrimSilenceResult expected { true, 992, 3040, 4000, 992, 960 };
    TempDir dir;
    const auto gen = toneBetweenSilences (48000, 96000);
    const auto wav = dir.file ("clip.wav");
    ASSERT_TRUE (writeWav (wav, rate, 2, 192000, gen));
    EXPECT_EQ (analyse (wav), expected);
    const auto flac = dir.file ("clip.flac");
    ASSERT_TRUE (writeFlac (flac, rate, 1, 192000, gen));
    EXPECT_EQ (analyse (flac), expected);

    SampleBuffer buffer;
    buffer.sampleRate = rate;
    buffer.audio.setSize (2, 192000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 192000; ++i)
            buffer.audio.setSample (c, i, gen (c, i));
    EXPECT_EQ (detectSilenceTrimInBuffer (buffer, {}), expected);

    // The same audio fed in odd-sized blocks.
    SilenceTrimDetector detector (rate, {});
    juce::AudioBuffer<float> block (2, 1000);
    // 777 does not divide 192000: after 247 full blocks, 81 frames remain. The detector has to
    // carry its state across block borders to match the result of the whole buffer.
    for (int pos = 0; pos < 192000; pos += 777)
    {
        const int n = std::min (777, 192000 - pos);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, buffer.audio, c, pos, n);
        // The block has room for 1000 frames but only the first `n` were just copied, so the count
        // must be passed along.
        detector.process (block, n);
    }
    EXPECT_EQ (detector.finish (192000), expected);
}

TEST (AutoTrimSilenceTest, EdgeCases)
{
    const struct
    {
        const char* label;
        juce::int64 lead, tone, total;
        // An end of -1 goes with no trailing trim. In the first case the tone ends at 96144 / 48 =
        // 2003 ms and the expected end is 2045, 40 ms after the next multiple of 5. In the last,
        // 48100 frames are 1002.08 ms, and the duration rounds up to 1003.
        AutoTrimSilenceResult expected;
    } cases[] = {
        { "tone 3 ms after the start", 144, 96000, 192000, { true, 0, 2045, 4000, 0, 1955 } },
        { "silent throughout", 0, 0, 96000, { false, 0, -1, 2000, 0, 0 } },
        { "sound up to the last sample", 48000, 144000, 192000, { true, 992, -1, 4000, 992, 0 } },
        { "odd length, sound in the last partial window", 0, 48100, 48100, { true, 0, -1, 1003, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        SampleBuffer buffer;
        buffer.sampleRate = rate;
        buffer.audio.setSize (2, (int) c.total);
        const auto gen = toneBetweenSilences (c.lead, c.tone);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) c.total; ++i)
                buffer.audio.setSample (ch, i, gen (ch, i));
        EXPECT_EQ (detectSilenceTrimInBuffer (buffer, {}), c.expected);
    }

    // Zero, far too high and NaN rates must all be turned down without upsetting the later calls
    // to `process` and `finish`.
    for (const double badRate : { 0.0, 1000000.0, std::nan ("") })
    {
        SilenceTrimDetector detector (badRate, {});
        juce::AudioBuffer<float> loud (2, 100);
        loud.clear();
        // One full-scale sample ensures that the empty result comes from the rate and not from
        // silence.
        loud.setSample (0, 50, 1.0f);
        detector.process (loud, 100);
        EXPECT_EQ (detector.finish (100), emptyResult);
    }
    EXPECT_EQ (detectSilenceTrimInBuffer (SampleBuffer(), {}), emptyResult);
}

TEST (AutoTrimSilenceTest, FilesThatAreRefusedBeforeDecoding)
{
    TempDir dir;
    // Over 64 MiB (sparse, never decoded).
    const auto big = dir.file ("big.flac");
    ASSERT_TRUE (writeFlac (big, rate, 2, 48000, toneBetweenSilences (0, 48000)));
    // 70,000,000 bytes is just above the limit of 67,108,864. The file still begins with the valid
    // FLAC data written above.
    ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), 70ll * 1000 * 1000), 0);
    EXPECT_EQ (analyse (big), emptyResult);

    // A WAV with a broken chunk layout (a zero-size chunk before the data).
    const auto broken = dir.file ("broken.wav");
    ASSERT_TRUE (writeWav (broken, rate, 2, 4800, toneBetweenSilences (0, 4800)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (broken.loadFileAsData (bytes));
    juce::MemoryOutputStream patched;
    // The first 12 bytes are the RIFF header, so the extra chunk lands just before the first real
    // one. The size in that header is not updated and stays 8 bytes short.
    patched.write (bytes.getData(), 12);
    // Four bytes of chunk id and a 32-bit size of zero. The length is explicit because the text
    // contains null bytes.
    patched.write ("zero\0\0\0\0", 8);
    patched.write (static_cast<const char*> (bytes.getData()) + 12, bytes.getSize() - 12);
    ASSERT_TRUE (broken.replaceWithData (patched.getData(), patched.getDataSize()));
    EXPECT_EQ (analyse (broken), emptyResult);

    // An MP3 whose frame walk is not exact (junk after the last frame).
    ASSERT_TRUE (haveProgram ("lame"));
    const auto wav = dir.file ("src.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 2, toneBetweenSilences (22050, 44100)));
    const auto mp3 = dir.file ("clip.mp3");
    ASSERT_EQ (runCommand ({ "lame", "--quiet", wav.getFullPathName().toStdString(), mp3.getFullPathName().toStdString() }).exitCode, 0);
    // The intact MP3 must be analysed first, otherwise the empty result after the junk byte would
    // prove nothing.
    const auto mp3Result = analyse (mp3);
    EXPECT_TRUE (mp3Result.found);
    // 22050 frames at 44.1 kHz are 500 ms, less the 8 ms kept before the sound. The wide tolerance
    // leaves room for the delay that MP3 encoding adds.
    EXPECT_NEAR (mp3Result.leadingSilenceMs, 500 - 8, 30);
    // JUCE opens an existing file for writing at its end, so this appends one byte. The temporary
    // stream is destroyed with the statement, which flushes the byte before the file is analysed.
    juce::FileOutputStream (mp3).write ("!", 1);
    EXPECT_EQ (analyse (mp3), emptyResult);

    EXPECT_EQ (analyse (dir.file ("missing.wav")), emptyResult);
}

TEST (AutoTrimSilenceTest, UnreadableTailWithinTheAllowanceCountsAsSilence)
{
    const AutoTrimSilenceOptions options;
    {
        PartlyReadableReader reader (192000, 180000); // 12,000 frames unreadable
        // The last argument is the number of unreadable frames tolerated: 12,000 is within 16384.
        // Sound lasts to 180000 / 48 = 3750 ms, and the 40 ms kept after it give 3790.
        const auto r = analyseReaderForAutoTrim (reader, 192000, options, 16384);
        EXPECT_TRUE (r.found);
        EXPECT_EQ (r.trimStartMs, 992);
        EXPECT_EQ (r.durationMs, 4000);
        EXPECT_EQ (r.trimEndMs, 3790) << "sound up to the last readable frame, then silence";
    }
    {
        PartlyReadableReader reader (192000, 170000); // 22,000 frames: too many
        EXPECT_EQ (analyseReaderForAutoTrim (reader, 192000, options, 16384), emptyResult);
    }
    {
        // A single unreadable frame already exceeds an allowance of 0.
        PartlyReadableReader reader (192000, 191999);
        EXPECT_EQ (analyseReaderForAutoTrim (reader, 192000, options, 0), emptyResult) << "MP3 allowance is 0";
    }

    // A FLAC file missing its end is still analysed.
    TempDir dir;
    const auto flac = dir.file ("cut.flac");
    ASSERT_TRUE (writeFlac (flac, rate, 2, 192000, toneBetweenSilences (48000, 96000)));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (flac.loadFileAsData (bytes));
    // How many frames 2000 bytes hold depends on the compression, so only `found` is checked and
    // no exact times.
    ASSERT_TRUE (flac.replaceWithData (bytes.getData(), bytes.getSize() - 2000));
    EXPECT_TRUE (analyse (flac).found);
}
