/*
 * These tests cover the planner's surroundings: the cue table, the touch ring, the command queue,
 * starting and stopping, the settling of epochs and promotion by touch. The table and the ring are
 * tried on a planner that was never started, so no planner thread interferes. The other tests
 * start it and close gates in the fake topology or decoder to hold it at a known point while
 * commands pile up or a deadline passes.
 */
#include "PlannerFakes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (CueTableTest, RegistrationBeyondCapacityIsRefusedAndAnExistingIdKeepsItsSlotAndRange)
{
    auto config = PlannerRig::smallConfig();
    config.maxCues = 3;
    PlannerRig rig (config);
    auto& planner = *rig.planner;

    EXPECT_EQ (planner.upsertCue (cueSpec (10, 100, 5)), 0);
    EXPECT_EQ (planner.upsertCue (cueSpec (11, 100)), 1);
    EXPECT_EQ (planner.upsertCue (cueSpec (12, 100)), 2);
    // The table holds three cues, so both further ids get -1 and each refusal is counted.
    EXPECT_EQ (planner.upsertCue (cueSpec (13, 100)), -1);
    EXPECT_EQ (planner.upsertCue (cueSpec (14, 100)), -1);
    EXPECT_EQ (planner.counters().upsertRejected, 2u);

    // A known id is looked up before capacity matters, so the full table still answers with slot
    // 0. The new length 999 and start 77 are ignored, and the slot keeps 100 and 5.
    EXPECT_EQ (planner.upsertCue (cueSpec (10, 999, 77)), 0);
    const auto* slot = planner.slotAt (0);
    ASSERT_NE (slot, nullptr);
    EXPECT_EQ (slot->startFrame, 5);
    EXPECT_EQ (slot->lengthFrames, 100);
    EXPECT_EQ (slot->mediaId, 1010u);
    EXPECT_EQ (slot->tier, 1) << "a new slot starts at tier 1";
    EXPECT_EQ (slot->version.load(), 0);

    EXPECT_EQ (planner.cueIndexForKey (12), 2);
    EXPECT_EQ (planner.cueIndexForKey (13), -1);
    EXPECT_EQ (planner.slotCount(), 3);
    // Indexes on both sides of the table read as state 0, so callers can pass the -1 of a failed
    // lookup straight on.
    EXPECT_EQ (planner.cueStateAt (-1), 0);
    EXPECT_EQ (planner.cueStateAt (planner.slotCount()), 0);
    EXPECT_EQ (planner.slotAt (3), nullptr);
    EXPECT_FALSE (planner.pinAndReadSlot (-1, 10)) << "nothing to read outside the table";
    EXPECT_FALSE (planner.pinAndReadSlot (0, 11)) << "the slot belongs to another cue";
    // A refused reading must leave no pin behind, since a pinned slot counts as playing.
    EXPECT_EQ (slot->pins.load(), 0u);
}

TEST (TouchRingTest, TheTouchAfterTwoHundredFiftySixIsDroppedAndCounted)
{
    PlannerRig rig;
    // Nothing drains the ring because the planner is not started. The indexes repeat after seven
    // and no cue is registered, which shows that touches are neither merged nor checked against
    // the table when posted.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE (rig.planner->postTouch (i % 7)) << i;
    EXPECT_FALSE (rig.planner->postTouch (3));
    EXPECT_EQ (rig.planner->counters().touchesDropped, 1u);
}

TEST (PlannerCommandTest, BackToBackReplansCollapseButATopologyCommandBetweenKeepsThemAll)
{
    PlannerRig rig;
    auto& planner = *rig.planner;
    planner.postCommand ({ PlannerCommand::replan, 0, 0.0 });
    EXPECT_EQ (planner.queuedCommands(), 0u) << "ignored before start";

    planner.start();
    // The closed gate holds the first pass while it fetches the topology, so the commands below
    // stay in the queue and can be counted.
    rig.topology.gate.close();
    planner.postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    ASSERT_TRUE (waitUntil ([&] { return rig.topology.gate.waitingCount() == 1; })) << "the pass never started";

    planner.postCommand ({ PlannerCommand::replan, 0, 0.0 });
    planner.postCommand ({ PlannerCommand::replan, 0, 0.0 });
    EXPECT_EQ (planner.queuedCommands(), 1u);
    // A replan merges only with a replan directly before it. The queue now reads replan,
    // topologyReplaced, replan; merging the last one into the first would lose the plan that has
    // to follow the new topology.
    planner.postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    planner.postCommand ({ PlannerCommand::replan, 0, 0.0 });
    EXPECT_EQ (planner.queuedCommands(), 3u);

    rig.topology.gate.open();
    // One pass for the command that was held at the gate and one for each of the three queued make
    // four. Replans start no new epoch.
    ASSERT_TRUE (waitUntil ([&] { return planner.passCount() == 4; }));
    EXPECT_EQ (planner.currentEpoch(), 2u) << "two topology commands, two epochs";

    planner.stop();
    planner.postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    EXPECT_EQ (planner.queuedCommands(), 0u) << "ignored once stopped";
}

