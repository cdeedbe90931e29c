#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvelo::platform
{

namespace
{
// On Linux a nice value belongs to a thread: PRIO_PROCESS with a thread id
// changes that thread alone.
id_t currentThreadId() { return static_cast<id_t> (::syscall (SYS_gettid)); }
} // namespace

int currentThreadNiceValue()
{
    errno = 0;
    return ::getpriority (PRIO_PROCESS, currentThreadId());
}

bool lowerCurrentThreadPriority()
{
    const auto tid = currentThreadId();
    errno = 0;
    const int nice = ::getpriority (PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0)
        return false;
    if (nice >= backgroundNiceValue)
        return true;
    return ::setpriority (PRIO_PROCESS, tid, backgroundNiceValue) == 0;
}

} // namespace tarvelo::platform
