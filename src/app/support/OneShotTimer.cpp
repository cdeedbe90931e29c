/*
 * Makes a one-shot timer out of JUCE's repeating one by stopping it at its first tick.
 */
#include "app/support/OneShotTimer.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{
namespace
{
class MessageThreadOneShotTimer final : public OneShotTimer, private juce::Timer
{
public:
    ~MessageThreadOneShotTimer() override { juce::Timer::stopTimer(); }

    void start (int intervalMs) override { startTimer (intervalMs); }
    void stop() override { juce::Timer::stopTimer(); }
    bool isRunning() const override { return isTimerRunning(); }

private:
    void timerCallback() override
    {
        // Stopped before the callback runs: onFire may call start() again, and a stop afterwards
        // would cancel that new countdown.
        juce::Timer::stopTimer();
        if (onFire)
            onFire();
    }
};
} // namespace

std::unique_ptr<OneShotTimer> makeMessageThreadOneShotTimer()
{
    return std::make_unique<MessageThreadOneShotTimer>();
}

} // namespace tarvelo
