// The tempo producer against sox click tracks of known tempo, grid and
// accents, and its stored JSON: the same bytes in any locale, read back
// safely whatever a restored row holds.
#include "analysis/AnalysisDecode.h"
#include "analysis/BpmAnalysisProducer.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// 10 ms 1 kHz clicks at `bpm` for `beats` beats after `leadIn` seconds.
bool soxClicks (const juce::File& file, double bpm, int beats, double leadIn = 0.0)
{
    // The 10 ms of the click are part of the beat, so the silence after it is the beat less 0.01
    // s: at 120 BPM, 0.5 - 0.01 = 0.49 s.
    const auto pad = juce::String (60.0 / bpm - 0.01, 6);
    // In sox, repeat counts the extra passes, so `beats - 1` gives exactly `beats` clicks.
    std::vector<std::string> argv { "sox", "-n", "-r", "44100", "-c", "1", file.getFullPathName().toStdString(),
                                    "synth", "0.01", "sine", "1000", "pad", "0", pad.toStdString(), "repeat",
                                    std::to_string (beats - 1) };
    // The lead-in is a second pad placed after the repeat, so it is applied once to the whole
    // track. Put before the repeat, it would be repeated with each click and change the tempo.
    if (leadIn > 0.0)
        for (const auto& a : { std::string ("pad"), juce::String (leadIn, 3).toStdString(), std::string ("0") })
            argv.push_back (a);
    return runCommand (argv).exitCode == 0 && file.existsAsFile();
}

IngestAnalysisResult produceOn (const juce::File& file)
{
    BpmAnalysisProducer producer;
    return producer.produce ({ "a1", file.getFullPathName() }, {});
}

TempoEstimate estimateOn (const juce::File& file)
{
    // Calls the decoder and the estimator directly, because the producer hands out its estimate
    // only as JSON text. The empty function means that no cancel is asked for. The expectation
    // does not stop the helper, so a failed decode is reported and the estimate still runs.
    const auto d = decodeMonoForAnalysis ({ "a1", file.getFullPathName() }, {}, "BPM");
    EXPECT_TRUE (d.complete) << d.error;
    return estimateTempo (d.mono, d.sampleRate, {});
}

class BpmAnalysisProducerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so without sox the whole fixture is
        // skipped, including the tests that write their own WAV files.
        if (! haveProgram ("sox"))
            GTEST_SKIP() << "needs sox";
    }
    TempDir dir;
};
} // namespace

TEST_F (BpmAnalysisProducerTest, ClickTracksGiveTheirTempoAndTwoHundredFoldsToHalf)
{
    struct Case
    {
        double bpm, expected, tolerance;
    };
    // 200 BPM lies above the 187.5 checked below, so its half, 100, is expected, with a wider
    // tolerance. The 150 BPM track is inside the range and must not be halved.
    for (const auto& c : { Case { 120.0, 120.0, 0.1 }, Case { 90.0, 90.0, 0.1 }, Case { 150.0, 150.0, 0.1 },
                           Case { 200.0, 100.0, 1.0 } })
    {
        const auto file = dir.file ("click" + juce::String ((int) c.bpm) + ".wav");
        // Beats of 1.5 times the tempo make every track 90 s long: 180 clicks of 0.5 s at 120 BPM,
        // 300 clicks of 0.3 s at 200 BPM.
        ASSERT_TRUE (soxClicks (file, c.bpm, (int) (c.bpm * 1.5)));
        const auto e = estimateOn (file);
        ASSERT_TRUE (e.ok) << c.bpm;
        EXPECT_NEAR (e.bpm, c.expected, c.tolerance) << c.bpm;
        EXPECT_GE (e.bpm, 60.0);
        EXPECT_LE (e.bpm, 187.5);
    }
}

TEST_F (BpmAnalysisProducerTest, ALeadInMovesTheAnchor)
{
    const auto file = dir.file ("lead.wav");
    // A lead-in of 0.25 s is half a beat at 120 BPM, as far from the unshifted grid as an anchor
    // can be, so an ignored lead-in cannot pass within the 0.02 s tolerance.
    ASSERT_TRUE (soxClicks (file, 120.0, 180, 0.25));
    const auto e = estimateOn (file);
    ASSERT_TRUE (e.ok);
    EXPECT_NEAR (e.bpm, 120.0, 0.1);
    EXPECT_NEAR (e.anchorSeconds, 0.25, 0.02);
}

