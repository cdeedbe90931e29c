#pragma once

#include <functional>
#include <memory>

namespace tarvelo
{

// A timer that fires its callback once, a given time after its last start.
// The program uses the message thread's timer; tests put a clock of their
// own in its place (see AutoSaveDebouncer::useTimer).
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;

    // (Re)starts the countdown; the callback runs once when it ends.
    virtual void start (int intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    std::function<void()> onFire;
};

// A juce::Timer on the message thread.
std::unique_ptr<OneShotTimer> makeMessageThreadOneShotTimer();

} // namespace tarvelo
