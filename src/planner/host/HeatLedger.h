#pragma once

#include "planner/PlannerInterfaces.h"
#include "planner/host/HostInterfaces.h"

#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

namespace tarvelo::host
{

// How hot each cue is, decaying by half every 7 days from its last touch.
// Nothing writes it yet, so every cue reads 0. Owned by the planner host;
// read by the planner's main loop.
class HeatLedger final : public IHeatProvider
{
public:
    explicit HeatLedger (IClock& clockSource) : clock (clockSource) {}

    float heatOf (std::uint64_t cueId) override;

    // ln 2 / 7 days, per millisecond.
    static constexpr double decayPerMs = 0.69314718055994530942 / 604800000.0;

private:
    struct Entry
    {
        double heat = 0.0;
        std::int64_t lastTouchMs = 0;
    };

    IClock& clock;
    std::shared_mutex lock;
    std::unordered_map<std::uint64_t, Entry> entries;
};

} // namespace tarvelo::host