TEST_F (BpmAnalysisProducerTest, EveryFourthClickLouderFromTheThirdBeatIsTheDownbeatAndFifteenBeatsHaveNone)
{
    const double rate = 44100.0;
    // Half a second is 22050 frames, which makes the track 120 BPM.
    const auto beat = (juce::int64) (rate * 0.5);
    auto accented = [=] (int, juce::int64 i) {
        const auto k = i / beat, t = i % beat;
        // Only the first 441 frames of each beat sound; the rest of the beat is silent.
        if (t >= (juce::int64) (rate * 0.01))
            return 0.0f;
        // Beats count from zero, so 2, 6, 10 and so on are the loud ones, and the expected
        // downbeat offset is 2.
        const float amplitude = k % 4 == 2 ? 0.9f : 0.3f;
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) t / rate);
    };
    const auto file = dir.file ("accent.wav");
    ASSERT_TRUE (writeWav (file, rate, 1, beat * 64, accented));
    const auto e = estimateOn (file);
    ASSERT_TRUE (e.ok);
    EXPECT_TRUE (e.hasDownbeat);
    EXPECT_EQ (e.downbeatOffset, 2);

    const auto few = dir.file ("few.wav");
    // Fifteen beats hold four accents, on beats 2, 6, 10 and 14, and still give a tempo. Only the
    // downbeat is withheld, and its offset and confidence then read zero.
    ASSERT_TRUE (writeWav (few, rate, 1, beat * 15, accented));
    const auto f = estimateOn (few);
    ASSERT_TRUE (f.ok);
    EXPECT_FALSE (f.hasDownbeat);
    EXPECT_EQ (f.downbeatOffset, 0);
    EXPECT_EQ (f.downbeatConfidence, 0.0);
}

TEST_F (BpmAnalysisProducerTest, SilenceAndShortFilesFailAndACancelIsNeverReady)
{
    const auto quiet = dir.file ("silence.wav");
    ASSERT_TRUE (writeWav (quiet, 44100.0, 1, 44100 * 10, silence()));
    const auto shortFile = dir.file ("short.wav");
    ASSERT_TRUE (soxClicks (shortFile, 600.0, 3)); // 0.3 s
    for (const auto& file : { quiet, shortFile })
    {
        const auto r = produceOn (file);
        EXPECT_EQ (r.status, ingestStatusFailed) << file.getFileName();
        EXPECT_EQ (r.error, "Could not estimate BPM") << file.getFileName();
    }
    BpmAnalysisProducer producer;
    // This query answers true from the first call, so the producer stops at its opening check. The
    // silent file would otherwise end as failed.
    EXPECT_EQ (producer.produce ({ "a1", quiet.getFullPathName() }, [] { return true; }).error,
               "canceled before BPM analysis");
    int calls = 0;
    // The first three questions are answered with no and the fourth with yes, so the cancel
    // arrives after the opening check. The file is too short for an estimate, so canceled also has
    // to win over failed.
    const auto late = producer.produce ({ "a1", shortFile.getFullPathName() }, [&] { return ++calls > 3; });
    EXPECT_EQ (late.status, ingestStatusCanceled);
    EXPECT_TRUE (late.error.startsWith ("canceled during BPM")) << late.error;
}

