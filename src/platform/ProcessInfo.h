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

// When the process started, in milliseconds since the epoch (its start after
// boot from /proc/<pid>/stat plus the boot time), or 0 when not known.
std::int64_t processStartTimeMs (std::int64_t pid);
// Field 22 of /proc/<pid>/stat text (the start after boot in clock ticks), or
// 0 when the text has none.
std::int64_t processStartTicksFromStat (const juce::String& statText);

// How far a process's start may lie after a record it wrote (the boot time
// is known in whole seconds only).
inline constexpr std::int64_t processStartSlackMs = 2000;

// Whether `pid` names a live process that can be the one that wrote a record
// at `recordedAtMs` (epoch ms): running, and started no later than that. A
// process that started after the record only reuses the id of one that has
// ended. A record time of 0 or less, or a start that cannot be read, checks
// liveness alone.
bool isProcessRunningSince (std::int64_t pid, std::int64_t recordedAtMs);

std::int64_t currentProcessId();

// The computer's host name as the system reports it, empty when it gives none.
juce::String hostName();

// Reads a small text file of the kernel's /proc or /sys (at most maxBytes).
// Empty when it cannot be read.
juce::String readKernelTextFile (const char* path, std::size_t maxBytes = 65536);

} // namespace tarvelo::platform
