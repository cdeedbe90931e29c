#pragma once

#include "app/support/MemoryGovernor.h"

namespace tarvelo
{

class HostProfiler;
class PreloadFlows;
class SampleCache;

// The heartbeat's memory duty: the cache's use and the system's free memory
// make a pressure level; the governor moves its band a step at a time and
// logs each change; while the planner decides residency the preloads over
// the budget are evicted, and a rising band plans the preloads again.
// Message thread only.
class MemoryGovernorFlows final
{
public:
    MemoryGovernorFlows (HostProfiler& hostProfiler, SampleCache& sampleCache, PreloadFlows& preloadFlows)
        : host (hostProfiler), cache (sampleCache), preloads (preloadFlows)
    {
    }

    // One look, from the heartbeat (about once a second).
    void run();

private:
    HostProfiler& host;
    SampleCache& cache;
    PreloadFlows& preloads;
    MemoryGovernor governor;
};

} // namespace tarvelo
