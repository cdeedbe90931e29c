/*
 * Runs the ingest loudness gate over known signals and checks what it measures, judges, trims and
 * refuses. Some tests write a generator to a WAV file and open it through gateOverFile; others
 * give the gate a GeneratedReader, which allows shapes that are awkward to store and records the
 * size of each read. In the results, -200 stands for a loudness that was not accepted or not
 * decided, while -120 is the measured floor of silence. The tests on faults create their journal
 * before they call postFault and read its records afterwards.
 */
#include "analysis/IngestLoudnessGate.h"

#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::test
{
namespace
{

// `opened` separates a file that could not be read from one the gate left undecided, since a
// default result is undecided as well.
struct GateRun
{
    IngestLoudnessResult result;
    bool opened = false;
};

GateRun gateOverFile (const juce::File& file, const IngestCancelQuery& cancel = {})
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // createReaderFor passes ownership to the caller, so the reader is held here and is freed when
    // the function returns.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    // The length the reader reports is passed as the expected number of frames; tests with a
    // GeneratedReader pass theirs directly.
    return { runIngestLoudnessGate (*reader, reader->lengthInSamples, cancel), true };
}

SampleGenerator scaled (SampleGenerator g, float gain)
{
    // The generator is captured by value, because the returned function outlives this call.
    return [g, gain] (int c, juce::int64 i) { return gain * g (c, i); };
}

// `value` at one frame of one channel, the generator's sample elsewhere.
SampleGenerator withSampleAt (SampleGenerator g, int channel, juce::int64 frame, float value)
{
    return [=] (int c, juce::int64 i) { return c == channel && i == frame ? value : g (c, i); };
}

TEST (IngestLoudnessGateTest, CleanFilesMeasureAsFfmpegDoesAndJournalNothing)
{
    if (! haveProgram ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed as the reference meter";

    struct Case
    {
        const char* name;
        int channels;
        double rate;
        SampleGenerator gen;
    };
    // The uneven stereo tone peaks at 0.8 on the left, about -1.9 dB, and at 0.2 on the right, so
    // a peak averaged over the channels would miss the reference.
    const std::vector<Case> cases {
        // ffmpeg measures a mono file as one channel, as the gate does.
        { "mono-1k", 1, 48000.0, sine (1000.0, 48000.0, 0.5f) },
        { "stereo-440", 2, 44100.0, sine (440.0, 44100.0, 0.3f) },
        { "stereo-uneven", 2, 48000.0,
          [] (int c, juce::int64 i) { return (c == 0 ? 0.8f : 0.2f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * (double) i / 48000.0); } },
    };

    TempDir dir;
    // One journal serves all the cases, and it is checked only after the loop.
    TemporaryFaultJournal journal;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (writeWav (file, c.rate, c.channels, (juce::int64) (5 * c.rate), c.gen, 24));
        double refLufs = 0.0, refPeak = 0.0;
        ASSERT_TRUE (ffmpegLoudness (file, refLufs, refPeak));

        const auto run = gateOverFile (file);
        ASSERT_TRUE (run.opened);
        const auto& r = run.result;
        EXPECT_TRUE (r.decided);
        EXPECT_TRUE (r.isUsable());
        EXPECT_TRUE (r.loudnessValid);
        EXPECT_FALSE (r.nonFinite || r.finiteImplausible || r.truePeakImplausible);
        EXPECT_NEAR (r.lufsDb, refLufs, 0.1);
        EXPECT_NEAR (r.truePeakDb, refPeak, 0.3);
        // For an accepted file the stored loudness is the measured one; the two part only when a
        // fault resets the stored value.
        EXPECT_EQ (r.lufsDb, r.measuredLufsDb);
        EXPECT_EQ (r.channels, c.channels);
        EXPECT_EQ (r.framesRead, (juce::int64) (5 * c.rate));
        // Called on clean results as well, to show that it then writes no record.
        r.postFault (file.getFileName());
    }
    EXPECT_TRUE (journal.records().empty());
}

TEST (IngestLoudnessGateTest, FaultsAreJudgedResetAndJournalled)
{
    struct Case
    {
        const char* name;
        SampleGenerator gen;
        bool nonFinite, finiteImplausible, truePeakImplausible;
        float expectedTruePeak; // what is stored; NAN: the measured value
        const char* reason;
        const char* action;
    };
    const auto quiet = sine (1000.0, 48000.0, 0.25f);
    // A single NaN among 192000 samples rejects the import, and so does noise scaled by 100, which
    // is 40 dB. One sample of 20 in a very quiet tone leaves the loudness plausible, so only the
    // peak is at fault and the action is milder.
    const std::vector<Case> cases {
        { "one-nan", withSampleAt (quiet, 1, 1000, std::numeric_limits<float>::quiet_NaN()), true, false, false, 0.0f,
          "non-finite", "import-rejected" },
        { "noise-x100", scaled (whiteNoise (1.0f, 7), 100.0f), false, true, false, 0.0f, "finite-implausible",
          "import-rejected" },
        { "sample-of-20", withSampleAt (sine (1000.0, 48000.0, 0.01f), 0, 24000, 20.0f), false, false, true, NAN,
          "true-peak-implausible", "loudness-unverified" },
    };

    TempDir dir;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new journal for each case, so that exactly one record can be expected below.
        TemporaryFaultJournal journal;
        const auto file = dir.file (juce::String (c.name) + ".wav");
        // Written as 32-bit float, because NaN and samples far above 1.0 cannot be held by integer
        // samples.
        ASSERT_TRUE (writeWav (file, 48000.0, 2, 96000, c.gen, 32, true));
        const auto r = gateOverFile (file).result;

        EXPECT_TRUE (r.decided);
        EXPECT_FALSE (r.loudnessValid);
        EXPECT_EQ (r.nonFinite, c.nonFinite);
        EXPECT_EQ (r.finiteImplausible, c.finiteImplausible);
        EXPECT_EQ (r.truePeakImplausible, c.truePeakImplausible);
        EXPECT_EQ (r.lufsDb, -200.0f);
        // NaN never equals anything, itself included, so the marker has to be found with isnan.
        if (std::isnan (c.expectedTruePeak))
        {
            // A sample of 20 is 20 log10(20), about 26.02 dB. This fault keeps the measured peak,
            // while the two rejected cases store 0.
            EXPECT_NEAR (r.truePeakDb, 20.0 * std::log10 (20.0), 0.5);
            EXPECT_EQ (r.truePeakDb, r.measuredTruePeakDb);
        }
        else
        {
            EXPECT_EQ (r.truePeakDb, c.expectedTruePeak);
        }

        r.postFault (file.getFileName());
        const auto records = journal.records();
        // Asserted because records[0] is read next.
        ASSERT_EQ (records.size(), 1u);
        const auto& rec = records[0];
        EXPECT_EQ (rec["owner"].toString(), "ingest");
        EXPECT_EQ (rec["reason"].toString(), c.reason);
        EXPECT_EQ (rec["action"].toString(), c.action);
        EXPECT_EQ (rec["geometry"].toString(), "summed");
        EXPECT_EQ ((int) rec["channels"], 2);
        // EXPECT_NEAR fails on NaN, so this also requires finite measured values, even for the
        // file that contains one.
        EXPECT_NEAR ((double) rec["lufs"], r.measuredLufsDb, 1.0e-3);
        EXPECT_NEAR ((double) rec["true_peak"], r.measuredTruePeakDb, 1.0e-3);
        EXPECT_EQ (rec["subject"].toString(), file.getFileName());
    }
}

