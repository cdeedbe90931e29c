#pragma once

#include <cstdint>

namespace tarvelo
{

// The planner's configuration, passed by value to its constructor, which
// sanitises it; the planner never sees an unsanitised record. The host builds
// one per planner.
struct PlannerConfig
{
    double sampleRate = 48000.0;          // rate of every decoded buffer, 8000 to 384000
    std::int32_t channels = 2;            // channels of every decoded buffer, 1 to 8
    double headSeconds = 3.0;             // length of a head buffer, 0.01 to 30
    double windowSeconds = 120.0;         // upper bound of the full-load window, 1 to 36000
    std::uint64_t reservedCount = 16;     // carried unchanged, not consulted
    double reservedFraction = 0.2;        // carried (clamped to 0..1), not consulted
    std::int32_t decodeChunkFrames = 4800;// frames asked of the decoder per read, 64 to 1048576
    std::int32_t decodeWorkers = 2;       // decode worker threads, 1 to 64
    double readyTimeoutSeconds = 5.0;     // ready deadline of an epoch, 0 (off) to 600
    std::int32_t maxCues = 4096;          // capacity of the cue table, 1 to 65536
    std::uint64_t memoryCapBytes = 0;     // optional hard cap on the memory budget; 0 = none
};

// A copy in which every real field that is NaN or infinite takes its default
// and every value is clamped into its range.
PlannerConfig sanitizePlannerConfig (const PlannerConfig& config) noexcept;

} // namespace tarvelo
