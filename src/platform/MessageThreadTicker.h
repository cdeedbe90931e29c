#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace tarvelo::platform
{

// Calls a function on the message thread at a steady rate for as long as it
// runs. On Linux the message loop itself waits on a kernel timer (timerfd)
// beside its other files: a tick wakes the message thread once and nothing
// else, where a juce::Timer wakes JUCE's shared timer thread four or five
// times a firing for its hand-over to the message thread. Ticks missed while
// the message thread was busy are not made up (the next one comes at the next
// period), as with a juce::Timer. Where no kernel timer can be had (another
// system, no message loop yet, no file descriptor left) the ticks come from a
// juce::Timer at the same rate. The kernel timer's ticks fall on a grid of
// the rate counted from the monotonic clock's zero, so two tickers whose
// rates divide one another (the heartbeat's and the display's frames) tick at
// the same instants and wake the message thread once. Message thread only.
class MessageThreadTicker final
{
public:
    explicit MessageThreadTicker (std::function<void()> onTick);
    ~MessageThreadTicker();
    MessageThreadTicker (const MessageThreadTicker&) = delete;
    MessageThreadTicker& operator= (const MessageThreadTicker&) = delete;

    // Ticks `hz` times a second from now on (the first at the rate's grid
    // point half a period to one and a half periods from now, or with
    // `firstAtNextPoint` at its next point, within a period); a running
    // ticker takes the new rate. `hz` <= 0 stops it.
    void start (int hz, bool firstAtNextPoint = false);
    // No tick after this returns, not even one the message loop has already
    // taken up in the same turn.
    void stop();

    bool isRunning() const noexcept;
    // Whether the ticks come from a kernel timer the message loop waits on.
    bool usesKernelTimer() const noexcept { return timerFd >= 0; }

private:
    struct FallbackTimer;

    std::function<void()> onTick;
    std::unique_ptr<FallbackTimer> fallback;
    // Cleared when the kernel timer stops; a callback the message loop has
    // already taken up in this turn checks it before it touches anything.
    std::shared_ptr<bool> kernelTimerLive;
    int timerFd = -1;
};

} // namespace tarvelo::platform
