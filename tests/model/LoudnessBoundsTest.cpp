#include "model/LoudnessBounds.h"

#include <gtest/gtest.h>

TEST (LoudnessBoundsTest, FoldedPeakGainBoundTable)
{
    const struct { int channels; float bound; } cases[] = {
        { -3, 1.0f }, { 0, 1.0f }, { 1, 1.0f }, { 2, 1.0f }, { 3, 1.5f }, { 4, 1.5f }, { 6, 2.0f }, { 64, 16.5f },
    };
    for (auto& c : cases)
        EXPECT_FLOAT_EQ (tarvelo::foldedPeakGainBound (c.channels), c.bound) << c.channels;
}
