/*
 * Checks how the planner's memory budget is derived: installed memory picks a tier, the tier sets
 * the base sizes and the longest window, and the free-memory fraction then shrinks them by
 * pressure band. An optional cap scales the result. Everything is computed from plain arguments,
 * so the tests need no host or planner.
 */
#include "planner/PlannerBudget.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvelo;

namespace
{
constexpr std::uint64_t mib = 1024ull * 1024;
constexpr std::uint64_t gib = 1024 * mib;
} // namespace

TEST (PlannerBudgetTest, InstalledMemoryPicksTheTierAtExclusiveThresholds)
{
    // A size equal to a threshold stays in the lower tier: 8 GiB gives 0, one byte more gives 1.
    const struct
    {
        std::uint64_t total;
        std::uint8_t tier;
    } cases[] = {
        { 0, 0 }, { 8 * gib, 0 }, { 8 * gib + 1, 1 }, { 16 * gib, 1 }, { 16 * gib + 1, 2 },
        { 32 * gib, 2 }, { 32 * gib + 1, 3 }, { ~0ull, 3 },
    };
    for (auto& c : cases)
        EXPECT_EQ (plannerMemoryTier (c.total), c.tier) << c.total;
}

TEST (PlannerBudgetTest, TierRowsAndPressureBands)
{
    const struct
    {
        const char* name;
        std::uint8_t tier;
        // The configured window is cut to the tier's limit, 1000 to 180 in tier 2, while a shorter
        // one stands, as 100 does in tier 3. NaN compares false with everything, hence its own
        // row.
        double free, configWindow;
        std::uint64_t primary, secondary;
        double window;
        std::uint8_t band, prefetch, constrained;
    } cases[] = {
        { "tier 0, plenty free", 0, 0.5, 120.0, 256 * mib, 96 * mib, 60.0, 0, 1, 0 },
        { "tier 1", 1, 0.5, 120.0, 512 * mib, 192 * mib, 120.0, 0, 1, 0 },
        { "tier 2", 2, 0.5, 1000.0, 1 * gib, 384 * mib, 180.0, 0, 1, 0 },
        { "tier 3, window from config", 3, 0.5, 100.0, 2 * gib, 768 * mib, 100.0, 0, 1, 0 },
        { "exactly 25 % free is band 1", 1, 0.25, 120.0, 512 * mib * 8 / 10, 192 * mib * 8 / 10, 120.0, 1, 0, 0 },
        { "band 2", 1, 0.10, 120.0, 512 * mib * 6 / 10, 192 * mib / 2, 60.0, 2, 0, 1 },
        { "exactly 5 % free is band 3", 1, 0.05, 120.0, 256 * mib, 48 * mib, 30.0, 3, 0, 1 },
        { "band 3 window is 30 s even below the config", 0, 0.01, 10.0, 128 * mib, 24 * mib, 30.0, 3, 0, 1 },
        { "NaN free fraction reads as none", 0, std::numeric_limits<double>::quiet_NaN(), 120.0, 128 * mib, 24 * mib, 30.0, 3, 0, 1 },
    };
    for (auto& c : cases)
    {
        const auto b = computePlannerBudget (c.tier, c.free, c.configWindow, 0);
        // Sizes are compared to the byte. The expected values multiply before dividing in
        // integers, so 512 MiB * 8 / 10 is cut to 429496729.
        EXPECT_EQ (b.primaryBytes, c.primary) << c.name;
        EXPECT_EQ (b.secondaryBytes, c.secondary) << c.name;
        // The reserve does not shrink under pressure; only a cap reduces it.
        EXPECT_EQ (b.reserveBytes, 64 * mib) << c.name;
        EXPECT_EQ (b.windowSeconds, c.window) << c.name;
        EXPECT_EQ (b.pressureBand, c.band) << c.name;
        EXPECT_EQ (b.allowStreamPrefetch, c.prefetch) << c.name;
        EXPECT_EQ (b.constrained, c.constrained) << c.name;
        EXPECT_EQ (b.memoryTier, c.tier) << c.name;
    }
}

TEST (PlannerBudgetTest, ACapScalesThePartsInProportion)
{
    // Tier 1: 512 + 192 + 64 = 768 MiB, capped at 100 MiB.
    const auto b = computePlannerBudget (1, 0.5, 120.0, 100 * mib);
    EXPECT_EQ (b.primaryBytes, 100 * mib * 512 / 768);
    EXPECT_EQ (b.secondaryBytes, 100 * mib * 192 / 768);
    EXPECT_EQ (b.reserveBytes, 100 * mib * 64 / 768);
    // Each part is rounded down, so the sum may fall just short of the cap, here by one byte.
    EXPECT_LE (b.total(), 100 * mib);

    const auto uncapped = computePlannerBudget (1, 0.5, 120.0, 768 * mib);
    EXPECT_EQ (uncapped.total(), 768 * mib) << "a cap at the sum changes nothing";
    // A cap of 0 means none: 2048 + 768 + 64 = 2880 MiB.
    EXPECT_EQ (computePlannerBudget (3, 0.5, 240.0, 0).total(), 2880 * mib);
}
