/*
 * Works out a cue's heat at the moment it is asked for and leaves the entry unchanged, so a shared
 * lock is enough.
 */
#include "planner/host/HeatLedger.h"

#include <cmath>
#include <mutex>

namespace tarvelo::host
{

float HeatLedger::heatOf (std::uint64_t cueId)
{
    const auto now = clock.nowMs();
    const std::shared_lock<std::shared_mutex> hold (lock);
    const auto found = entries.find (cueId);
    if (found == entries.end())
        return 0.0f;
    const auto dt = now - found->second.lastTouchMs;
    // A touch later than `now` would make the exponent positive and raise the heat.
    if (dt <= 0)
        return (float) found->second.heat;
    return (float) (found->second.heat * std::exp (-decayPerMs * (double) dt));
}

} // namespace tarvelo::host
