#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The memory-pressure bands the heartbeat steers preloading by.
enum class MemoryBand
{
    calm = 0,
    warn = 1,
    high = 2,
    crit = 3
};

// "CALM", "WARN", "HIGH", "CRIT".
const char* memoryBandName (MemoryBand band) noexcept;

// Pressure from the physical memory still available: above 4 GiB 0, above
// 2 GiB 0.3, above 1 GiB 0.6, above 512 MiB 0.85, else 1.
double systemPressureForAvailableBytes (std::int64_t availableBytes) noexcept;

// max(0.98 when the system signals low memory else 0,
//     max(cache use in percent of its budget / 100, system pressure)).
double memoryPressureLevel (bool systemLowMemory, double cacheUsagePercent, double systemPressure) noexcept;

// The band with its hysteresis, run about once a second by the heartbeat.
// A rise applies at once; a fall (or any change) only when no change
// happened before or at least 3000 ms passed since the last one. The band
// moves at most one step per run. Times are the system millisecond clock,
// compared by wrap-around subtraction.
class MemoryGovernor final
{
public:
    static constexpr std::uint32_t settleMs = 3000;

    struct Step
    {
        MemoryBand before = MemoryBand::calm;
        MemoryBand after = MemoryBand::calm;
        bool changed() const noexcept { return before != after; }
        bool rose() const noexcept { return (int) after > (int) before; }
    };

    // The band the level points to from `from`, one step at most.
    static MemoryBand nextBand (MemoryBand from, double level) noexcept;

    Step update (double level, std::uint32_t nowMs) noexcept;

    MemoryBand band() const noexcept { return current; }

private:
    MemoryBand current = MemoryBand::calm;
    bool changedBefore = false;
    std::uint32_t lastChangeMs = 0;
};

// The heartbeat's log line for a band change:
// "[governor] band CALM->WARN level=0.60 sysPress=0.30 budgetPct=12.5 availMB=... cacheMB=... budgetMB=... osLow=0".
juce::String formatGovernorBandChange (const MemoryGovernor::Step& step, double level, double systemPressure,
                                       double cacheUsagePercent, std::int64_t availableBytes,
                                       std::int64_t cacheBytes, std::int64_t budgetBytes, bool systemLowMemory);

} // namespace tarvelo
