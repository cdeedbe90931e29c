/*
 * Checks process liveness, the parsing of a stat line and the host name. The liveness test takes a
 * forked child through running, zombie and reaped, so the order of kill, waitid and waitpid
 * matters. The child in the other-user test reports through its exit code, since a failed
 * expectation inside it would not reach the parent's test result.
 */
#include "platform/ProcessInfo.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using tarvelo::platform::isProcessRunning;
using tarvelo::platform::processStateFromStat;

TEST (ProcessInfoTest, StateIsReadAfterTheLastBracketOfTheCommandName)
{
    // A name may itself hold brackets: in the second case the first closing one would give 'n',
    // the last gives 'Z'.
    const struct { const char* stat; char state; } cases[] = {
        { "1234 (tarvelo) S 1 1234 1234 0 -1", 'S' },
        { "77 (odd) name) (x) Z 1 77", 'Z' },
        { "5 (a b c) R 0", 'R' },
        { "", 0 },
        { "garbage without brackets", 0 },
    };
    for (auto& c : cases)
        EXPECT_EQ (processStateFromStat (c.stat), c.state) << c.stat;
}

TEST (ProcessInfoTest, LivenessFollowsTheProcessThroughItsEnd)
{
    EXPECT_TRUE (isProcessRunning (tarvelo::platform::currentProcessId()));
    EXPECT_FALSE (isProcessRunning (0));
    EXPECT_FALSE (isProcessRunning (-5));
    // Cut to a 32-bit pid this would be 0, and kill() on 0 addresses the caller's own process
    // group, which exists.
    EXPECT_FALSE (isProcessRunning (std::int64_t (1) << 40));

    const pid_t child = ::fork();
    if (child == 0)
    {
        ::pause();
        ::_exit (0);
    }
    EXPECT_TRUE (isProcessRunning (child));

    // Killed but not yet reaped: a zombie counts as gone.
    ::kill (child, SIGKILL);
    siginfo_t info {};
    // WNOWAIT waits for the end but leaves the zombie unreaped for the next check.
    ASSERT_EQ (::waitid (P_PID, (id_t) child, &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE (isProcessRunning (child));

    ::waitpid (child, nullptr, 0);
    EXPECT_FALSE (isProcessRunning (child));
}

TEST (ProcessInfoTest, AProcessOfAnotherUserCountsAsRunning)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to take another user's identity";

    // A child that becomes "nobody" may not signal this (root) process:
    // kill() fails with EPERM, which must still read as running.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0)
    {
        // The group goes first: after setuid the process may no longer change it.
        if (::setgid (65534) != 0 || ::setuid (65534) != 0)
            ::_exit (2);
        ::_exit (isProcessRunning (parent) ? 0 : 1);
    }
    int status = 0;
    ::waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}

TEST (ProcessInfoTest, HostNameIsTheSystems)
{
    char name[256] {};
    ::gethostname (name, sizeof (name) - 1);
    EXPECT_EQ (tarvelo::platform::hostName(), juce::String (name));
}
