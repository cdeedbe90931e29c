#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace tarvelo::test
{

// Kilobytes of one of the /proc/<pid>/status lines of a process ("VmHWM:",
// "VmRSS:"); 0 when it is absent or the process is gone.
inline std::int64_t processStatusKiBOf (int pid, const char* key)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (key))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
}

// The same for this process.
inline std::int64_t processStatusKiB (const char* key)
{
    return processStatusKiBOf ((int) ::getpid(), key);
}

// Threads of a process (the entries of /proc/<pid>/task); 0 when it is gone.
inline int processThreadCount (int pid)
{
    return juce::File ("/proc/" + juce::String (pid) + "/task").getNumberOfChildFiles (juce::File::findDirectories);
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
