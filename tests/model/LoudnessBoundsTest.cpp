#include "model/LoudnessBounds.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (LoudnessBoundsTest, FoldedPeakGainBoundTable)
{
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
    EXPECT_FALSE (isTruePeakImplausible (30.0f, 6));
    EXPECT_TRUE (isTruePeakImplausible (30.1f, 6));
    EXPECT_TRUE (isTruePeakImplausible (24.01f, 0)) << "no channels counts as one";

    EXPECT_NEAR (implausibleLufsBound (2), 20.0f, 1e-5f);
    EXPECT_NEAR (implausibleLufsBound (0), 20.0f, 1e-5f);
    EXPECT_NEAR (implausibleLufsBound (worstCaseChannelCount), 20.0f + 20.0f * std::log10 (16.5f), 1e-4f);
    EXPECT_NEAR (implausibleTruePeakBound (6), 24.0f + 20.0f * std::log10 (2.0f), 1e-4f);
}
