/*
 * Averages the readings exponentially, then reports the lowest average until it has gone unmatched
 * for holdMs.
 */
#include "planner/host/SmoothedHostInfo.h"

#include <algorithm>

namespace tarvelo::host
{

double SmoothedHostInfo::availableMemoryFraction()
{
    const auto x = inner.availableMemoryFraction();
    // A negative value marks no reading yet; later 0.80 followed by 0.40 gives 0.80 - 0.35 * 0.40
    // = 0.66.
    smoothed = smoothed < 0.0 ? x : smoothed + smoothing * (x - smoothed);

    const auto now = clock.nowMs();
    double result = heldMinimum;
    if (smoothed < heldMinimum)
    {
        heldMinimum = smoothed;
        confirmedAtMs = now;
        result = smoothed;
    }
    else if (smoothed == heldMinimum)
    {
        confirmedAtMs = now;
    }
    else if (now - confirmedAtMs >= holdMs)
    {
        // confirmedAtMs stays old, so further rises pass at once until the average falls or
        // repeats.
        heldMinimum = smoothed;
        result = smoothed;
    }
    return std::clamp (result, 0.0, 1.0);
}

} // namespace tarvelo::host
