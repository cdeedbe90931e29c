/*
 * Spreads badge updates over several calls: the caller passes the returned cursor back in to go on
 * where the last sweep stopped.
 */
#include "app/support/ReadinessSweep.h"

namespace tarvelo
{

namespace
{
constexpr int badgeChangesPerSweep = 5;
}

BadgeSweep sweepBadges (int count, int cursor, const std::function<bool (int index)>& update)
{
    BadgeSweep result { cursor, false };
    if (count <= 0)
        return result;
    // Brings any cursor into range: with 8 pads, 12 becomes 4 and -1 becomes 7.
    int index = (count + cursor % count) % count;
    int changed = 0;
    for (int visited = 0; visited < count; ++visited)
    {
        if (update (index))
            ++changed;
        index = (index + 1) % count;
        if (changed > badgeChangesPerSweep)
        {
            result.morePending = true;
            break;
        }
    }
    result.cursor = index;
    return result;
}

} // namespace tarvelo