TEST (IngestLoudnessGateTest, PlausibilityLimitFollowsTheFullChannelCount)
{
    // The same loudness of 18 LUFS is above the mono limit (16.99) and
    // below the stereo one (20).
    TempDir dir;
    const auto tone = [] (float gain) { return sine (1000.0, 48000.0, gain); };
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto probe = dir.file ("probe" + juce::String (channels) + ".wav");
        ASSERT_TRUE (writeWav (probe, 48000.0, channels, 144000, tone (1.0f), 32, true));
        // The loudness of the tone at full scale is measured first, so the gain can be worked out
        // without assuming how the meter weights 1 kHz.
        const auto unit = gateOverFile (probe).result.measuredLufsDb;
        // A probe of -3 LUFS, for example, needs 21 dB more, a gain of 10^(21/20), about 11.2.
        // Samples that large are why these files are float too.
        const auto gain = (float) std::pow (10.0, (18.0 - unit) / 20.0);

        const auto file = dir.file ("at18-" + juce::String (channels) + ".wav");
        ASSERT_TRUE (writeWav (file, 48000.0, channels, 144000, tone (gain), 32, true));
        const auto r = gateOverFile (file).result;
        EXPECT_NEAR (r.measuredLufsDb, 18.0, 0.05);
        // The two limits differ by 10 log10(2), about 3.01 dB, so the same 18 LUFS is refused for
        // one channel and accepted for two.
        EXPECT_EQ (r.finiteImplausible, channels == 1);
        EXPECT_EQ (r.loudnessValid, channels == 2);
        // The stored value is reset for mono, but the measured one stays readable.
        EXPECT_EQ (r.lufsDb, channels == 1 ? -200.0f : r.measuredLufsDb);
    }
}

