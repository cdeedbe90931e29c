/*
 * Feeds generated signals through the peak builder and checks bin contents, band split, bin
 * counts, length limits and the 16-bit payload format. Most tests wrap a sample generator in
 * readerOf, hand it to generateWaveformPeaksFrom with a frame count, rate and channel count, and
 * inspect the three sets of bins that come back. The overview has 2048 bins and the seeker 512
 * whatever the length, while the detail grows by 150 bins a second. Other tests use the
 * accumulator, the payload encoder and decoder, or the reader entry directly. No state is shared
 * between tests.
 */
#include "analysis/WaveformPayload.h"
#include "analysis/WaveformPeaksAccumulator.h"

#include "AnalysisTestSupport.h"
#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

namespace tarvelo::test
{
namespace
{

// A read function over a generator of `channels` channels that delivers
// nothing from `failFrom` on.
WaveformReadFunction readerOf (const SampleGenerator& gen, int channels, juce::int64 failFrom = -1)
{
    // The generator is copied into the closure, so a temporary may be passed in. A negative
    // failFrom means the source never stops.
    return [=] (std::int64_t start, juce::AudioBuffer<float>& buffer)
    {
        // Only the start of a read is compared, so a block that begins before failFrom is
        // delivered whole even if it runs past it.
        if (failFrom >= 0 && start >= failFrom)
            return 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, gen (c, start + i));
        return buffer.getNumSamples();
    };
}

TEST (WaveformPeaksTest, ConstantHalfGivesFlatBinsAndALowBand)
{
    const auto peaks = generateWaveformPeaksFrom (readerOf ([] (int, juce::int64) { return 0.5f; }, 1), 48000, 48000, 1);
    ASSERT_TRUE (peaks.valid);
    for (const auto* bins : { &peaks.overview, &peaks.detail })
        for (const auto& bin : *bins)
        {
            // 0.5 is exact in a float and min and max only select samples, so they compare
            // exactly; the rms is computed and gets a tolerance.
            EXPECT_EQ (bin.min, 0.5f);
            EXPECT_EQ (bin.max, 0.5f);
            EXPECT_NEAR (bin.rms, 0.5f, 1.0e-6f);
        }
    // Seeker bins carry only min and max, so their rms stays at its initial zero.
    for (const auto& bin : peaks.seeker)
        EXPECT_EQ (bin.rms, 0.0f);
    // A constant is all low frequency: the low band settles on it, the high
    // band decays to nothing.
    EXPECT_NEAR (peaks.detail.back().low, 0.5f, 0.01f);
    EXPECT_LT (peaks.detail.back().high, 1.0e-3f);
}

TEST (WaveformPeaksTest, BandsFollowTheToneFrequency)
{
    for (const double frequency : { 60.0, 8000.0 })
    {
        SCOPED_TRACE (frequency);
        const auto peaks = generateWaveformPeaksFrom (readerOf (sine (frequency, 48000.0, 0.8f), 1), 48000, 48000, 1);
        ASSERT_TRUE (peaks.valid);
        // Bin 1024 of 2048 lies half a second into the tone, well after the band filters have
        // settled from their start.
        const auto& bin = peaks.overview[1024];
        if (frequency < 100.0)
        {
            EXPECT_GT (bin.low, 10.0f * bin.high);
        }
        else
            EXPECT_GT (bin.high, 10.0f * bin.low);
    }
}

TEST (WaveformPeaksTest, BinCountsFollowLengthAndRate)
{
    struct Case
    {
        juce::int64 frames;
        int rate;
        std::size_t detail;
    };
    // Detail bins are 150 a second, rounded up: 441000 frames at 44100 Hz are 10 seconds and 1500
    // bins, 48 frames make 0.15 of a bin and give 1, and 48001 frames just pass 150 and give 151.
    for (const auto& c : { Case { 48000, 48000, 150 }, Case { 48, 48000, 1 }, Case { 441000, 44100, 1500 },
                           Case { 48001, 48000, 151 } })
    {
        SCOPED_TRACE (c.frames);
        const auto peaks = generateWaveformPeaksFrom (readerOf ([] (int, juce::int64) { return 0.5f; }, 1), c.frames,
                                                      c.rate, 1);
        ASSERT_TRUE (peaks.valid);
        EXPECT_EQ (peaks.overview.size(), 2048u);
        EXPECT_EQ (peaks.seeker.size(), 512u);
        EXPECT_EQ (peaks.detail.size(), c.detail);
        EXPECT_EQ (peaks.frames, c.frames);
        if (c.frames == 48)
        {
            // 48 frames over 2048 bins: only the bins a frame falls in are filled.
            int filled = 0;
            for (const auto& bin : peaks.overview)
                filled += bin.max > 0.0f ? 1 : 0;
            // Neighbouring frames land about 42.7 bins apart, so no two share a bin.
            EXPECT_EQ (filled, 48);
        }
    }
}

TEST (WaveformPeaksTest, LongestFileWithPeaksIsAbout5439Seconds)
{
    // The limit is the same in seconds at every rate because detail bins follow time, not frames:
    // 5439 seconds need 815850 bins and fit, 5440 need 816000 and do not.
    for (const double rate : { 8000.0, 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        WaveformPeaksAccumulator fits, tooLong;
        EXPECT_TRUE (fits.prepare (rate, 2, (std::int64_t) (rate * 5439.0)));
        EXPECT_FALSE (tooLong.prepare (rate, 2, (std::int64_t) (rate * 5440.0)));
    }
    WaveformPeaksAccumulator refused;
    // A rate just under the 8000 accepted above, too many channels and an empty length are each
    // refused on their own.
    EXPECT_FALSE (refused.prepare (7999.0, 1, 48000));
    EXPECT_FALSE (refused.prepare (48000.0, 65, 48000));
    EXPECT_FALSE (refused.prepare (48000.0, 1, 0));
}

TEST (WaveformPeaksTest, PayloadsQuantiseClampAndRoundHalvesToEven)
{
    std::vector<WaveformBin> bins (2048);
    bins[0] = { 1.5f, -1.5f, 0.5f, -0.5f, 0.25f, 1.0f, -1.0f };
    const auto overview = encodeWaveformPayload ((int) WaveformResolution::overview, bins);
    // Seven 16-bit values make 14 bytes a bin, times 2048 bins.
    ASSERT_EQ (overview.getSize(), 28672u);
    const auto* b = static_cast<const std::uint8_t*> (overview.getData());
    // Joins two bytes, low byte first, and goes through the unsigned type so that the sign bit
    // comes out right.
    const auto value = [b] (int i) { return (std::int16_t) (std::uint16_t) (b[2 * i] | (b[2 * i + 1] << 8)); };
    EXPECT_EQ (value (0), 32767);
    EXPECT_EQ (value (1), -32767);
    EXPECT_EQ (value (2), 16384);  // 16383.5 rounds to even
    EXPECT_EQ (value (3), -16384);
    EXPECT_EQ (value (4), 8192);   // 8191.75
    EXPECT_EQ (value (5), 32767);
    EXPECT_EQ (value (6), -32767);

    std::vector<WaveformBin> decoded;
    ASSERT_TRUE (decodeWaveformPayload ((int) WaveformResolution::overview, overview, decoded));
    ASSERT_EQ (decoded.size(), 2048u);
    // The input 1.5 was clamped to full scale when encoded, so it decodes to 1.0 and not to its
    // old value.
    EXPECT_EQ (decoded[0].min, 1.0f);
    EXPECT_NEAR (decoded[0].rms, 0.5f, 1.0e-4f);

    const auto seeker = encodeWaveformPayload ((int) WaveformResolution::seeker, std::vector<WaveformBin> (512));
    // A seeker bin is two 16-bit values, min and max, so 512 bins take 2048 bytes.
    EXPECT_EQ (seeker.getSize(), 2048u);
    EXPECT_TRUE (decodeWaveformPayload ((int) WaveformResolution::seeker, seeker, decoded));
    EXPECT_FALSE (decodeWaveformPayload ((int) WaveformResolution::seeker, juce::MemoryBlock (2047, true), decoded));
    // The decode before the refused one left 512 bins here, so an empty vector shows that a
    // refusal clears its output.
    EXPECT_TRUE (decoded.empty());
    EXPECT_FALSE (decodeWaveformPayload ((int) WaveformResolution::detail, juce::MemoryBlock(), decoded));
    // Detail has no fixed bin count: 3 bins of 14 bytes give 42.
    EXPECT_EQ (encodeWaveformPayload ((int) WaveformResolution::detail, std::vector<WaveformBin> (3)).getSize(), 42u);
}

TEST (WaveformPeaksTest, NonFiniteFramesBecomeSilenceAndAreLogged)
{
    CapturingLogger log;
    const auto gen = [] (int c, juce::int64 i)
    { return c == 1 && (i == 100 || i == 200) ? std::numeric_limits<float>::quiet_NaN() : 0.25f; };
    const auto peaks = generateWaveformPeaksFrom (readerOf (gen, 2), 48000, 48000, 2);
    ASSERT_TRUE (peaks.valid);
    EXPECT_EQ (peaks.substitutedFrames, 2);
    // Frame 100 falls in bin 4. A minimum of 0 means the whole frame was silenced: zeroing only
    // the bad channel would leave a mix of 0.125. The maximum comes from the intact frames in the
    // same bin.
    EXPECT_EQ (peaks.overview[(100 * 2048) / 48000].min, 0.0f);
    EXPECT_EQ (peaks.overview[(100 * 2048) / 48000].max, 0.25f);

    peaks.logSubstitutedFrames ("song.wav");
    EXPECT_TRUE (log.contains ("[waveform-fault] song.wav substitutedFrames=2 of 48000 declared frames - non-finite "
                               "media samples were replaced with silence in the rendered waveform"));
    // A result without substitutions logs nothing, so the log still holds just the one line from
    // above.
    WaveformPeaksResult clean;
    clean.logSubstitutedFrames ("clean.wav");
    EXPECT_EQ (log.lines().size(), 1);
}

TEST (WaveformPeaksTest, ASourceThatStopsKeepsWhatArrived)
{
    const auto gen = [] (int, juce::int64) { return 0.5f; };
    EXPECT_FALSE (generateWaveformPeaksFrom (readerOf (gen, 1, 0), 48000 * 20, 48000, 1).valid);

    // 655360 of 960000 frames arrive, about 68 percent. The bins after that stay zero, and the
    // frame count remains the declared length.
    const auto peaks = generateWaveformPeaksFrom (readerOf (gen, 1, 10 * 65536), 48000 * 20, 48000, 1);
    ASSERT_TRUE (peaks.valid);
    EXPECT_EQ (peaks.overview.front().max, 0.5f);
    EXPECT_EQ (peaks.overview.back().max, 0.0f);
    EXPECT_EQ (peaks.frames, 48000 * 20);
}

TEST (WaveformPeaksTest, ReaderEntryMixesTheStereoFoldOfItsChannels)
{
    // Three channels with no layout: the plain fold puts the third at half
    // gain on the left, (0.2 + 0.45 + 0.4) / 2.
    GeneratedReader reader (3, 48000.0, 4800, [] (int c, juce::int64) { return c == 0 ? 0.2f : c == 1 ? 0.4f : 0.9f; });
    const auto peaks = generateWaveformPeaks (reader, 0);
    ASSERT_TRUE (peaks.valid);
    // A plain mean of the three channels would give 0.5, so this value proves that the fold was
    // used.
    EXPECT_NEAR (peaks.overview[5].max, 0.525f, 1.0e-6f);
    EXPECT_EQ (peaks.detail.size(), 15u);
}

TEST (WaveformPeaksTest, FingerprintNamesSizeModificationAndDuration)
{
    TempDir dir;
    const auto file = dir.file ("a.wav");
    // The file is plain zeros, not audio: the duration in the fingerprint is the argument passed
    // in, while size and modification time in milliseconds come from the file.
    ASSERT_TRUE (file.replaceWithData (juce::MemoryBlock (1048576, true).getData(), 1048576));
    ASSERT_TRUE (file.setLastModificationTime (juce::Time (1700000000000)));
    EXPECT_EQ (makeWaveformFingerprint (file, 5000), "size:1048576|mtime:1700000000000|dur:5000");
}

} // namespace
} // namespace tarvelo::test
