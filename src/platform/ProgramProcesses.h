#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo::platform
{

// One running process of a program, as /proc shows it.
struct ProgramProcess
{
    std::int64_t pid = 0;
    juce::String name; // the executable's file name
    juce::String path; // where /proc/<pid>/exe points; empty when unreadable
    std::int64_t ownerUid = -1; // the owner of /proc/<pid> (the process's user); -1 when unreadable
};

struct ProgramProcessScan
{
    bool ok = false; // the /proc root could be listed
    std::vector<ProgramProcess> processes; // by pid
};

// The processes under `procRoot` (normally "/proc"; tests hand in a tree of
// their own) whose executable's file name equals `executableName`: the file
// name of the <pid>/exe link, else (a process of another user, a kernel
// thread) of argv[0] in <pid>/cmdline. Any thread.
ProgramProcessScan scanProgramProcesses (const juce::File& procRoot, const juce::String& executableName);

// The running executable's full path (/proc/self/exe), empty when unreadable.
juce::String runningExecutablePath();

} // namespace tarvelo::platform
