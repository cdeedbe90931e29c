#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// Memory and process counters read from the kernel's /proc files. Each
// reader has a parser over the file's text so the rules can be checked on
// fixed samples.

struct MemoryStatus
{
    bool ok = false;
    std::uint64_t totalBytes = 0;     // MemTotal
    std::uint64_t availableBytes = 0; // MemAvailable
};

MemoryStatus parseMemInfo (const juce::String& meminfoText);
MemoryStatus readMemoryStatus(); // /proc/meminfo

// The machine is low on memory when MemAvailable drops below
// min(64 MiB, 32 MiB per 4 GiB of RAM).
std::uint64_t lowMemoryThresholdBytes (std::uint64_t totalBytes);
bool isLowMemory (const MemoryStatus& status);

// Private working set: the resident pages that no file or shared segment
// backs (statm's resident minus its shared field), times the page size.
// statm is a few counters the kernel keeps; smaps_rollup walks every page
// of every mapping, which the once-a-second sample cannot afford.
bool parseStatmPrivateBytes (const juce::String& text, std::uint64_t pageSize, std::uint64_t& bytes);
bool readPrivateWorkingSetBytes (std::uint64_t& bytes); // /proc/self/statm

// Bytes the process read and wrote through any file or device: rchar + wchar.
bool parseProcIoBytes (const juce::String& text, std::uint64_t& bytes);
bool readProcessIoBytes (std::uint64_t& bytes); // /proc/self/io

// Processor time of the process (user + system) in 100-ns units.
bool readProcessCpuTime100ns (std::int64_t& time);

// The processors this process may run on (its affinity, which a container
// or `taskset` narrows below the machine's count); at least 1.
int usableProcessorCount();

} // namespace tarvelo::platform
