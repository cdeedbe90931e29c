#include "platform/CoreDumps.h"

#include "platform/ProcessInfo.h"

#include <sys/resource.h>

namespace tarvelo::platform
{
namespace
{
std::int64_t limitValue (rlim_t v)
{
    return v == RLIM_INFINITY ? -1 : (std::int64_t) v;
}
} // namespace

CoreDumpLimits readCoreDumpLimits()
{
    CoreDumpLimits limits;
    rlimit rl {};
    if (::getrlimit (RLIMIT_CORE, &rl) != 0)
        return limits;
    limits.ok = true;
    limits.soft = limitValue (rl.rlim_cur);
    limits.hard = limitValue (rl.rlim_max);
    return limits;
}

CoreDumpLimits raiseCoreDumpLimit()
{
    rlimit rl {};
    if (::getrlimit (RLIMIT_CORE, &rl) != 0)
        return {};
    bool ok = true;
    if (rl.rlim_cur != rl.rlim_max)
    {
        rl.rlim_cur = rl.rlim_max;
        ok = ::setrlimit (RLIMIT_CORE, &rl) == 0;
    }
    auto limits = readCoreDumpLimits();
    limits.ok = limits.ok && ok;
    return limits;
}

juce::String readCorePattern()
{
    return readKernelTextFile ("/proc/sys/kernel/core_pattern", 4096).trimEnd();
}

} // namespace tarvelo::platform
