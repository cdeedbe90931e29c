#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// The state of crash-dump collection, as the diagnostics bundle reports it.
// On Linux the kernel writes a core dump where /proc/sys/kernel/core_pattern
// says (a file path, or a pipe to a collector such as systemd-coredump) when
// the process's RLIMIT_CORE soft limit allows it. The program creates its
// crash-dump folder and raises its soft limit to the hard limit at every
// start; the hard limit and the pattern belong to the administrator.
struct LocalDumpsStatus
{
    bool checked = false;         // the state was read
    bool registered = false;      // the folder exists and core dumps are allowed (soft limit not 0)
    bool writeAttempted = false;  // configureLocalDumps tried to set it up
    bool writeOk = false;         // folder created and limit raised
    juce::String dumpFolder;      // the crash-dump folder (empty when absent)
    std::int64_t coreSoftLimit = 0; // bytes, -1 = unlimited
    std::int64_t coreHardLimit = 0; // bytes, -1 = unlimited
    juce::String corePattern;     // /proc/sys/kernel/core_pattern
    juce::String error;           // why the set-up failed, empty otherwise
};

// $XDG_STATE_HOME/Tarvelo/CrashDumps, else ~/.local/state/Tarvelo/CrashDumps.
juce::File crashDumpFolder();

// Reads the current state without changing anything.
LocalDumpsStatus readLocalDumpsStatus (const juce::File& folder);

// Earlier crashes' dumps kept in the folder when the core pattern gives
// every dump the same name (the newest ones).
constexpr int keptCoreDumps = 10;

// Creates the folder and raises the core-dump soft limit to the hard limit,
// keeps an earlier dump apart (platform::keepEarlierCoreDumpApart), then
// reads the state back. Never stops the start-up: failures are in the
// returned status ("Could not create the crash-dump folder." or "Could not
// raise the core-dump size limit.").
LocalDumpsStatus configureLocalDumps (const juce::File& folder);

} // namespace tarvelo
