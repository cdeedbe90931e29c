/*
 * These tests drive a planner over fake parts and check which audio a cue keeps as its tier, its
 * range or the demand for streams changes. A test fills a topology, where list 0 asks for whole
 * audio or a head with a stream, list 1 for a head and list 4 for metadata, and hands it over with
 * replaceTopology. It then reads the slot under a pin and compares states, counters and bytes. A
 * pin plays the part of a sounding voice: it keeps the buffer it read alive, and a touched cue
 * counts as playing only while pinned.
 */
#include "PlannerFakes.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

// Cues 1 and 2 take both streams, so cue 3 is left with its head. With heats of 1, 2 and 5, the
// touch on cue 3 must cost cue 1 its stream.
TEST (StreamClaimsTest, APlayingCueTakesTheColdestIdleStream)
{
    PlannerRig rig;
    rig.armer.setCapacity (2);
    rig.heat.set (1, 1.0f);
    rig.heat.set (2, 2.0f);
    rig.heat.set (3, 5.0f);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 200000), cueSpec (2, 200000) };
    topology.lists[2] = { cueSpec (3, 200000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (3, PlannerSlotState::HeadReady));
    // Read before the touch, because the steal takes this handle away from the slot and the last
    // check needs it.
    const auto coldHandle = rig.planner->slotAt (rig.slotOf (1))->stream.load();

    auto playing = pinWhenReadable (*rig.planner, rig.slotOf (3), 3);
    ASSERT_TRUE (playing);
    ASSERT_TRUE (rig.planner->postTouch (rig.slotOf (3)));
    ASSERT_TRUE (rig.waitForState (3, PlannerSlotState::StreamArmed));
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::HeadReady) << "the coldest gave its stream up, keeping its head";
    EXPECT_EQ (rig.stateOf (2), PlannerSlotState::StreamArmed);
    EXPECT_EQ (rig.planner->counters().streamSteals, 1u);
    EXPECT_EQ (rig.armer.releasedHandles(), std::vector<std::uint64_t> { coldHandle });
    refuseCueSlotReading (playing);
}

// With no capacity the touch becomes a waiting request, seen in the starved counter. Once the pin
// is gone, that request must not take a stream that becomes available later.
TEST (StreamClaimsTest, ARequestWhoseCueStoppedPlayingIsDropped)
{
    PlannerRig rig;
    rig.armer.setCapacity (0);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[2] = { cueSpec (1, 200000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::HeadReady));

    auto playing = pinWhenReadable (*rig.planner, rig.slotOf (1), 1);
    ASSERT_TRUE (playing);
    ASSERT_TRUE (rig.planner->postTouch (rig.slotOf (1)));
    ASSERT_TRUE (waitUntil ([&] { return rig.planner->counters().streamStarved > 0; }));

    refuseCueSlotReading (playing); // the voice ended
    // The loop gets time to notice the lost pin before the counter is read; otherwise a late retry
    // could still raise it.
    rig.waitForIterations (2);
    const auto starved = rig.planner->counters().streamStarved;
    // A request still alive would be armed now, so an arm count of 0 shows that it was dropped.
    rig.armer.setCapacity (1);
    rig.waitForIterations (2);
    EXPECT_EQ (rig.planner->counters().streamStarved, starved);
    EXPECT_EQ (rig.armer.armCount(), 0);
    EXPECT_EQ (contractStateForSlotState ((std::uint8_t) rig.stateOf (1), true), CueContractState::HeadReady)
        << "it still plays from its head";
}

TEST (StreamClaimsTest, AClaimOutsideTheTableOrOfAnotherGenerationChangesNothing)
{
    // The armer reports claims it should not; the cue's stream job, which
    // then fails, is still treated as never claimed.
    PlannerRig rig;
    rig.armer.setFailure (FakeArmer::Failure::claimsOldGeneration);
    // One index below the table and one past it, reported before the planner starts.
    rig.planner->claimSink().onClaimed (-1, 0);
    rig.planner->claimSink().onClaimed (64, 0);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 200000) };
    const auto epoch = rig.replaceTopology (topology);
    // The failed stream job still leaves exactly one 'd' event for the epoch, and the head stays
    // usable.
    EXPECT_EQ (rig.listener.count ('d', epoch), 1);
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::HeadReady);
}

