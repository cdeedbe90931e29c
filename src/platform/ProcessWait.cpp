/*
 * Holds a pidfd across the wait, which keeps referring to the same process even if its id is
 * reused, and falls back to repeated liveness checks when the pidfd cannot be opened or polled.
 * Both ways measure against a steady clock, so changes to the system time do not stretch or
 * shorten the wait.
 */
#include "platform/ProcessWait.h"

#include "platform/ProcessInfo.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tarvelo::platform
{

namespace
{
// A zombie (ended, only its process-table entry left) counts as gone.
ProcessWaitResult pollUntilGone (int pid, int timeoutMs)
{
    if (! isProcessRunning (pid))
        return ProcessWaitResult::notRunning;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    // With a timeout of 0 the loop body is skipped, so a live process gives timedOut after one
    // check.
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (! isProcessRunning (pid))
            return ProcessWaitResult::exited;
    }
    return ProcessWaitResult::timedOut;
}
} // namespace

ProcessWaitResult waitForProcessExit (int pid, int timeoutMs)
{
    if (pid <= 0)
        return ProcessWaitResult::notRunning;
    timeoutMs = timeoutMs < 0 ? 0 : timeoutMs;

#ifdef SYS_pidfd_open
    const int fd = (int) ::syscall (SYS_pidfd_open, pid, 0);
    if (fd < 0)
    {
        if (errno == ESRCH)
            return ProcessWaitResult::notRunning;
        return pollUntilGone (pid, timeoutMs);
    }

    // A pidfd reads as ready once the process has ended, zombie or not.
    pollfd p { fd, POLLIN, 0 };
    // A poll without waiting tells a process that had already ended from one that ends during the
    // wait.
    if (::poll (&p, 1, 0) > 0)
    {
        ::close (fd);
        return ProcessWaitResult::notRunning;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    auto result = ProcessWaitResult::timedOut;
    for (;;)
    {
        // Worked out afresh each round, so a poll interrupted by a signal resumes with the time
        // that remains. Less than a millisecond truncates to 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        const int r = ::poll (&p, 1, (int) left.count());
        if (r > 0)
        {
            result = ProcessWaitResult::exited;
            break;
        }
        if (r < 0 && errno != EINTR)
        {
            ::close (fd);
            return pollUntilGone (pid, (int) left.count());
        }
    }
    ::close (fd);
    return result;
#else
    return pollUntilGone (pid, timeoutMs);
#endif
}

} // namespace tarvelo::platform
