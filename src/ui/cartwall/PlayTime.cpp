/*
 * Pure arithmetic on times: the region length from playRegionSeconds goes into the elapsed and
 * remaining sums, which treat an invalid length as unknown.
 */
#include "ui/cartwall/PlayTime.h"

#include <algorithm>
#include <cmath>

namespace tarvelo
{
namespace
{

bool isValidTime (double seconds) noexcept
{
    return std::isfinite (seconds) && seconds > 0.0;
}

double trimStartSeconds (int trimStartMs) noexcept
{
    return trimStartMs >= 1 ? trimStartMs / 1000.0 : 0.0;
}

} // namespace

double playRegionSeconds (double mediaSeconds, int trimStartMs, int trimEndMs) noexcept
{
    if (trimEndMs < 0 && ! isValidTime (mediaSeconds))
        return mediaSeconds;

    auto end = mediaSeconds;
    if (trimEndMs >= 0)
    {
        // A trim end past a known media length is cut back: 180 s of media trimmed from 5000 to
        // 200000 ms gives 180 - 5 = 175 s.
        end = trimEndMs / 1000.0;
        if (isValidTime (mediaSeconds) && mediaSeconds < end)
            end = mediaSeconds;
    }
    return std::max (0.0, end - trimStartSeconds (trimStartMs));
}

double elapsedInPlayRegion (double positionSeconds, int trimStartMs, bool alreadyRegionRelative) noexcept
{
    if (! isValidTime (positionSeconds))
        return 0.0;
    if (alreadyRegionRelative)
        return positionSeconds;
    return std::max (0.0, positionSeconds - trimStartSeconds (trimStartMs));
}

double loopedElapsedSeconds (double elapsed, double regionSeconds, bool looped) noexcept
{
    if (! isValidTime (elapsed))
        return 0.0;
    // At 130 s in a 60 s loop this gives 10. Without looping, 130 is returned even though it lies
    // past the region.
    if (looped && isValidTime (regionSeconds))
        return std::fmod (elapsed, regionSeconds);
    return elapsed;
}

double remainingSeconds (double elapsed, double regionSeconds, bool looped) noexcept
{
    if (! isValidTime (regionSeconds))
        return 0.0;
    if (! isValidTime (elapsed))
        return regionSeconds;
    // Wrapped as in loopedElapsedSeconds, so that both displays add up to the region: 10 s played,
    // 50 s left.
    if (looped)
        elapsed = std::fmod (elapsed, regionSeconds);
    return std::max (0.0, regionSeconds - elapsed);
}

} // namespace tarvelo
