#include "platform/WakeSignal.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace tarvelo::platform
{
namespace
{
// The futex word is the notice count: a sleeper sleeps only while it still
// holds the value its ticket saw, which the kernel checks atomically.
static_assert (sizeof (std::atomic<std::uint32_t>) == sizeof (std::uint32_t));

std::uint32_t* futexWord (std::atomic<std::uint32_t>& word) noexcept
{
    return reinterpret_cast<std::uint32_t*> (&word);
}
} // namespace

void WakeSignal::notify() noexcept
{
    // Both sides are sequentially consistent: either this sees the sleeper,
    // or the sleeper sees the new count and does not sleep.
    notices.fetch_add (1);
    if (sleepers.load() > 0)
        ::syscall (SYS_futex, futexWord (notices), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void WakeSignal::sleep (Ticket ticket) noexcept
{
    sleepFor (ticket, nullptr);
}

void WakeSignal::sleepUntil (Ticket ticket, std::chrono::steady_clock::time_point deadline) noexcept
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero())
        return;
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds> (left);
    sleepFor (ticket, &limit);
}

void WakeSignal::sleepFor (Ticket ticket, const std::chrono::nanoseconds* limit) noexcept
{
    sleepers.fetch_add (1);
    if (notices.load() == ticket)
    {
        timespec timeout {};
        if (limit != nullptr)
        {
            timeout.tv_sec = (time_t) (limit->count() / 1000000000);
            timeout.tv_nsec = (long) (limit->count() % 1000000000);
        }
        // A relative time-out; a spurious return (a signal, a stale wake)
        // only makes the caller look for work once more.
        ::syscall (SYS_futex, futexWord (notices), FUTEX_WAIT_PRIVATE, ticket, limit != nullptr ? &timeout : nullptr,
                   nullptr, 0);
    }
    sleepers.fetch_sub (1);
}

} // namespace tarvelo::platform
