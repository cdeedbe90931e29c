#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tarvelo
{

// A juce::Timer that runs its function on each tick (nothing while it is
// unset). For components that need a second timer beside their own, or a
// timer without a class of its own. Message thread.
class LambdaTimer final : public juce::Timer
{
public:
    LambdaTimer() = default;
    explicit LambdaTimer (std::function<void()> tick) : onTick (std::move (tick)) {}
    ~LambdaTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (onTick)
            onTick();
    }

    std::function<void()> onTick;
};

} // namespace tarvelo
