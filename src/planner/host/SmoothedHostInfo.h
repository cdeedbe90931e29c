#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <cstdint>

namespace tarvelo::host
{

// Smooths another host information's free-memory fraction: a drop shows at
// once, a rise only once no new low has come for 1500 ms. Keeps its state
// without a lock: the free fraction is read by the planner's main loop only,
// the total once in the planner's constructor. Owned by the planner host.
class SmoothedHostInfo final : public IHostInfo
{
public:
    SmoothedHostInfo (IHostInfo& innerInfo, IClock& clockSource) : inner (innerInfo), clock (clockSource) {}

    std::uint64_t totalMemoryBytes() override { return inner.totalMemoryBytes(); }
    double availableMemoryFraction() override;

    static constexpr double smoothing = 0.35;
    static constexpr std::int64_t holdMs = 1500;

private:
    IHostInfo& inner;
    IClock& clock;
    double smoothed = -1.0;
    double heldMinimum = 1.0;
    std::int64_t confirmedAtMs = 0;
};

} // namespace tarvelo::host
