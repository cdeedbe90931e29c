#include "PlannerFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Checks a buffer read under a pin: every frame follows the one before it in
// the file, the first is one of the starts the test used, and nothing is
// poisoned (freed).
bool slotBufferIsWhole (const DecodeBuffer* buffer, std::int64_t startStep, std::int64_t lastStart)
{
    if (buffer == nullptr)
        return true;
    if (buffer->validFrames <= 0 || buffer->channels != 2)
        return false;
    const auto first = buffer->data[0];
    if (std::isnan (first) || (std::int64_t) first % startStep != 0 || (std::int64_t) first > lastStart)
        return false;
    for (std::int64_t i = 0; i < buffer->validFrames; ++i)
        for (int c = 0; c < 2; ++c)
            if (buffer->data[i * 2 + c] != first + (float) i)
                return false;
    return true;
}
} // namespace

TEST (SlotConcurrencyTest, ReadersNeverSeeAFreedOrTornBufferWhileThePlannerReplacesAndDemotes)
{
    auto config = PlannerRig::smallConfig();
    config.decodeChunkFrames = 700;
    PlannerRig rig (config);
    rig.meta.setKnown (1, 32);
    auto& planner = *rig.planner;
    planner.start();

    constexpr int epochs = 160;
    constexpr std::int64_t startStep = 100;
    TopologySnapshot topology;
    topology.lists[4] = { cueSpec (1, 6000) };
    rig.replaceTopology (topology);
    const auto index = rig.slotOf (1);

    std::atomic<bool> reading { true };
    std::atomic<std::uint64_t> reads { 0 }, torn { 0 };
    std::thread reader ([&] {
        std::uint64_t n = 0;
        while (reading.load())
        {
            auto r = planner.pinAndReadSlot (index, 1);
            if (! r)
                continue;
            // Twice, as a voice reads on while the planner moves on.
            for (int pass = 0; pass < 2; ++pass)
                if (! slotBufferIsWhole (r.head, startStep, startStep * epochs)
                    || ! slotBufferIsWhole (r.full, startStep, startStep * epochs))
                    torn.fetch_add (1);
            // Like a playing head voice now and then.
            if (++n % 16 == 0)
                planner.postTouch (index);
            if (n % 2 == 0)
                refuseCueSlotReading (r);
            else
                releaseCueSlotPin (*r.slot);
            reads.fetch_add (1);
        }
    });

    for (int k = 1; k <= epochs; ++k)
    {
        topology = {};
        const auto start = k * startStep;
        switch (k % 4)
        {
            case 0: topology.lists[0] = { cueSpec (1, 6000, start) }; break;   // decoded whole
            case 1: topology.lists[1] = { cueSpec (1, 6000, start) }; break;   // a head
            case 2: topology.lists[0] = { cueSpec (1, 100000, start) }; break; // head and stream
            default: topology.lists[4] = { cueSpec (1, 6000, start) }; break;  // metadata only
        }
        rig.replaceTopology (topology);
        // Give the reader a chance at every plan before the next one.
        const auto before = reads.load();
        ASSERT_TRUE (waitUntil ([&] { return reads.load() > before + 8 || rig.stateOf (1) < PlannerSlotState::HeadReady; }));
    }
    reading = false;
    reader.join();

    EXPECT_EQ (torn.load(), 0u);
    EXPECT_GT (reads.load(), 0u);
    EXPECT_EQ (planner.slotAt (index)->pins.load(), 0u);
    rig.destroyPlanner();
    EXPECT_EQ (rig.memory.outstanding.load(), 0u);
    EXPECT_EQ (rig.armer.liveCount(), 0u);
}
