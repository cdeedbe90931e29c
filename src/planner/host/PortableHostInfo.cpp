/*
 * Each method takes its own reading, so total and fraction may stem from different moments.
 */
#include "planner/host/PortableHostInfo.h"

#include "platform/SystemResources.h"

namespace tarvelo::host
{

std::uint64_t PortableHostInfo::totalMemoryBytes()
{
    const auto status = platform::readMemoryStatus();
    return status.ok && status.totalBytes > 0 ? status.totalBytes : fallbackTotalBytes;
}

double PortableHostInfo::availableMemoryFraction()
{
    const auto status = platform::readMemoryStatus();
    // A zero total would be the divisor below, so it counts as a failed query.
    if (! status.ok || status.totalBytes == 0)
        return fallbackFraction;
    return (double) status.availableBytes / (double) status.totalBytes;
}

} // namespace tarvelo::host
