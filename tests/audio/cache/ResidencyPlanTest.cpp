/*
 * Checks planSampleResidency, which ranks candidate pads by score and gives each one a tier within
 * a byte budget. pad builds a candidate, small lambdas adjust it, and tiers turns the resulting
 * plan into strings so that order and tier are compared in one go. The first test runs a table of
 * budgets; the second pins the score sum, the reason texts, the tier names and the plan for no
 * candidates.
 */
#include "audio/cache/ResidencyPlan.h"

#include <gtest/gtest.h>

#include <map>

namespace tarvelo
{
namespace
{
// A headBytes of zero also clears headEligible, so such a pad has no head to fall back to. Pads
// start in the current set, so that flag makes no difference between them and heat decides between
// otherwise equal ones.
ResidencyCandidate pad (std::int32_t cartId, std::int64_t fullBytes, std::int64_t headBytes = 10, float heat = 0.0f)
{
    ResidencyCandidate c;
    c.cartId = cartId;
    c.bankId = 1;
    c.fullBytes = fullBytes;
    c.headBytes = headBytes;
    c.headEligible = headBytes > 0;
    c.currentSet = true;
    c.heat = heat;
    return c;
}

// "id:Tier" in plan order.
std::vector<std::string> tiers (const ResidencyPlan& plan)
{
    std::vector<std::string> out;
    for (auto& e : plan.entries)
        out.push_back (std::to_string (e.cartId) + ":" + residencyTierName (e.tier).toStdString());
    return out;
}

using Tiers = std::vector<std::string>;

TEST (ResidencyPlanTest, TiersFollowTheRankingWithinTheBudget)
{
    struct Case
    {
        const char* what;
        std::uint64_t budget;
        float fraction;
        bool over95;
        std::vector<ResidencyCandidate> candidates;
        Tiers expected;
        // Bytes expected for Full and for Head entries. The head total counts only pads that end
        // as Head: the first case reserves 40 bytes of heads but reports 10.
        std::uint64_t fullBytes, headBytes;
    };
    auto playing = [] (ResidencyCandidate c) { c.playing = true; return c; };
    auto visible = [] (ResidencyCandidate c) { c.visible = true; return c; };
    auto noHead = [] (ResidencyCandidate c) { c.headEligible = false; c.headBytes = 0; return c; };
    auto penalty = [] (ResidencyCandidate c) { c.lengthPenalty = true; return c; };
    // Turns eligibility back on after pad cleared it for zero head bytes, so a misfit can become
    // Head while nothing is reserved.
    auto headWithoutBytes = [] (ResidencyCandidate c) { c.headEligible = true; return c; };

    // The allowance is budget times fraction less the candidates' heads. First case: 1000 - 40
    // leaves 960; pad 2 takes 500 and pad 4 takes 300, so pad 1 with 400 misses the remaining 160
    // but pad 3 with 100 still fits. In the 0.95 case the one-byte pad tells an allowance of 949
    // from one of 950. The ids 7, 3, 5 are in no sorted order, so breaking ties by id would fail.
    const Case cases[] = {
        { "hottest first until the allowance is used; the walk does not stop at a misfit",
          1000, 1.0f, false,
          { pad (1, 400, 10, 5.0f), pad (2, 500, 10, 9.0f), pad (3, 100, 10, 1.0f), pad (4, 300, 10, 7.0f) },
          { "2:Full", "4:Full", "1:Head", "3:Full" }, 900, 10 },
        { "a visible pad outranks heat",
          1000, 1.0f, false,
          { pad (1, 600, 10, 90.0f), visible (pad (2, 600)) },
          { "2:Full", "1:Head" }, 600, 10 },
        { "a playing pad stays Full beyond the allowance and uses it up",
          500, 1.0f, false,
          { pad (1, 100, 10, 50.0f), playing (pad (2, 900)) },
          { "2:Full", "1:Head" }, 900, 10 },
        { "a pad without a head option is never demoted",
          100, 1.0f, false,
          { pad (1, 50, 10, 50.0f), noHead (pad (2, 900)) },
          { "1:Full", "2:Full" }, 950, 0 },
        { "no size estimate always fits",
          10, 1.0f, false,
          { pad (1, 0), pad (2, 1000) },
          { "1:Full", "2:Head" }, 0, 10 },
        { "length penalty ranks a pad lower",
          10000, 1.0f, false,
          { penalty (pad (1, 10, 10, 100.0f)), pad (2, 10) },
          { "2:Full", "1:Full" }, 20, 0 },
        { "heads are reserved before full samples: 1000 x 0.5 - 200 leaves 300",
          1000, 0.5f, false,
          { pad (1, 300, 100, 2.0f), pad (2, 1, 100, 1.0f) },
          { "1:Full", "2:Head" }, 300, 100 },
        { "0.95 of 1000 is 949 in single precision",
          1000, 0.95f, false,
          { headWithoutBytes (pad (1, 949, 0, 1.0f)), headWithoutBytes (pad (2, 1, 0)) },
          { "1:Full", "2:Head" }, 949, 0 },
        { "heads reserved beyond the total leave no allowance",
          100, 1.0f, false,
          { pad (1, 1, 60), pad (2, 1, 60) },
          { "1:Head", "2:Head" }, 0, 120 },
        { "no budget and a calm cache: everything Full",
          0, 1.0f, false,
          { pad (1, 1ll << 40), pad (2, 1ll << 40) },
          { "1:Full", "2:Full" }, 2ull << 40, 0 },
        { "no budget and a full cache: only pinned pads and unknown sizes",
          0, 1.0f, true,
          { pad (1, 100), playing (pad (2, 100)), pad (3, 0) },
          { "2:Full", "1:Head", "3:Full" }, 100, 10 },
        { "equal scores keep input order",
          1000, 1.0f, false,
          { pad (7, 600), pad (3, 600), pad (5, 600) },
          { "7:Full", "3:Head", "5:Head" }, 600, 20 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ResidencyInput input;
        input.generation = 42;
        input.stableSetId = "set-1";
        input.budgetBytes = c.budget;
        input.fullFraction = c.fraction;
        input.cacheOver95Percent = c.over95;
        input.candidates = c.candidates;
        const auto plan = planSampleResidency (input);
        EXPECT_EQ (tiers (plan), c.expected);
        EXPECT_EQ (plan.fullBytes, c.fullBytes);
        EXPECT_EQ (plan.headBytes, c.headBytes);
        EXPECT_EQ (plan.generation, 42);
        EXPECT_EQ (plan.stableSetId, "set-1");
        EXPECT_EQ (plan.budgetBytes, c.budget);
    }
}

TEST (ResidencyPlanTest, ScoresAndReasonsRecordWhy)
{
    ResidencyInput input;
    input.budgetBytes = 0;
    auto everything = pad (1, 100, 10, 12.5f);
    everything.playing = everything.urgentInflight = everything.fullInflight = everything.justAssigned = true;
    everything.visible = everything.withinResidency = everything.cooldown = everything.lengthPenalty = true;
    auto cold = pad (2, 100);
    cold.currentSet = false;
    // The cold pad goes in first, so finding pad 1 at the front shows that the score ordered them.
    input.candidates = { cold, everything };

    const auto plan = planSampleResidency (input);
    ASSERT_EQ (plan.entries.size(), 2u);
    const auto& top = plan.entries[0];
    EXPECT_EQ (top.cartId, 1);
    // The terms add up to 6312.5; the length penalty is the only negative one, and heat is added
    // unscaled.
    EXPECT_FLOAT_EQ (top.score, 2000 + 1500 + 1000 + 800 + 700 + 500 - 200 + 12.5f);
    EXPECT_EQ (formatResidencyReasons (top.reasons),
               "playing,visible,current-set,urgent-inflight,full-inflight,just-assigned,within-residency,cooldown,length-penalty");
    EXPECT_TRUE (top.playing && top.urgentInflight && top.visible);
    EXPECT_EQ (top.fullBytes, 100);
    EXPECT_EQ (formatResidencyReasons (plan.entries[1].reasons), "cold");
    EXPECT_FLOAT_EQ (plan.entries[1].score, 0.0f);

    EXPECT_EQ (formatResidencyReasons (0), "none");
    EXPECT_EQ (formatResidencyReasons (0x001 | 0x002), "playing,visible");
    EXPECT_EQ (formatResidencyReasons (ResidencyReason::headIneligible), "head-ineligible");
    EXPECT_EQ (residencyTierName (0), "Metadata");
    EXPECT_EQ (residencyTierName (1), "Head");
    EXPECT_EQ (residencyTierName (2), "Full");
    // A tier outside 0 to 2 gets a placeholder name instead of failing.
    EXPECT_EQ (residencyTierName (3), "?");

    // Positional initialisation depends on the field order: generation, set id, budget, over-95
    // flag, fraction, candidates. With no candidates the budget is still echoed and both totals
    // are zero.
    const auto empty = planSampleResidency ({ 9, "s", 1000, false, 1.0f, {} });
    EXPECT_TRUE (empty.entries.empty());
    EXPECT_EQ (empty.fullBytes, 0u);
    EXPECT_EQ (empty.headBytes, 0u);
    EXPECT_EQ (empty.generation, 9);
    EXPECT_EQ (empty.budgetBytes, 1000u);
}

} // namespace
} // namespace tarvelo
