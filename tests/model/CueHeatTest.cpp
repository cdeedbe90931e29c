/*
 * Checks the path from stored usage rows to the order in which pads are decoded. computeCueHeat
 * joins rows to pads through Bank and slot and yields heat by cart id;
 * buildDecodePriorityCandidates ranks pads with such a table, reached through heatLookup;
 * compareDecodePriorityCandidates reports where two ranked lists part. The first test uses the
 * Banks, pads and fixed clock declared at the top, the other two build their own input.
 */
#include "model/CueHeat.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{
// juce::Time counts months from 0, so this is noon UTC on 14 June 2024. A fixed instant keeps the
// ages in the table exact whatever the machine's clock says.
const std::int64_t nowMs = juce::Time (2024, 5, 14, 12, 0, 0, 0, false).toMilliseconds();

juce::String isoAt (std::int64_t ms) { return juce::Time (ms).toISO8601 (true); }

// Usage rows name a Bank by its stable id, pads by its numeric id, so a row needs both to reach a
// pad: "B-B" slot 5 leads to Bank 20 and from there to pad 4.
Bank bankWith (int id, const juce::String& stableId)
{
    Bank bank;
    bank.id = id;
    bank.stableBankId = stableId;
    return bank;
}

Cart cartAt (int id, int bankId, int slot, bool withMedia = true)
{
    Cart cart;
    cart.id = id;
    cart.bankId = bankId;
    cart.slot = slot;
    cart.filePath = withMedia ? "/media/pad" + juce::String (id) + ".wav" : juce::String();
    return cart;
}

// Bank 10 "B-A" holds pads 1 (slot 0) and 2 (slot 1, no media); Bank 20
// "B-B" holds pads 3 (slot 0) and 4 (slot 5).
const std::vector<Bank> banks { bankWith (10, "B-A"), bankWith (20, "B-B") };
const std::vector<Cart> carts { cartAt (1, 10, 0), cartAt (2, 10, 1, false), cartAt (3, 20, 0), cartAt (4, 20, 5) };

TEST (CueHeatTest, HeatFollowsScoreAndHalvesEveryFortyEightHours)
{
    constexpr std::int64_t hour = 3600 * 1000;
    struct Case
    {
        const char* what;
        std::vector<CueUsageRow> rows;
        CueHeatTable expected;
    };
    // The figures fit score * 200 * 0.5^(age / 48 h): score 2.0 at 96 hours gives 2 * 200 * 0.25 =
    // 100. A score of 0 leaves no entry at all, whereas the never played row keeps an entry close
    // to 0.
    const Case cases[] = {
        { "played just now", { { "B-A", 0, "", 1, 1.0, isoAt (nowMs) } }, { { 1, 200.0f } } },
        { "48 hours ago halves", { { "B-B", 0, "", 1, 0.5, isoAt (nowMs - 48 * hour) } }, { { 3, 50.0f } } },
        { "96 hours ago quarters", { { "B-B", 5, "", 1, 2.0, isoAt (nowMs - 96 * hour) } }, { { 4, 100.0f } } },
        { "future time stamp counts as now", { { "B-B", 5, "", 1, 3.0, isoAt (nowMs + hour) } }, { { 4, 600.0f } } },
        { "Bank no longer exists", { { "gone", 0, "", 1, 1.0, isoAt (nowMs) } }, {} },
        { "stable id compares case-sensitively", { { "b-a", 0, "", 1, 1.0, isoAt (nowMs) } }, {} },
        { "slot holds a pad without media", { { "B-A", 1, "", 1, 1.0, isoAt (nowMs) } }, {} },
        { "slot holds no pad", { { "B-A", 7, "", 1, 1.0, isoAt (nowMs) } }, {} },
        { "score 0 adds nothing", { { "B-A", 0, "", 1, 0.0, isoAt (nowMs) } }, {} },
        { "empty stable id adds nothing", { { "", 0, "", 1, 1.0, isoAt (nowMs) } }, {} },
        { "later row for the same pad wins",
          { { "B-A", 0, "", 1, 1.0, isoAt (nowMs) }, { "B-A", 0, "", 1, 0.25, isoAt (nowMs) } },
          { { 1, 50.0f } } },
        { "never played: practically cold", { { "B-A", 0, "", 1, 5.0, "" } }, { { 1, 0.0f } } },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto heat = computeCueHeat (banks, carts, c.rows, nowMs);
        // Equal sizes plus a hit for each expected id rule out extra pads.
        ASSERT_EQ (heat.size(), c.expected.size());
        for (auto& [cartId, value] : c.expected)
        {
            ASSERT_EQ (heat.count (cartId), 1u);
            // The margin grows with the value, 0.002 at 200; the added 1e-6 leaves some room when
            // 0 is expected.
            EXPECT_NEAR (heat.at (cartId), value, value * 1.0e-5f + 1.0e-6f);
        }
    }
}

