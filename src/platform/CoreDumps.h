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

// What the dumps kept aside may take. A crash of a process holding a full
// sample cache dumps several GB, start-up lifts the soft limit to the hard
// one (often unlimited), and the folder lies on the file system that holds
// the Sets, the settings and the backups: a crash loop must not fill it.
struct CoreDumpBounds
{
    int count = 10;
    // 4 GiB in all: room for the dump of a process with a large sample cache,
    // or for several of a small one, while a crash loop stays a few GB.
    std::int64_t totalBytes = std::int64_t (4) << 30;
    // 4 GiB left free beside the kept dumps: far more than a Set save, a
    // backup or the settings need, so a dump never takes their room.
    std::int64_t reserveFreeBytes = std::int64_t (4) << 30;
};

// A pattern that is one plain file name ("core", Debian's default) makes the
// kernel write every crash of a process started in `folder` to the same
// file, so the next crash would write over the last one. Before that can
// happen, an existing dump of that name is renamed aside with its time
// ("core.20261229-105212", a number added when taken: "-2", "-3"). Of the
// dumps kept that way (only names of that form: other files are left), the
// newest are kept while they fit the bounds, each newest first: one that
// would pass the count, the bytes in all, or leave less than the reserve
// free on the volume (`freeBytesOnVolume` now, with every dump still there)
// is deleted; older ones that still fit stay. Sizes are the files' lengths,
// so a sparse dump counts as large as it could be written out. A pattern
// with fields, a path or a pipe (or core_uses_pid set) names each dump
// apart: nothing is done then. Returns the names renamed aside and kept.
juce::StringArray keepEarlierCoreDumpApart (const juce::File& folder, const juce::String& corePattern,
                                            bool coreUsesPid, const CoreDumpBounds& bounds,
                                            std::int64_t freeBytesOnVolume);
// The same with the default byte bounds and the volume's free space.
juce::StringArray keepEarlierCoreDumpApart (const juce::File& folder, const juce::String& corePattern,
                                            bool coreUsesPid, int keep);
bool readCoreUsesPid();

} // namespace tarvelo::platform
