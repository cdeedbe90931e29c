/*
 * Checks the loudness, peak, RMS and true-peak figures of a sample buffer against known tones and
 * against ffmpeg and sox. analyseSampleBufferLevels returns the raw figures.
 * SampleBuffer::analyseLevels puts them into the buffer if they are plausible for the given
 * channel count, and otherwise stores floor values and a fault record. Signals come from
 * generators evaluated per sample, so the same signal can fill a buffer in memory and a file for
 * the external tools.
 */
#include "audio/decode/LoudnessAnalysis.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// A generator is told which channel it fills, 0 on the left and 1 on the right, so passing the
// same one twice may still give two different channels.
std::unique_ptr<SampleBuffer> makeBuffer (double rate, int frames, const SampleGenerator& left, const SampleGenerator& right)
{
    auto b = std::make_unique<SampleBuffer>();
    b->sampleRate = rate;
    b->audio.setSize (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        b->audio.setSample (0, i, left (0, i));
        b->audio.setSample (1, i, right (1, i));
    }
    return b;
}

// Converts to amplitude, not power: -6 dB gives 0.501 and 40 dB gives 100.
float dbToGain (float db) { return std::pow (10.0f, db / 20.0f); }

struct FfmpegFigures
{
    double integrated = 0, truePeak = 0, peak = 0, rms = 0;
};

// Takes the last match, because ffmpeg gives running figures before the final one. A missing key
// yields NaN, which fails the comparisons in the tests where 0 might pass. strtod skips the blanks
// after the key.
double lastValueAfter (const std::string& text, const std::string& key)
{
    const auto at = text.rfind (key);
    return at == std::string::npos ? std::nan ("") : std::strtod (text.c_str() + at + key.size(), nullptr);
}

// sox's sample peak of the file oversampled eight times, in dB: a long
// filter's reading of the true peak.
double soxOversampledPeakDb (const juce::File& file, double rate)
{
    // A 48000 Hz file is resampled to 384000 Hz, where the highest sample lies close to the crest
    // of the wave.
    const auto r = runCommand ({ "sox", file.getFullPathName().toStdString(), "-n", "rate", "-v",
                                 std::to_string ((int) (8 * rate)), "stats" });
    return lastValueAfter (r.output, "Pk lev dB");
}

FfmpegFigures measureWithFfmpeg (const juce::File& file, bool dualMono)
{
    FfmpegFigures f;
    const auto meta = file.getSiblingFile (file.getFileNameWithoutExtension() + ".meta");
    // ebur128 attaches its running figures to the frames and ametadata prints them to the file, so
    // the last I= value covers the whole signal. dualmono counts a mono file as if it played from
    // two speakers. That raises the figure by 3.01 LU and matches a buffer with the same signal in
    // both channels.
    const std::string filter = std::string ("ebur128=peak=true:metadata=1") + (dualMono ? ":dualmono=true" : "")
                               + ",ametadata=mode=print:file=" + meta.getFullPathName().toStdString();
    const auto loud = runCommand ({ "ffmpeg", "-nostdin", "-hide_banner", "-i", file.getFullPathName().toStdString(), "-af",
                                    filter, "-f", "null", "-" });
    f.integrated = lastValueAfter (meta.loadFileAsString().toStdString(), "lavfi.r128.I=");
    // The last Peak: in the log belongs to the summary that ebur128 prints at the end.
    f.truePeak = lastValueAfter (loud.output, "Peak:");
    // Per-channel output is turned off, so the labels found below are those of the overall
    // figures.
    const auto stats = runCommand ({ "ffmpeg", "-nostdin", "-hide_banner", "-i", file.getFullPathName().toStdString(), "-af",
                                     "astats=measure_perchannel=none", "-f", "null", "-" });
    f.peak = lastValueAfter (stats.output, "Peak level dB:");
    f.rms = lastValueAfter (stats.output, "RMS level dB:");
    return f;
}
} // namespace

