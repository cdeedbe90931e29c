/*
 * Obtains memory, I/O and processor figures from the kernel. The parse functions work on text
 * alone and the matching read functions feed them /proc files, so parsing can be exercised with
 * any sample text. Failure is reported through a false result or an unset `ok`, except for the
 * processor count, which falls back to at least 1.
 */
#include "platform/SystemResources.h"

#include "platform/ProcessInfo.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvelo::platform
{
namespace
{
constexpr std::uint64_t mib = 1024 * 1024;

// The number on the line "Key:   123 [kB]", times `unit`; false when the
// key is absent or holds no number.
bool numericField (const juce::String& text, const char* key, std::uint64_t unit, std::uint64_t& value)
{
    for (auto& line : juce::StringArray::fromLines (text))
    {
        // The callers' keys include the colon, so a longer name that merely begins alike does not
        // match; the first matching line decides.
        if (! line.startsWith (key))
            continue;
        const auto v = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (v.isEmpty() || ! juce::CharacterFunctions::isDigit (v[0]))
            return false;
        // The conversion stops at the first non-digit, so "16384 kB" with unit 1024 gives
        // 16777216.
        value = (std::uint64_t) v.getLargeIntValue() * unit;
        return true;
    }
    return false;
}

bool kilobyteField (const juce::String& text, const char* key, std::uint64_t& bytes)
{
    return numericField (text, key, 1024, bytes);
}

bool plainField (const juce::String& text, const char* key, std::uint64_t& value)
{
    return numericField (text, key, 1, value);
}
} // namespace

MemoryStatus parseMemInfo (const juce::String& text)
{
    MemoryStatus status;
    status.ok = kilobyteField (text, "MemTotal:", status.totalBytes)
             && kilobyteField (text, "MemAvailable:", status.availableBytes)
             && status.totalBytes > 0;
    // Clears a total that was read before the second field failed.
    if (! status.ok)
        status = {};
    return status;
}

MemoryStatus readMemoryStatus()
{
    return parseMemInfo (readKernelTextFile ("/proc/meminfo"));
}

std::uint64_t lowMemoryThresholdBytes (std::uint64_t totalBytes)
{
    // 32 MiB for each 4 GiB, with the remainder scaled separately so that the product cannot
    // overflow. 6 GiB gives 32 + 16 = 48 MiB; from 8 GiB on the 64 MiB cap applies.
    const auto perFourGiB = totalBytes / (4096 * mib) * 32 * mib
                          + (totalBytes % (4096 * mib)) * 32 / 4096;
    return std::min<std::uint64_t> (64 * mib, perFourGiB);
}

bool isLowMemory (const MemoryStatus& status)
{
    // Memory figures that could not be read never count as low memory.
    return status.ok && status.availableBytes < lowMemoryThresholdBytes (status.totalBytes);
}

bool parseStatmPrivateBytes (const juce::String& text, std::uint64_t pageSize, std::uint64_t& bytes)
{
    // size resident shared text lib data dt, in pages.
    const auto fields = juce::StringArray::fromTokens (text.trim(), " ", "");
    if (fields.size() < 3 || ! fields[1].containsOnly ("0123456789") || ! fields[2].containsOnly ("0123456789")
        || fields[1].isEmpty() || fields[2].isEmpty())
        return false;
    const auto resident = (std::uint64_t) fields[1].getLargeIntValue();
    const auto shared = (std::uint64_t) fields[2].getLargeIntValue();
    // Resident 5000 and shared 1200 pages of 4096 bytes give 3800 x 4096 = 15564800; a shared
    // count above the resident one gives 0, not a wrapped-around value.
    bytes = (resident > shared ? resident - shared : 0) * pageSize;
    return true;
}

bool readPrivateWorkingSetBytes (std::uint64_t& bytes)
{
    static const auto pageSize = (std::uint64_t) ::sysconf (_SC_PAGESIZE);
    return parseStatmPrivateBytes (readKernelTextFile ("/proc/self/statm"), pageSize, bytes);
}

bool parseProcIoBytes (const juce::String& text, std::uint64_t& bytes)
{
    // These fields count bytes passed through read and write calls, cached data included, so not
    // disk traffic alone.
    std::uint64_t readBytes = 0, writtenBytes = 0;
    if (! (plainField (text, "rchar:", readBytes) && plainField (text, "wchar:", writtenBytes)))
        return false;
    bytes = readBytes + writtenBytes;
    return true;
}

bool readProcessIoBytes (std::uint64_t& bytes)
{
    return parseProcIoBytes (readKernelTextFile ("/proc/self/io"), bytes);
}

bool readProcessCpuTime100ns (std::int64_t& time)
{
    rusage usage {};
    if (::getrusage (RUSAGE_SELF, &usage) != 0)
        return false;
    const auto micros = [] (const timeval& tv) { return (std::int64_t) tv.tv_sec * 1000000 + tv.tv_usec; };
    // From microseconds to units of 100 ns: 1.5 s user and 0.25 s system time give 1750000 x 10 =
    // 17500000.
    time = (micros (usage.ru_utime) + micros (usage.ru_stime)) * 10;
    return true;
}

int usableProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    // Counts the processors the calling thread may run on, which can be fewer than the machine
    // has. The fallback counts those online, and its lower bound of 1 also covers sysconf()
    // returning -1.
    if (::sched_getaffinity (0, sizeof set, &set) == 0)
        return std::max (1, CPU_COUNT (&set));
    return std::max (1, (int) ::sysconf (_SC_NPROCESSORS_ONLN));
}

} // namespace tarvelo::platform
