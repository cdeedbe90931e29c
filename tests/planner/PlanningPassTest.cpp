/*
 * These tests run the planner's planning pass against the fakes in PlannerRig and check which cues
 * end up with a whole decode, a stream, a head alone or nothing. Each test sets up heats, limits
 * or gates, hands over a topology of cue lists and then compares slot states with what the fake
 * armer, decoder and listener recorded. The planner works asynchronously, so results that arrive
 * later are polled with waitUntil or waitForState before anything that depends on them is checked.
 */
#include "PlannerFakes.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (PlanningPassTest, ACueInListsOneAndTwoIsRankedOnceFromListTwo)
{
    // Stream prefetch serves list 1 only: a hot cue that is also in list 2
    // keeps a plain head, a cooler one in list 1 alone gets a stream.
    PlannerRig rig;
    // Cue 1 is the hotter one, so a prefetch that went by heat alone would stream it first and
    // fail the test.
    rig.heat.set (1, 5.0f);
    rig.heat.set (2, 4.0f);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[1] = { cueSpec (1, 200000), cueSpec (2, 200000) };
    topology.lists[2] = { cueSpec (1, 200000) };
    rig.replaceTopology (topology);

    ASSERT_TRUE (waitUntil ([&] {
        return rig.stateOf (1) == PlannerSlotState::HeadReady && rig.stateOf (2) == PlannerSlotState::StreamArmed;
    })) << "cue 1 " << (int) rig.stateOf (1) << ", cue 2 " << (int) rig.stateOf (2);
    // The count would be 2 if cue 1 had been armed for its place in list 1 as well.
    EXPECT_EQ (rig.armer.armCount(), 1);
}

TEST (PlanningPassTest, HeadDemandAboveTheBudgetKeepsEveryListZeroAndListOneHead)
{
    auto config = PlannerRig::smallConfig();
    // One head takes 4000 x 8 = 32000 bytes, so even the first head exceeds the cap. The heads of
    // lists 0 and 1 are kept regardless, and the cap decides only what comes on top of them.
    config.memoryCapBytes = 1000; // far below one head of 4000 frames x 8 bytes
    PlannerRig rig (config);
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000), cueSpec (2, 6000), cueSpec (3, 6000) };
    topology.lists[1] = { cueSpec (4, 6000) };
    topology.lists[3] = { cueSpec (5, 6000) };
    rig.replaceTopology (topology);

    for (auto cue : { 1, 2, 3 })
        ASSERT_TRUE (rig.waitForState ((std::uint64_t) cue, PlannerSlotState::StreamArmed))
            << "cue " << cue << ": its whole decode does not fit, its head does";
    ASSERT_TRUE (rig.waitForState (4, PlannerSlotState::HeadReady));
    // Waiting for this counter shows that the planner has already dealt with cue 5. Without it,
    // the Empty check below could pass merely because nothing had happened yet.
    ASSERT_TRUE (waitUntil ([&] { return rig.planner->counters().metaFailures == 1; }))
        << "the list-3 cue is left at the metadata tier";
    EXPECT_EQ (rig.stateOf (5), PlannerSlotState::Empty);
    // Cue n uses media id 1000 + n, so this asks whether cue 5's file was read.
    EXPECT_TRUE (rig.decoder.readsOf (1005).empty());
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 2, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.head, 0, 4000)); }));
}

TEST (PlanningPassTest, ACueExactlyAsLongAsTheWindowIsStreamed)
{
    auto config = PlannerRig::smallConfig();
    config.windowSeconds = 1.0; // 8000 frames
    PlannerRig rig (config);
    rig.planner->start();
    TopologySnapshot topology;
    // The two lengths sit on either side of the limit: 8000 frames equal the window and are
    // streamed, 7999 are one short of it and are decoded whole.
    topology.lists[0] = { cueSpec (1, 8000), cueSpec (2, 7999) };
    rig.replaceTopology (topology);

    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::StreamArmed);
    EXPECT_EQ (rig.stateOf (2), PlannerSlotState::FullReady);
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 2, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.full, 0, 7999)); }));
}

