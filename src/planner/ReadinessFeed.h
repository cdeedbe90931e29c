#pragma once

#include "planner/ContractStates.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace tarvelo
{

class PlannerHostManager;
class ShadowPlannerHost;

// One cart as the main component describes it to the planner.
struct CueDescriptor
{
    std::int32_t cartId = -1;
    juce::String stableSetId;
    juce::String stableBankId;
    std::int32_t slot = 0;
    juce::String mediaAssetId;
    std::int32_t trimStartMs = 0;
    std::int32_t trimEndMs = 0;
    double outputSampleRate = 0.0;
};

// Tells the pad readiness badges which contract the planner holds for a
// cart. The main component creates one over the host manager's active host
// at every planner rebuild, attaches the manager and parks it at once: cart
// bindings and tiers go to the planner through the manager, and a parked
// feed only answers the two queries below through it. Its topology
// operations therefore find nothing to do once it is parked. Owned by the
// main component (replaced at every rebuild); message thread only. It owns
// no host.
class ReadinessFeed final
{
public:
    enum class Stage
    {
        created,
        attached,
        parked
    };

    // Readiness code for "no answer".
    static constexpr std::int32_t unknownTier = (std::int32_t) CueContractState::Unknown;

    // A feed over the host bundle; it feeds topology only when the bundle
    // holds a built host. A null bundle makes a feed that answers nothing.
    explicit ReadinessFeed (ShadowPlannerHost* bundle);

    ReadinessFeed (const ReadinessFeed&) = delete;
    ReadinessFeed& operator= (const ReadinessFeed&) = delete;

    void attachHostManager (PlannerHostManager& manager);
    // Drops every descriptor and stops feeding topology for good.
    void park();

    // The cart's contract state (0 to 5) from the manager; 6 without a
    // bundle or a manager.
    std::int32_t plannerTierOf (std::int32_t cartId) const;
    // The manager's host is ready and the cart is bound.
    bool hasPlannerContract (std::int32_t cartId) const;

    // Topology while the feed is not parked: the descriptors of the Set's
    // carts and the visible ones. A parked feed keeps nothing.
    void loadTopology (const std::vector<CueDescriptor>& cues, const std::vector<std::int32_t>& visibleCartIds);
    void setVisibleCarts (const std::vector<std::int32_t>& visibleCartIds);
    void bindCue (const CueDescriptor& cue);
    void unbindCart (std::int32_t cartId);
    void notePadBadge (std::int32_t cartId, std::int32_t badge);
    void rebindCueMedia (const juce::String& mediaAssetId);

    Stage stage() const noexcept { return currentStage; }
    bool hasFeeder() const noexcept { return feeding; }
    std::size_t descriptorCount() const noexcept { return descriptors.size(); }

private:
    bool feedsTopology() const noexcept { return bundle != nullptr && feeding && currentStage != Stage::parked; }

    ShadowPlannerHost* const bundle;
    bool feeding = false;
    PlannerHostManager* manager = nullptr;
    Stage currentStage = Stage::created;
    std::unordered_map<std::int32_t, CueDescriptor> descriptors;
    std::vector<std::int32_t> visible;
};

// The readiness code a pad shows: the sample cache's own readiness `sample`
// (0 nothing, 1 queued, 2 head, 3 full, 4 failed) merged with the planner's
// contract state `contract` (0 to 5, 6 no answer) for a cart that loops or not.
std::int32_t mergeReadinessBadge (std::int32_t sample, std::int32_t contract, bool looped) noexcept;

} // namespace tarvelo
