/*
 * Derives a pass's byte limits and full-load window in three steps: a table row by installed
 * memory, cuts by free memory, then scaling to an optional cap. The order matters, because the cap
 * is compared with the sum left after the cuts.
 */
#include "planner/PlannerBudget.h"

#include "planner/SaturatingMath.h"

#include <algorithm>

namespace tarvelo
{

std::uint64_t PlannerBudget::total() const noexcept
{
    // Saturating addition keeps an extreme sum at the top of the range instead of wrapping to a
    // small one.
    return saturatingAdd (saturatingAdd (primaryBytes, secondaryBytes), reserveBytes);
}

std::uint8_t plannerMemoryTier (std::uint64_t totalMemoryBytes) noexcept
{
    constexpr std::uint64_t gib = 1024ull * 1024 * 1024;
    if (totalMemoryBytes > 32 * gib)
        return 3;
    if (totalMemoryBytes > 16 * gib)
        return 2;
    if (totalMemoryBytes > 8 * gib)
        return 1;
    return 0;
}

namespace
{
// Keeps a part's share of the cap: cap x part / sum, without overflowing.
std::uint64_t budgetShareOfCap (std::uint64_t cap, std::uint64_t part, std::uint64_t sum) noexcept
{
    // The product is formed in 128 bits and the quotient rounds down, so the three parts together
    // never exceed the cap. The sum must not be 0, which the caller ensures by scaling only when
    // it is above the cap.
    return (std::uint64_t) (((unsigned __int128) cap * part) / sum);
}
} // namespace

PlannerBudget computePlannerBudget (std::uint8_t memoryTier, double availableFraction, double configWindowSeconds,
                                    std::uint64_t memoryCapBytes) noexcept
{
    constexpr std::uint64_t mib = 1024ull * 1024;
    struct Row
    {
        std::uint64_t primary, secondary;
        double window;
    };
    static constexpr Row rows[] = {
        { 256 * mib, 96 * mib, 60.0 },
        { 512 * mib, 192 * mib, 120.0 },
        { 1024 * mib, 384 * mib, 180.0 },
        { 2048 * mib, 768 * mib, 240.0 },
    };
    // Tiers above 3 use the last row, which keeps the index inside the table.
    const auto& row = rows[std::min<std::uint8_t> (memoryTier, 3)];

    PlannerBudget b;
    b.memoryTier = std::min<std::uint8_t> (memoryTier, 3);
    b.primaryBytes = row.primary;
    b.secondaryBytes = row.secondary;
    b.reserveBytes = 64 * mib;
    b.windowSeconds = row.window;
    b.allowStreamPrefetch = 1;
    b.constrained = 0;
    // Done before the pressure cuts, so band 2 halves the limited window: tier 2 with a configured
    // 120 s gives 120, then 60.
    if (b.windowSeconds > configWindowSeconds)
        b.windowSeconds = configWindowSeconds;

    // A fraction that is not a number reads as no free memory at all.
    const auto f = availableFraction;
    // Each bound belongs to the band below it: exactly 0.25 is band 1. NaN fails every comparison
    // and ends in band 3.
    b.pressureBand = f > 0.25 ? 0 : f > 0.15 ? 1 : f > 0.05 ? 2 : 3;
    switch (b.pressureBand)
    {
        case 1:
            b.primaryBytes = b.primaryBytes * 8 / 10;
            b.secondaryBytes = b.secondaryBytes * 8 / 10;
            b.allowStreamPrefetch = 0;
            break;
        case 2:
            b.primaryBytes = b.primaryBytes * 6 / 10;
            b.secondaryBytes = b.secondaryBytes / 2;
            b.windowSeconds /= 2.0;
            b.allowStreamPrefetch = 0;
            b.constrained = 1;
            break;
        case 3:
            b.primaryBytes /= 2;
            b.secondaryBytes /= 4;
            b.windowSeconds = 30.0;
            b.allowStreamPrefetch = 0;
            b.constrained = 1;
            break;
        default:
            break;
    }

    const auto sum = b.total();
    // Tier 0 in band 3 has 128 + 24 + 64 = 216 MiB; a cap of 108 MiB halves these to 64, 12 and
    // 32.
    if (memoryCapBytes != 0 && sum > memoryCapBytes)
    {
        b.primaryBytes = budgetShareOfCap (memoryCapBytes, b.primaryBytes, sum);
        b.secondaryBytes = budgetShareOfCap (memoryCapBytes, b.secondaryBytes, sum);
        b.reserveBytes = budgetShareOfCap (memoryCapBytes, b.reserveBytes, sum);
    }
    return b;
}

} // namespace tarvelo
