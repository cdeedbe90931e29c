/*
 * Reduces memory readings to one pressure level and lets MemoryGovernor turn successive levels
 * into a band. The governor keeps its band and the time of its last change between updates, so the
 * result depends on earlier calls as well as on the current level.
 */
#include "app/support/MemoryGovernor.h"

namespace tarvelo
{

const char* memoryBandName (MemoryBand band) noexcept
{
    switch (band)
    {
        case MemoryBand::calm: return "CALM";
        case MemoryBand::warn: return "WARN";
        case MemoryBand::high: return "HIGH";
        case MemoryBand::crit: return "CRIT";
    }
    return "CALM";
}

double systemPressureForAvailableBytes (std::int64_t availableBytes) noexcept
{
    constexpr std::int64_t mib = 1024 * 1024;
    // The bounds are exclusive: exactly 4 GiB available gives 0.3.
    if (availableBytes > 4096 * mib) return 0.0;
    if (availableBytes > 2048 * mib) return 0.3;
    if (availableBytes > 1024 * mib) return 0.6;
    if (availableBytes > 512 * mib)  return 0.85;
    return 1.0;
}

double memoryPressureLevel (bool systemLowMemory, double cacheUsagePercent, double systemPressure) noexcept
{
    // The worst signal wins. 0.98 lies just above the 0.97 needed to enter crit, so a low-memory
    // signal alone can lead there.
    return juce::jmax (systemLowMemory ? 0.98 : 0.0, juce::jmax (cacheUsagePercent / 100.0, systemPressure));
}

MemoryBand MemoryGovernor::nextBand (MemoryBand from, double level) noexcept
{
    switch (from)
    {
        // Rise and fall limits are kept apart so that a level between them holds the band: 0.5
        // stays calm from calm and warn from warn. A level of 1.0 needs three updates to get from
        // calm to crit.
        case MemoryBand::calm: return level > 0.55 ? MemoryBand::warn : MemoryBand::calm;
        case MemoryBand::warn: return level > 0.8 ? MemoryBand::high : (level < 0.45 ? MemoryBand::calm : MemoryBand::warn);
        case MemoryBand::high: return level > 0.97 ? MemoryBand::crit : (level < 0.7 ? MemoryBand::warn : MemoryBand::high);
        case MemoryBand::crit: return level < 0.9 ? MemoryBand::high : MemoryBand::crit;
    }
    return from;
}

MemoryGovernor::Step MemoryGovernor::update (double level, std::uint32_t nowMs) noexcept
{
    Step step { current, current };
    const auto next = nextBand (current, level);
    if (next == current)
        return step;

    const bool rise = (int) next > (int) current;
    // Unsigned subtraction survives the clock's wrap: from 4294967000 to 2704 it gives 3000, which
    // counts as settled. A fall that comes too early is dropped, not queued; the next update
    // judges its own level afresh.
    const bool settled = ! changedBefore || (std::uint32_t) (nowMs - lastChangeMs) >= settleMs;
    if (rise || settled)
    {
        current = next;
        changedBefore = true;
        lastChangeMs = nowMs;
        step.after = next;
    }
    return step;
}

juce::String formatGovernorBandChange (const MemoryGovernor::Step& step, double level, double systemPressure,
                                       double cacheUsagePercent, std::int64_t availableBytes,
                                       std::int64_t cacheBytes, std::int64_t budgetBytes, bool systemLowMemory)
{
    // Shifting by 20 converts bytes to whole MiB, dropping the remainder.
    return juce::String ("[governor] band ") + memoryBandName (step.before) + "->" + memoryBandName (step.after)
           + " level=" + juce::String (level, 2) + " sysPress=" + juce::String (systemPressure, 2)
           + " budgetPct=" + juce::String (cacheUsagePercent, 1) + " availMB=" + juce::String (availableBytes >> 20)
           + " cacheMB=" + juce::String (cacheBytes >> 20) + " budgetMB=" + juce::String (budgetBytes >> 20)
           + " osLow=" + (systemLowMemory ? "1" : "0");
}

} // namespace tarvelo
