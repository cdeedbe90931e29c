/*
 * Checks how a fixed set of equal-sized slots holds chunks of decoded audio for one keyed file.
 * reset gives the cache its key and shape first, and later calls are matched against that key.
 * Chunks go in with store, markProtected names the frame ranges whose chunks must survive
 * eviction, and read copies a range out or reports the first frame it could not deliver. Sample
 * values are derived from their frame number, so a copy from the wrong place shows up as a wrong
 * value.
 */
#include "audio/decode/LongAudioChunkCache.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::ScopedAllocationCounter;

namespace
{
constexpr std::uint64_t key = 77;

// A chunk whose samples encode their own frame position (and channel).
juce::AudioBuffer<float> chunkAt (std::int64_t start, int frames, int channels = 2)
{
    juce::AudioBuffer<float> b (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, (float) (start + i) + 0.5f * (float) c);
    return b;
}

LongAudioChunkCache makeCache (int slots = 3, int chunkFrames = 100)
{
    LongAudioChunkCache cache;
    cache.reset ({ key, 48000.0, 10000, 2 }, chunkFrames, slots);
    return cache;
}

bool holds (const LongAudioChunkCache& cache, std::int64_t start, int count = 1)
{
    juce::AudioBuffer<float> dest (2, std::max (1, count));
    return cache.read (key, { start, count }, dest, 0).complete;
}
} // namespace

TEST (LongAudioChunkCacheTest, StoreRefusesWhatDoesNotFit)
{
    auto cache = makeCache();
    EXPECT_FALSE (cache.store (key, 0, chunkAt (0, 101))) << "longer than a slot";
    EXPECT_FALSE (cache.store (key, 0, chunkAt (0, 50, 1))) << "wrong channel count";
    EXPECT_FALSE (cache.store (key + 1, 0, chunkAt (0, 50))) << "another file";
    EXPECT_FALSE (cache.store (key, -1, chunkAt (0, 50)));
    EXPECT_FALSE (cache.store (key, 0, juce::AudioBuffer<float> (2, 0)));
    EXPECT_TRUE (cache.store (key, 0, chunkAt (0, 100)));

    // Slots of zero frames can hold nothing, so even a one-frame chunk is refused.
    LongAudioChunkCache empty;
    empty.reset ({ key, 48000.0, 10000, 2 }, 0, 4);
    EXPECT_FALSE (empty.store (key, 0, chunkAt (0, 1)));
}

TEST (LongAudioChunkCacheTest, EvictsTheOldestUnprotectedChunk)
{
    auto cache = makeCache (3);
    ASSERT_TRUE (cache.store (key, 0, chunkAt (0, 100)));
    ASSERT_TRUE (cache.store (key, 100, chunkAt (100, 100)));
    ASSERT_TRUE (cache.store (key, 200, chunkAt (200, 100)));

    // Frames 50 to 59 lie in the chunk at 0, which protects the oldest chunk as a whole. The store
    // at 300 finds all three slots full and has to take the next oldest, the one at 100.
    const LongAudioFrameRange playhead[] = { { 50, 10 } };
    cache.markProtected (playhead, 1);
    ASSERT_TRUE (cache.store (key, 300, chunkAt (300, 100)));
    EXPECT_TRUE (holds (cache, 0)) << "protected";
    EXPECT_FALSE (holds (cache, 100)) << "oldest unprotected went";
    EXPECT_TRUE (holds (cache, 200));

    // Storing the same start again reuses its slot: nothing else is evicted.
    ASSERT_TRUE (cache.store (key, 200, chunkAt (200, 100)));
    EXPECT_TRUE (holds (cache, 300));
    EXPECT_TRUE (holds (cache, 0));

    // Frames 0 to 999 touch the held chunks at 0, 200 and 300, so no slot is left for 500.
    const LongAudioFrameRange everything[] = { { 0, 1000 } };
    cache.markProtected (everything, 1);
    EXPECT_FALSE (cache.store (key, 500, chunkAt (500, 100))) << "every slot protected";
    // A protected chunk is not overwritten in place: its start goes to another slot.
    cache.markProtected (nullptr, 0);
    // One protected frame is enough to keep its chunk. Overwriting in place would leave 40 frames
    // at 0, and the 100-frame read below would fail.
    const LongAudioFrameRange first[] = { { 0, 1 } };
    cache.markProtected (first, 1);
    ASSERT_TRUE (cache.store (key, 0, chunkAt (0, 40)));
    EXPECT_TRUE (holds (cache, 0, 100)) << "the protected 100-frame chunk still answers";
}

