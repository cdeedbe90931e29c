/*
 * Feeds generated signals straight to the loudness meter, without files or the gate, and checks
 * its peak, loudness, frame counts and block lengths. Most tests go through measure, which passes
 * the signal on in blocks, then calls finish once and reads the counters. Expected values come
 * from arithmetic or from a second measurement of the same tone.
 */
#include "analysis/IngestLoudnessMeter.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvelo::test
{
namespace
{

// `ok` is the answer of finish, and the two levels are meaningful only when it is true. The
// counters are in frames, not samples.
struct MeterReading
{
    bool ok = false;
    float lufs = 0.0f, truePeak = 0.0f;
    std::int64_t counted = 0, nonFinite = 0;
};

// Feeds `frames` frames of the generator to a meter in uneven blocks.
MeterReading measure (int channels, double rate, std::int64_t frames, const SampleGenerator& gen)
{
    IngestLoudnessMeter meter (channels, rate);
    // 10007 frames are no multiple of the 4800-frame hop at 48000 Hz, so the block edges fall at
    // changing places within the hops.
    juce::AudioBuffer<float> block (channels, 10007);
    for (std::int64_t p = 0; p < frames;)
    {
        // The last block is usually shorter: 48000 frames are four blocks of 10007 and one of
        // 7972.
        const int n = (int) std::min<std::int64_t> (block.getNumSamples(), frames - p);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, gen (c, p + i));
        meter.process (block, n);
        p += n;
    }
    MeterReading r;
    r.ok = meter.finish (r.lufs, r.truePeak);
    r.counted = meter.countedFrames();
    r.nonFinite = meter.nonFiniteFrames();
    return r;
}

TEST (IngestLoudnessMeterTest, QuarterRateSineAtFortyFiveDegreesPeaksBetweenItsSamples)
{
    // Every sample is +-0.707 (-3.01 dBFS); the signal between them reaches
    // about 1.01.
    const auto gen = [] (int, juce::int64 i)
    { return (float) std::sin (juce::MathConstants<double>::halfPi * (double) i + juce::MathConstants<double>::pi / 4.0); };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (std::abs (gen (0, i)), 0.70710678f, 1.0e-6f);
    const auto r = measure (1, 48000.0, 48000, gen);
    ASSERT_TRUE (r.ok);
    EXPECT_NEAR (r.truePeak, 0.1, 0.05);
}

TEST (IngestLoudnessMeterTest, SilenceAndShortStreamsAndNonFiniteFrames)
{
    const auto silent = measure (2, 48000.0, 96000, silence());
    ASSERT_TRUE (silent.ok);
    EXPECT_EQ (silent.lufs, -120.0f);
    EXPECT_EQ (silent.truePeak, -120.0f);

    // 0.3 s is shorter than one 400 ms block: the ungated loudness of what
    // was counted, close to that of the same tone measured for long.
    const auto shortTone = measure (2, 48000.0, 14400, sine (1000.0, 48000.0, 0.5f));
    const auto longTone = measure (2, 48000.0, 480000, sine (1000.0, 48000.0, 0.5f));
    ASSERT_TRUE (shortTone.ok);
    EXPECT_NEAR (shortTone.lufs, longTone.lufs, 0.2);

    const auto allNan = measure (2, 48000.0, 5000, [] (int, juce::int64) { return std::numeric_limits<float>::quiet_NaN(); });
    // With no frame counted there is nothing to measure, so finish answers false, unlike for
    // silence.
    EXPECT_FALSE (allNan.ok);
    EXPECT_EQ (allNan.nonFinite, 5000);
    EXPECT_EQ (allNan.counted, 0);

    // Infinity in one channel drops the whole frame for both, which leaves 4999 of 5000 frames,
    // and the rest is still measured.
    const auto oneInf = measure (2, 48000.0, 5000, [] (int c, juce::int64 i)
                                 { return c == 1 && i == 77 ? std::numeric_limits<float>::infinity() : 0.25f; });
    EXPECT_TRUE (oneInf.ok);
    EXPECT_EQ (oneInf.nonFinite, 1);
    EXPECT_EQ (oneInf.counted, 4999);
}

TEST (IngestLoudnessMeterTest, EveryChannelWeighsTheSame)
{
    const auto tone = sine (997.0, 48000.0, 0.2f);
    const auto one = measure (1, 48000.0, 144000, tone);
    const auto two = measure (2, 48000.0, 144000, tone);
    // The 64-channel run is shorter, so it is compared with a mono run of the same 48000 frames.
    const auto many = measure (64, 48000.0, 48000, tone);
    const auto oneShort = measure (1, 48000.0, 48000, tone);
    // Powers add without any weight per channel: two equal channels give 3.01 dB more than one,
    // and 64 give 18.06 dB more.
    EXPECT_NEAR (two.lufs - one.lufs, 10.0 * std::log10 (2.0), 0.001);
    EXPECT_NEAR (many.lufs - oneShort.lufs, 10.0 * std::log10 (64.0), 0.001);
}

TEST (IngestLoudnessMeterTest, BlocksOfFourHundredMillisecondsEveryHundred)
{
    const IngestLoudnessMeter at44 (2, 44100.0);
    EXPECT_EQ (at44.blockLength(), 17640);
    EXPECT_EQ (at44.hopLength(), 4410);
    // At 8001 Hz neither length is whole, and both come out as whole frames: 800.1 becomes 800, so
    // four hops still make up one block of 3200.
    const IngestLoudnessMeter odd (1, 8001.0);
    EXPECT_EQ (odd.blockLength(), 3200); // 3200.4
    EXPECT_EQ (odd.hopLength(), 800);
}

} // namespace
} // namespace tarvelo::test