TEST (PlannerLifecycleTest, StopBeforeStartOrTwiceDoesNothingAndTheFrozenTableStaysReadable)
{
    PlannerRig rig;
    auto& planner = *rig.planner;
    planner.stop();
    EXPECT_FALSE (planner.isRunning());

    planner.start();
    // The second start must leave the running planner as it is.
    planner.start();
    EXPECT_TRUE (planner.isRunning());
    TopologySnapshot topology;
    topology.lists[2] = { cueSpec (1, 3000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::HeadReady));

    planner.stop();
    planner.stop();
    EXPECT_FALSE (planner.isRunning());
    EXPECT_EQ (planner.cueIndexForKey (1), 0);
    EXPECT_EQ (planner.cueStateAt (0), (std::uint8_t) PlannerSlotState::HeadReady);
    // Registration does not need the running planner: after stop a new cue still gets the next
    // slot.
    EXPECT_EQ (planner.upsertCue (cueSpec (2, 10)), 1);
    // The one topology settled once, and neither stop call adds another settlement.
    EXPECT_EQ (planner.counters().contractsSettled, 1u);
}

// With no cues there is no later completion that could settle the epoch, so the pass has to report
// it itself.
TEST (PlannerEpochTest, AnEmptyTopologyIsReadyInTheSamePass)
{
    PlannerRig rig;
    rig.planner->start();
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    ASSERT_TRUE (waitUntil ([&] { return rig.planner->passCount() == 1; }));
    EXPECT_EQ (rig.listener.count ('r', 1), 1) << "reported before the pass was counted";
    EXPECT_EQ (rig.planner->counters().contractsSettled, 1u);
}

TEST (PlannerEpochTest, AMissedDeadlineIsReportedDegradedAndTheLaterSettleAgain)
{
    auto config = PlannerRig::smallConfig();
    // Ten milliseconds pass for certain while the gate holds the only decode, so the deadline is
    // missed on every run.
    config.readyTimeoutSeconds = 0.01;
    PlannerRig rig (config);
    rig.decoder.setFile (1001, { 1 << 20, false, true });
    rig.decoder.gate.close();
    rig.planner->start();

    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000) };
    rig.topology.set (topology);
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    ASSERT_TRUE (waitUntil ([&] { return rig.listener.count ('d', 1) == 1; }));
    EXPECT_EQ (rig.listener.events().front().count, 1u) << "one job still pending";
    EXPECT_EQ (rig.planner->counters().deadlineDegraded, 1u);
    // Degraded is reported in place of ready, not along with it.
    EXPECT_EQ (rig.listener.count ('r', 1), 0);

    rig.decoder.gate.open();
    // The epoch stays open after its deadline: the late decode still brings the ready report for
    // epoch 1, and the degraded counter remains at 1.
    ASSERT_TRUE (waitUntil ([&] { return rig.listener.count ('r', 1) == 1; }));
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);
    EXPECT_EQ (rig.planner->counters().deadlineDegraded, 1u);
}

TEST (TouchPromotionTest, OnlyHeadsOfPlayingCuesArePromoted)
{
    PlannerRig rig;
    auto& planner = *rig.planner;
    planner.start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000), cueSpec (2, 200000) }; // a whole decode and a stream
    topology.lists[1] = { cueSpec (3, 6000) };                      // a short head
    topology.lists[2] = { cueSpec (4, 200000) };                    // a long head
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::FullReady));
    ASSERT_TRUE (rig.waitForState (2, PlannerSlotState::StreamArmed));
    ASSERT_TRUE (rig.waitForState (3, PlannerSlotState::HeadReady));
    ASSERT_TRUE (rig.waitForState (4, PlannerSlotState::HeadReady));
    // Taken once all four cues are at rest, so that opens made by the plan itself are not mistaken
    // for promotions.
    const auto opensBefore = rig.decoder.openCount();

    // Cue 4 plays (its slot is pinned) and needs a stream to go past its head.
    auto playing = pinWhenReadable (planner, rig.slotOf (4), 4);
    ASSERT_TRUE (playing);
    // All four are touched, including cues 1 and 2 which already have more than a head. Those two
    // must not cause any work.
    for (auto cue : { 1, 2, 3, 4 })
        ASSERT_TRUE (planner.postTouch (rig.slotOf ((std::uint64_t) cue)));

    ASSERT_TRUE (rig.waitForState (3, PlannerSlotState::FullReady)) << "a short cue is decoded whole";
    ASSERT_TRUE (rig.waitForState (4, PlannerSlotState::StreamArmed)) << "a long one gets a stream";
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);
    EXPECT_EQ (rig.stateOf (2), PlannerSlotState::StreamArmed) << "its stream was never read";
    // The armer counts over the whole test: one stream for cue 2 from the plan and one for cue 4
    // from the touch. Arming cue 2 again would make three.
    EXPECT_EQ (rig.armer.armCount(), 2) << "cues 2 and 4 only";
    EXPECT_EQ (rig.decoder.openCount(), opensBefore + 1) << "only cue 3's whole decode";
    refuseCueSlotReading (playing);
}
