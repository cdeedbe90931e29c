#pragma once

namespace tarvelo
{

// Sums over a cue's play region, the trimmed part of its media that plays.
// Times are seconds, trim points milliseconds; a time that is not a positive
// finite number counts as no time at all. A negative trim end runs to the end
// of the media; a trim start below 1 counts as 0.

// Length of the play region. With no trim end and no valid media length the
// media length comes back unchanged (it may be 0, negative, infinite or NaN).
double playRegionSeconds (double mediaSeconds, int trimStartMs, int trimEndMs) noexcept;

// Time played inside the region, from a position in the media (or a position
// already measured from the region's start).
double elapsedInPlayRegion (double positionSeconds, int trimStartMs, bool alreadyRegionRelative) noexcept;

// Elapsed time to display: wrapped into the region while looping.
double loopedElapsedSeconds (double elapsed, double regionSeconds, bool looped) noexcept;

// Time left to display, never negative.
double remainingSeconds (double elapsed, double regionSeconds, bool looped) noexcept;

} // namespace tarvelo