TEST_F (BpmAnalysisProducerTest, TheStoredJsonIsFixedPointInAnyLocaleAndReadsBack)
{
    const auto file = dir.file ("click120.wav");
    ASSERT_TRUE (soxClicks (file, 120.0, 180));
    const auto* previous = std::setlocale (LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    // Where this locale is not installed, setlocale returns null and changes nothing, and the test
    // then runs in the current locale.
    std::setlocale (LC_NUMERIC, "de_DE.UTF-8"); // a decimal comma where installed
    const auto r = produceOn (file);
    // The locale belongs to the whole process, so it is restored before the first ASSERT, which
    // could leave the test early and pass the decimal comma on to later tests.
    std::setlocale (LC_NUMERIC, saved.c_str());
    ASSERT_EQ (r.status, ingestStatusReady) << r.error;
    const auto e = estimateOn (file);
    // The expected text is formatted after the restore, so a comma written by the producer would
    // show as a difference. 90.0 is the track length, 180 beats of 0.5 s.
    EXPECT_EQ (r.scalarJson, formatTempoJson (e, 44100.0, 90.0));
    // The prefix stops after the first digit of the tempo, since the measured value may fall
    // slightly to either side of 120.
    EXPECT_TRUE (r.scalarJson.startsWith ("{\"producer\":\"tarvelo.analysis.bpm\",\"version\":2,\"bpm\":1"));
    EXPECT_TRUE (r.scalarJson.contains (",\"analysis_sample_rate\":44100.0,\"beats_per_bar\":4,"));
    EXPECT_TRUE (r.scalarJson.endsWith (",\"analysis_seconds\":90.00}"));
    EXPECT_FALSE (r.scalarJson.containsAnyOf (" \n"));

    // These values are exact in binary and fit the decimals written for them, so they can be
    // compared with EXPECT_EQ after the trip through text.
    TempoEstimate fixed;
    fixed.ok = true;
    fixed.bpm = 120.0;
    fixed.anchorSeconds = 0.25;
    fixed.confidence = 0.5;
    fixed.hasDownbeat = true;
    fixed.downbeatOffset = 2;
    fixed.downbeatConfidence = 0.25;
    EXPECT_EQ (formatTempoJson (fixed, 48000.0, 12.5),
               "{\"producer\":\"tarvelo.analysis.bpm\",\"version\":2,\"bpm\":120.00000,\"anchor_seconds\":0.250000,"
               "\"confidence\":0.500,\"analysis_sample_rate\":48000.0,\"beats_per_bar\":4,\"downbeat_offset\":2,"
               "\"has_downbeat\":true,\"downbeat_confidence\":0.250,\"analysis_seconds\":12.50}");
    const auto back = parseTempoJson (formatTempoJson (fixed, 48000.0, 12.5));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->bpm, 120.0);
    EXPECT_EQ (back->anchorSeconds, 0.25);
    EXPECT_EQ (back->analysisSampleRate, 48000.0);
    EXPECT_EQ (back->downbeatOffset, 2);
    EXPECT_TRUE (back->hasDownbeat);
}

TEST (BpmTempoJsonTest, RestoredRowsWithOutOfRangeFieldsReadBackSafely)
{
    struct Case
    {
        const char* json;
        // A refused row gives no value, so the three expectations after this one are read only for
        // valid rows.
        bool valid;
        int beats, offset;
        bool downbeat;
    };
    // A bar length of 0 or 1e300 falls back to 4 and drops the downbeat but keeps the offset of 1.
    // An offset of 1e300 or -1e300 becomes 0, also without a downbeat. Fractions are cut, so 3.9
    // and 2.5 read as 3 and 2, and the downbeat stays. A tempo of 0, an anchor stored as text, an
    // array and plain text are refused as a whole.
    const Case cases[] = {
        { R"({"bpm":120.0,"anchor_seconds":0.1,"confidence":0.5,"beats_per_bar":0,"downbeat_offset":1,"has_downbeat":true})", true, 4, 1, false },
        { R"({"bpm":120.0,"anchor_seconds":0.1,"confidence":0.5,"beats_per_bar":1e300,"downbeat_offset":1,"has_downbeat":true})", true, 4, 1, false },
        { R"({"bpm":120.0,"anchor_seconds":0.1,"confidence":0.5,"beats_per_bar":4,"downbeat_offset":1e300,"has_downbeat":true})", true, 4, 0, false },
        { R"({"bpm":120.0,"anchor_seconds":0.1,"confidence":0.5,"beats_per_bar":3.9,"downbeat_offset":2.5,"has_downbeat":true})", true, 3, 2, true },
        { R"({"bpm":120.0,"anchor_seconds":0.1,"confidence":0.5,"beats_per_bar":4,"downbeat_offset":-1e300,"has_downbeat":1})", true, 4, 0, false },
        { R"({"bpm":120.0,"anchor_seconds":"0.1","confidence":0.5})", false, 4, 0, false },
        { R"({"bpm":0,"anchor_seconds":0.1,"confidence":0.5})", false, 4, 0, false },
        { R"([120])", false, 4, 0, false },
        { R"(not json)", false, 4, 0, false },
    };
    for (const auto& c : cases)
    {
        const auto t = parseTempoJson (c.json);
        // This has to be an ASSERT, because the lines below dereference the value.
        ASSERT_EQ (t.has_value(), c.valid) << c.json;
        if (! c.valid)
            continue;
        EXPECT_EQ (t->beatsPerBar, c.beats) << c.json;
        EXPECT_EQ (t->downbeatOffset, c.offset) << c.json;
        EXPECT_EQ (t->hasDownbeat, c.downbeat) << c.json;
    }
}
