// Carts meet the planner's cues here: media registration, cue bindings, the
// topology tiers, contract states and the planner's statistics. Message
// thread only; the host's registry and topology provider have their own
// mutexes, taken one at a time.
#include "planner/PlannerHostManager.h"

#include "planner/PlannerMediaKeys.h"
#include "planner/ShadowPlannerHost.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Rounds to the nearest frame, halves away from zero. The rate used by bindCart is the source's
// own, not the host's output rate: 1500 ms at 44100 gives 66150 frames, and 1 ms gives 44 (from
// 44.1).
std::int64_t msToFrames (double ms, double rate) noexcept
{
    return (std::int64_t) std::llround (ms / 1000.0 * rate);
}

// 0 nothing playable, 1 a head, 2 the whole cue; -1 when not comparable.
int plannerLevel (CueContractState state) noexcept
{
    // An armed stream ranks with a ready head, since neither means the whole cue is resident.
    // Empty and Faulted fall to -1, although logFaultStats counts Faulted separately before it
    // gets here.
    switch (state)
    {
        case CueContractState::MetaOnly: return 0;
        case CueContractState::HeadReady:
        case CueContractState::StreamArmed: return 1;
        case CueContractState::FullReady: return 2;
        default: return -1;
    }
}

int sampleLevel (std::int32_t readiness) noexcept
{
    // Maps the sample cache's codes onto the same 0 to 2 scale as plannerLevel so the two can be
    // compared. A queued sample (1) counts as nothing playable yet; failed (4) and unknown codes
    // give -1.
    switch (readiness)
    {
        case 0:
        case 1: return 0;
        case 2: return 1;
        case 3: return 2;
        default: return -1;
    }
}

// Sums over the memory categories in turn, one call each, so the total is not a single snapshot if
// the planner changes a category in between.
std::uint64_t residentBytesOf (PreloadPlanner& planner) noexcept
{
    std::uint64_t sum = 0;
    for (int category = 0; category < memory_category::count; ++category)
        sum += planner.memoryBytes ((std::uint8_t) category);
    return sum;
}
} // namespace

bool PlannerHostManager::registerMedia (const juce::String& assetId, const juce::File& playableFile)
{
    auto* bundle = activeHost();
    if (bundle == nullptr || assetId.isEmpty())
        return false;
    // bindCart derives its media key from the asset id in the same way, so a cue bound there
    // refers to the media registered here. The two must keep using the same key function.
    const auto mediaKey = makeAssetMediaKey (assetId);
    bundle->registerMediaFile (mediaKey, playableFile);
    // Missing or unready metadata still registers: the host then simply has
    // no record for the media yet.
    bundle->ensureDecodeFacts (mediaKey);
    return true;
}

void PlannerHostManager::bindCart (std::int32_t cartId, const juce::String& stableSetId,
                                   const juce::String& stableBankId, std::int32_t slot, const juce::String& assetId,
                                   std::int32_t trimStartMs, std::int32_t trimEndMs, double sourceRate, bool looped)
{
    auto* host = runningHost();
    // The negated comparison also rejects a NaN rate, and isfinite rejects infinity, so msToFrames
    // never divides a trim into a meaningless frame count. An empty range (start equal to end) is
    // refused as well.
    if (host == nullptr || assetId.isEmpty() || stableSetId.isEmpty() || stableBankId.isEmpty() || slot < 0
        || cartId < 0 || trimStartMs >= trimEndMs || ! (sourceRate > 0.0) || ! std::isfinite (sourceRate))
        return;

    const auto hash = cueKeyHash (makeCueKey (stableSetId, stableBankId, slot));
    const auto mediaKey = makeAssetMediaKey (assetId).toStdString();
    const auto startFrame = msToFrames (std::max (0, trimStartMs), sourceRate);
    const auto lengthFrames = msToFrames (std::max (0.0, (double) trimEndMs - (double) trimStartMs), sourceRate);

    const auto previousEntry = bindings.find (cartId);
    const bool hadBinding = previousEntry != bindings.end();
    // Copied rather than referenced, because the assignment to bindings[cartId] below overwrites
    // the entry while the old range is still needed for the rangeChanged test.
    const auto previous = hadBinding ? previousEntry->second : CartBinding {};

    // The ids build on each other: the media id comes first, the cue id is made from the key hash
    // and that media id, and the topology provider and planner are then given both.
    const auto mediaId = host->mediaRegistry().mediaIdFor (mediaKey);
    const auto cueId = host->mediaRegistry().upsertCue (hash, mediaId);
    host->topologyProvider().storeCue ({ cueId, mediaId, startFrame, lengthFrames, sourceRate, (std::uint8_t) (looped ? 1 : 0) });
    const auto slotIndex = host->planner().upsertCue ({ cueId, mediaId, 0, 0, (std::uint8_t) (looped ? 1 : 0) });

    if (hadBinding && previous.cueId != cueId)
        host->topologyProvider().removeCue (previous.cueId);

    CartBinding binding;
    // The slot index comes from this host's planner, so it means nothing to another host; that is
    // why a rotation has to clear the bindings and the carts must be bound again.
    binding.slotIndex = slotIndex;
    binding.cueId = cueId;
    binding.startFrame = startFrame;
    binding.lengthFrames = lengthFrames;
    binding.sourceRate = sourceRate;
    binding.cueKeyHash = hash;
    binding.looped = looped;
    bindings[cartId] = binding;

    // The same cue with another range: the planner's next pass raises the
    // slot's version, so no grant serves the old region from then on, and
    // decodes the new one. Asked for now rather than at the next topology push.
    const bool rangeChanged = hadBinding && previous.cueId == cueId
                              && (previous.startFrame != startFrame || previous.lengthFrames != lengthFrames
                                  || previous.sourceRate != sourceRate || previous.looped != looped);
    // Binding again with identical values posts nothing. Moving the end from 1000 to 2000 ms at
    // 48000 changes the length from 48000 to 96000 frames and does ask for a replan.
    if (rangeChanged)
        host->planner().postCommand ({ PlannerCommand::replan });
}

