/*
 * Feeds fixed texts to the parsers of memory and I/O figures, checks the low-memory rule on chosen
 * totals, then reads the real values of this machine and process. Real readings vary, so they are
 * held to bounds and not to exact numbers. The core dump limit is changed in a forked child whose
 * exit code carries the result: 0 for raised, 1 for not raised, 3 for nothing to raise.
 */
#include "platform/CoreDumps.h"
#include "platform/SystemResources.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvelo::platform;

namespace
{
constexpr std::uint64_t mib = 1024 * 1024;
}

TEST (SystemResourcesTest, ProcTextsAreParsed)
{
    const auto mem = parseMemInfo ("MemTotal:       16303504 kB\nMemFree:  100 kB\nMemAvailable:    8151752 kB\n");
    EXPECT_TRUE (mem.ok);
    EXPECT_EQ (mem.totalBytes, 16303504ull * 1024);
    EXPECT_EQ (mem.availableBytes, 8151752ull * 1024);
    EXPECT_FALSE (parseMemInfo ("MemTotal: 100 kB\n").ok) << "no MemAvailable";
    EXPECT_FALSE (parseMemInfo ("").ok);

    std::uint64_t bytes = 0;
    // Private pages are resident less shared: 1200 - 200 = 1000, times the page size of 4096.
    EXPECT_TRUE (parseStatmPrivateBytes ("5000 1200 200 10 0 900 0\n", 4096, bytes));
    EXPECT_EQ (bytes, 1000u * 4096);
    EXPECT_TRUE (parseStatmPrivateBytes ("5000 100 200 10 0 900 0\n", 4096, bytes));
    EXPECT_EQ (bytes, 0u) << "more shared than resident reads as none";
    EXPECT_FALSE (parseStatmPrivateBytes ("5000\n", 4096, bytes));
    EXPECT_FALSE (parseStatmPrivateBytes ("", 4096, bytes));

    // Characters read and written are added up: 1000 + 24 = 1024.
    EXPECT_TRUE (parseProcIoBytes ("rchar: 1000\nwchar: 24\nsyscr: 3\n", bytes));
    EXPECT_EQ (bytes, 1024u);
    EXPECT_FALSE (parseProcIoBytes ("syscr: 3\n", bytes));
}

TEST (SystemResourcesTest, LowMemoryThresholdScalesWithRamUpTo64MiB)
{
    // The threshold is 1/128 of the total, capped at 64 MiB: 4096 / 128 = 32, while 65536 / 128 =
    // 512 is cut to 64.
    const struct { std::uint64_t total, threshold; } cases[] = {
        { 2048 * mib, 16 * mib },
        { 4096 * mib, 32 * mib },
        { 8192 * mib, 64 * mib },
        { 65536 * mib, 64 * mib },
        { 0, 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (lowMemoryThresholdBytes (c.total), c.threshold) << c.total;

    // The bound is strict: exactly 64 MiB available is not low, and neither is a reading that
    // failed.
    EXPECT_TRUE (isLowMemory ({ true, 8192 * mib, 63 * mib }));
    EXPECT_FALSE (isLowMemory ({ true, 8192 * mib, 64 * mib }));
    EXPECT_FALSE (isLowMemory ({ false, 0, 0 }));
}

TEST (SystemResourcesTest, ThisMachineAndProcessAreMeasured)
{
    const auto mem = readMemoryStatus();
    ASSERT_TRUE (mem.ok);
    EXPECT_GT (mem.totalBytes, 0u);
    EXPECT_LE (mem.availableBytes, mem.totalBytes);

    std::uint64_t privateBytes = 0;
    ASSERT_TRUE (readPrivateWorkingSetBytes (privateBytes));
    EXPECT_GT (privateBytes, 0u);

    // Starts negative, so a call that reported success without writing a value would show.
    std::int64_t cpu = -1;
    ASSERT_TRUE (readProcessCpuTime100ns (cpu));
    EXPECT_GE (cpu, 0);
}

TEST (SystemResourcesTest, TheCoreDumpSoftLimitIsRaisedToTheHardLimit)
{
    // In a child, so this test process keeps its own limits.
    const pid_t child = ::fork();
    if (child == 0)
    {
        rlimit rl {};
        ::getrlimit (RLIMIT_CORE, &rl);
        // With the soft limit at 0 and the hard limit above it, the two can be equal afterwards
        // only if the raise worked.
        rl.rlim_cur = 0;
        if (rl.rlim_max == 0)
            ::_exit (3); // nothing to raise on this machine
        ::setrlimit (RLIMIT_CORE, &rl);
        const auto limits = raiseCoreDumpLimit();
        ::_exit (limits.ok && limits.soft == limits.hard && limits.soft != 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    if (WEXITSTATUS (status) == 3)
        GTEST_SKIP() << "the hard core-dump limit is 0 here";
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_FALSE (readCorePattern().endsWithChar ('\n'));
}
