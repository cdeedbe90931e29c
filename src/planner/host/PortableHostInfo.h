#pragma once

#include "planner/PlannerInterfaces.h"

#include <cstdint>

namespace tarvelo::host
{

// The machine's memory as the operating system reports it: installed
// memory and the fraction of it available (on Linux MemTotal and
// MemAvailable, which counts reclaimable cache as available). 8 GiB and one
// half when the query fails. Stateless; any thread.
class PortableHostInfo final : public IHostInfo
{
public:
    static constexpr std::uint64_t fallbackTotalBytes = 8589934592ull;
    static constexpr double fallbackFraction = 0.5;

    std::uint64_t totalMemoryBytes() override;
    double availableMemoryFraction() override;
};

} // namespace tarvelo::host
