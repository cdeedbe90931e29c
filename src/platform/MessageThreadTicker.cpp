#include "platform/MessageThreadTicker.h"

#if JUCE_LINUX
 #include <sys/timerfd.h>
 #include <unistd.h>
#endif

#include <cstdint>
#include <ctime>

namespace tarvelo::platform
{

struct MessageThreadTicker::FallbackTimer final : juce::Timer
{
    explicit FallbackTimer (std::function<void()>& f) : tick (f) {}
    void timerCallback() override
    {
        if (tick)
            tick();
    }
    std::function<void()>& tick;
};

MessageThreadTicker::MessageThreadTicker (std::function<void()> tick)
    : onTick (std::move (tick)),
      fallback (std::make_unique<FallbackTimer> (onTick))
{
}

MessageThreadTicker::~MessageThreadTicker()
{
    stop();
}

bool MessageThreadTicker::isRunning() const noexcept
{
    return timerFd >= 0 || fallback->isTimerRunning();
}

void MessageThreadTicker::stop()
{
    fallback->stopTimer();
#if JUCE_LINUX
    if (timerFd >= 0)
    {
        *kernelTimerLive = false;
        kernelTimerLive.reset();
        juce::LinuxEventLoop::unregisterFdCallback (timerFd);
        ::close (timerFd);
        timerFd = -1;
    }
#endif
}

namespace
{
#if JUCE_LINUX
constexpr std::int64_t nsPerSecond = 1'000'000'000LL;

std::int64_t monotonicNowNs()
{
    timespec now {};
    ::clock_gettime (CLOCK_MONOTONIC, &now);
    return (std::int64_t) now.tv_sec * nsPerSecond + now.tv_nsec;
}

// The n-th point of a rate's grid on the monotonic clock: n / hz seconds,
// rounded down to the nanosecond. Every rate's grid starts at the clock's
// zero, so a rate that divides another (the heartbeat's 30 Hz, a 60 Hz
// display's frames) falls on the same instants: both timers expire at the
// same nanosecond and the message thread wakes once for the two.
std::int64_t gridPointNs (std::int64_t n, int hz)
{
    return (std::int64_t) ((__int128) n * nsPerSecond / hz);
}

// The first point of the grid later than `afterNs`.
std::int64_t nextGridPointNs (std::int64_t afterNs, int hz)
{
    auto n = (std::int64_t) ((__int128) afterNs * hz / nsPerSecond) + 1;
    while (gridPointNs (n, hz) <= afterNs)
        ++n;
    return gridPointNs (n, hz);
}

// Arms the timer to expire at the grid point `atNs` and every period after
// it. The period, whole nanoseconds, strays from the grid by under a
// nanosecond a tick (30 Hz: 33,333,333 ns against 1/30 s); the ticker puts
// it back on the grid every `ticksPerRealign` ticks.
bool armAt (int fd, std::int64_t atNs, int hz)
{
    const std::int64_t periodNs = nsPerSecond / hz;
    itimerspec timing {};
    timing.it_value.tv_sec = (time_t) (atNs / nsPerSecond);
    timing.it_value.tv_nsec = (long) (atNs % nsPerSecond);
    timing.it_interval.tv_sec = (time_t) (periodNs / nsPerSecond);
    timing.it_interval.tv_nsec = (long) (periodNs % nsPerSecond);
    return ::timerfd_settime (fd, TFD_TIMER_ABSTIME, &timing, nullptr) == 0;
}

constexpr int ticksPerRealign = 256;
#endif
} // namespace

void MessageThreadTicker::start (int hz, bool firstAtNextPoint)
{
    stop();
    if (hz <= 0)
        return;
#if JUCE_LINUX
    // The message loop's own poll exists from the message manager's start.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        const int fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        // The first tick at the grid's first point half a period or more
        // from now, or at its next one.
        const auto from = monotonicNowNs() + (firstAtNextPoint ? 0 : nsPerSecond / (2 * hz));
        if (fd >= 0 && armAt (fd, nextGridPointNs (from, hz), hz))
        {
            // A flag of its own for each start: a callback of an earlier
            // start still taken up in this turn finds its flag cleared
            // (and its file closed, perhaps reused).
            auto live = std::make_shared<bool> (true);
            kernelTimerLive = live;
            timerFd = fd;
            juce::LinuxEventLoop::registerFdCallback (fd, [this, live, hz, ticks = 0] (int readyFd) mutable
            {
                if (! *live)
                    return;
                // One read takes every expiry since the last: one tick.
                std::uint64_t expirations = 0;
                if (::read (readyFd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations))
                    return; // not expired yet (woken for nothing)
                if (++ticks >= ticksPerRealign)
                {
                    ticks = 0;
                    armAt (readyFd, nextGridPointNs (monotonicNowNs(), hz), hz);
                }
                // A copy: the tick may stop or destroy this ticker.
                if (const auto tick = onTick)
                    tick();
            });
            return;
        }
        if (fd >= 0)
            ::close (fd);
    }
#endif
    fallback->startTimerHz (hz);
}

} // namespace tarvelo::platform