TEST (LongAudioChunkCacheTest, ReadsAcrossChunksAndReportsWhatIsMissing)
{
    auto cache = makeCache (4);
    ASSERT_TRUE (cache.store (key, 0, chunkAt (0, 100)));
    ASSERT_TRUE (cache.store (key, 100, chunkAt (100, 100)));
    ASSERT_TRUE (cache.store (key, 300, chunkAt (300, 100)));

    juce::AudioBuffer<float> dest (2, 500);
    dest.clear();
    // Frames 50 to 99 come from the first chunk and 100 to 169 from the second; the last argument
    // puts them at index 5 of the destination.
    auto r = cache.read (key, { 50, 120 }, dest, 5);
    EXPECT_TRUE (r.complete);
    EXPECT_EQ (r.framesCopied, 120);
    EXPECT_EQ (r.nextFrame, 0);
    for (int i = 0; i < 120; ++i)
        ASSERT_EQ (dest.getSample (1, 5 + i), (float) (50 + i) + 0.5f);

    // Frames 150 to 199 are held, yet an incomplete read reports no copied frames; nextFrame tells
    // the caller which frame is needed.
    r = cache.read (key, { 150, 200 }, dest, 0);
    EXPECT_FALSE (r.complete);
    EXPECT_EQ (r.framesCopied, 0);
    EXPECT_EQ (r.nextFrame, 200) << "first frame of the gap";

    // The destination has 500 - 300 = 200 frames of room, so the read can get no further than 0 +
    // 200.
    r = cache.read (key, { 0, 300 }, dest, 300);
    EXPECT_FALSE (r.complete);
    EXPECT_EQ (r.nextFrame, 200) << "first + room";

    // A start behind the end becomes 10000, which leaves an empty range, and an empty range counts
    // as complete.
    EXPECT_EQ (cache.read (key, { 20000, 10 }, dest, 0).nextFrame, 10000) << "clamped to the file";
    EXPECT_TRUE (cache.read (key, { 20000, 10 }, dest, 0).complete);
    EXPECT_FALSE (cache.read (key, { 0, 10 }, dest, 500).complete) << "index past the destination";

    // A reset for another file empties the cache for the old key, and nextFrame stays at the
    // requested start.
    cache.reset ({ key + 1, 48000.0, 10000, 2 }, 100, 4);
    r = cache.read (key, { 0, 10 }, dest, 0);
    EXPECT_FALSE (r.complete);
    EXPECT_EQ (r.nextFrame, 0);
    EXPECT_FALSE (holds (cache, 0));
}

TEST (LongAudioChunkCacheTest, StoreAndReadNeverAllocate)
{
    if (! ScopedAllocationCounter::available())
        GTEST_SKIP() << "allocations cannot be counted under a sanitizer";
    {
        ScopedAllocationCounter selfCheck;
        juce::AudioBuffer<float> scratch (2, 64);
        EXPECT_GT (selfCheck.allocations(), 0u) << "the counter must see JUCE's buffers";
    }
    auto cache = makeCache (4, 4096);
    const auto a = chunkAt (0, 4096), b = chunkAt (4096, 4096), c = chunkAt (8192, 1000);
    juce::AudioBuffer<float> dest (2, 9000);
    const LongAudioFrameRange ranges[] = { { 0, 10 }, { 8192, 10 } };

    // Results are collected in a plain array and checked after the counter's scope, so that the
    // test macros cannot add allocations of their own.
    bool ok[7] {};
    std::size_t allocations = 0;
    {
        ScopedAllocationCounter counter;
        ok[0] = cache.store (key, 0, a);
        ok[1] = cache.store (key, 4096, b);
        ok[2] = cache.store (key, 8192, c);
        // Protects the chunks at 0 and 8192. Once the store at 12288 has filled the fourth slot,
        // 4096 is the oldest that may go.
        cache.markProtected (ranges, 2);
        ok[3] = cache.store (key, 12288, c);
        ok[4] = cache.store (key, 16384, c); // evicts the chunk at 4096
        ok[5] = cache.read (key, { 100, 3000 }, dest, 0).complete;
        // Frames 100 to 8099 need the evicted chunk at 4096, so this read has to be incomplete.
        ok[6] = ! cache.read (key, { 100, 8000 }, dest, 0).complete;
        allocations = counter.allocations();
    }
    for (bool b : ok)
        EXPECT_TRUE (b);
    EXPECT_EQ (allocations, 0u);
}
