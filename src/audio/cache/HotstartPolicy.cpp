/*
 * Gathers the hot-start settings into one plain value and compares a head's first frame with a
 * launch point; neither function keeps state.
 */
#include "audio/cache/HotstartPolicy.h"

#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

HotstartPolicy loadHotstartPolicy (const AppSettingsStore& settings)
{
    HotstartPolicy policy;
    policy.enabled = readHotstartEnabled (settings);
    policy.thresholdSeconds = readHotstartThresholdSeconds (settings);
    policy.headMs = readHotstartHeadMs (settings);
    policy.crossfadeMs = readHotstartCrossfadeMs (settings);
    juce::Logger::writeToLog ("[hotstart] policy loaded enabled=" + juce::String (policy.enabled ? "true" : "false")
                              + " thresholdSeconds=" + juce::String (policy.thresholdSeconds)
                              + " headMs=" + juce::String (policy.headMs)
                              + " crossfadeMs=" + juce::String (policy.crossfadeMs));
    return policy;
}

bool headOriginMatchesMs (std::int64_t frames, double sampleRate, std::int32_t expectedMs)
{
    if (sampleRate <= 0.0)
        return true;
    // At 48000 Hz, 4800 frames are 100 ms: an expected 98 gives an offset of exactly 2.0 and
    // matches, while 97 gives 3.0 and does not.
    const double offsetMs = static_cast<double> (frames) * 1000.0 / sampleRate - static_cast<double> (expectedMs);
    return offsetMs >= -2.0 && offsetMs <= 2.0;
}

} // namespace tarvelo
