/*
 * Turns a reading of the machine's memory and processors into a cache budget and a decoder thread
 * count, and samples what this process itself uses. refresh() measures without the lock, takes the
 * two settings under it, and then swaps in a finished snapshot for current() to copy. Settings
 * given to applySettings() therefore reach the budget only at the next refresh().
 * ProcessResourceSampler shares none of this: it works from the differences between successive
 * calls and has no lock.
 */
#include "runtime/HostProfiler.h"

#include "platform/MonotonicClock.h"

#include "platform/SystemResources.h"
#include "settings/SettingsCatalogue.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::int64_t minimumBudget = 512 * (std::int64_t) mib;
constexpr std::uint64_t twoGiB = 2048 * mib;
} // namespace

// The floor is applied last, so it beats the cap: a maximum of 100 MiB still gives 512 MiB. With
// 16 GiB, 50 percent gives 8 GiB and the automatic rule 0.65 x 14 = 9.1 GiB.
std::int64_t computeCacheBudget (std::uint64_t total, int percent, int maxMB)
{
    std::int64_t base = 0;
    // The test against 2 GiB must come before the subtraction, which is unsigned and would wrap on
    // smaller machines. Just above 2 GiB the floor still holds: 2.5 GiB gives 0.65 x 512 = 332.8
    // MiB, raised to 512.
    if (percent >= 1)
        base = std::max (minimumBudget, (std::int64_t) ((double) percent / 100.0 * (double) total));
    else if (total <= twoGiB)
        base = minimumBudget;
    else
        base = std::max (minimumBudget, (std::int64_t) (0.65 * (double) (total - twoGiB)));

    if (maxMB >= 1)
        return std::max (minimumBudget, std::min ((std::int64_t) maxMB * (std::int64_t) mib, base));
    return base;
}

std::int32_t decoderThreadsForCores (std::int32_t physicalCores)
{
    return physicalCores >= 2 ? std::min (physicalCores - 1, 12) : 1;
}

CacheUsage computeCacheUsage (std::uint64_t cachedBytes, const HostProfiler::Capabilities& snapshot)
{
    CacheUsage usage;
    usage.cachedBytes = cachedBytes;
    usage.budgetBytes = snapshot.cacheBudgetBytes;
    usage.memoryPressure = snapshot.memoryPressure;
    // The default snapshot has a budget of 0, which must not be divided by. The result is not
    // capped at 100: 600 MiB against 512 gives about 117.
    usage.percentUsed = snapshot.cacheBudgetBytes > 0
                            ? (float) ((double) cachedBytes * 100.0 / (double) snapshot.cacheBudgetBytes)
                            : 0.0f;
    usage.above80 = usage.percentUsed > 80.0f;
    usage.above95 = usage.percentUsed > 95.0f;
    return usage;
}

HostProfiler::HostProfiler() : snapshot (std::make_shared<const Capabilities>()) {}

void HostProfiler::applySettings (int storedPercent, int storedMaxMB)
{
    const std::lock_guard<std::mutex> hold (lock);
    cacheBudgetPercent = clampCacheBudgetPercent (storedPercent);
    cacheBudgetMaxMB = storedMaxMB >= 1 ? storedMaxMB : 0;
}

int HostProfiler::getCacheBudgetPercent() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return cacheBudgetPercent;
}

int HostProfiler::getCacheBudgetMaxMB() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return cacheBudgetMaxMB;
}

