#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace tarvelo::test
{

// Points HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME and
// XDG_CACHE_HOME at a fresh folder for this process (kept when the variable
// TARVELO_TEST_KEEP_ENV is set). Called by the shared test main.
void isolateProcessEnvironment();

// When TARVELO_TEST_OWN_SHM=1 (scripts/test sets it where the machine
// allows mount namespaces), gives this process a mount namespace of its own
// with an empty tmpfs on /dev/shm, which the JACK servers, programs and
// clients it starts share with it and with no other test process: JACK
// keeps its servers' registry, sockets and shared memory there, so test
// servers of different processes can run at once without meeting. Must run
// before the process starts a thread. Called by the shared test main.
void isolateSharedMemory();
// True once isolateSharedMemory() gave this process its own /dev/shm.
bool hasOwnSharedMemory() noexcept;

// The folder isolateProcessEnvironment() made (empty before it ran).
juce::File isolatedHome();

// A temporary folder removed with its contents when the object goes.
class TempDir final
{
public:
    TempDir();
    ~TempDir();
    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    const juce::File& path() const noexcept { return dir; }
    juce::File file (const juce::String& relative) const { return dir.getChildFile (relative); }

private:
    juce::File dir;
};

// Folder in the build tree where tests leave pictures and recordings for a
// reviewer (created on demand): <build>/test-artifacts/<subfolder>.
juce::File artifactDir (const juce::String& subfolder);

// Path of an executable built in this tree (e.g. a test helper process).
juce::File builtExecutable (const juce::String& name);

// Runs a command to completion, returning its exit code and capturing its
// standard output (and standard error when mergeStderr).
struct CommandResult
{
    int exitCode = -1;
    std::string output;
};
CommandResult runCommand (const std::vector<std::string>& argv, bool mergeStderr = true,
                          int timeoutMs = 120000);

// One fixture file, `output` (which argv names), as a tool makes it from
// its arguments and the input files they name. What the tool made is kept
// under a digest of the tool as found on PATH (its path, size and time),
// every other argument and the contents of every input file, and a later
// test process asking for the same file gets a copy instead of making it
// again: each test runs in a process of its own, and several make the same
// minutes of audio. Kept in the folder TARVELO_TEST_FIXTURE_CACHE names
// (scripts/test names one beside the compiler cache, so that a later run in
// another clone finds them too), else in the build tree (test-fixture-cache).
// Only for tools whose output depends on nothing else (an Ogg's random
// stream serial number aside).
class FixtureRecipe final
{
public:
    FixtureRecipe (const std::vector<std::string>& argv, juce::File output);

    // Copies the kept file to the output; false when there is none.
    bool takeKept() const;
    // Keeps the output the tool has just made (whole or not at all); call
    // only after a run that succeeded.
    void keep() const;

private:
    juce::File output, kept;
};

// Runs argv to make `output` unless a FixtureRecipe kept it, and keeps what
// a successful run made. The tool's output when it runs.
CommandResult makeFixture (const std::vector<std::string>& argv, const juce::File& output, int timeoutMs = 600000);

// A stereo sine of `seconds` at `sampleRate` made by ffmpeg, three times as
// loud as ffmpeg's own (about -5 dBFS): what the whole-program tests press and
// hear. The format follows the file's extension. ffmpeg's output on failure.
CommandResult writeLoudTone (const juce::File& file, int frequency, int seconds, int sampleRate);

// True when the named program can be found on PATH.
bool haveProgram (const std::string& name);

// True while process `pid` (0: this one) holds `file` open: what its
// threads are reading or writing now, seen from outside.
bool processHasFileOpen (int pid, const juce::File& file);

// Where every thread of a running process is (gdb's backtraces), for a
// failure that needs to show what a program was doing; says so when gdb is
// not on this machine.
std::string threadStacksOf (int pid);

} // namespace tarvelo::test
