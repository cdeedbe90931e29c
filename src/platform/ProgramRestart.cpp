/*
 * Starts a second copy of the running program and hands it the old process's id and a time limit
 * as arguments. The request passes through restartExecutableWith, which checks its inputs, calls
 * the launcher and runs onLaunched only once that has succeeded. The launcher used here converts
 * milliseconds to seconds, and the spawn step detaches the new process from this one's streams,
 * descriptors and session.
 */
#include "platform/ProgramRestart.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace tarvelo::platform
{
namespace
{

constexpr int restartWaitSeconds = 20;

// The running program's own file; a replaced binary is still reached
// through it.
juce::File currentExecutableFile() { return juce::File ("/proc/self/exe"); }

} // namespace

// For id 1234 and 20 seconds the values are "1234" and "20000"; a wait of 0 or less is raised to 1
// second. Without a usable id the list is empty, and the program starts with no wait arguments.
juce::StringArray makeRestartArguments (std::int64_t oldProcessId, int waitSeconds)
{
    if (oldProcessId <= 0)
        return {};
    return { "--tarvelo-wait-old-pid", juce::String (oldProcessId), "--tarvelo-wait-timeout-ms",
             juce::String ((juce::int64) juce::jmax (1, waitSeconds) * 1000) };
}

bool spawnDetachedProcess (const juce::File& executable, const juce::StringArray& arguments)
{
    const auto path = executable.getFullPathName().toStdString();
    // The new process sees its real file as its name, not "/proc/self/exe".
    const auto name = executable.isSymbolicLink() ? executable.getLinkedTarget().getFullPathName() : executable.getFullPathName();
    std::vector<std::string> texts { name.toStdString() };
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    // The pointers are taken only after texts is complete, since a later push_back could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init (&actions) != 0)
        return false;
    if (posix_spawnattr_init (&attributes) != 0)
    {
        posix_spawn_file_actions_destroy (&actions);
        return false;
    }
    // The actions run in this order: the three standard streams are replaced, then everything from
    // descriptor 3 up is closed. An inherited descriptor would otherwise share its open file
    // description, and keep a flock on it, after the old process ends.
    bool prepared = posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
                    && posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
                    && posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0
                    && posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1) == 0;
    // A session of its own: the new process is nobody's child in a
    // terminal's process group, and the old one's end does not reach it.
    // The signal mask and dispositions go back to the defaults.
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    // The mask and the default set take effect only through the flags named last.
    prepared = prepared && posix_spawnattr_setsigmask (&attributes, &none) == 0
               && posix_spawnattr_setsigdefault (&attributes, &all) == 0
               && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t child = 0;
    const bool started = prepared && posix_spawn (&child, path.c_str(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    if (! started)
        juce::Logger::writeToLog ("Restart: could not start " + executable.getFullPathName());
    return started;
}

bool launchRestartedProcess (const juce::File& executable, std::int64_t oldProcessId, int waitMs)
{
    // Rounds up, so 1500 ms becomes 2 seconds rather than 1.
    return spawnDetachedProcess (executable, makeRestartArguments (oldProcessId, (juce::jmax (0, waitMs) + 999) / 1000));
}

bool restartExecutableWith (const juce::File& executable, std::int64_t oldProcessId, const RestartLauncher& launcher,
                            const std::function<void()>& onLaunched)
{
    if (executable == juce::File() || ! executable.exists() || ! launcher || ! onLaunched)
        return false;
    if (! launcher (executable, oldProcessId, restartWaitSeconds * 1000))
        return false;
    onLaunched();
    return true;
}

bool requestCurrentExecutableRestart (const std::function<void()>& onLaunched)
{
    return restartExecutableWith (currentExecutableFile(), (std::int64_t) getpid(), launchRestartedProcess, onLaunched);
}

} // namespace tarvelo::platform
