#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarvelo::platform
{

// Reads the systemd journal through `journalctl`: the program is found on
// PATH and started with an argument list (never through a shell), with
// /dev/null as its input and none of this process's other descriptors. At
// most `maxOutputBytes` of its output are read (the child is then ended and
// the output cut after its last whole line); a child still running after
// `timeoutMs` is killed by its pid and reaped. Synchronous: any thread but
// the message thread.
struct JournalReadOptions
{
    juce::String program { "journalctl" };
    juce::StringArray arguments;
    std::size_t maxOutputBytes = 8 * 1024 * 1024;
    int timeoutMs = 10000;
};

struct JournalReadResult
{
    bool ok = false;
    juce::String output; // what it printed (newest first for "-r")
    juce::String error;  // why it failed, empty on success
};

JournalReadResult readJournal (const JournalReadOptions& options);

// The journal entries a crash of a program may leave behind in the last
// seven days: the core-dump reports of systemd-coredump and the kernel's own
// lines, newest first, as JSON with only the fields the diagnostics bundle
// keeps (never the core or the crashed process's environment).
juce::StringArray crashJournalArguments();

} // namespace tarvelo::platform
