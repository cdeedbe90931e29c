#pragma once

#include <cstdint>

namespace tarvelo
{

// The memory budget of one planning pass, computed at its start and kept by
// the planner until the next. The budget is the sum of the three parts.
struct PlannerBudget
{
    std::uint64_t primaryBytes = 0;
    std::uint64_t secondaryBytes = 0;
    std::uint64_t reserveBytes = 0;    // 64 MiB before a cap
    double windowSeconds = 120.0;      // full-load window of the pass
    std::uint8_t allowStreamPrefetch = 1;
    std::uint8_t constrained = 0;      // 1 in pressure bands 2 and 3
    std::uint8_t pressureBand = 0;     // 0 to 3, from free memory
    std::uint8_t memoryTier = 0;       // 0 to 3, from installed memory

    std::uint64_t total() const noexcept;
};

// Installed memory above 32 GiB is tier 3, above 16 GiB tier 2, above 8 GiB
// tier 1, else tier 0; each threshold is exclusive.
std::uint8_t plannerMemoryTier (std::uint64_t totalMemoryBytes) noexcept;

// The budget for a memory tier, the free fraction of memory read now, the
// configuration's window and its memory cap (0 = none).
PlannerBudget computePlannerBudget (std::uint8_t memoryTier, double availableFraction, double configWindowSeconds,
                                    std::uint64_t memoryCapBytes) noexcept;

} // namespace tarvelo
