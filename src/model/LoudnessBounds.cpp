#include "model/LoudnessBounds.h"

#include <algorithm>

namespace tarvelo
{

float foldedPeakGainBound (int channelCount) noexcept
{
    if (channelCount <= 1)
        return 1.0f;
    int left = 1, right = 1;
    for (int i = 2; i <= channelCount - 1; ++i)
        (i % 2 == 0 ? left : right) += 1;
    const float leftBound = 1.0f + 0.5f * (float) (left - 1);
    const float rightBound = 1.0f + 0.5f * (float) (right - 1);
    return std::max (leftBound, rightBound);
}

} // namespace tarvelo
