/*
 * Runs one child at a time through fork and exec, and keeps its state in two fields. A positive
 * childPid means a child not yet reaped; reaping it stores the exit code and sets childPid back to
 * -1, which lets start() be used again. wait() polls through isRunning(), while kill() reaps by
 * itself with a blocking wait.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarvelo::test
{

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start (const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                          bool silenceOutput)
{
    if (argv.empty() || childPid > 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        ::setpgid (0, 0);
        // A child never outlives a test process that crashed.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        // putenv keeps the pointer it is given, which is fine here: the strings live in the
        // child's copy of memory until exec replaces it.
        for (auto& e : extraEnv)
            ::putenv (const_cast<char*> (e.c_str()));
        if (silenceOutput)
        {
            const int devnull = ::open ("/dev/null", O_WRONLY);
            if (devnull >= 0)
            {
                ::dup2 (devnull, STDOUT_FILENO);
                ::dup2 (devnull, STDERR_FILENO);
            }
        }
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back (const_cast<char*> (a.c_str()));
        // execvp needs a null-terminated array and returns only on failure. The child then exits
        // with 127, so a program that can't be run still makes start() return true and shows up as
        // 127 from wait().
        args.push_back (nullptr);
        ::execvp (args[0], args.data());
        ::_exit (127);
    }
    childPid = pid;
    exitStatus = -1;
    return true;
}

bool ChildProcess::isRunning()
{
    if (childPid <= 0)
        return false;
    int status = 0;
    const pid_t r = ::waitpid (childPid, &status, WNOHANG);
    if (r == childPid)
    {
        // A child ended by SIGKILL (9) is reported as 128 + 9 = 137, as a shell does.
        exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        childPid = -1;
        return false;
    }
    return r == 0;
}

bool ChildProcess::signal (int sig)
{
    return childPid > 0 && ::kill (childPid, sig) == 0;
}

int ChildProcess::wait (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (childPid > 0)
    {
        if (! isRunning())
            break;
        // Checked after the poll, so a time-out of 0 still notices a child that has already
        // exited.
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    // With the child already reaped the loop is skipped, and a repeated wait() returns the stored
    // code again.
    return exitStatus;
}

void ChildProcess::kill()
{
    if (childPid <= 0)
        return;
    ::kill (childPid, SIGKILL);
    int status = 0;
    // A signal arriving in this process can interrupt the wait, which must then be repeated or the
    // child would stay a zombie.
    while (::waitpid (childPid, &status, 0) < 0 && errno == EINTR) {}
    exitStatus = 128 + SIGKILL;
    childPid = -1;
}

} // namespace tarvelo::test
