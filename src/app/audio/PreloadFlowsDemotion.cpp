// PreloadFlows' demotions outside a scheduling pass: full samples back to
// heads while the cache is over its budget, and the diagnostic demotion of
// the active Bank.
#include "app/audio/PreloadFlows.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Every demotion message goes through here, so the bracketed prefix in each text is what tells an
// eviction from the diagnostic run.
void demotionLogLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Integer division drops the fraction: 1572864 bytes print as 1, and anything under 1048576 prints
// as 0.
juce::String demotionMiB (std::int64_t bytes)
{
    return juce::String (bytes / 1048576);
}
} // namespace

//==============================================================================
std::vector<PreloadFlows::DemotionCandidate>
    PreloadFlows::coldestDemotionCandidates (int demoteFrames, const std::function<bool (const Cart&)>& skip,
                                             const std::function<float (int cartId)>& heatOf) const
{
    // The filters run from cheap lookups to the cache's own check, and what survives is sorted by
    // heat. The result points at carts owned by the model, so it must be used up before the
    // model's cart list changes.
    auto& cache = services.cache;
    std::vector<DemotionCandidate> candidates;
    for (const auto& owned : services.model.carts)
    {
        const auto& cart = *owned;
        if (cart.filePath.isEmpty() || skip (cart))
            continue;
        const auto* full = cache.findFull (cart.id);
        // A full decode still under way would be installed by handleHotStartHandoff soon after the
        // demotion, bringing the memory straight back.
        if (full == nullptr || full->isPinned() || fullInFlight.count (cart.id) > 0
            || urgentFullInFlight.count (cart.id) > 0)
            continue;
        const auto range = rangeOf (cart);
        if (! cache.canDemoteFullToHead (cart.id, range.startMs, range.endMs, demoteFrames))
            continue;
        // Heat and range are captured once, so the sort compares fixed values and the demotion
        // cuts the same range that canDemoteFullToHead approved.
        candidates.push_back ({ &cart, heatOf (cart.id), range });
    }
    // Carts of equal heat come out in no guaranteed order.
    std::sort (candidates.begin(), candidates.end(),
               [] (const DemotionCandidate& a, const DemotionCandidate& b) { return a.heat < b.heat; });
    return candidates;
}

//==============================================================================
void PreloadFlows::evictOverBudgetPreloads (bool over95Percent, std::uint64_t budgetBytes)
{
    // A budget of 0 means it has not been measured yet; without this test the ceiling would be 0
    // and everything resident would look over budget.
    if (! over95Percent || budgetBytes == 0)
        return;
    auto& cache = services.cache;
    // Worked out in double, so the multiplication cannot overflow the integer: a budget of
    // 1000000000 bytes gives a ceiling of 950000000.
    const auto ceiling = (std::uint64_t) ((double) budgetBytes * 95.0 / 100.0);
    // Full and head bytes only: retired buffers are reported separately and do not count here. The
    // clamp to 0 keeps a negative sum from turning into a huge unsigned value.
    const auto residentBytes = [&cache]
    {
        const auto u = cache.getUsageStats();
        return (std::uint64_t) std::max<std::int64_t> (0, u.fullBytes + u.headBytes);
    };
    if (residentBytes() <= ceiling)
        return;

    const int demoteFrames = demotionHeadFrames();
    std::vector<DemotionCandidate> candidates;
    // With the hot-start policy off the list stays empty, nothing is demoted and the function ends
    // without a log line. Looped carts are left out because they get no hand-over from a head.
    if (services.policy.enabled)
        candidates = coldestDemotionCandidates (
            demoteFrames, [this] (const Cart& cart) { return isCartLooped (cart); },
            [this] (int cartId) { return callbacks.heatOf ? callbacks.heatOf (cartId) : 0.0f; });

    int evicted = 0;
    // One timestamp serves the whole pass, so all carts demoted here leave their cooldown
    // together.
    const auto stampAt = now();
    for (const auto& c : candidates)
    {
        // Usage is measured again before each demotion, so the loop stops at the first cart that
        // brings the cache to the ceiling and hotter samples stay whole.
        if (evicted >= maxEvictDemotions || residentBytes() <= ceiling)
            break;
        if (cache.demoteFullToHead (c.cart->id, c.range.startMs, c.range.endMs, demoteFrames)
            == HeadDemoteStatus::demoted)
        {
            // Only a demotion that succeeded is stamped and counted; a refusal uses up none of the
            // 16.
            demotionStamps[c.cart->id] = stampAt;
            ++evicted;
        }
    }
    if (evicted == 0)
        return;

    // Reaping comes before the second reading of the stats, so the logged figures describe the
    // cache after it.
    cache.reapRetiredBuffers (callbacks.engineEpoch ? callbacks.engineEpoch() : 0);
    const auto after = cache.getUsageStats();
    demotionLogLine ("[preload.evict] over-budget legacy demote evicted=" + juce::String (evicted) + " residentFullMB="
             + demotionMiB (after.fullBytes) + " totalMB=" + demotionMiB (after.totalBytes) + " ceilingMB="
             + demotionMiB ((std::int64_t) ceiling) + " candidates=" + juce::String ((int) candidates.size()));
}

//==============================================================================
void PreloadFlows::qaDemoteActiveBankToHeads (int activeBankIndex)
{
    // Walks the Bank in slot order, ignoring heat, budget and cooldown, and stops at the first
    // success.
    const auto* bank = services.model.findBank (activeBankIndex);
    if (bank == nullptr)
    {
        demotionLogLine ("[preload.metrics] qa-demote status=no-active-bank");
        return;
    }
    auto& cache = services.cache;
    const int frames = demotionHeadFrames();
    // Each dimension counts as at least 1, so a grid of 0 rows by 8 columns still has 8 slots to
    // try.
    const int slots = std::max (1, bank->gridRows) * std::max (1, bank->gridCols);
    for (int slot = 0; slot < slots; ++slot)
    {
        const auto* cart = services.model.findCart (activeBankIndex, slot);
        if (cart == nullptr || cart->filePath.isEmpty() || cache.findFull (cart->id) == nullptr
            || fullInFlight.count (cart->id) > 0 || urgentFullInFlight.count (cart->id) > 0
            || ! services.policy.enabled || isCartLooped (*cart))
            continue;
        const auto before = cache.getUsageStats();
        const auto range = rangeOf (*cart);
        const auto status = cache.demoteFullToHead (cart->id, range.startMs, range.endMs, frames);
        const auto id = juce::String (cart->id);
        if (status == HeadDemoteStatus::demoted)
        {
            // Stamped like an ordinary eviction, so the cooldown applies to this cart too.
            demotionStamps[cart->id] = now();
            const auto after = cache.getUsageStats();
            demotionLogLine ("[preload.metrics] qa-demote cartId=" + id + " status=demoted fullBytesMBBefore="
                     + demotionMiB (before.fullBytes) + " fullBytesMBAfter=" + demotionMiB (after.fullBytes) + " headBytesMB="
                     + demotionMiB (after.headBytes) + " retiredBytesMB=" + demotionMiB (after.retiredBytes));
            if (callbacks.refreshAllPads)
                callbacks.refreshAllPads();
            return;
        }
        // A refusal is logged with its reason and the search moves on to the next slot.
        demotionLogLine ("[preload.metrics] qa-demote cartId=" + id + " status=" + headDemoteStatusName (status));
    }
    demotionLogLine ("[preload.metrics] qa-demote status=no-eligible-cart");
}

} // namespace tarvelo
