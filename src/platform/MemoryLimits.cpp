#include "platform/MemoryLimits.h"

#include "platform/ProcessInfo.h"

#include <sys/resource.h>

namespace tarvelo::platform
{

bool parseVmSizeBytes (const juce::String& statusText, std::uint64_t& bytes)
{
    for (const auto& line : juce::StringArray::fromLines (statusText))
    {
        if (! line.startsWith ("VmSize:"))
            continue;
        const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (value.isEmpty() || ! juce::CharacterFunctions::isDigit (value[0]))
            return false;
        bytes = (std::uint64_t) value.getLargeIntValue() * 1024u;
        return true;
    }
    return false;
}

bool readAddressSpaceHeadroom (std::uint64_t& bytes)
{
    rlimit limit {};
    if (getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    std::uint64_t used = 0;
    if (! parseVmSizeBytes (readKernelTextFile ("/proc/self/status"), used))
        return false;
    const auto cap = (std::uint64_t) limit.rlim_cur;
    bytes = cap > used ? cap - used : 0;
    return true;
}

} // namespace tarvelo::platform
