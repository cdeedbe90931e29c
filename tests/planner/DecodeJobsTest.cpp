/*
 * Puts a planner through PlannerRig's fakes and checks how its decode jobs are preempted, retried,
 * refused, withdrawn and counted into epochs. A test hands over a TopologySnapshot, in which the
 * list a cue stands in decides how much of it is prepared: list 0 aims at a whole decode or an
 * armed stream, list 1 at a head, list 4 at metadata alone. Closing a gate in the decoder or armer
 * holds a worker at a known point, so that a second command meets a job in progress. Results are
 * read from slot states, counters and the listener's records.
 */
#include "PlannerFakes.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

TEST (DecodeJobsTest, APlayingCueTakesOverAfterOneChunkAndThePreemptedJobResumesWithoutRereading)
{
    auto config = PlannerRig::smallConfig();
    // One worker, so cue 2 can run only if cue 1's job gives way.
    config.decodeWorkers = 1;
    PlannerRig rig (config);
    auto& planner = *rig.planner;
    planner.start();

    TopologySnapshot topology;
    topology.lists[1] = { cueSpec (2, 3000) };
    rig.replaceTopology (topology);
    ASSERT_TRUE (rig.waitForState (2, PlannerSlotState::HeadReady));

    // Cue 1's whole decode is held in its first read.
    rig.decoder.setFile (1001, { 1 << 20, false, true });
    rig.decoder.gate.close();
    topology.lists[0] = { cueSpec (1, 10000) };
    rig.topology.set (topology);
    planner.postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    ASSERT_TRUE (waitUntil ([&] { return rig.decoder.gate.waitingCount() == 1; }));

    // Cue 2 is played: its whole decode is queued at priority 0.
    ASSERT_TRUE (planner.postTouch (rig.slotOf (2)));
    ASSERT_TRUE (waitUntil ([&] { return planner.queuedJobs() == 1; }));
    // One read may pass. If the job went on to its second chunk it would block the only worker
    // there, and cue 2 would never become ready.
    rig.decoder.gate.allow (1);
    ASSERT_TRUE (rig.waitForState (2, PlannerSlotState::FullReady));
    EXPECT_EQ (rig.decoder.readsOf (1001).size(), 1u) << "cue 1 stopped after its current chunk";

    rig.decoder.gate.open();
    ASSERT_TRUE (waitUntil ([&] { return rig.listener.settles (2) == 1; }));
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::FullReady);
    EXPECT_TRUE (withPinnedSlot (planner, 1, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.full, 0, 10000)); }));

    // Every frame of cue 1 was read once, in order, and cue 2's reads came
    // between its first chunk and its second.
    std::int64_t next = 0;
    for (auto& read : rig.decoder.readsOf (1001))
    {
        EXPECT_EQ (read.firstFrame, next);
        next += read.frames;
    }
    EXPECT_EQ (next, 10000);
    const auto all = rig.decoder.reads();
    // Runs of reads of other media shrink to one entry while each read of 1001 stays, so the entry
    // after the first 1001 shows who read next: 1001 again would mean that cue 1 had not given
    // way.
    std::vector<std::uint64_t> media;
    for (auto& r : all)
        if (r.mediaId == 1001 || media.empty() || media.back() != r.mediaId)
            media.push_back (r.mediaId);
    const auto firstOfCue1 = std::find (media.begin(), media.end(), 1001u);
    ASSERT_NE (firstOfCue1, media.end());
    EXPECT_EQ (*(firstOfCue1 + 1), 1002u) << "cue 2 ran right after cue 1's first chunk";
    // Cue 2's head, cue 1, cue 2's whole decode: a reopened session for cue 1 would make it 4.
    EXPECT_EQ (rig.decoder.openCount(), 3) << "cue 1 kept its session";
}

namespace
{
// 384 kHz, 8 channels, 3 s heads, 240 s window, on a machine of 64 GiB with
// half of it free: tier 3, a budget of 2880 MiB.
PlannerConfig largeCueConfig()
{
    // 8 channels of 4 bytes at 384 kHz are 12,288,000 bytes a second, so a whole cue passes 2 GiB
    // shortly before 175 s.
    PlannerConfig c;
    c.sampleRate = 384000.0;
    c.channels = 8;
    c.headSeconds = 3.0;
    c.windowSeconds = 240.0;
    c.decodeChunkFrames = 1 << 18;
    c.readyTimeoutSeconds = 0.0;
    c.maxCues = 8;
    return c;
}
constexpr std::int64_t framesAt384k (std::int64_t seconds) { return seconds * 384000; }
} // namespace