void HostProfiler::refresh()
{
    Capabilities c;
    auto memory = platform::readMemoryStatus();
    if (memory.ok)
    {
        c.totalMemoryBytes = memory.totalBytes;
        c.availableMemoryBytes = memory.availableBytes;
    }
    else
    {
        // Without a reading all memory counts as available, which makes the pressure below 0.
        c.totalMemoryBytes = c.availableMemoryBytes
            = ((std::uint64_t) juce::SystemStats::getMemorySizeInMegabytes()) * mib;
    }
    c.lowMemory = platform::isLowMemory (memory);
    c.logicalProcessors = juce::SystemStats::getNumCpus();
    c.physicalCores = juce::SystemStats::getNumPhysicalCpus();
    if (c.physicalCores <= 0)
        c.physicalCores = c.logicalProcessors;

    int percent = 0, maxMB = 0;
    {
        // Both settings are copied under one hold, so they come from the same applySettings()
        // call.
        const std::lock_guard<std::mutex> hold (lock);
        percent = cacheBudgetPercent;
        maxMB = cacheBudgetMaxMB;
    }
    c.cacheBudgetBytes = computeCacheBudget (c.totalMemoryBytes, percent, maxMB);
    c.memoryPressure = c.totalMemoryBytes > 0
                           ? std::clamp (1.0f - (float) ((double) c.availableMemoryBytes / (double) c.totalMemoryBytes), 0.0f, 1.0f)
                           : 0.0f;
    c.decoderThreads = decoderThreadsForCores (c.physicalCores);
    c.headLengthMs = 2000;

    auto next = std::make_shared<const Capabilities> (c);
    // Only the pointer swap needs the lock; a reader still holding the previous snapshot keeps it
    // alive.
    const std::lock_guard<std::mutex> hold (lock);
    snapshot = std::move (next);
}

HostProfiler::Capabilities HostProfiler::current() const
{
    std::shared_ptr<const Capabilities> held;
    {
        const std::lock_guard<std::mutex> hold (lock);
        held = snapshot;
    }
    return held != nullptr ? *held : Capabilities {};
}

juce::String HostProfiler::describe (const Capabilities& c)
{
    juce::String line ("[hostprofile] ramTotalMB=");
    line << (juce::int64) (c.totalMemoryBytes / mib) << " ramAvailMB=" << (juce::int64) (c.availableMemoryBytes / mib)
         << " cacheBudgetMB=" << (juce::int64) (c.cacheBudgetBytes / (std::int64_t) mib)
         << " pressure=" << juce::String (c.memoryPressure, 2) << " cores=" << c.physicalCores << "/"
         << c.logicalProcessors << " decoderThreads=" << c.decoderThreads << " headMs=" << c.headLengthMs
         << " disk=unknown";
    return line;
}

ProcessResourceSampler::Result ProcessResourceSampler::sample()
{
    const double nowSeconds = platform::nowMs() / 1000.0;

    auto cpuTime = previousCpuTime100ns;
    platform::readProcessCpuTime100ns (cpuTime);

    // If this read fails, the last known figure stays in the result.
    std::uint64_t privateBytes = 0;
    if (platform::readPrivateWorkingSetBytes (privateBytes))
        last.privateWorkingSetMiB = (double) privateBytes / (double) mib;

    auto ioBytes = previousIoBytes;
    platform::readProcessIoBytes (ioBytes);

    if (hasPrevious)
    {
        const double elapsed = nowSeconds - previousSeconds;
        // Without elapsed time there is nothing to divide by, and the last load and rate stand.
        if (elapsed > 0.0)
        {
            const double cpus = std::max (1, juce::SystemStats::getNumCpus());
            // 5,000,000 units of 100 ns are 0.5 s; over 1 s on 8 processors that is 6.25 percent.
            const double load = (double) (cpuTime - previousCpuTime100ns) * 1.0e-7 / elapsed / cpus * 100.0;
            last.processorLoadPercent = std::clamp (load, 0.0, 100.0);
            // The totals are converted before subtracting, so one that went down gives a negative
            // rate, reported as 0, and not a huge unsigned one.
            const double rate = ((double) ioBytes - (double) previousIoBytes) / elapsed / (double) mib;
            last.ioRateMiBPerSecond = rate > 0.0 ? rate : 0.0;
        }
    }
    else
    {
        last.processorLoadPercent = 0.0;
        last.ioRateMiBPerSecond = 0.0;
    }

    hasPrevious = true;
    previousSeconds = nowSeconds;
    previousCpuTime100ns = cpuTime;
    previousIoBytes = ioBytes;
    return last;
}

} // namespace tarvelo
