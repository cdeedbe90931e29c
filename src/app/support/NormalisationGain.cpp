/*
 * Turns a measured loudness into a gain in dB; the peak limit applies to boosts alone.
 */
#include "app/support/NormalisationGain.h"

#include <algorithm>

namespace tarvelo
{

float computeNormalisationGainDb (float lufs, float truePeakDb, const ProcessingConfig& config) noexcept
{
    // The negated comparison also catches NaN.
    if (! config.gainStageEnabled || ! (lufs > -119.0f))
        return 0.0f;
    float gain = config.targetLufs - lufs;
    if (gain > 0.0f)
    {
        // A true peak of -4 dB leaves 2.998 dB.
        const float headroom = -1.002f - truePeakDb;
        if (gain > headroom)
            gain = std::max (headroom, 0.0f);
    }
    if (gain < config.maxCutDb)
        return config.maxCutDb;
    return std::min (gain, config.maxBoostDb);
}

} // namespace tarvelo