TEST (DecodeJobsTest, AWholeCueAboveTwoGibibytesRunsOutOfMemoryAndStreamsInstead)
{
    PlannerRig rig (largeCueConfig(), 64ull << 30);
    rig.planner->start();
    TopologySnapshot topology;
    // 239 s: 2,936,832,000 bytes, inside the budget but over 2 GiB. 240 s:
    // as long as the window, streamed from the start.
    topology.lists[0] = { cueSpec (1, framesAt384k (239)), cueSpec (2, framesAt384k (240)) };
    const auto epoch = rig.replaceTopology (topology);

    EXPECT_EQ (rig.listener.count ('r', epoch), 1) << "the retry took the failed job's place in the epoch";
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::StreamArmed);
    EXPECT_EQ (rig.stateOf (2), PlannerSlotState::StreamArmed);
    // Only cue 1 is tried whole; cue 2 goes straight to a stream and adds nothing here.
    EXPECT_EQ (rig.planner->counters().outOfMemoryCompletions, 1u);
    EXPECT_EQ (rig.memory.requestsOf (memory_category::fullBuffers), 0) << "nothing tried to allocate a whole cue";
    EXPECT_EQ (rig.planner->slotAt (rig.slotOf (1))->fallbackTried, 1);
    EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) {
        EXPECT_TRUE (holdsFrames (r.head, 0, framesAt384k (3)));
        EXPECT_NE (r.stream, 0u);
    }));
}

TEST (DecodeJobsTest, ARetryWhoseHeadCannotBeAllocatedFaultsTheCue)
{
    PlannerRig rig (largeCueConfig(), 64ull << 30);
    rig.memory.refusedCategory = memory_category::heads;
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, framesAt384k (239)) };
    rig.replaceTopology (topology);

    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::Faulted);
    // The whole cue, then the head of its retry; with no head the armer is never reached.
    EXPECT_EQ (rig.planner->counters().outOfMemoryCompletions, 2u);
    EXPECT_EQ (rig.planner->counters().faults, 1u);
    EXPECT_EQ (rig.listener.count ('f', 1), 1);
    EXPECT_EQ (rig.armer.armCount(), 0);
}

TEST (DecodeJobsTest, TheFreeMemoryGuardRefusesAWholeCueButNeverAHead)
{
    auto config = largeCueConfig();
    // At 48 kHz the cue is far below 2 GiB, so that limit cannot be what refuses it.
    config.sampleRate = 48000.0;
    PlannerRig rig (config, 1ull << 30);
    // 30 % of 1 GiB free leaves about 54 MB for whole-cue buffers; a 50 s cue
    // of 8 channels needs 76.8 MB.
    rig.host.fraction = 0.3;
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 50 * 48000) };
    rig.replaceTopology (topology);
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::StreamArmed);
    EXPECT_EQ (rig.planner->counters().outOfMemoryCompletions, 1u);
    EXPECT_EQ (rig.memory.requestsOf (memory_category::fullBuffers), 0);

    // With no memory free at all, heads are still made.
    rig.host.fraction = 0.0;
    topology.lists[1] = { cueSpec (2, 50 * 48000) };
    rig.replaceTopology (topology);
    // Three seconds of head are 144,000 frames of 32 bytes, about 4.6 MB, and are granted although
    // nothing is free.
    ASSERT_TRUE (rig.waitForState (2, PlannerSlotState::HeadReady));
    EXPECT_EQ (rig.memory.requestsOf (memory_category::fullBuffers), 0);
}

