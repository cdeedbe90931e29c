/*
 * Checks how SampleBuffer condenses its audio into overview and fine peak buckets, including
 * short, one-sided and empty audio.
 */
#include "audio/cache/SampleBuffer.h"

#include <gtest/gtest.h>

using tarvelo::SampleBuffer;

TEST (SampleBufferTest, OverviewBucketCounts)
{
    // The counts fit a bucket of frames / 512 whole frames, with a partial last bucket kept: 1535
    // frames give 2 per bucket and so 768 buckets.
    const struct { int frames; size_t buckets; } cases[] = { { 1000, 1000 }, { 1024, 512 }, { 1535, 768 }, { 2048, 512 } };
    for (auto& c : cases)
    {
        SampleBuffer b;
        b.audio.setSize (2, c.frames);
        b.audio.clear();
        b.computeOverviewPeaks();
        EXPECT_EQ (b.overviewMin.size(), c.buckets) << c.frames;
        EXPECT_EQ (b.overviewMax.size(), c.buckets) << c.frames;
    }
}

TEST (SampleBufferTest, PositiveSignalKeepsMinAtZeroAndFineBucketsCoverTheTail)
{
    SampleBuffer b;
    b.audio.setSize (2, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            b.audio.setSample (c, i, 0.25f + (float) i / 1000.0f);
    b.computeOverviewPeaks();
    for (auto v : b.overviewMin)
        EXPECT_EQ (v, 0.0f);
    b.computeFinePeaks();
    ASSERT_EQ (b.fineMax.size(), 2u);
    EXPECT_EQ (b.fineBucketFrames, 64);
    // The second 64-frame bucket holds only frames 64 to 99, and its peak is the last sample of
    // the rising ramp.
    EXPECT_FLOAT_EQ (b.fineMax[1], 0.25f + 99.0f / 1000.0f);
}

TEST (SampleBufferTest, EmptyBufferLeavesSummariesAlone)
{
    SampleBuffer b;
    b.overviewMin = { -1.0f };
    b.computeOverviewPeaks();
    b.computeFinePeaks();
    EXPECT_EQ (b.overviewMin.size(), 1u);
    EXPECT_EQ (b.fineBucketFrames, 0);
    EXPECT_EQ (b.sampleRate, 48000.0);
}
