#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// Whether a process id names a live process. A pid of 0 or less is not
// running. A process we may not signal (another user's) counts as running;
// a zombie (exited, not yet reaped) counts as gone.
bool isProcessRunning (std::int64_t pid);

// The state letter of /proc/<pid>/stat text ('R', 'S', 'Z', ...), or 0 when
// the text has none. The command name may hold spaces and brackets, so the
// state is the field after the last ')'.
char processStateFromStat (const juce::String& statText);

std::int64_t currentProcessId();

// The computer's host name as the system reports it, empty when it gives none.
juce::String hostName();

// Reads a small text file of the kernel's /proc or /sys (at most maxBytes).
// Empty when it cannot be read.
juce::String readKernelTextFile (const char* path, std::size_t maxBytes = 65536);

} // namespace tarvelo::platform
