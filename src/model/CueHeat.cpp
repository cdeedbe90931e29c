/*
 * Turns stored usage rows into a heat per pad and uses those heats to order the pads for decoding.
 * computeCueHeat() fills a table, heatLookup() wraps it as a function, and both overloads of
 * buildDecodePriorityCandidates() pass that function to one shared template.
 * compareDecodePriorityCandidates() then checks two such orders against each other, position by
 * position. Nothing here keeps state between calls.
 */
#include "model/CueHeat.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
// Deref turns a list entry into a Cart pointer, so one body serves both plain carts and owned
// pointers.
template <typename CartList, typename Deref>
std::vector<DecodePriorityCandidate> buildCandidates (const CartList& carts, Deref&& deref, const CueHeatLookup& heatOf,
                                                      const std::unordered_set<std::int32_t>& visibleBankIds)
{
    std::vector<DecodePriorityCandidate> visible, others;
    for (auto& entry : carts)
    {
        const Cart* cart = deref (entry);
        if (cart == nullptr || cart->filePath.isEmpty())
            continue;
        const bool isVisible = visibleBankIds.count (cart->bankId) != 0;
        (isVisible ? visible : others).push_back ({ cart->id, cart->bankId, isVisible });
    }

    // Heats are looked up once per candidate, not once per comparison.
    auto sortByHeat = [&heatOf] (std::vector<DecodePriorityCandidate>& list) {
        std::vector<std::pair<float, DecodePriorityCandidate>> keyed;
        keyed.reserve (list.size());
        for (auto& c : list)
            keyed.emplace_back (heatOf ? heatOf (c.cartId) : 0.0f, c);
        // Stable, so pads of equal heat keep their cart order and the same input gives the same
        // list. Heats 0, 50, 50 for pads A, B, C give B, C, A.
        std::stable_sort (keyed.begin(), keyed.end(), [] (auto& a, auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = keyed[i].second;
    };
    sortByHeat (visible);
    sortByHeat (others);
    // Visibility outranks heat: a visible pad with heat 0 still comes before a hidden one with
    // heat 200.
    visible.insert (visible.end(), others.begin(), others.end());
    return visible;
}
} // namespace

CueHeatTable computeCueHeat (const std::vector<Bank>& banks, const std::vector<Cart>& carts,
                             const std::vector<CueUsageRow>& cueUsage, std::int64_t nowMs)
{
    CueHeatTable heat;
    for (auto& row : cueUsage)
    {
        // Written as a negated comparison so that a NaN score is skipped too.
        if (! (row.score > 0.0) || row.stableBankId.isEmpty())
            continue;
        // Usage rows name a Bank by its stable id, while carts refer to the numeric id, so the
        // Bank has to be found first.
        const auto bank = std::find_if (banks.begin(), banks.end(),
                                        [&] (const Bank& b) { return b.stableBankId == row.stableBankId; });
        if (bank == banks.end())
            continue;
        const auto cart = std::find_if (carts.begin(), carts.end(), [&] (const Cart& c) {
            return c.bankId == bank->id && c.slot == row.slot && c.filePath.isNotEmpty();
        });
        if (cart == carts.end())
            continue;

        // Without a time stamp the play counts as made at the epoch, which with a present-day
        // clock decays to practically 0.
        const std::int64_t playedMs = row.lastPlayedIso.isNotEmpty() ? juce::Time::fromISO8601 (row.lastPlayedIso).toMilliseconds() : 0;
        const double ageSeconds = std::max (0.0, static_cast<double> (nowMs - playedMs) / 1000.0);
        // A score of 2 last played 48 hours ago gives exp(-172800 x 4.0113e-6) = 0.5, times 2,
        // times 200 = 200.
        heat[cart->id] = static_cast<float> (std::exp (-ageSeconds * cueHeatDecayPerSecond) * row.score * cueHeatScale);
    }
    return heat;
}

std::vector<DecodePriorityCandidate> buildDecodePriorityCandidates (const std::vector<Cart>& carts,
                                                                    const CueHeatLookup& heatOf,
                                                                    const std::unordered_set<std::int32_t>& visibleBankIds)
{
    return buildCandidates (carts, [] (const Cart& c) { return &c; }, heatOf, visibleBankIds);
}

std::vector<DecodePriorityCandidate> buildDecodePriorityCandidates (const std::vector<std::unique_ptr<Cart>>& carts,
                                                                    const CueHeatLookup& heatOf,
                                                                    const std::unordered_set<std::int32_t>& visibleBankIds)
{
    return buildCandidates (carts, [] (const std::unique_ptr<Cart>& c) { return c.get(); }, heatOf, visibleBankIds);
}

// The returned function holds a reference to the table, not a copy, so the table must outlive it.
CueHeatLookup heatLookup (const CueHeatTable& table)
{
    return [&table] (std::int32_t cartId) {
        const auto found = table.find (cartId);
        return found != table.end() ? found->second : 0.0f;
    };
}

ShadowCartDiffResult compareDecodePriorityCandidates (const std::vector<DecodePriorityCandidate>& loaded,
                                                      const std::vector<DecodePriorityCandidate>& recomputed)
{
    ShadowCartDiffResult result;
    if (loaded.size() != recomputed.size())
        result.record (-1, "candidates.size");
    // Only the shared length is compared. With 3 loaded and 5 recomputed, positions 0 to 2 are
    // checked and the extra two show up only in the size record.
    for (size_t i = 0; i < std::min (loaded.size(), recomputed.size()); ++i)
    {
        const auto& a = loaded[i];
        const auto& b = recomputed[i];
        const auto prefix = "candidate[" + juce::String ((juce::int64) i) + "].";
        if (a.cartId != b.cartId)
            result.record (a.cartId, prefix + "cartId");
        if (a.bankId != b.bankId)
            result.record (a.cartId, prefix + "bankId");
        if (a.visible != b.visible)
            result.record (a.cartId, prefix + "visible");
    }
    return result;
}

} // namespace tarvelo
