/*
 * Works out the limits above which a loudness or peak figure is not believed. Limits for decoded
 * audio rest on the gain of the stereo fold, while stored loudness goes by the channel count.
 */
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
    // For 6 channels, 2 and 4 go left and 3 and 5 go right, so each side has three and the bound
    // is 1 + 0.5 * 2 = 2.0.
    for (int i = 2; i <= channelCount - 1; ++i)
        (i % 2 == 0 ? left : right) += 1;
    const float leftBound = 1.0f + 0.5f * (float) (left - 1);
    const float rightBound = 1.0f + 0.5f * (float) (right - 1);
    return std::max (leftBound, rightBound);
}

namespace
{
// 20 + 2^-21: full-scale loudness with a margin that single precision
// rounds away.
constexpr double loudnessHeadroomLufs = 20.000000476837158;

double foldedBoundDb (int channelCount) noexcept
{
    return 20.0 * std::log10 ((double) foldedPeakGainBound (std::max (1, channelCount)));
}
} // namespace

float implausibleLufsBound (int channelCount) noexcept
{
    // Two channels fold at 0 dB and give a limit of 20; six fold at about 6.02 dB and give about
    // 26.02.
    return (float) (foldedBoundDb (channelCount) + loudnessHeadroomLufs);
}

float implausibleTruePeakBound (int channelCount) noexcept
{
    return (float) (foldedBoundDb (channelCount) + 24.0);
}

bool isTruePeakImplausible (float truePeakDb, int channelCount) noexcept
{
    return truePeakDb > implausibleTruePeakBound (channelCount);
}

double storedLoudnessCeiling (int channelCount) noexcept
{
    const double channels = (double) (channelCount >= 1 ? channelCount : worstCaseChannelCount);
    // Two channels give 20, one gives about 16.99 and an unknown count, taken as 64, about 35.05.
    return 10.0 * std::log10 (channels * 0.5) + loudnessHeadroomLufs;
}

bool isStoredLoudnessImplausible (double lufs, int channelCount) noexcept
{
    return (float) lufs > (float) storedLoudnessCeiling (channelCount);
}

bool isStoredTruePeakImplausible (double truePeakDb) noexcept
{
    return (float) truePeakDb > implausibleTruePeakBound (1);
}

} // namespace tarvelo