TEST (PlanningPassTest, WithoutFreeStreamsTheShortageCountsTheCuesLeftHeadOnlyAndAFreedStreamReplans)
{
    PlannerRig rig;
    rig.armer.setCapacity (0);
    rig.planner->start();
    TopologySnapshot topology;
    // Cues 1 to 3 are too long for a whole decode and want a stream. Cue 4 is decoded whole, needs
    // no stream and must not add to the shortage.
    topology.lists[0] = { cueSpec (1, 200000), cueSpec (2, 200000), cueSpec (3, 200000), cueSpec (4, 6000) };
    rig.replaceTopology (topology);

    EXPECT_EQ (rig.planner->streamShortageCount(), 3);
    for (auto cue : { 1, 2, 3 })
        EXPECT_EQ (rig.stateOf ((std::uint64_t) cue), PlannerSlotState::HeadReady) << cue;
    EXPECT_EQ (rig.stateOf (4), PlannerSlotState::FullReady);
    EXPECT_EQ (rig.listener.count ('r', 1), 1) << "a head-only plan is not a degradation";
    EXPECT_EQ (rig.armer.armCount(), 0);

    // No command is posted here. The raised capacity alone has to bring about the new plan, which
    // takes the shortage from 3 to 2.
    rig.armer.setCapacity (1);
    ASSERT_TRUE (waitUntil ([&] { return rig.armer.liveCount() == 1 && rig.planner->streamShortageCount() == 2; }));
    ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::StreamArmed)) << "the first in list order";
}

TEST (PlanningPassTest, StreamPrefetchStopsAtFourAndAtTheFirstColdCue)
{
    // In the second case cues 1 and 3 have heats 5 and 4 and are streamed, while cues 2 and 4 at
    // heat 0 keep heads although two of the four places are still free.
    const struct
    {
        const char* name;
        std::vector<float> heats;
        int streamed;
    } cases[] = {
        { "six hot cues", { 6, 5, 4, 3, 2, 1 }, 4 },
        { "two hot, then cold", { 5, 0, 4, 0 }, 2 },
        { "a negative heat is cold too", { -1, 3 }, 1 },
    };
    for (auto& c : cases)
    {
        PlannerRig rig;
        rig.planner->start();
        TopologySnapshot topology;
        for (std::size_t i = 0; i < c.heats.size(); ++i)
        {
            topology.lists[1].push_back (cueSpec (i + 1, 200000));
            // Heats must be in place before the topology is handed over, because the pass it
            // triggers ranks by them.
            rig.heat.set (i + 1, c.heats[i]);
        }
        rig.replaceTopology (topology);

        // The hottest `streamed` cues get streams, the rest heads.
        std::vector<std::uint64_t> order;
        for (std::size_t i = 0; i < c.heats.size(); ++i)
            order.push_back (i + 1);
        // Cue ids start at 1, hence the a - 1 index. The stable sort keeps cues of equal heat in
        // list order.
        std::stable_sort (order.begin(), order.end(), [&] (auto a, auto b) { return c.heats[a - 1] > c.heats[b - 1]; });
        for (std::size_t rank = 0; rank < order.size(); ++rank)
        {
            const auto expected = (int) rank < c.streamed ? PlannerSlotState::StreamArmed : PlannerSlotState::HeadReady;
            EXPECT_TRUE (rig.waitForState (order[rank], expected)) << c.name << ", cue " << order[rank];
        }
        // Checked after every cue has reached its state, so a stream armed in passing for a cooler
        // cue would show up here.
        EXPECT_EQ (rig.armer.armCount(), c.streamed) << c.name;
    }
}

TEST (PlanningPassTest, AChangedRangeResubmitsAndTheOldCompletionCountsStale)
{
    PlannerRig rig;
    rig.decoder.setFile (1001, { 1 << 20, false, true });
    rig.decoder.gate.close();
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000) };
    rig.topology.set (topology);
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    // The first decode must be under way before the range changes, so that its completion arrives
    // for a plan that no longer applies.
    ASSERT_TRUE (waitUntil ([&] { return rig.decoder.gate.waitingCount() == 1; })) << "the first decode never began";

    topology.lists[0] = { cueSpec (1, 6000, 250) };
    rig.topology.set (topology);
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    // The gate may open only after the second pass. Opened earlier, the first decode could finish
    // while its range was still the current one.
    ASSERT_TRUE (waitUntil ([&] { return rig.planner->passCount() == 2; }));
    rig.decoder.gate.open();

    ASSERT_TRUE (waitUntil ([&] { return rig.listener.settles (2) == 1; }));
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) {
        EXPECT_TRUE (holdsFrames (r.full, 250, 6000));
        EXPECT_EQ (r.residentVersion, 1u) << "the range changed once";
    }));
    // The old job may report after epoch 2 has settled, so this is polled. Only then is the memory
    // figure final: 48000 bytes for one buffer, where a leaked second one would make 96000.
    ASSERT_TRUE (waitUntil ([&] { return rig.planner->counters().staleCompletions == 1; }));
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 6000u * 8) << "the old job's buffer was freed";
}
