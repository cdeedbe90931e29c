#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

// Starting the program again after a backup restore was scheduled for the
// next start. The new process is started directly (no script, nothing left
// in the temporary folder): a session of its own, so it outlives the old
// process and its terminal; standard input and output on /dev/null; no
// other descriptor of the old process; the environment as it is. It is told
// to wait for the old process (Part of the start-up arguments) before it
// builds its main window. Message thread; keeps no state.
namespace tarvelo::platform
{

// What a restart launches: the executable and the old process's id
// (0 or less: none to wait for), with the wait in milliseconds.
using RestartLauncher = std::function<bool (const juce::File& executable, std::int64_t oldProcessId, int waitMs)>;

// The new process's options: "--tarvelo-wait-old-pid <pid>
// --tarvelo-wait-timeout-ms <max(1, waitSeconds) x 1000>", or none without
// an old process id.
juce::StringArray makeRestartArguments (std::int64_t oldProcessId, int waitSeconds);

// Starts `executable` with `arguments` detached as above; does not wait for
// it. False when it could not be started.
bool spawnDetachedProcess (const juce::File& executable, const juce::StringArray& arguments);

// The launcher the program uses: spawnDetachedProcess with the restart
// options (`waitMs` rounded up to whole seconds).
bool launchRestartedProcess (const juce::File& executable, std::int64_t oldProcessId, int waitMs);

// False when the executable is not given or missing, or the launcher or the
// launched callback is; else calls the launcher with (executable, pid,
// 20000) and, when it started the process, `onLaunched` once.
bool restartExecutableWith (const juce::File& executable, std::int64_t oldProcessId, const RestartLauncher& launcher,
                            const std::function<void()>& onLaunched);

// Restarts the running program ("/proc/self/exe", this process's id) and
// then calls `onLaunched` (which quits without asking). False, nothing
// called, when the new process could not be started.
bool requestCurrentExecutableRestart (const std::function<void()>& onLaunched);

} // namespace tarvelo::platform
