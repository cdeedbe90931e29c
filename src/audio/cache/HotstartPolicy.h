#pragma once

#include <cstdint>

namespace tarvelo
{

class AppSettingsStore;

// How hot-start heads are used: whether long files get a head decoded ahead,
// from what length on, how long the head is and how long the hand-over to the
// full buffer crossfades. Held by the main component, read once at start-up.
struct HotstartPolicy
{
    bool enabled = false;
    std::int32_t thresholdSeconds = 30;
    std::int32_t headMs = 2000;
    std::int32_t crossfadeMs = 15;
};

// Reads "cuepad.hotstart.*" (enabled by default; threshold 1..86400 s, head
// 200..30000 ms, crossfade 1..200 ms) and logs "[hotstart] policy loaded ...".
HotstartPolicy loadHotstartPolicy (const AppSettingsStore& settings);

// Whether a head whose first frame is `frames` at `sampleRate` still starts
// within 2 ms of the expected launch point. Always true without a rate.
bool headOriginMatchesMs (std::int64_t frames, double sampleRate, std::int32_t expectedMs);

} // namespace tarvelo
