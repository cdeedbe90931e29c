#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvelo
{

// Measures the machine (memory, low-memory state, processor counts) and
// turns the measurement and two settings into the sample cache budget. Each
// measurement is published as an immutable snapshot that any thread can copy
// without holding up the next one. Owned by the main component; refreshed at
// start-up and about once a second on the heartbeat.
class HostProfiler final
{
public:
    struct Capabilities
    {
        std::uint64_t totalMemoryBytes = 0;
        std::uint64_t availableMemoryBytes = 0;
        std::int64_t cacheBudgetBytes = 0;
        float memoryPressure = 0.0f; // 1 - available / total, 0..1
        bool lowMemory = false;
        std::int32_t physicalCores = 0;
        std::int32_t logicalProcessors = 0;
        std::int32_t decoderThreads = 1;
        std::int32_t headLengthMs = 2000;
    };

    HostProfiler();

    // The settings as applied: percent 0 = automatic, else clamped to 10..95
    // ("performance.cacheBudgetPercent"); maximum in MiB, 0 = none
    // ("performance.cacheBudgetMaxMB").
    void applySettings (int storedCacheBudgetPercent, int storedCacheBudgetMaxMB);
    int getCacheBudgetPercent() const;
    int getCacheBudgetMaxMB() const;

    // Measures and publishes a new snapshot.
    void refresh();

    // A copy of the latest snapshot (the defaults before the first one).
    Capabilities current() const;

    // The "[hostprofile] ..." debug-log line for a snapshot.
    static juce::String describe (const Capabilities&);

private:
    mutable std::mutex lock; // guards the three fields below
    std::shared_ptr<const Capabilities> snapshot;
    int cacheBudgetPercent = 0;
    int cacheBudgetMaxMB = 0;
};

// The budget rule: a percent of 1 or more takes that share of memory;
// otherwise machines of at most 2 GiB get 512 MiB and larger ones
// 0.65 x (total - 2 GiB). A maximum of 1 MiB or more caps it. The budget is
// never below 512 MiB.
std::int64_t computeCacheBudget (std::uint64_t totalMemoryBytes, int cacheBudgetPercent, int cacheBudgetMaxMB);

// Physical cores - 1, at least 1 and at most 12.
std::int32_t decoderThreadsForCores (std::int32_t physicalCores);

struct CacheUsage
{
    std::uint64_t cachedBytes = 0;
    std::int64_t budgetBytes = 0;
    float percentUsed = 0.0f;
    float memoryPressure = 0.0f;
    bool above80 = false;
    bool above95 = false;
};

CacheUsage computeCacheUsage (std::uint64_t cachedBytes, const HostProfiler::Capabilities& snapshot);

// This process's processor load (percent of the whole machine), private
// working set (MiB) and I/O transfer rate (MiB/s, all files and devices),
// sampled about once a second by the heartbeat for the status display. Used
// on the message thread only.
class ProcessResourceSampler final
{
public:
    struct Result
    {
        double processorLoadPercent = 0.0;
        double privateWorkingSetMiB = 0.0;
        double ioRateMiBPerSecond = 0.0;
    };

    // The first sample reports load and rate 0.
    Result sample();
    const Result& lastResult() const noexcept { return last; }

private:
    bool hasPrevious = false;
    double previousSeconds = 0.0;
    std::int64_t previousCpuTime100ns = 0;
    std::uint64_t previousIoBytes = 0;
    Result last;
};

} // namespace tarvelo
