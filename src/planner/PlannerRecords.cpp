#include "planner/PlannerRecords.h"

#include <algorithm>
#include <limits>

namespace tarvelo
{

LoopRegion makeLoopRegion (std::int64_t startFrame, std::int64_t lengthFrames, std::int64_t headFrames) noexcept
{
    LoopRegion region;
    region.startFrame = startFrame;
    region.lengthFrames = lengthFrames;
    const auto headSpan = std::max<std::int64_t> (0, std::min (lengthFrames, headFrames));
    region.headEndFrame = startFrame > std::numeric_limits<std::int64_t>::max() - headSpan
                              ? std::numeric_limits<std::int64_t>::max()
                              : startFrame + headSpan;
    region.looping = 1;
    return region;
}

bool isUsableLoopRegion (const LoopRegion& region) noexcept
{
    // Written so that no sum can overflow: the head's end minus the start
    // is measured against the length.
    return region.lengthFrames > 0 && region.startFrame >= 0 && region.startFrame <= region.headEndFrame
           && region.headEndFrame - region.startFrame <= region.lengthFrames;
}

} // namespace tarvelo
