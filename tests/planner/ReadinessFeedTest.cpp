// The readiness feed's answers, the pad badge merge and the collectors of
// a Set's carts with media by Bank.
#include "planner/PlannerHostManager.h"
#include "planner/PlannerTopologyCollectors.h"
#include "planner/ReadinessFeed.h"
#include "planner/ShadowPlannerHost.h"

#include "model/SetModel.h"

#include "HostTestSupport.h"
#include "support/CapturingLogger.h"

namespace tarvelo::test
{
namespace
{

// Walks one feed through created, attached and parked. Once parked it drops its feeder and takes
// its answers from the manager, so topology sent to it must leave no trace.
TEST (ReadinessFeedTest, AParkedFeedAnswersThroughItsManagerAndKeepsNoTopology)
{
    CapturingLogger log;
    TempDir dir;
    ScriptedHostInfo hostInfo;
    PlannerHostManager manager (dir.file ("media.db"), 512ull << 20, 120.0, 48000.0, nullptr, &hostInfo);

    // A feed without a host answers tier 6 and no contract even with a manager attached.
    ReadinessFeed none (nullptr);
    none.attachHostManager (manager);
    EXPECT_EQ (none.plannerTierOf (1), 6);
    EXPECT_FALSE (none.hasPlannerContract (1));

    ReadinessFeed feed (manager.activeHost());
    EXPECT_TRUE (feed.hasFeeder());
    EXPECT_EQ (feed.stage(), ReadinessFeed::Stage::created);
    EXPECT_EQ (feed.plannerTierOf (1), 6); // no manager yet
    EXPECT_FALSE (feed.hasPlannerContract (1));
    feed.attachHostManager (manager);
    EXPECT_EQ (feed.stage(), ReadinessFeed::Stage::attached);
    feed.park();
    EXPECT_EQ (feed.stage(), ReadinessFeed::Stage::parked);
    EXPECT_FALSE (feed.hasFeeder());

    // Topology reaching a parked feed changes nothing.
    const CueDescriptor cue { 1, "set", "bank", 0, "a", 0, 1000, 48000.0 };
    feed.loadTopology ({ cue }, { 1 });
    feed.bindCue (cue);
    feed.unbindCart (1);
    feed.notePadBadge (1, 3);
    feed.rebindCueMedia ("a");
    EXPECT_EQ (feed.descriptorCount(), 0u);

    // Only the path is registered; no such file is written here, and neither the binding nor the
    // answers below depend on one.
    ASSERT_TRUE (manager.registerMedia ("a", dir.file ("a.wav")));
    manager.bindCart (1, "set", "bank", 0, "a", 0, 1000, 48000.0, false);
    EXPECT_EQ (feed.plannerTierOf (1), 0); // bound, nothing planned, no metadata
    // Cue 2 was never bound, and the parked feed gives 0 for it too, where the feed without a host
    // gave 6.
    EXPECT_EQ (feed.plannerTierOf (2), 0);
    // Binding alone is not enough: the same question about cue 1 turns true after startPlanner,
    // while the unbound cue 2 stays false.
    EXPECT_FALSE (feed.hasPlannerContract (1)); // the host is not started yet
    manager.startPlanner();
    EXPECT_TRUE (feed.hasPlannerContract (1));
    EXPECT_FALSE (feed.hasPlannerContract (2));
}

TEST (ReadinessFeedTest, TheBadgeMergesThePlannersContractWithTheSampleCache)
{
    struct Case
    {
        std::int32_t sample, contract;
        bool looped;
        std::int32_t shown;
    };
    // The result is not simply the higher value. Contract 5 shows as 4 over sample state 0 but
    // gives way to sample state 2, contract 2 lifts 1 to 2 but does not lower 3, and the unknown
    // contract 7 leaves the sample state as it is.
    const Case cases[] = {
        { 0, 5, false, 4 }, { 2, 5, false, 2 }, { 1, 2, false, 2 }, { 3, 2, false, 3 },
        { 2, 3, true, 2 },  { 0, 4, false, 3 }, { 4, 4, false, 4 }, { 3, 6, false, 3 },
        { 0, 3, false, 2 }, { 1, 1, false, 1 }, { 0, 7, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (mergeReadinessBadge (c.sample, c.contract, c.looped), c.shown)
            << c.sample << " " << c.contract << " " << c.looped;
}

TEST (ReadinessFeedTest, CollectorsListCartsWithMediaBankBySlot)
{
    SetModel model; // four Banks of 4 x 6
    model.addBank();
    ASSERT_EQ (model.banks.size(), 5u);
    auto place = [&] (int bank, int slot, const char* file)
    {
        auto& cart = model.getOrCreateCart (bank, slot);
        cart.filePath = file;
        return cart.id;
    };
    const auto a0 = place (0, 0, "/a.wav");
    // A cart with no file path exists in the model but has no media, so the collectors pass over
    // it.
    place (0, 5, "");
    const auto a23 = place (0, 23, "/b.wav");
    // The grid of 4 x 6 has slots 0 to 23, so slot 24 must not be listed although its cart has a
    // file.
    place (0, 24, "/outside-the-grid.wav");
    const auto c1 = place (1, 2, "/c.wav");
    const auto c2 = place (2, 1, "/d.wav");
    const auto c4 = place (4, 0, "/e.wav");

    EXPECT_EQ (collectBankCartsWithMedia (model, 0), (std::vector<std::int32_t> { a0, a23 }));
    EXPECT_TRUE (collectBankCartsWithMedia (model, 9).empty());
    // Banks are visited in the order given and a limit of 1 ends the list after c2. Below, -1
    // means no limit, Bank 4 comes before Bank 1 as asked, and the nonexistent Bank 9 is skipped.
    EXPECT_EQ (collectCartsWithMediaOfBanks (model, { 2, 1, 2 }, 1), (std::vector<std::int32_t> { c2 }));
    EXPECT_EQ (collectCartsWithMediaOfBanks (model, { 4, 9, 1 }, -1), (std::vector<std::int32_t> { c4, c1 }));
    // Leaving out Banks 0 and 1, the rest are visited in ascending order; Bank 3 is empty and adds
    // nothing.
    EXPECT_EQ (collectCartsWithMediaOfOtherBanks (model, { 0, 1 }, 3), (std::vector<std::int32_t> { c2, c4 }));

    // With no rows the grid has no slots, so the carts still stored in Bank 0 are no longer
    // listed.
    model.banks[0].gridRows = 0;
    EXPECT_TRUE (collectBankCartsWithMedia (model, 0).empty());
}

} // namespace
} // namespace tarvelo::test
