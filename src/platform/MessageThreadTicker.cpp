#include "platform/MessageThreadTicker.h"

#if JUCE_LINUX
 #include <sys/timerfd.h>
 #include <unistd.h>
#endif

#include <cstdint>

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

void MessageThreadTicker::start (int hz)
{
    stop();
    if (hz <= 0)
        return;
#if JUCE_LINUX
    // The message loop's own poll exists from the message manager's start.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
    {
        const int fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd >= 0)
        {
            const std::int64_t periodNs = 1'000'000'000LL / hz;
            itimerspec timing {};
            timing.it_interval.tv_sec = (time_t) (periodNs / 1'000'000'000LL);
            timing.it_interval.tv_nsec = (long) (periodNs % 1'000'000'000LL);
            timing.it_value = timing.it_interval;
            if (::timerfd_settime (fd, 0, &timing, nullptr) == 0)
            {
                // A flag of its own for each start: a callback of an earlier
                // start still taken up in this turn finds its flag cleared
                // (and its file closed, perhaps reused).
                auto live = std::make_shared<bool> (true);
                kernelTimerLive = live;
                timerFd = fd;
                juce::LinuxEventLoop::registerFdCallback (fd, [this, live] (int readyFd)
                {
                    if (! *live)
                        return;
                    // One read takes every expiry since the last: one tick.
                    std::uint64_t expirations = 0;
                    [[maybe_unused]] const auto got = ::read (readyFd, &expirations, sizeof (expirations));
                    // A copy: the tick may stop or destroy this ticker.
                    if (const auto tick = onTick)
                        tick();
                });
                return;
            }
            ::close (fd);
        }
    }
#endif
    fallback->startTimerHz (hz);
}

} // namespace tarvelo::platform
