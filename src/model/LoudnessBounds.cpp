#include "model/LoudnessBounds.h"

#include <algorithm>
#include <cmath>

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

namespace
{
double foldedBoundDb (int channelCount) noexcept
{
    return 20.0 * std::log10 ((double) foldedPeakGainBound (std::max (1, channelCount)));
}
} // namespace

float implausibleLufsBound (int channelCount) noexcept
{
    return (float) (foldedBoundDb (channelCount) + 20.000000476837158);
}

float implausibleTruePeakBound (int channelCount) noexcept
{
    return (float) (foldedBoundDb (channelCount) + 24.0);
}

bool isTruePeakImplausible (float truePeakDb, int channelCount) noexcept
{
    return truePeakDb > implausibleTruePeakBound (channelCount);
}

} // namespace tarvelo