TEST (LoudnessAnalysisTest, ReferenceRows)
{
    constexpr double rate = 48000.0;
    constexpr int frames = 48000 * 5;
    const auto full = sine (997.0, rate, 1.0f);
    // One channel carries half the energy of two, and 10 * log10 (0.5) = -3.01. An amplitude of
    // 0.1 is 20 * log10 (0.1) = -20 dB.
    const struct
    {
        const char* label;
        SampleGenerator left, right;
        double lufs;
    } cases[] = {
        { "997 Hz full scale in both channels", full, full, 0.0 },
        { "997 Hz full scale in one channel of two", full, silence(), -3.01 },
        { "997 Hz at -20 dBFS in both channels", sine (997.0, rate, 0.1f), sine (997.0, rate, 0.1f), -20.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto b = makeBuffer (rate, frames, c.left, c.right);
        EXPECT_NEAR (b->measureLoudness (rate, -120.0f), c.lufs, 0.01);
    }

    // Zero energy has no finite logarithm, so silence is reported as the floor of -120 and must
    // not count as non-finite.
    const auto quiet = makeBuffer (rate, frames, silence(), silence());
    const auto lv = analyseSampleBufferLevels (*quiet, rate);
    EXPECT_EQ (lv.peakDb, -120.0f);
    EXPECT_EQ (lv.rmsDb, -120.0f);
    EXPECT_EQ (lv.lufsDb, -120.0f);
    EXPECT_EQ (lv.truePeakDb, -120.0f);
    EXPECT_FALSE (lv.nonFinite);
    // The second argument is the floor that silence yields, here -70 instead of -120.
    EXPECT_EQ (quiet->measureLoudness (rate, -70.0f), -70.0);

    // Shorter than one 400 ms block: the ungated mean of the whole signal.
    const auto shortTone = makeBuffer (rate, 14400, sine (997.0, rate, 0.1f), sine (997.0, rate, 0.1f));
    EXPECT_NEAR (shortTone->measureLoudness (rate, -120.0f), -20.0, 0.2);

    // An empty buffer keeps the initial figures.
    SampleBuffer empty;
    EXPECT_EQ (analyseSampleBufferLevels (empty, 48000.0).lufsDb, -120.0f);
}

TEST (LoudnessAnalysisTest, TruePeakOfAlternatingPairs)
{
    // The pattern 1, 1, -1, -1 is a sine at a quarter of the sample rate, sampled 45 degrees off
    // its crests, so the wave between the samples reaches about 1.414. The short filter reads
    // 1.432, and 20 * log10 (1.432) = 3.12 dB.
    const auto b = makeBuffer (48000.0, 4800, [] (int, juce::int64 i) { return (i / 2) % 2 == 0 ? 1.0f : -1.0f; },
                               [] (int, juce::int64 i) { return (i / 2) % 2 == 0 ? 1.0f : -1.0f; });
    const double tp = estimateTruePeak4x (*b, 1.0f);
    EXPECT_NEAR (tp, 1.432, 0.005);
    EXPECT_NEAR (analyseSampleBufferLevels (*b, 48000.0).truePeakDb, 3.12, 0.05);
    // The second argument acts as a lower bound: silence returns the 0.25 passed in.
    EXPECT_EQ (estimateTruePeak4x (*makeBuffer (48000.0, 100, silence(), silence()), 0.25f), 0.25);

    // Bright material: the true peak of a pure tone is its amplitude, even
    // when no sample lands on the crest.
    for (const double frequency : { 997.0, 5000.0, 10670.0 })
    {
        SCOPED_TRACE (frequency);
        const auto tone = makeBuffer (44100.0, 44100, sine (frequency, 44100.0, 0.5f), sine (frequency, 44100.0, 0.5f));
        EXPECT_NEAR (analyseSampleBufferLevels (*tone, 44100.0).truePeakDb, -6.02, 0.1);
    }
}

TEST (LoudnessAnalysisTest, PlausibilityChecksRejectBrokenFigures)
{
    constexpr double rate = 48000.0;
    // The base tone has amplitude 0.01 in both channels, which is -40 LUFS, so a gain of 61 dB
    // gives +21 and one of 63 dB gives +23. The spike of 100 is +40 dB. The loudness limit depends
    // on the channel count: +23 passes for six channels while +21 fails for two.
    const struct
    {
        const char* label;
        std::function<void (SampleBuffer&)> shape;
        int channels;
        LoudnessFaultKind fault;
    } cases[] = {
        { "one NaN sample", [] (SampleBuffer& b) { b.audio.setSample (1, 500, std::numeric_limits<float>::quiet_NaN()); }, 2, LoudnessFaultKind::nonFinite },
        { "an infinite sample", [] (SampleBuffer& b) { b.audio.setSample (0, 7, std::numeric_limits<float>::infinity()); }, 2, LoudnessFaultKind::nonFinite },
        { "stereo at +21 LUFS", [] (SampleBuffer& b) { b.audio.applyGain (dbToGain (61.0f)); }, 2, LoudnessFaultKind::finiteImplausible },
        { "six channels at +23 LUFS are plausible", [] (SampleBuffer& b) { b.audio.applyGain (dbToGain (63.0f)); }, 6, LoudnessFaultKind::none },
        { "a quiet buffer with a +40 dB spike", [] (SampleBuffer& b) { b.audio.setSample (0, 1000, 100.0f); }, 2, LoudnessFaultKind::truePeakImplausible },
        { "an ordinary tone", [] (SampleBuffer&) {}, 2, LoudnessFaultKind::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto b = makeBuffer (rate, 48000, sine (997.0, rate, 0.01f), sine (997.0, rate, 0.01f));
        c.shape (*b);
        // The raw figures are kept apart, since analyseLevels may replace the buffer's own fields
        // with floor values; the switch compares the two.
        const auto lv = analyseSampleBufferLevels (*b, rate);
        b->analyseLevels (c.channels);
        EXPECT_EQ (b->sourceChannels, c.channels);
        EXPECT_EQ (b->loudnessFault.kind, c.fault);
        switch (c.fault)
        {
            case LoudnessFaultKind::none:
                EXPECT_EQ (b->lufsDb, lv.lufsDb);
                EXPECT_EQ (b->truePeakDb, lv.truePeakDb);
                EXPECT_EQ (b->loudnessFault.channels, 0);
                break;
            // This fault also records the true peak, then falls through to the checks shared by
            // the other faults.
            case LoudnessFaultKind::truePeakImplausible:
                EXPECT_EQ (b->loudnessFault.truePeak, lv.truePeakDb);
                EXPECT_EQ (b->loudnessFault.lufs, lv.lufsDb);
                [[fallthrough]];
            // Rejected figures are replaced, not kept. Loudness goes to -200, below the -120 that
            // silence gives, so the two can be told apart.
            default:
                EXPECT_EQ (b->peakDb, -120.0f);
                EXPECT_EQ (b->rmsDb, -120.0f);
                EXPECT_EQ (b->lufsDb, -200.0f);
                EXPECT_EQ (b->truePeakDb, -120.0f);
                EXPECT_EQ (b->loudnessFault.channels, c.channels);
                // NaN is unequal to itself, so this also requires the analysis to return a number
                // for the buffers with a NaN or infinite sample.
                EXPECT_EQ (b->loudnessFault.lufs, lv.lufsDb);
        }
    }
}

// The figures agree with ffmpeg's ebur128 (integrated loudness) and astats
// (sample peak, RMS) on tones, noise and gated material. The true peak is
// the short three-phase, 8-tap filter's, on which the stored figures and
// the plausibility limits rest; it is compared with ffmpeg's ebur128 true
// peak and sox's eight-times oversampled peak (both long filters) at the
// accuracy that filter reaches: for material well below Nyquist (tones to
// 5 kHz) within 0.1 dB of both; on full-band white noise it reads low, up
// to 2.5 dB under them (its window attenuates the top octave where noise's
// inter-sample peaks come from). It never reads more than 0.1 dB above them.
TEST (LoudnessAnalysisTest, AgreesWithFfmpegAndSox)
{
    ASSERT_TRUE (haveProgram ("ffmpeg"));
    ASSERT_TRUE (haveProgram ("sox"));
    TempDir dir;
    // In tone_then_quiet the noise peaks at 0.002, about -54 dB. That is far under the relative
    // gate, 10 LU below the mean, so the quiet second half must not pull the integrated loudness
    // down.
    const struct
    {
        const char* name;
        double rate;
        int channels;
        SampleGenerator gen;
        double truePeakLowBy; // how far under the long filters the 8-tap filter may read
    } cases[] = {
        { "sine997_-3", 48000.0, 2, sine (997.0, 48000.0, dbToGain (-3.0f)), 0.1 },
        { "sine100_-12", 44100.0, 2, sine (100.0, 44100.0, dbToGain (-12.0f)), 0.1 },
        { "sine5k_-30", 48000.0, 2, sine (5000.0, 48000.0, dbToGain (-30.0f)), 0.1 },
        { "noise_-6", 48000.0, 2, whiteNoise (dbToGain (-6.0f), 3), 2.5 },
        { "noise_-24", 44100.0, 2, whiteNoise (dbToGain (-24.0f), 5), 2.5 },
        { "mono_noise_-10", 48000.0, 1, whiteNoise (dbToGain (-10.0f), 9), 2.5 },
        { "mono_sine_-18", 44100.0, 1, sine (440.0, 44100.0, dbToGain (-18.0f)), 0.1 },
        { "tone_then_quiet", 48000.0, 2, concat (sine (1000.0, 48000.0, 0.5f), 48000 * 3, whiteNoise (0.002f, 2)), 0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int frames = (int) (c.rate * 6);
        const auto file = dir.file (juce::String (c.name) + ".wav");
        ASSERT_TRUE (writeWav (file, c.rate, c.channels, frames, c.gen, 32, true));
        const auto reference = measureWithFfmpeg (file, c.channels == 1);
        const auto sox = soxOversampledPeakDb (file, c.rate);

        // For a mono file both sides of the buffer must repeat the generator's channel 0. Passed
        // directly, the generator would be asked for channel 1 on the right, where noise may
        // differ from what the file holds.
        const auto b = makeBuffer (c.rate, frames, c.gen, c.channels == 1 ? SampleGenerator ([&] (int, juce::int64 i) { return c.gen (0, i); }) : c.gen);
        const auto lv = analyseSampleBufferLevels (*b, c.rate);
        EXPECT_NEAR (lv.lufsDb, reference.integrated, 0.1);
        EXPECT_NEAR (lv.peakDb, reference.peak, 0.01);
        EXPECT_NEAR (lv.rmsDb, reference.rms, 0.01);
        for (const double longFilter : { reference.truePeak, sox })
        {
            EXPECT_LE (lv.truePeakDb, longFilter + 0.1) << "ffmpeg " << reference.truePeak << ", sox " << sox;
            EXPECT_GE (lv.truePeakDb, longFilter - c.truePeakLowBy) << "ffmpeg " << reference.truePeak << ", sox " << sox;
        }
    }
}
