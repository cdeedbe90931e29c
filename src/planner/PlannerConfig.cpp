/*
 * Returns a corrected copy of a configuration, field by field, leaving the caller's record alone.
 */
#include "planner/PlannerConfig.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{

namespace
{
double finiteClamped (double value, double fallback, double lowest, double highest) noexcept
{
    // Tested first because std::clamp would pass NaN through. Infinity takes the fallback, not the
    // bound: an infinite sample rate becomes 48000, while 1000000 becomes 384000.
    if (! std::isfinite (value))
        return fallback;
    return std::clamp (value, lowest, highest);
}
} // namespace

PlannerConfig sanitizePlannerConfig (const PlannerConfig& config) noexcept
{
    auto c = config;
    c.sampleRate = finiteClamped (c.sampleRate, 48000.0, 8000.0, 384000.0);
    c.channels = std::clamp (c.channels, 1, 8);
    c.headSeconds = finiteClamped (c.headSeconds, 3.0, 0.01, 30.0);
    c.windowSeconds = finiteClamped (c.windowSeconds, 120.0, 1.0, 36000.0);
    c.reservedFraction = finiteClamped (c.reservedFraction, 0.2, 0.0, 1.0);
    c.decodeChunkFrames = std::clamp (c.decodeChunkFrames, 64, 1048576);
    c.decodeWorkers = std::clamp (c.decodeWorkers, 1, 64);
    // A negative time-out is clamped to 0, which turns the deadline off.
    c.readyTimeoutSeconds = finiteClamped (c.readyTimeoutSeconds, 5.0, 0.0, 600.0);
    c.maxCues = std::clamp (c.maxCues, 1, 65536);
    return c;
}

} // namespace tarvelo
