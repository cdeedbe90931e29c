/*
 * Table tests for play times: the length of a play region, the time elapsed in it, that time
 * folded by a loop, and the time remaining. Media lengths and positions are in seconds, region
 * starts and ends in milliseconds.
 */
#include "ui/cartwall/PlayTime.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace tarvelo
{
namespace
{

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// NaN never compares equal, even to itself, so an expected NaN needs a branch of its own.
void expectSame (double actual, double expected, const std::string& what)
{
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (actual)) << what << " gave " << actual;
    }
    else
        EXPECT_DOUBLE_EQ (actual, expected) << what;
}

TEST (PlayTimeTest, PlayRegionLength)
{
    struct Case { double media; int start, end; double expected; };
    // A negative end means the end of the media: 10 s from 1500 ms gives 8.5. An end of 0 is a
    // real end and gives 0. A given end also settles a region whose media length is unknown: NaN
    // from 500 to 4000 ms gives 3.5.
    const Case cases[] {
        { 10.0, 1500, -1, 8.5 }, { 10.0, 0, 4000, 4.0 }, { 3.0, 0, 4000, 3.0 }, { nan, 500, 4000, 3.5 },
        { nan, 500, -1, nan },   { 10.0, 12000, -1, 0.0 }, { -2.0, 0, -1, -2.0 }, { inf, 0, -1, inf },
        { 0.0, 0, -1, 0.0 },     { 10.0, 0, 0, 0.0 },      { 10.0, -50, -7, 10.0 }, { inf, 1000, 4000, 3.0 },
    };
    for (const auto& c : cases)
        expectSame (playRegionSeconds (c.media, c.start, c.end), c.expected,
                    "playRegionSeconds(" + std::to_string (c.media) + ", " + std::to_string (c.start) + ", "
                        + std::to_string (c.end) + ")");
}

TEST (PlayTimeTest, ElapsedLoopedAndRemaining)
{
    // A relative position already counts from the region's start, so 5.0 stays 5.0; otherwise the
    // start is taken off, and 5.0 less 1000 ms is 4.0.
    struct Elapsed { double position; int start; bool relative; double expected; };
    for (const auto& c : { Elapsed { 5.0, 1000, false, 4.0 }, Elapsed { 0.5, 1000, false, 0.0 },
                           Elapsed { 5.0, 1000, true, 5.0 }, Elapsed { -1.0, 0, false, 0.0 },
                           Elapsed { nan, 0, true, 0.0 }, Elapsed { inf, 0, true, 0.0 } })
        expectSame (elapsedInPlayRegion (c.position, c.start, c.relative), c.expected,
                    "elapsedInPlayRegion(" + std::to_string (c.position) + ")");

    struct Timed { double elapsed, region; bool looped; double looped_, remaining; };
    // Looped, 7.0 in a region of 3.0 folds to 1.0 with 2.0 left, and exactly 6.0 begins a new
    // round at 0.0. A region of 0 or NaN cannot fold anything, so the elapsed time stands and
    // nothing remains.
    const Timed cases[] {
        { 7.0, 3.0, true, 1.0, 2.0 },  { 7.0, 3.0, false, 7.0, 0.0 }, { 7.0, 0.0, true, 7.0, 0.0 },
        { 0.0, 3.0, false, 0.0, 3.0 }, { 1.0, 0.0, false, 1.0, 0.0 }, { nan, 3.0, true, 0.0, 3.0 },
        { 6.0, 3.0, true, 0.0, 3.0 },  { 1.0, nan, true, 1.0, 0.0 },  { 2.5, 3.0, false, 2.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        const auto what = std::to_string (c.elapsed) + ", " + std::to_string (c.region) + (c.looped ? ", looped" : "");
        expectSame (loopedElapsedSeconds (c.elapsed, c.region, c.looped), c.looped_, "loopedElapsedSeconds(" + what + ")");
        expectSame (remainingSeconds (c.elapsed, c.region, c.looped), c.remaining, "remainingSeconds(" + what + ")");
    }
}

} // namespace
} // namespace tarvelo
