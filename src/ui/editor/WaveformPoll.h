#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tarvelo
{

// Waits for a pad's waveform that is not there yet: every 250 ms it asks
// `fetch`, which answers true once it has handed the waveform over; after
// 48 misses (about 12 s) it gives up and tells `gaveUp`. Owned by the cue
// pad editor; message thread only.
class WaveformPoll final : private juce::Timer
{
public:
    static constexpr int intervalMs = 250;
    static constexpr int maxTicks = 48;

    ~WaveformPoll() override { stopTimer(); }

    void start (std::function<bool()> fetchWaveform, std::function<void()> onGiveUp = {})
    {
        fetch = std::move (fetchWaveform);
        gaveUp = std::move (onGiveUp);
        ticks = 0;
        startTimer (intervalMs);
    }
    void stop()
    {
        stopTimer();
        ticks = 0;
    }
    bool isWaiting() const noexcept { return isTimerRunning(); }
    int getTicks() const noexcept { return ticks; }

    // One poll, as the timer runs it (tests call it directly).
    void pollOnce()
    {
        ++ticks;
        const int tick = ticks;
        // A copy: a successful fetch may restart this poll.
        if (auto f = fetch; f && f())
            return stopTimer();
        if (tick >= maxTicks && ticks == tick)
        {
            stopTimer();
            if (auto g = gaveUp)
                g();
        }
    }

private:
    void timerCallback() override { pollOnce(); }

    std::function<bool()> fetch;
    std::function<void()> gaveUp;
    int ticks = 0;
};

} // namespace tarvelo
