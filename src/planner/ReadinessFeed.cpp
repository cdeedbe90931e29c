/*
 * Answers badge queries about a cart through the attached host manager, and keeps cue descriptors
 * and visible carts while the feed may still feed topology. The topology operations that change
 * anything check feedsTopology() first, so parking turns them into no-ops while plannerTierOf and
 * hasPlannerContract go on working. mergeReadinessBadge uses no feed state and combines two codes
 * into the one a pad shows.
 */
#include "planner/ReadinessFeed.h"

#include "planner/PlannerHostManager.h"
#include "planner/PlannerMediaKeys.h"
#include "planner/ShadowPlannerHost.h"

namespace tarvelo
{

// Whether the feed can feed is decided here once; afterwards feeding changes only in park(), which
// clears it.
ReadinessFeed::ReadinessFeed (ShadowPlannerHost* hostBundle)
    : bundle (hostBundle),
      feeding (hostBundle != nullptr && hostBundle->status() == ShadowPlannerHost::statusBuilt
               && hostBundle->host() != nullptr)
{
}

void ReadinessFeed::attachHostManager (PlannerHostManager& hostManager)
{
    manager = &hostManager;
    // A parked feed stays parked when a manager is attached later; just the manager pointer
    // changes.
    if (currentStage == Stage::created)
        currentStage = Stage::attached;
}

void ReadinessFeed::park()
{
    descriptors.clear();
    visible.clear();
    feeding = false;
    currentStage = Stage::parked;
}

std::int32_t ReadinessFeed::plannerTierOf (std::int32_t cartId) const
{
    if (bundle == nullptr || manager == nullptr)
        return unknownTier;
    const auto state = (std::int32_t) manager->cueStateOf (cartId);
    return state >= 0 && state <= 5 ? state : unknownTier;
}

bool ReadinessFeed::hasPlannerContract (std::int32_t cartId) const
{
    if (bundle == nullptr || manager == nullptr || ! manager->isHostReady())
        return false;
    std::int32_t slotIndex = -1;
    std::uint64_t cueId = 0;
    return manager->contractStateOf (cartId, slotIndex, cueId);
}

void ReadinessFeed::loadTopology (const std::vector<CueDescriptor>& cues, const std::vector<std::int32_t>& visibleCartIds)
{
    if (! feedsTopology())
        return;
    descriptors.clear();
    for (const auto& cue : cues)
        descriptors[cue.cartId] = cue;
    visible = visibleCartIds;
}

void ReadinessFeed::setVisibleCarts (const std::vector<std::int32_t>& visibleCartIds)
{
    if (feedsTopology())
        visible = visibleCartIds;
}

void ReadinessFeed::bindCue (const CueDescriptor& cue)
{
    if (feedsTopology())
        descriptors[cue.cartId] = cue;
}

void ReadinessFeed::unbindCart (std::int32_t cartId)
{
    if (feedsTopology())
        descriptors.erase (cartId);
}

void ReadinessFeed::notePadBadge (std::int32_t, std::int32_t)
{
    // Badges only matter to a feeder that binds cues itself; none does here.
}

void ReadinessFeed::rebindCueMedia (const juce::String& mediaAssetId)
{
    if (! feedsTopology() || mediaAssetId.isEmpty())
        return;
    bundle->ensureDecodeFacts (makeAssetMediaKey (mediaAssetId));
}

std::int32_t mergeReadinessBadge (std::int32_t sample, std::int32_t contract, bool looped) noexcept
{
    if (contract < 0 || contract >= 6)
        return sample;
    if (contract == 3 && looped)
        return sample;
    if (sample == 4)
        return 4;
    // Contract 5 turns an empty pad (0) into 4 but leaves a queued, head or full sample as it is.
    if (contract == 5)
        return sample == 0 ? 4 : sample;
    // The contract can raise the sample's code but not lower it: contract 4 maps to 3, so a queued
    // sample (1) shows 3, while contract 2 maps to 2 and a full sample (3) stays 3.
    const auto planned = contract <= 1 ? 0 : contract <= 3 ? 2 : 3;
    return planned >= sample ? planned : sample;
}

} // namespace tarvelo
