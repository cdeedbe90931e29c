#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace tarvelo::test
{

// Kilobytes of one of this process's /proc/self/status lines ("VmHWM:",
// "VmRSS:"); 0 when it is absent.
inline std::int64_t processStatusKiB (const char* key)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

// Sets this process's peak resident size ("VmHWM:") back to the current
// one, so that a later figure is the peak of what ran after this call.
inline bool resetPeakResidentSize()
{
    const int fd = ::open ("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, "5", 1) == 1;
    ::close (fd);
    return written;
}

} // namespace tarvelo::test