std::vector<int> idsOf (const std::vector<DecodePriorityCandidate>& list)
{
    std::vector<int> ids;
    for (auto& c : list)
        ids.push_back (c.cartId);
    return ids;
}

TEST (CueHeatTest, CandidatesPutVisibleBanksFirstThenHottestFirst)
{
    // Bank 20 on screen: its pads come first, however cold.
    const std::vector<Cart> list { cartAt (1, 10, 0), cartAt (2, 10, 1, false), cartAt (3, 20, 0), cartAt (4, 20, 5),
                                   cartAt (5, 10, 2), cartAt (6, 10, 3), cartAt (7, 20, 6) };
    // Pads 1, 3 and 4 have no entry and rank as coldest. Pad 7 still comes before the hotter pad
    // 6, because visibility is decided before heat.
    const CueHeatTable heat { { 5, 3.0f }, { 6, 9.0f }, { 7, 1.0f } };

    const auto noHeat = buildDecodePriorityCandidates (list, heatLookup ({}), { 20 });
    EXPECT_EQ (idsOf (noHeat), (std::vector<int> { 3, 4, 7, 1, 5, 6 })) << "plain cart order without usage";

    const auto ranked = buildDecodePriorityCandidates (list, heatLookup (heat), { 20 });
    EXPECT_EQ (idsOf (ranked), (std::vector<int> { 7, 3, 4, 6, 5, 1 })) << "hottest first, equal heats in cart order";
    EXPECT_EQ (ranked.front(), (DecodePriorityCandidate { 7, 20, true }));
    EXPECT_EQ (ranked.back(), (DecodePriorityCandidate { 1, 10, false }));

    // The model's pointer list gives the same order and skips null entries.
    std::vector<std::unique_ptr<Cart>> owned;
    for (auto& c : list)
    {
        owned.push_back (std::make_unique<Cart> (c));
        owned.push_back (nullptr);
    }
    EXPECT_EQ (buildDecodePriorityCandidates (owned, heatLookup (heat), { 20 }), ranked);
}

TEST (CueHeatTest, ComparisonNamesTheFirstDifferingCandidate)
{
    const std::vector<DecodePriorityCandidate> base { { 1, 10, true }, { 2, 10, true }, { 3, 20, false } };
    struct Case
    {
        const char* what;
        std::vector<DecodePriorityCandidate> recomputed;
        bool match;
        int mismatches;
        int firstCartId;
        const char* firstField;
    };
    // Differences are counted per field, and a differing length adds one more. The length is named
    // only when the shared positions agree: the shorter list counts 2 but names
    // candidate[1].bankId. The cart id reported comes from the first list, so the swapped order
    // gives 1, and bankId is named ahead of visibility.
    const Case cases[] = {
        { "same list", base, true, 0, -1, "" },
        { "longer list, same prefix", { { 1, 10, true }, { 2, 10, true }, { 3, 20, false }, { 4, 20, false } }, false, 1, -1, "candidates.size" },
        { "shorter list, then a changed Bank", { { 1, 10, true }, { 2, 11, true } }, false, 2, 2, "candidate[1].bankId" },
        { "swapped order", { { 2, 10, true }, { 1, 10, true }, { 3, 20, false } }, false, 2, 1, "candidate[0].cartId" },
        { "visibility and Bank both differ", { { 1, 10, true }, { 2, 10, true }, { 3, 21, true } }, false, 2, 3, "candidate[2].bankId" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = compareDecodePriorityCandidates (base, c.recomputed);
        EXPECT_EQ (r.match, c.match);
        EXPECT_EQ (r.mismatches, c.mismatches);
        EXPECT_EQ (r.firstCartId, c.firstCartId);
        EXPECT_EQ (r.firstField, c.firstField);
    }
}

} // namespace
} // namespace tarvelo
