// The media-change fan-out: the pads of an asset whose stored data changed,
// in Bank and slot order inside each Bank's grid, reach the planner (or the
// readiness feed when the planner is off) on the message thread, from
// whichever thread the media library reports on.
#include "AppTestSupport.h"

#include "app/audio/MediaChangeFanOut.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvelo;

namespace
{

// The path is derived from the asset id, so pads with the same id share both. The pad is created
// if the slot is still empty.
Cart& putMedia (SetModel& model, int bank, int slot, const juce::String& assetId)
{
    auto& cart = model.getOrCreateCart (bank, slot);
    cart.assignSource ("/m/" + assetId + ".wav", assetId);
    return cart;
}
} // namespace

// Sends the same notice with the planner off, with it on, and with the fan-out destroyed. Slots 0
// and 2 share the asset and slot 1 has another, so slot 1 must never be bound.
TEST (MediaChangeFanOutTest, AMediaChangeReachesThePadsOfItsAssetOnTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI gui;
    SetModel model;
    model.resetToNewSet();
    const juce::String id = "media_00000000000c";
    putMedia (model, 0, 0, id);
    putMedia (model, 0, 1, "media_00000000000d");
    putMedia (model, 0, 2, id);

    std::vector<CartMediaReference> bound;
    juce::StringArray rebound;
    // Captured by reference, so changing it later switches the route of the existing fan-out.
    bool plannerActive = false;
    MediaChangeFanOut::Callbacks host;
    host.isPlannerActive = [&] { return plannerActive; };
    host.bindCartToPlanner = [&] (const CartMediaReference& r)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        bound.push_back (r);
    };
    host.rebindCueMedia = [&] (const juce::String& asset) { rebound.add (asset); };
    // Held by pointer so it can be destroyed while the callback it handed out is still in use.
    auto fanOut = std::make_unique<MediaChangeFanOut> (model, std::move (host));

    auto changed = fanOut->makeMediaChangedCallback();
    // The join blocks the message thread, so the callback must post its work and return; waiting
    // for the message thread here would hang.
    std::thread ([&] { changed (id); }).join();
    changed ({});
    EXPECT_TRUE (test::drainPostedMessages());
    // One entry, although two pads use the asset and an empty id was reported as well: this route
    // works per asset and ignores the empty id.
    EXPECT_EQ (rebound, juce::StringArray (id));
    EXPECT_TRUE (bound.empty());

    plannerActive = true;
    changed (id);
    EXPECT_TRUE (test::drainPostedMessages());
    ASSERT_EQ (bound.size(), 2u);
    EXPECT_EQ (bound[0].slot, 0);
    EXPECT_EQ (bound[1].slot, 2);
    EXPECT_EQ (bound[0].mediaAssetId, id);

    // A late notice after the fan-out is gone does nothing.
    changed (id);
    // The notice was posted while the fan-out was alive but is delivered after its end, so the
    // posted message must not touch the destroyed object.
    fanOut.reset();
    EXPECT_TRUE (test::drainPostedMessages());
    EXPECT_EQ (bound.size(), 2u);
    EXPECT_EQ (rebound.size(), 1);
}

TEST (MediaChangeFanOutTest, FindCartsUsingMediaListsBankOrderThenSlotOrderInsideTheGrid)
{
    SetModel model;
    model.resetToNewSet();
    ASSERT_GE (model.banks.size(), 2u);
    const auto put = [&] (int bank, int slot, const juce::String& id) -> Cart&
    {
        auto& cart = model.getOrCreateCart (bank, slot);
        cart.assignSource ("/m/" + id + ".wav", id);
        return cart;
    };
    // The pad of the second Bank is added first, and slot 5 before slot 1, so the expected order
    // cannot come from the order of insertion.
    auto& late = put (1, 2, "media_00000000000a");
    late.trimStartMs = 150;
    late.trimEndMs = 900;
    put (0, 5, "media_00000000000a");
    put (0, 1, "media_00000000000a");
    put (0, 3, "media_00000000000b");
    // Slots count from 0, so this number is the first slot past the grid. Its pad exists in the
    // model but must not be listed.
    const int cells = model.banks[0].gridRows * model.banks[0].gridCols;
    put (0, cells, "media_00000000000a"); // beyond the grid

    const auto found = findCartsUsingMedia (model, "media_00000000000a");
    ASSERT_EQ (found.size(), 3u);
    EXPECT_EQ (found[0].slot, 1);
    EXPECT_EQ (found[0].stableBankId, model.banks[0].stableBankId);
    EXPECT_EQ (found[1].slot, 5);
    EXPECT_EQ (found[2].slot, 2);
    EXPECT_EQ (found[2].stableBankId, model.banks[1].stableBankId);
    EXPECT_EQ (found[2].cartId, late.id);
    EXPECT_EQ (found[2].mediaAssetId, "media_00000000000a");
    EXPECT_EQ (found[2].trimStartMs, 150);
    EXPECT_EQ (found[2].trimEndMs, 900);

    EXPECT_TRUE (findCartsUsingMedia (model, {}).empty());
    EXPECT_TRUE (findCartsUsingMedia (model, "media_0000000000ff").empty());
    // With no rows the first Bank has no cells, so its pads drop out and the one in the second
    // Bank remains.
    model.banks[0].gridRows = 0;
    EXPECT_EQ (findCartsUsingMedia (model, "media_00000000000a").size(), 1u);
}