TEST (IngestLoudnessGateTest, SilenceIsMeasuredAtTheFloorAndToneIsTrimmed)
{
    TempDir dir;
    const auto silent = dir.file ("silent.wav");
    ASSERT_TRUE (writeWav (silent, 48000.0, 2, 48000, silence()));
    const auto quiet = gateOverFile (silent).result;
    EXPECT_TRUE (quiet.decided);
    EXPECT_TRUE (quiet.loudnessValid);
    // Silence is a valid measurement at the floor, not a fault, so it must not read -200.
    EXPECT_EQ (quiet.lufsDb, -120.0f);
    EXPECT_EQ (quiet.truePeakDb, -120.0f);

    // 1 s of silence, 2 s of tone, 1 s of silence: 8 ms kept before the
    // sound and 40 ms after it.
    const auto framed = dir.file ("framed.wav");
    const auto gen = concat (silence(), 48000, concat (sine (1000.0, 48000.0, 0.5f), 144000, silence()));
    // The wrapper silences everything from frame 144000, which is 3 s at 48000 Hz, so the tone
    // runs from 1000 ms to 3000 ms.
    ASSERT_TRUE (writeWav (framed, 48000.0, 2, 192000, [gen] (int c, juce::int64 i) { return i < 144000 ? gen (c, i) : 0.0f; }));
    const auto r = gateOverFile (framed).result;
    ASSERT_TRUE (r.trimFound);
    // The start is 1000 - 8 = 992 ms, and the end below is 3000 + 40 = 3040 ms.
    EXPECT_EQ (r.trim.trimStartMs, 992);
    EXPECT_EQ (r.trim.trimEndMs, 3040);
}

TEST (IngestLoudnessGateTest, AFileBelow8000HzStaysUndecided)
{
    TempDir dir;
    const auto file = dir.file ("low-rate.wav");
    ASSERT_TRUE (writeWav (file, 7000.0, 1, 14000, sine (440.0, 7000.0, 0.5f)));
    const auto run = gateOverFile (file);
    // The file does open, so it is the gate that leaves it undecided and not a missing reader.
    ASSERT_TRUE (run.opened);
    EXPECT_FALSE (run.result.decided);
    EXPECT_FALSE (run.result.isUsable());
    EXPECT_EQ (run.result.lufsDb, -200.0f);
}