TEST (StreamClaimsTest, APinnedSlotsOldBufferIsFreedOnlyByASweepThatFindsItUnpinned)
{
    PlannerRig rig;
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000) };
    rig.replaceTopology (topology);
    auto playing = pinWhenReadable (*rig.planner, rig.slotOf (1), 1);
    ASSERT_TRUE (playing);
    ASSERT_TRUE (holdsFrames (playing.full, 0, 6000));

    // Moving the start from 0 to 100 makes the loaded audio outdated and forces a new decode while
    // the old buffer is pinned.
    topology.lists[0] = { cueSpec (1, 6000, 100) };
    rig.replaceTopology (topology); // a new whole decode replaces the played one, which is retired
    EXPECT_TRUE (holdsFrames (playing.full, 0, 6000)) << "the played buffer is intact";
    // A stereo float frame takes 8 bytes, so each buffer is 48000 bytes and the old and new ones
    // together are 96000.
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 2 * 6000u * 8);
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.full, 100, 6000)); }));
    rig.replaceTopology (topology); // settles while still pinned
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 2 * 6000u * 8);
    EXPECT_TRUE (holdsFrames (playing.full, 0, 6000));

    refuseCueSlotReading (playing);
    rig.replaceTopology (topology); // the next settle sweeps it
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 6000u * 8);
    // The allocator's own count agrees, so the old buffer was really freed and not just left out
    // of the planner's sum.
    EXPECT_EQ (rig.memory.outstanding.load(), 6000u * 8);
}

TEST (StreamClaimsTest, AWholeCueDemotedToTheHeadTierKeepsAHeadCarvedFromIt)
{
    PlannerRig rig;
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 10000, 500) };
    rig.replaceTopology (topology);
    ASSERT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::heads), 0u);

    // The topology object is reused, so the old list must be emptied or the cue would stand in two
    // tiers.
    topology.lists[0].clear();
    topology.lists[1] = { cueSpec (1, 10000, 500) };
    rig.replaceTopology (topology);
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::HeadReady);
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) {
        // The head holds frames 500 to 4499, the first 4000 of the whole buffer, and takes 32000
        // bytes once that buffer is gone.
        EXPECT_TRUE (holdsFrames (r.head, 500, 4000));
        EXPECT_EQ (r.full, nullptr);
    }));
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 0u);
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::heads), 4000u * 8);
}

TEST (StreamClaimsTest, AHeadOfAnOldRangeDoesNotOutliveTheWholeDecodeOfTheNewOne)
{
    // After a trim change the cue is decoded whole from its new start; once
    // it drops back to its head, the head must start there too.
    PlannerRig rig;
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[1] = { cueSpec (1, 10000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::HeadReady));

    topology.lists[1].clear();
    topology.lists[0] = { cueSpec (1, 10000, 300) };
    rig.replaceTopology (topology);
    ASSERT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);

    topology.lists[0].clear();
    topology.lists[1] = { cueSpec (1, 10000, 300) };
    rig.replaceTopology (topology);
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::HeadReady);
    // Frames carry their file position as value, so a leftover head from the first range would
    // start with 0 instead of 300 and fail here.
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.head, 300, 4000)); }));
}

TEST (StreamClaimsTest, ADemotionToTheMetadataTierFreesBuffersAndTheStream)
{
    PlannerRig rig;
    // The 64 bytes given here are what must remain at the end, when the head and the stream are
    // gone.
    rig.meta.setKnown (1, 64);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[4] = { cueSpec (1, 200000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::MetaOnly));

    topology.lists[4].clear();
    topology.lists[0] = { cueSpec (1, 200000) };
    rig.replaceTopology (topology);
    ASSERT_EQ (rig.stateOf (1), PlannerSlotState::StreamArmed);

    topology.lists[0].clear();
    topology.lists[4] = { cueSpec (1, 200000) };
    rig.replaceTopology (topology);
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::MetaOnly);
    EXPECT_EQ (rig.armer.liveCount(), 0u);
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::heads), 0u);
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::metadata), 64u);
}