void PlannerHostManager::forgetCue (host::TarveloPlannerHost& host, const CartBinding& binding)
{
    // The registry is keyed by the cue key hash and the topology provider by the cue id, which is
    // why a binding keeps both.
    host.mediaRegistry().forgetCue (binding.cueKeyHash);
    host.topologyProvider().removeCue (binding.cueId);
}

void PlannerHostManager::unbindCart (std::int32_t cartId)
{
    auto* host = runningHost();
    // Without a running host the binding is left in place, not just the host's entries.
    if (host == nullptr)
        return;
    const auto found = bindings.find (cartId);
    if (found == bindings.end())
        return;
    forgetCue (*host, found->second);
    bindings.erase (found);
}

void PlannerHostManager::clearCartBindings()
{
    // Needs no running host and touches none, unlike unbindCart, so it also works while hosts are
    // being exchanged.
    bindings.clear();
}

bool PlannerHostManager::contractStateOf (std::int32_t cartId, std::int32_t& slotIndex, std::uint64_t& cueId) const
{
    const auto found = bindings.find (cartId);
    // Both outputs keep the caller's values when the cart is unbound.
    if (found == bindings.end())
        return false;
    slotIndex = found->second.slotIndex;
    cueId = found->second.cueId;
    return true;
}

const CartBinding* PlannerHostManager::bindingOf (std::int32_t cartId) const
{
    const auto found = bindings.find (cartId);
    // The pointer stays valid while other carts are bound, since the map's elements do not move on
    // a rehash. Binding this cart again overwrites the pointed-to value; unbinding or clearing
    // ends its life.
    return found != bindings.end() ? &found->second : nullptr;
}

bool PlannerHostManager::isBoundLooped (std::int32_t cartId) const
{
    const auto found = bindings.find (cartId);
    return found != bindings.end() && found->second.looped;
}

CueContractState PlannerHostManager::cueStateOf (std::int32_t cartId) const
{
    auto* host = runningHost();
    if (host == nullptr)
        return CueContractState::Empty;
    const auto found = bindings.find (cartId);
    if (found == bindings.end())
        return CueContractState::Empty;

    const auto raw = host->planner().cueStateAt (found->second.slotIndex);
    bool metaKnown = false;
    // The metadata is consulted only for an empty slot; any other slot state is mapped with
    // metaKnown false.
    if (raw == (std::uint8_t) PlannerSlotState::Empty)
    {
        const auto key = host->mediaRegistry().mediaKeyOfCue (found->second.cueId);
        if (! key.empty() && ownedHost->metaBackend() != nullptr)
        {
            MediaMetaRecord record;
            metaKnown = ownedHost->metaBackend()->lookup (key, record);
        }
    }
    return contractStateForSlotState (raw, metaKnown);
}

