#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace tarvelo::test
{

// A real child process started with fork/exec, for tests that cross process
// boundaries (locks, settings, sessions, servers). The child is ended with
// SIGKILL and reaped when the object goes, unless it was waited for.
class ChildProcess final
{
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    // Starts argv[0] (searched on PATH). Extra environment entries are
    // "NAME=value" strings added to this process's environment.
    // The child gets SIGKILL when the thread that started it ends (so a
    // crashed test leaves no process behind): start children from a thread
    // that outlives them.
    bool start (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
                bool silenceOutput = false);

    pid_t pid() const noexcept { return childPid; }
    bool isRunning();
    // Sends a signal; returns false when the process is gone.
    bool signal (int sig);
    // Waits up to timeoutMs for the exit; returns the exit code (128+signal
    // for a signal), or -1 on time-out.
    int wait (int timeoutMs = 30000);
    void kill(); // SIGKILL and reap

private:
    pid_t childPid = -1;
    int exitStatus = -1;
};

} // namespace tarvelo::test