TEST (IngestLoudnessGateTest, RefusedShapesAndEarlyCancelReadNothing)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        int channels;
        double rate;
        juce::int64 length;
        bool cancel;
    };
    // Several rows lie just past a limit: 768001 Hz, 65 channels where a later test accepts 64,
    // and 402653185 stereo frames, which make 805306370 samples, two over. The last row has a
    // valid shape and is stopped by the cancel alone.
    const std::vector<Case> cases {
        { "rate 0", 2, 0.0, 48000, false },
        { "rate NaN", 2, nan, 48000, false },
        { "rate above 768000", 2, 768001.0, 48000, false },
        { "rate 7000 (no peaks)", 2, 7000.0, 48000, false },
        { "no channels", 0, 48000.0, 48000, false },
        { "65 channels", 65, 48000.0, 48000, false },
        { "no frames", 2, 48000.0, 0, false },
        { "stereo over 805306368 samples", 2, 48000.0, 402653185, false },
        { "cancelled before the first block", 2, 48000.0, 48000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GeneratedReader reader (c.channels, c.rate, c.length, sine (440.0, 48000.0));
        const auto r = runIngestLoudnessGate (reader, c.length, [&c] { return c.cancel; });
        EXPECT_FALSE (r.decided);
        EXPECT_FALSE (r.peaks.valid);
        EXPECT_EQ (r.framesRead, 0);
        EXPECT_EQ (r.lufsDb, -200.0f);
        // An empty list shows that no read was asked for at all, not that samples were read and
        // then dropped.
        EXPECT_TRUE (reader.readSizes.empty());
    }
}

TEST (IngestLoudnessGateTest, DecodeBlocksStayWithinSixteenMebibytes)
{
    // At four bytes a sample, 63 channels of 65536 frames take 16515072 bytes and keep the full
    // block. With 64 channels that block would fill 16 MiB exactly, and the answer is already 20
    // frames lower.
    EXPECT_EQ (ingestDecodeBlockFrames (1), 65536);
    EXPECT_EQ (ingestDecodeBlockFrames (63), 65536);
    EXPECT_EQ (ingestDecodeBlockFrames (64), 65516);

    GeneratedReader reader (64, 48000.0, 140000, sine (440.0, 48000.0, 0.1f));
    const auto r = runIngestLoudnessGate (reader, 140000, {});
    // Two full blocks cover 131032 of the 140000 frames, which leaves 8968 for the last read.
    EXPECT_EQ (reader.readSizes, (std::vector<int> { 65516, 65516, 8968 }));
    EXPECT_TRUE (r.decided);
    EXPECT_EQ (r.channels, 64);
    // Sixty-four summed channels of the same tone: 10 log10(64) above one.
    GeneratedReader mono (1, 48000.0, 140000, sine (440.0, 48000.0, 0.1f));
    const auto one = runIngestLoudnessGate (mono, 140000, {});
    EXPECT_NEAR (r.measuredLufsDb - one.measuredLufsDb, 10.0 * std::log10 (64.0), 0.01);
}

TEST (IngestLoudnessGateTest, DecoderFailingNearTheEndCountsOnlyWithinTheShortfallLimit)
{
    constexpr juce::int64 length = 200000;
    for (const juce::int64 missing : { 10000, 20000 })
    {
        SCOPED_TRACE (missing);
        GeneratedReader reader (2, 48000.0, length, sine (440.0, 48000.0, 0.3f));
        // The reader fails from this frame on, inside the third block, which starts at 2 * 65536 =
        // 131072.
        reader.failFrom = length - missing;
        const auto r = runIngestLoudnessGate (reader, length, {});
        // The frames before the failure are counted in both cases; the limit of 16384 decides only
        // whether the result stands. A shortfall of 10000 passes and one of 20000 does not.
        EXPECT_EQ (r.framesRead, length - missing);
        EXPECT_EQ (r.decided, missing <= 16384);
        EXPECT_EQ (r.peaks.valid, missing <= 16384);
        // The readable prefix of the failing block is re-read with a pre-roll
        // of 8192 frames before it.
        EXPECT_EQ (reader.readSizes.back(), (int) (length - missing - 131072 + 8192));
    }
}

TEST (IngestLoudnessGateTest, TrimRunsOnlyUpToThirtyTwoMebisamples)
{
    // Eight channels of 4194304 frames are 33554432 samples, exactly the limit. One frame more
    // gives up the trim but still gets its loudness decided.
    for (const juce::int64 frames : { 4194304, 4194305 })
    {
        SCOPED_TRACE (frames);
        GeneratedReader reader (8, 48000.0, frames, sine (440.0, 48000.0, 0.1f));
        const auto r = runIngestLoudnessGate (reader, frames, {});
        EXPECT_TRUE (r.decided);
        EXPECT_EQ (r.trimFound, frames == 4194304);
    }
}

} // namespace
} // namespace tarvelo::test
