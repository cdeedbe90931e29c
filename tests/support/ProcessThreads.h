#pragma once

// What another process's threads and memory look like from /proc: per
// thread the CPU time it used and how often it was switched out (each sleep
// and each wake-up is one voluntary switch), and the process's resident and
// private memory. For tests and benchmarks that watch an idle program.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tarvelo::test
{

// One thread at one moment.
struct ThreadSample
{
    pid_t tid = 0;
    std::string name;              // /proc/<pid>/task/<tid>/comm
    long long cpuTicks = 0;        // utime + stime, clock ticks
    long long switches = 0;        // voluntary + non-voluntary context switches
};

// Every thread of `pid` now, by thread id; empty when the process is gone.
std::map<pid_t, ThreadSample> sampleThreads (pid_t pid);

// A thread's use between two samples.
struct ThreadUse
{
    pid_t tid = 0;
    std::string name;
    double cpuPercent = 0.0;       // of one core
    double wakeupsPerSecond = 0.0; // voluntary context switches per second
};

// What each thread present in both samples used over `seconds`, busiest
// first.
std::vector<ThreadUse> threadUseBetween (const std::map<pid_t, ThreadSample>& before,
                                         const std::map<pid_t, ThreadSample>& after, double seconds);

// The whole process's utime + stime in clock ticks; -1 when it is gone.
long long processCpuTicks (pid_t pid);
long long clockTicksPerSecond();

// One line per thread, "name[tid] cpu=0.12% wakeups=3.1/s".
std::string describeThreadUse (const std::vector<ThreadUse>& use);

// The process's memory from /proc/<pid>/smaps_rollup, in bytes.
struct ProcessMemoryFigures
{
    std::int64_t rss = 0;
    std::int64_t privateBytes = 0; // Private_Clean + Private_Dirty
    std::int64_t sharedBytes = 0;  // Shared_Clean + Shared_Dirty
    bool valid = false;
};
ProcessMemoryFigures processMemoryOf (pid_t pid);

// Resident bytes of the mappings of `pid` whose path contains `part`
// ("libLLVM", "libGL"); 0 when none is mapped.
std::int64_t residentBytesOfMappings (pid_t pid, const std::string& part);

} // namespace tarvelo::test