TEST (DecodeJobsTest, AnArmFailureBeforeAClaimDegradesAndAfterAClaimFaults)
{
    const struct
    {
        const char* name;
        FakeArmer::Failure failure;
        PlannerSlotState state;
        bool degraded;
    } cases[] = {
        { "no stream slot was free", FakeArmer::Failure::beforeClaim, PlannerSlotState::HeadReady, true },
        { "a claim under an older generation counts for nothing", FakeArmer::Failure::claimsOldGeneration,
          PlannerSlotState::HeadReady, true },
        { "a slot was claimed, then arming failed", FakeArmer::Failure::afterClaim, PlannerSlotState::Faulted, false },
    };
    for (auto& c : cases)
    {
        PlannerRig rig;
        rig.armer.setFailure (c.failure);
        rig.planner->start();
        TopologySnapshot topology;
        topology.lists[0] = { cueSpec (1, 200000) };
        const auto epoch = rig.replaceTopology (topology);

        EXPECT_EQ (rig.stateOf (1), c.state) << c.name;
        EXPECT_EQ (rig.listener.count ('d', epoch), c.degraded ? 1 : 0) << c.name;
        // A faulted cue does not hold the epoch back: it still settles as 'r', with the fault
        // reported beside it, while a cue left with its head turns the record into 'd'.
        EXPECT_EQ (rig.listener.count ('r', epoch), c.degraded ? 0 : 1) << c.name;
        EXPECT_EQ (rig.listener.count ('f', 1), c.degraded ? 0 : 1) << c.name;
        if (c.degraded)
        {
            EXPECT_TRUE (withPinnedSlot (*rig.planner, 1, [] (const CueSlotReading& r) { EXPECT_TRUE (holdsFrames (r.head, 0, 4000)); }))
                << c.name << ": the cue plays from its head";
        }
    }
}

TEST (DecodeJobsTest, StoppingDuringALongDecodeWaitsForOneChunkAndInstallsNothing)
{
    auto config = PlannerRig::smallConfig();
    config.decodeWorkers = 1;
    PlannerRig rig (config);
    rig.decoder.setFile (1001, { 1 << 20, false, true });
    rig.decoder.gate.close();
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 60000) }; // 60 chunks
    rig.topology.set (topology);
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
    rig.decoder.gate.allow (2);
    // Two chunks are through and the third is waiting, so the stop falls in the middle of the job.
    ASSERT_TRUE (waitUntil ([&] { return rig.decoder.gate.passedCount() == 2 && rig.decoder.gate.waitingCount() == 1; }));

    // stop() waits for the worker, and the worker waits at the gate that this thread opens; called
    // from here, neither would end.
    std::thread stopper ([&] { rig.planner->stop(); });
    // The gate may open only after the planner has left the running state, or the worker could
    // read on past the third chunk.
    ASSERT_TRUE (waitUntil ([&] { return ! rig.planner->isRunning(); }));
    rig.decoder.gate.open();
    stopper.join();

    EXPECT_EQ (rig.decoder.readsOf (1001).size(), 3u) << "the third chunk ended the job";
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::Empty);
    EXPECT_EQ (rig.planner->memoryBytes (memory_category::fullBuffers), 0u);
    EXPECT_EQ (rig.memory.outstanding.load(), 0u);
}

TEST (DecodeJobsTest, DestructionFreesAndReleasesEverything)
{
    auto rig = std::make_unique<PlannerRig>();
    rig->meta.setKnown (4, 5000);
    rig->planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000), cueSpec (2, 200000) };
    topology.lists[1] = { cueSpec (3, 6000) };
    topology.lists[4] = { cueSpec (4, 6000) };
    rig->replaceTopology (topology);
    ASSERT_TRUE (rig->waitForState (3, PlannerSlotState::HeadReady));
    ASSERT_TRUE (rig->waitForState (4, PlannerSlotState::MetaOnly));

    auto& planner = *rig->planner;
    EXPECT_EQ (planner.memoryBytes (memory_category::metadata), 5000u);
    // 8 bytes a frame: the heads are those of cue 2, which streams, and cue 3; cue 1 is held
    // whole.
    EXPECT_EQ (planner.memoryBytes (memory_category::heads), 2 * 4000u * 8);
    EXPECT_EQ (planner.memoryBytes (memory_category::fullBuffers), 6000u * 8);
    EXPECT_EQ (planner.memoryBytes (memory_category::none), 0u);
    // 64,000 + 48,000 = 112,000; the 5000 of metadata are not part of this sum.
    EXPECT_EQ (rig->memory.outstanding.load(), 2 * 4000u * 8 + 6000u * 8);
    EXPECT_EQ (rig->armer.liveCount(), 1u);

    // The rig outlives the planner here, so its fakes can still be asked what was given back.
    rig->destroyPlanner();
    EXPECT_EQ (rig->memory.outstanding.load(), 0u);
    EXPECT_EQ (rig->armer.liveCount(), 0u);
    EXPECT_EQ (rig->meta.forgottenCues(), std::vector<std::uint64_t> { 4 });
}

