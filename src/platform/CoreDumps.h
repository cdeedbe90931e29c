#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo::platform
{

// Core dumps on Linux: the kernel writes one when a process crashes and its
// RLIMIT_CORE soft limit allows it, at the place /proc/sys/kernel/core_pattern
// names (a path, or a pipe to a collector such as systemd-coredump). A program
// can raise its own soft limit up to the hard limit; only the administrator
// can change the hard limit or the pattern.
struct CoreDumpLimits
{
    bool ok = false;        // the limits were read
    std::int64_t soft = 0;  // bytes, -1 = unlimited
    std::int64_t hard = 0;  // bytes, -1 = unlimited
};

CoreDumpLimits readCoreDumpLimits();

// Raises the soft limit to the hard limit; returns the limits afterwards.
// ok is false when the limits could not be read or set.
CoreDumpLimits raiseCoreDumpLimit();

// The text of /proc/sys/kernel/core_pattern without its line end (empty when
// it cannot be read).
juce::String readCorePattern();

// A pattern that is one plain file name ("core", Debian's default) makes the
// kernel write every crash of a process started in `folder` to the same
// file, so the next crash would write over the last one. Before that can
// happen, an existing dump of that name is renamed aside with its time
// ("core.20261229-105212", a number added when taken), and of the dumps kept
// that way only the newest `keep` stay. A pattern with fields, a path or a
// pipe (or core_uses_pid set) names each dump apart: nothing is done then.
// Returns the names renamed aside.
juce::StringArray keepEarlierCoreDumpApart (const juce::File& folder, const juce::String& corePattern,
                                            bool coreUsesPid, int keep);
bool readCoreUsesPid();

} // namespace tarvelo::platform
