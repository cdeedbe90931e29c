// The planner host's stream armer over a frame-indexed decoder (frame f of
// every file holds the value f): slot claims and their limit, priming after
// the preroll, looping regions, the reopen limit, release through the
// refill thread and after it stopped.
#include "planner/host/StreamArmerService.h"

#include "PlannerFakes.h"

#include <thread>

namespace tarvelo::test
{
namespace
{

class RecordingSink final : public IArmClaimSink
{
public:
    void onClaimed (std::int32_t slotIndex, std::uint32_t generation) noexcept override
    {
        const std::lock_guard<std::mutex> hold (lock);
        claims.emplace_back (slotIndex, generation);
    }
    std::vector<std::pair<std::int32_t, std::uint32_t>> all() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return claims;
    }

private:
    mutable std::mutex lock;
    std::vector<std::pair<std::int32_t, std::uint32_t>> claims;
};

constexpr std::int64_t headFrames = 1000;

struct ArmerRig
{
    explicit ArmerRig (int channels = 2)
        : decoder (channels), armer (decoder, channels, [] { return headFrames; }, 16, 65536, 32768)
    {
    }
    ClaimTicket ticket (std::int32_t slot = 3, std::uint32_t generation = 9) { return { &sink, slot, generation }; }

    ScriptedDecoder decoder;
    RecordingSink sink;
    host::StreamArmerService armer;
};

// Reads what the ring holds now, at most `maxFrames` (first channel of each frame).
std::vector<float> drain (host::StreamSlot& slot, std::int64_t maxFrames, int channels = 2)
{
    std::vector<float> frames;
    std::vector<float> buffer (4096 * (std::size_t) channels);
    for (;;)
    {
        const auto wanted = std::min<std::int64_t> (4096, maxFrames - (std::int64_t) frames.size());
        const auto n = host::readStreamFrames (&slot, buffer.data(), wanted);
        for (std::int64_t i = 0; i < n; ++i)
            frames.push_back (buffer[(std::size_t) (i * channels)]);
        if (n == 0)
            return frames;
    }
}

TEST (StreamArmerTest, ArmingDiscardsThePrerollAndPrimesToTheLowWaterMark)
{
    ArmerRig rig;
    const auto handle = rig.armer.arm (1, 0, 480000, rig.ticket (5, 42));
    ASSERT_NE (handle, 0u);
    EXPECT_EQ (rig.sink.all(), (std::vector<std::pair<std::int32_t, std::uint32_t>> { { 5, 42 } }));

    // Start 0 with a head of 1000: the session opens at frame 0 and the
    // first 1000 frames are read and dropped.
    const auto reads = rig.decoder.readsOf (1);
    ASSERT_FALSE (reads.empty());
    EXPECT_EQ (reads.front().firstFrame, 0);
    EXPECT_EQ (reads.front().frames, headFrames);

    auto* slot = rig.armer.slotOf (handle);
    ASSERT_NE (slot, nullptr);
    EXPECT_TRUE (slot->live.load());
    EXPECT_FALSE (slot->ended.load());
    EXPECT_GE (host::streamFill (*slot), 32768u);
    EXPECT_FALSE (rig.armer.isConsumed (handle));

    float first[2] = {};
    ASSERT_EQ (host::readStreamFrames (slot, first, 1), 1);
    EXPECT_EQ (first[0], (float) headFrames);
    EXPECT_EQ (first[1], (float) headFrames);
    EXPECT_TRUE (rig.armer.isConsumed (handle));
    EXPECT_FALSE (rig.armer.isConsumed (0));

    const auto counters = rig.armer.counters();
    EXPECT_EQ (counters.arms, 1u);
    EXPECT_EQ (counters.primedBelowLowWater, 0u);
}

TEST (StreamArmerTest, ACueShorterThanTheHeadArmsEnded)
{
    ArmerRig rig;
    const auto handle = rig.armer.arm (1, 500, 800, rig.ticket());
    ASSERT_NE (handle, 0u);
    auto* slot = rig.armer.slotOf (handle);
    EXPECT_TRUE (slot->ended.load());
    EXPECT_TRUE (host::isStreamFinished (slot));
    EXPECT_EQ (host::streamFill (*slot), 0u);
    EXPECT_TRUE (rig.decoder.readsOf (1).empty());
    EXPECT_EQ (rig.armer.counters().primedBelowLowWater, 0u);
}

TEST (StreamArmerTest, ASeventeenthArmFailsAndASlotFreesOnlyThroughTheRefillThread)
{
    ArmerRig rig;
    std::vector<std::uint64_t> handles;
    for (int i = 0; i < 16; ++i)
    {
        handles.push_back (rig.armer.arm (1, 0, 100000, rig.ticket (i, 1)));
        ASSERT_NE (handles.back(), 0u) << "arm " << i;
    }
    EXPECT_EQ (rig.armer.freeSlotCount(), 0u);
    EXPECT_EQ (rig.armer.arm (1, 0, 100000, rig.ticket (16, 1)), 0u);
    EXPECT_EQ (rig.armer.counters().armFailures, 1u);
    // The failed arm claimed nothing, so its sink heard nothing.
    EXPECT_EQ (rig.sink.all().size(), 16u);

    auto* released = rig.armer.slotOf (handles[4]);
    rig.armer.release (handles[4]);
    EXPECT_FALSE (released->live.load());
    // The count never shows the slot free before it is: the refill thread
    // frees the slot first and counts it after, so a count of 1 means the
    // slot is free, while a count of 0 may already meet a freed slot.
    if (rig.armer.freeSlotCount() == 1)
    {
        EXPECT_FALSE (released->inUse.load());
    }
    ASSERT_TRUE (waitUntil ([&] { return rig.armer.freeSlotCount() == 1; }));
    EXPECT_FALSE (released->inUse.load());
    EXPECT_FALSE (released->releasePending.load());
    EXPECT_EQ (released->session, nullptr);
    EXPECT_EQ (released->writePosition.load(), 0u);

    const auto again = rig.armer.arm (2, 0, 100000, rig.ticket (16, 2));
    EXPECT_EQ (again, handles[4]);
}

TEST (StreamArmerTest, ALoopingRegionWrapsBackToItsStartSeamlessly)
{
    ArmerRig rig;
    // Loop 100 .. 5099; the head covers 100 .. 1099.
    const auto region = makeLoopRegion (100, 5000, headFrames);
    const auto handle = rig.armer.armRegion (1, region, rig.ticket());
    ASSERT_NE (handle, 0u);
    auto* slot = rig.armer.slotOf (handle);
    ASSERT_TRUE (waitUntil ([&] { return host::streamFill (*slot) >= 40000; }));

    const auto frames = drain (*slot, 40000);
    ASSERT_EQ (frames.size(), 40000u);
    // Head end to region end once, then the region again and again.
    std::int64_t expected = 1100;
    for (std::size_t i = 0; i < frames.size(); ++i)
    {
        ASSERT_EQ (frames[i], (float) expected) << "frame " << i;
        expected = expected + 1 == 5100 ? 100 : expected + 1;
    }
    EXPECT_GE (rig.armer.counters().loopWraps, 7u);
    EXPECT_FALSE (slot->ended.load());
}

TEST (StreamArmerTest, ALoopThatNeverYieldsEndsAfterTwoReopens)
{
    ArmerRig rig;
    rig.decoder.setFile (1, { 0 }); // an empty file: every session reads nothing
    const auto handle = rig.armer.armRegion (1, makeLoopRegion (0, 500, 0), rig.ticket());
    ASSERT_NE (handle, 0u);
    auto* slot = rig.armer.slotOf (handle);
    EXPECT_TRUE (slot->ended.load());
    EXPECT_EQ (rig.armer.counters().loopWraps, 2u);
    EXPECT_EQ (rig.decoder.openCount(), 3);
    EXPECT_EQ (host::streamFill (*slot), 0u);
}

TEST (StreamArmerTest, AFailedOpenGivesTheClaimedSlotBack)
{
    ArmerRig rig;
    rig.decoder.setFile (1, { 1000000, true });
    EXPECT_EQ (rig.armer.arm (1, 0, 100000, rig.ticket (2, 7)), 0u);
    // The planner heard of the claim before the open failed.
    EXPECT_EQ (rig.sink.all().size(), 1u);
    EXPECT_EQ (rig.armer.freeSlotCount(), 16u);
    EXPECT_EQ (rig.armer.counters().armFailures, 1u);
}

TEST (StreamArmerTest, AfterStopThreadAReleaseFreesItsSlotAtOnce)
{
    ArmerRig rig;
    const auto a = rig.armer.arm (1, 0, 100000, rig.ticket());
    const auto b = rig.armer.arm (1, 0, 100000, rig.ticket());
    ASSERT_NE (a, 0u);
    ASSERT_NE (b, 0u);
    rig.armer.release (a);
    rig.armer.stopThread();
    // Stopping freed every slot still in use, the released one included.
    EXPECT_EQ (rig.armer.freeSlotCount(), 16u);
    const auto c = rig.armer.arm (1, 0, 100000, rig.ticket());
    ASSERT_NE (c, 0u);
    EXPECT_EQ (rig.armer.freeSlotCount(), 15u);
    rig.armer.release (c);
    EXPECT_EQ (rig.armer.freeSlotCount(), 16u);
    rig.armer.stopThread(); // a second call finds nothing to do
    EXPECT_EQ (rig.armer.freeSlotCount(), 16u);
}

// A consumer that reads as fast as it can, with the refill thread topping
// the ring up behind it: every frame arrives once, in order.
TEST (StreamArmerThreadTest, AnUnpacedConsumerSeesEveryFrameOnceInOrder)
{
    ArmerRig rig;
    constexpr std::int64_t length = 48000 * 180; // three minutes
    rig.decoder.setFile (1, { length });
    const auto handle = rig.armer.arm (1, 0, length, rig.ticket());
    ASSERT_NE (handle, 0u);
    auto* slot = rig.armer.slotOf (handle);

    std::int64_t expected = headFrames;
    std::int64_t mismatches = 0;
    std::vector<float> buffer (4096 * 2);
    std::thread consumer ([&] {
        for (;;)
        {
            const auto n = host::readStreamFrames (slot, buffer.data(), 4096);
            for (std::int64_t i = 0; i < n; ++i, ++expected)
                if (buffer[(std::size_t) (i * 2)] != (float) expected || buffer[(std::size_t) (i * 2 + 1)] != (float) expected)
                    ++mismatches;
            if (n == 0)
            {
                // Ended and drained: nothing more will come.
                if (host::isStreamFinished (slot) && host::streamFill (*slot) == 0)
                    return;
                std::this_thread::yield();
            }
        }
    });
    consumer.join();
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (expected, length);
    EXPECT_EQ (rig.armer.counters().decodeFailures, 0u);
}

} // namespace
} // namespace tarvelo::test
