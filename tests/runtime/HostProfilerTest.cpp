/*
 * Checks how memory size, settings and core counts become a cache budget and a thread count, and
 * how process load is sampled. The pure functions are tested with tables of fixed numbers. The
 * profiler and sampler tests measure the real machine, so they mostly check ranges and relations
 * between values. Settings are applied before a refresh, and the measurement is then read through
 * current().
 */
#include "runtime/HostProfiler.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{
// These are 64-bit because 16 * gib is already 2^34, beyond a 32-bit int.
constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;
} // namespace

TEST (HostProfilerTest, TheCacheBudgetFollowsMemoryAndSettingsButNeverDropsBelow512MiB)
{
    // Percent 0 leaves the share to the function, which gives 0.65 of 14 GiB on a 16 GiB machine;
    // 25 percent gives 4 GiB. A maximum of 0 sets no cap. The 512 MiB floor comes last, so it also
    // overrides a maximum of 256.
    const struct { std::uint64_t total; int percent; int maxMB; std::int64_t budget; } cases[] = {
        { 16 * gib, 0, 512, 512 * (std::int64_t) mib },                    // defaults: 512 MiB everywhere
        { 64 * gib, 0, 512, 512 * (std::int64_t) mib },
        { 16 * gib, 0, 0, (std::int64_t) (0.65 * 14.0 * (double) gib) },    // about 9.1 GiB
        { 16 * gib, 25, 0, 4 * (std::int64_t) gib },
        { 16 * gib, 25, 2048, 2048 * (std::int64_t) mib },
        { 16 * gib, 0, 256, 512 * (std::int64_t) mib },                    // a smaller maximum is raised
        { 2 * gib, 0, 0, 512 * (std::int64_t) mib },                       // exactly 2 GiB
        { 2 * gib, 10, 0, 512 * (std::int64_t) mib },                      // 10 % of 2 GiB is raised too
        { 1 * gib, 0, 4096, 512 * (std::int64_t) mib },
    };
    for (auto& c : cases)
        EXPECT_EQ (computeCacheBudget (c.total, c.percent, c.maxMB), c.budget)
            << c.total / mib << " MiB, " << c.percent << " %, max " << c.maxMB;
}

TEST (HostProfilerTest, SettingsAreClampedAndDecoderThreadsBounded)
{
    HostProfiler profiler;
    // A positive percent is held between 10 and 95, while zero and negative values become 0. The
    // maximum is only kept from going negative: 1 stays 1 here, and the budget calculation applies
    // the floor.
    const struct { int percent, maxMB, appliedPercent, appliedMax; } settings[] = {
        { 5, 512, 10, 512 }, { 99, 0, 95, 0 }, { 0, -4, 0, 0 }, { -3, 1, 0, 1 }, { 50, 8192, 50, 8192 },
    };
    for (auto& s : settings)
    {
        profiler.applySettings (s.percent, s.maxMB);
        EXPECT_EQ (profiler.getCacheBudgetPercent(), s.appliedPercent) << s.percent;
        EXPECT_EQ (profiler.getCacheBudgetMaxMB(), s.appliedMax) << s.maxMB;
    }

    // One core is left free, with at least 1 and at most 12 threads: 8 cores give 7, 32 give 12.
    const struct { int cores, threads; } cores[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 8, 7 }, { 13, 12 }, { 32, 12 } };
    for (auto& c : cores)
        EXPECT_EQ (decoderThreadsForCores (c.cores), c.threads) << c.cores;
}

TEST (HostProfilerTest, CacheUsageIsMeasuredAgainstTheBudget)
{
    HostProfiler::Capabilities snapshot;
    // The default snapshot has no budget yet, so the usage must come out as 0 without a division
    // by zero.
    auto usage = computeCacheUsage (0, snapshot);
    EXPECT_EQ (usage.percentUsed, 0.0f);
    EXPECT_FALSE (usage.above80);
    EXPECT_FALSE (usage.above95);

    snapshot.cacheBudgetBytes = 512 * (std::int64_t) mib;
    snapshot.memoryPressure = 0.4f;
    // 460 of 512 MiB is 89.84 percent, between the two thresholds; 500 MiB is about 97.7 and
    // passes both.
    usage = computeCacheUsage (460 * mib, snapshot);
    EXPECT_NEAR (usage.percentUsed, 89.84f, 0.01f);
    EXPECT_TRUE (usage.above80);
    EXPECT_FALSE (usage.above95);
    EXPECT_EQ (usage.memoryPressure, 0.4f);
    EXPECT_TRUE (computeCacheUsage (500 * mib, snapshot).above95);
}

TEST (HostProfilerTest, AMeasurementOfThisMachineIsPublishedWhole)
{
    HostProfiler profiler;
    const auto before = profiler.current();
    EXPECT_EQ (before.totalMemoryBytes, 0u);
    EXPECT_EQ (before.decoderThreads, 1);
    EXPECT_EQ (before.headLengthMs, 2000);

    // With a maximum of 512 the cap equals the floor, so the budget is exactly 512 MiB whatever
    // memory this machine has.
    profiler.applySettings (0, 512);
    profiler.refresh();
    const auto c = profiler.current();
    EXPECT_GT (c.totalMemoryBytes, 0u);
    EXPECT_LE (c.availableMemoryBytes, c.totalMemoryBytes);
    EXPECT_EQ (c.cacheBudgetBytes, 512 * (std::int64_t) mib);
    EXPECT_GE (c.memoryPressure, 0.0f);
    EXPECT_LE (c.memoryPressure, 1.0f);
    EXPECT_GE (c.logicalProcessors, c.physicalCores);
    EXPECT_EQ (c.decoderThreads, decoderThreadsForCores (c.physicalCores));

    const auto line = HostProfiler::describe (c);
    EXPECT_TRUE (line.startsWith ("[hostprofile] ramTotalMB=" + juce::String ((juce::int64) (c.totalMemoryBytes / mib))
                                  + " ramAvailMB="));
    EXPECT_TRUE (line.contains (" cacheBudgetMB=512 pressure="));
    EXPECT_TRUE (line.endsWith (" headMs=2000 disk=unknown"));
}

TEST (HostProfilerTest, TheFirstProcessSampleReportsNoLoadButARealWorkingSet)
{
    ProcessResourceSampler sampler;
    // Load and I/O rate need two readings to compare, so the first sample reports 0 for both. The
    // working set is a plain reading and is available at once.
    const auto first = sampler.sample();
    EXPECT_EQ (first.processorLoadPercent, 0.0);
    EXPECT_EQ (first.ioRateMiBPerSecond, 0.0);
    EXPECT_GT (first.privateWorkingSetMiB, 0.0);

    // Busy work and some I/O, then a second sample.
    volatile double sink = 0;
    const auto until = juce::Time::getMillisecondCounterHiRes() + 200;
    // The volatile sink keeps the compiler from removing the loop, so about 200 ms of processor
    // time really lies between the samples.
    while (juce::Time::getMillisecondCounterHiRes() < until)
        sink = sink + 1.0;
    juce::TemporaryFile temp;
    temp.getFile().replaceWithText (juce::String::repeatedString ("x", 1 << 20));
    const auto second = sampler.sample();
    EXPECT_GT (second.processorLoadPercent, 0.0);
    EXPECT_LE (second.processorLoadPercent, 100.0);
    // Only a lower bound is checked, so the test does not depend on how much of the 1 MiB write is
    // counted.
    EXPECT_GE (second.ioRateMiBPerSecond, 0.0);
    EXPECT_EQ (sampler.lastResult().processorLoadPercent, second.processorLoadPercent);
}
