/*
 * Turns cache use and free system memory into a pressure level, feeds it to the governor, then
 * acts on the preloads. The governor is updated on each run, while eviction and planning depend on
 * what the run found.
 */
#include "app/audio/MemoryGovernorFlows.h"

#include "app/audio/PreloadFlows.h"
#include "audio/cache/SampleCache.h"
#include "runtime/HostProfiler.h"

namespace tarvelo
{

void MemoryGovernorFlows::run()
{
    const auto now = host.current();
    // A negative total is raised to 0 before the cast, since -1 as an unsigned 64-bit value would
    // read as an enormous cache.
    const auto cachedBytes = (std::uint64_t) juce::jmax<std::int64_t> (0, cache.getUsageStats().totalBytes);
    const auto usage = computeCacheUsage (cachedBytes, now);
    const auto systemPressure = systemPressureForAvailableBytes ((std::int64_t) now.availableMemoryBytes);
    const auto level = memoryPressureLevel (now.lowMemory, usage.percentUsed, systemPressure);

    const auto step = governor.update (level, juce::Time::getMillisecondCounter());
    if (step.changed())
        juce::Logger::writeToLog (formatGovernorBandChange (step, level, systemPressure, usage.percentUsed,
                                                            (std::int64_t) now.availableMemoryBytes,
                                                            (std::int64_t) cachedBytes, usage.budgetBytes,
                                                            now.lowMemory));
    // Over-budget eviction while the planner decides residency; a rising
    // band re-plans the preloads.
    if (preloads.isPlannerResidencyActive())
        preloads.evictOverBudgetPreloads (usage.above95, (std::uint64_t) juce::jmax<std::int64_t> (0, usage.budgetBytes));
    // A falling band is logged above but does not plan the preloads again.
    if (step.rose())
        preloads.schedulePreloads();
}

} // namespace tarvelo