TEST (PlannerEpochTest, WithdrawingTheLastContractJobSettlesTheEpochOnce)
{
    const struct
    {
        const char* name;
        // The keep case needs a slot that already holds metadata: going back to list 4 then calls
        // for no new job, and the running one is simply cancelled.
        bool startsMetaOnly;
        // A plain function pointer; the lambdas convert to it only while they capture nothing.
        TopologySnapshot (*next)();
        PlannerSlotState finalState;
    } cases[] = {
        { "superseded by a head job",
          false,
          [] {
              TopologySnapshot t;
              t.lists[1] = { cueSpec (1, 6000) };
              return t;
          },
          PlannerSlotState::HeadReady },
        { "cancelled by a keep",
          true,
          [] {
              TopologySnapshot t;
              t.lists[4] = { cueSpec (1, 6000) };
              return t;
          },
          PlannerSlotState::MetaOnly },
        { "re-ranged",
          false,
          [] {
              TopologySnapshot t;
              t.lists[0] = { cueSpec (1, 5000) };
              return t;
          },
          PlannerSlotState::FullReady },
    };
    for (auto& c : cases)
    {
        PlannerRig rig;
        rig.meta.setKnown (1, 100);
        rig.planner->start();
        TopologySnapshot topology;
        if (c.startsMetaOnly)
        {
            topology.lists[4] = { cueSpec (1, 6000) };
            rig.replaceTopology (topology);
            ASSERT_TRUE (rig.waitForState (1, PlannerSlotState::MetaOnly)) << c.name;
        }

        rig.decoder.setFile (1001, { 1 << 20, false, true });
        rig.decoder.gate.close();
        topology = {};
        topology.lists[0] = { cueSpec (1, 6000) };
        rig.topology.set (topology);
        rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });
        ASSERT_TRUE (waitUntil ([&] { return rig.decoder.gate.waitingCount() == 1; })) << c.name;
        const auto epoch = rig.planner->currentEpoch();

        rig.topology.set (c.next());
        // replan looks at the topology again without opening an epoch, so whatever settles belongs
        // to the one already pending.
        rig.planner->postCommand ({ PlannerCommand::replan, 0, 0.0 });
        // The gate is still shut, so the old job is stuck in its read: this settle can come only
        // from withdrawing it.
        ASSERT_TRUE (waitUntil ([&] { return rig.listener.count ('r', epoch) == 1; })) << c.name;

        rig.decoder.gate.open();
        ASSERT_TRUE (rig.waitForState (1, c.finalState)) << c.name;
        // Once released, the old job reports in late. It must be counted as stale and, over two
        // more iterations, must not settle the epoch a second time.
        ASSERT_TRUE (waitUntil ([&] { return rig.planner->counters().staleCompletions >= 1; })) << c.name;
        rig.waitForIterations (2);
        EXPECT_EQ (rig.listener.settles (epoch), 1) << c.name;
        EXPECT_EQ (rig.planner->currentEpoch(), epoch) << c.name;
    }
}

TEST (PlannerEpochTest, AnOutOfMemoryRetryKeepsTheEpochPendingUntilTheRetryCompletes)
{
    PlannerRig rig;
    // 6000 frames would be decoded whole; refusing that buffer forces the stream retry, and the
    // shut armer gate keeps the retry unfinished.
    rig.memory.refusedCategory = memory_category::fullBuffers;
    rig.armer.gate.close();
    rig.planner->start();
    TopologySnapshot topology;
    topology.lists[0] = { cueSpec (1, 6000) };
    rig.topology.set (topology);
    rig.planner->postCommand ({ PlannerCommand::topologyReplaced, 0, 0.0 });

    ASSERT_TRUE (waitUntil ([&] { return rig.armer.gate.waitingCount() == 1; })) << "the stream retry never armed";
    rig.waitForIterations (2); // the out-of-memory completion has been applied
    EXPECT_EQ (rig.planner->counters().outOfMemoryCompletions, 1u);
    // The failed job is done and the retry is not, so the epoch must still be open; settling here
    // would call cue 1 ready without a stream.
    EXPECT_EQ (rig.listener.settles (1), 0);

    rig.armer.gate.open();
    ASSERT_TRUE (waitUntil ([&] { return rig.listener.count ('r', 1) == 1; }));
    EXPECT_EQ (rig.stateOf (1), PlannerSlotState::StreamArmed);
}
