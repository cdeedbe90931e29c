#pragma once

// Stands in for the preload worker's hot-start policy until it is on main;
// removed with the merge that brings audio/HotstartPolicy.h.
#include "settings/SettingsCatalogue.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

struct HotstartPolicy
{
    bool enabled = false;
    std::int32_t thresholdSeconds = 30;
    std::int32_t headMs = 2000;
    std::int32_t crossfadeMs = 15;
};

inline HotstartPolicy loadHotstartPolicy (const AppSettingsStore& settings)
{
    return { readHotstartEnabled (settings), readHotstartThresholdSeconds (settings), readHotstartHeadMs (settings),
             readHotstartCrossfadeMs (settings) };
}

inline bool headOriginMatchesMs (std::int64_t frames, double sampleRate, std::int32_t expectedMs)
{
    if (sampleRate <= 0.0)
        return true;
    const double offsetMs = (double) frames * 1000.0 / sampleRate - (double) expectedMs;
    return offsetMs >= -2.0 && offsetMs <= 2.0;
}

} // namespace tarvelo