CueContractState PlannerHostManager::playableStateOf (std::int32_t cartId) const
{
    const auto state = cueStateOf (cartId);
    // Only a warm state promises audio, so only that one needs the version check below.
    if (! isWarmContractState ((std::int32_t) state))
        return state;
    auto* host = runningHost();
    const auto found = bindings.find (cartId);
    const auto* slot = host != nullptr && found != bindings.end() ? host->planner().slotAt (found->second.slotIndex)
                                                                  : nullptr;
    if (slot == nullptr)
        return CueContractState::MetaOnly;
    // Bounded to four tries so that a slot under constant change cannot hold up the message
    // thread.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto seq = slot->seq.load();
        // An odd sequence marks a write in progress, so the fields may be half updated.
        if ((seq & 1) != 0)
            continue;
        const auto raw = slot->state.load();
        const auto resident = slot->residentVersion.load();
        const auto version = (std::uint32_t) slot->version.load();
        // A moved sequence means the three values may come from different writes, so they are
        // thrown away and read again.
        if (slot->seq.load() != seq)
            continue;
        // With version 5 and residentVersion 4, the resident audio still belongs to the previous
        // range.
        if (resident != version)
            return CueContractState::MetaOnly;
        // Mapped from the state just read, not the earlier one, as the slot may have changed since
        // cueStateOf; the result can therefore be a state that is no longer warm.
        return contractStateForSlotState (raw, true);
    }
    return CueContractState::MetaOnly;
}

void PlannerHostManager::setTopologyTiers (const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                                           const std::vector<std::int32_t>& c, const std::vector<std::int32_t>& d,
                                           bool urgent)
{
    auto* host = runningHost();
    if (host == nullptr)
        return;
    // Unbound carts are skipped and the order is kept: for carts 3, 7 and 9 with 7 unbound, the
    // list holds the cue ids of 3 and 9.
    const auto cueIdsOf = [this] (const std::vector<std::int32_t>& carts)
    {
        std::vector<std::uint64_t> ids;
        ids.reserve (carts.size());
        for (const auto cartId : carts)
            if (const auto found = bindings.find (cartId); found != bindings.end())
                ids.push_back (found->second.cueId);
        return ids;
    };
    // The lists are replaced before the command is posted, so the planner finds the new tiers when
    // it handles it. Urgency changes only which command is sent.
    host->topologyProvider().setTierLists (cueIdsOf (a), cueIdsOf (b), cueIdsOf (c), cueIdsOf (d));
    host->planner().postCommand ({ urgent ? PlannerCommand::topologyReplacedAlt : PlannerCommand::topologyReplaced });
}

void PlannerHostManager::logFaultStats (std::int32_t cartId, std::int32_t sampleReadiness)
{
    auto* host = runningHost();
    if (host == nullptr)
        return;

    const auto now = millisecondCounter();
    // Unsigned subtraction keeps the spacing right when the counter wraps: from 4294967000 to 1704
    // is 2000 ms, so a line is due. The flag lets the first line out whatever the counter reads.
    if (! faultStatsWritten || (std::uint32_t) (now - lastFaultStatsMs) > 1999u)
    {
        faultStatsWritten = true;
        lastFaultStatsMs = now;
        auto& planner = host->planner();
        const auto counters = planner.counters();
        const auto armer = host->streamArmer().counters();
        // The resident size is an integer division, so 3000000 bytes prints as 2.
        juce::Logger::writeToLog ("[planner.faultstats] epoch=" + juce::String (ownedHost->listener().epochNumber())
                                  + " faults=" + juce::String (counters.faults)
                                  + " allocFails=" + juce::String (counters.outOfMemoryCompletions)
                                  + " armFailures=" + juce::String (armer.armFailures)
                                  + " arms=" + juce::String (armer.arms)
                                  + " streamDecodeFails=" + juce::String (armer.decodeFailures)
                                  + " loopWraps=" + juce::String (armer.loopWraps)
                                  + " residentMB=" + juce::String (residentBytesOf (planner) / 1048576u));
    }

    // Each sample ends in exactly one of the other counters: unbound, faulted, incomparable,
    // agree, ahead or behind. For example, FullReady (2) against a cached head (1) counts as
    // ahead.
    ++ab.samples;
    if (bindings.find (cartId) == bindings.end())
    {
        ++ab.unbound;
        return;
    }
    const auto state = cueStateOf (cartId);
    if (state == CueContractState::Faulted)
    {
        ++ab.faulted;
        return;
    }
    const auto planned = plannerLevel (state);
    const auto sampled = sampleLevel (sampleReadiness);
    if (planned < 0 || sampled < 0)
        ++ab.incomparable;
    else if (planned == sampled)
        ++ab.agree;
    else if (planned > sampled)
        ++ab.ahead;
    else
        ++ab.behind;
}

PlannerManagerStats PlannerHostManager::stats() const
{
    PlannerManagerStats s;
    s.memoryBudgetBytes = memoryBudget;
    s.ab = ab;
    // Without a running host residentBytes keeps its default, while the budget and the comparison
    // counters are still reported.
    if (auto* host = runningHost())
        s.residentBytes = residentBytesOf (host->planner());
    return s;
}

} // namespace tarvelo
