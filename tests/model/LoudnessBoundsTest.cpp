/*
 * Checks the limits beyond which a loudness or true peak figure is taken as a measuring error. One
 * family derives its limits from the gain that folding channels down can add; the stored figures
 * have a ceiling per channel count and a fixed peak limit.
 */
#include "model/LoudnessBounds.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (LoudnessBoundsTest, FoldedPeakGainBoundTable)
{
    // The bounds fit (1 + pairs) / 2, an odd channel counting as a pair: 6 channels give (1 + 3) /
    // 2 = 2. Counts below 1 act as one channel.
    const struct { int channels; float bound; } cases[] = {
        { -3, 1.0f }, { 0, 1.0f }, { 1, 1.0f }, { 2, 1.0f }, { 3, 1.5f }, { 4, 1.5f }, { 6, 2.0f }, { 64, 16.5f },
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (tarvelo::foldedPeakGainBound (c.channels), c.bound) << c.channels;
}

TEST (LoudnessBoundsTest, PlausibilityLimitsFollowTheFoldedGain)
{
    using namespace tarvelo;
    EXPECT_FALSE (isTruePeakImplausible (24.0f, 2));
    EXPECT_TRUE (isTruePeakImplausible (24.01f, 2));
    // Six channels raise the limit by 20 * log10 (2), about 6.02, to 30.02.
    EXPECT_FALSE (isTruePeakImplausible (30.0f, 6));
    EXPECT_TRUE (isTruePeakImplausible (30.1f, 6));
    EXPECT_TRUE (isTruePeakImplausible (24.01f, 0)) << "no channels counts as one";

    EXPECT_NEAR (implausibleLufsBound (2), 20.0f, 1e-5f);
    EXPECT_NEAR (implausibleLufsBound (0), 20.0f, 1e-5f);
    EXPECT_NEAR (implausibleLufsBound (worstCaseChannelCount), 20.0f + 20.0f * std::log10 (16.5f), 1e-4f);
    EXPECT_NEAR (implausibleTruePeakBound (6), 24.0f + 20.0f * std::log10 (2.0f), 1e-4f);
}

TEST (LoudnessBoundsTest, StoredLoudnessCeilingPerChannelCount)
{
    // The ceilings fit 20 + 10 * log10 (channels / 2). An unknown count gets the 64-channel
    // ceiling here, the most lenient one, not that of one channel.
    const struct { int channels; double ceiling; } cases[] = {
        { -1, 35.051498 }, { 0, 35.051498 }, { 1, 16.989700 }, { 2, 20.0 },
        { 4, 23.010300 }, { 6, 24.771214 }, { 8, 26.020601 }, { 64, 35.051498 },
    };
    // The figures are the ceilings as the comparison sees them: rounded to
    // 32-bit floats.
    for (auto& c : cases)
        EXPECT_EQ ((float) tarvelo::storedLoudnessCeiling (c.channels), (float) c.ceiling) << c.channels;
}

TEST (LoudnessBoundsTest, ImplausibilityComparesSinglePrecisionFigures)
{
    // The stereo ceiling is 20 + 2^-21, which is 20.0f: 20 stays, the next
    // float above it does not.
    EXPECT_FALSE (tarvelo::isStoredLoudnessImplausible (20.0, 2));
    EXPECT_TRUE (tarvelo::isStoredLoudnessImplausible (std::nextafter (20.0f, 30.0f), 2));
    EXPECT_TRUE (tarvelo::isStoredLoudnessImplausible (20.5, 2));
    EXPECT_TRUE (tarvelo::isStoredLoudnessImplausible (17.0, 1));
    // Just under the 35.05 that applies without a channel count.
    EXPECT_FALSE (tarvelo::isStoredLoudnessImplausible (35.0, 0));
    EXPECT_FALSE (tarvelo::isStoredTruePeakImplausible (24.0));
    EXPECT_TRUE (tarvelo::isStoredTruePeakImplausible (24.01));
    EXPECT_TRUE (tarvelo::isStoredTruePeakImplausible (30.0));
}
