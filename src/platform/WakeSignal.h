#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tarvelo::platform
{

// Lets one worker thread sleep until another thread, the audio thread
// included, has something for it. `notify` takes no lock, allocates nothing
// and makes a system call (a futex wake) only while the worker sleeps, so the
// audio thread may call it every block. The worker takes a ticket before it
// looks for work and sleeps on that ticket afterwards: a notify that came in
// between ends the sleep at once, so no notice is ever lost.
//
// Worker loop:
//     for (;;) { const auto ticket = wake.ticket(); doAllWork(); wake.sleep (ticket); }
class WakeSignal final
{
public:
    using Ticket = std::uint32_t;

    // Any thread, real-time safe.
    void notify() noexcept;

    // The worker: the ticket to sleep on after the next look for work.
    Ticket ticket() const noexcept { return notices.load (std::memory_order_acquire); }
    // The worker: sleeps until a notify after `ticket` was taken; returns at
    // once when one already came.
    void sleep (Ticket ticket) noexcept;
    // The same, but wakes by itself at `deadline` at the latest.
    void sleepUntil (Ticket ticket, std::chrono::steady_clock::time_point deadline) noexcept;

private:
    void sleepFor (Ticket ticket, const std::chrono::nanoseconds* limit) noexcept;

    std::atomic<std::uint32_t> notices { 0 };
    std::atomic<std::int32_t> sleepers { 0 };
};

} // namespace tarvelo::platform
