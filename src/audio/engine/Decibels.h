#pragma once

#include <cmath>

namespace tarvelo
{

// A level in decibels as a linear gain factor (0 dB is 1). Real-time safe.
inline float decibelsToGain (float db) noexcept
{
    return std::pow (10.0f, db * 0.05f);
}

// The same, with every level at or below `silenceDb` taken as silence (0).
inline float decibelsToGainOrSilence (float db, float silenceDb) noexcept
{
    return db > silenceDb ? decibelsToGain (db) : 0.0f;
}

} // namespace tarvelo
