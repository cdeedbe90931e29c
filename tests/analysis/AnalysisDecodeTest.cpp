// The mono prefix the tempo and key producers analyse: at most 90 seconds
// at the file's own rate, and a message naming the analysis for every file
// it refuses.
#include "analysis/AnalysisDecode.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Decodes with no cancel function and "BPM" as the analysis name, which is the word the expected
// error texts contain.
AnalysisDecode decodeOf (const juce::File& file, const juce::String& asset = "a1")
{
    return decodeMonoForAnalysis ({ asset, file.getFullPathName() }, {}, "BPM");
}
} // namespace

TEST (AnalysisDecodeTest, ALongFileYieldsNinetySecondsAndAShortOneAllItsFramesAtItsOwnRate)
{
    TempDir dir;
    struct Case
    {
        double rate;
        double seconds;
        juce::int64 expected;
    };
    // At 8000 Hz the 600 second file has 4800000 frames and is cut to 90 * 8000 = 720000. The
    // other two are shorter than the limit and come back whole: 44100 * 2 = 88200 and 96000 * 3 =
    // 288000.
    for (const auto& c : { Case { 8000.0, 600.0, 720000 }, Case { 44100.0, 2.0, 88200 }, Case { 96000.0, 3.0, 288000 } })
    {
        const auto file = dir.file ("f" + juce::String ((int) c.rate) + ".wav");
        ASSERT_TRUE (writeWav (file, c.rate, 1, (juce::int64) (c.rate * c.seconds), sine (440.0, c.rate)));
        const auto d = decodeOf (file);
        EXPECT_TRUE (d.complete) << d.error;
        EXPECT_EQ (d.sampleRate, c.rate);
        EXPECT_EQ (d.framesDecoded, c.expected);
        EXPECT_EQ ((juce::int64) d.mono.size(), c.expected);
    }
}

TEST (AnalysisDecodeTest, StereoIsMixedToTheMeanOfItsChannels)
{
    TempDir dir;
    const auto file = dir.file ("opposed.wav");
    // The channels are exact opposites, so their mean is (1 - 1) / 2 = 0. Taking just one channel
    // would give 1 or -1.
    ASSERT_TRUE (writeWav (file, 44100.0, 2, 44100, [] (int ch, juce::int64) { return ch == 0 ? 1.0f : -1.0f; }, 32,
                           true));
    const auto d = decodeOf (file);
    ASSERT_TRUE (d.complete) << d.error;
    // ASSERT stops at the first wrong sample instead of reporting thousands.
    for (float v : d.mono)
        ASSERT_EQ (v, 0.0f);
}

TEST (AnalysisDecodeTest, RefusedFilesNameTheAnalysisAndTheFailingStep)
{
    TempDir dir;
    const auto low = dir.file ("low.wav");
    // One below the 8000 Hz that the first test decodes, so the pair marks the lowest accepted
    // rate.
    ASSERT_TRUE (writeWav (low, 7999.0, 1, 8000, sine (440.0, 7999.0)));
    const auto cut = dir.file ("cut.wav");
    ASSERT_TRUE (writeWav (cut, 44100.0, 2, 441000, sine (440.0, 44100.0)));
    // The header still promises 441000 stereo frames, at least 882000 bytes even at one byte per
    // sample, but only 100000 bytes remain.
    ASSERT_EQ (::truncate (cut.getFullPathName().toRawUTF8(), 100000), 0);
    const auto nan = dir.file ("nan.wav");
    // A single bad sample well into the file shows that the samples are checked beyond the start.
    ASSERT_TRUE (writeWav (nan, 44100.0, 1, 44100,
                           [] (int, juce::int64 i) { return i == 30000 ? std::nanf ("") : 0.25f; }, 32, true));
    const auto text = dir.file ("text.wav");
    text.replaceWithText ("not audio at all");

    struct Case
    {
        juce::File file;
        juce::String asset, error;
    };
    // The low-rate file appears twice: with an empty asset id the missing id is reported, so that
    // check comes before the one on the rate.
    for (const auto& c : { Case { dir.file ("none.wav"), "a1", "BPM analysis media file is missing" },
                           Case { low, "", "missing media asset id" },
                           Case { low, "a1", "Invalid media metadata for BPM analysis" },
                           Case { cut, "a1", "Incomplete media payload for BPM analysis" },
                           Case { nan, "a1", "Non-finite media sample for BPM analysis" },
                           Case { text, "a1", "Could not open media for BPM analysis" } })
    {
        const auto d = decodeOf (c.file, c.asset);
        EXPECT_FALSE (d.complete) << c.file.getFileName();
        EXPECT_EQ (d.error, c.error) << c.file.getFileName();
    }
    // The payload check refuses before decoding anything.
    EXPECT_TRUE (decodeOf (cut).mono.empty());
    // This file would be refused for its rate, but the cancel is what gets reported, so cancelling
    // is looked at first.
    EXPECT_EQ (decodeMonoForAnalysis ({ "a1", low.getFullPathName() }, [] { return true; }, "key").error,
               "canceled before decode");
}

TEST (AnalysisDecodeTest, CompressedFilesDecodeThroughTheFormatSet)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    TempDir dir;
    const auto wav = dir.file ("tone.wav");
    ASSERT_TRUE (writeWav (wav, 44100.0, 2, 44100 * 3, sine (440.0, 44100.0)));
    for (const auto* ext : { ".m4a", ".mp3", ".flac" })
    {
        const auto out = dir.file (juce::String ("tone") + ext);
        ASSERT_TRUE (ffmpegConvert (wav, out)) << ext;
        const auto d = decodeMonoForAnalysis ({ "a1", out.getFullPathName() }, {}, "key");
        EXPECT_TRUE (d.complete) << ext << ": " << d.error;
        EXPECT_EQ (d.sampleRate, 44100.0) << ext;
        // Lossy encoders work in blocks and may pad the ends, so the length may differ from 132300
        // frames by up to 2048.
        EXPECT_NEAR ((double) d.framesDecoded, 44100.0 * 3, 2048.0) << ext;
    }
}
