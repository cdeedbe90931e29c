#pragma once

#include "app/support/OneShotTimer.h"

#include <functional>
#include <memory>

namespace tarvelo
{

// The auto-save timer: runs its callback once, a delay after the last
// restart (every edit restarts it). Runs on the message thread's timer
// unless a test gave it a clock of its own. Owned by the Set save flows;
// message thread only.
class AutoSaveDebouncer final
{
public:
    explicit AutoSaveDebouncer (std::function<void()> callbackToRun);

    void startTimer (int intervalMs) { timer->start (intervalMs); }
    void stopTimer() { timer->stop(); }
    bool isTimerRunning() const { return timer->isRunning(); }

    // When a run is pending: stops the timer and runs the callback now.
    // False when nothing was pending.
    bool runNowIfPending();

    void setCallback (std::function<void()> callbackToRun) { callback = std::move (callbackToRun); }
    // Replaces the timer (stopped first); for tests that drive time.
    void useTimer (std::unique_ptr<OneShotTimer> replacement);

private:
    void fire();

    std::function<void()> callback;
    std::unique_ptr<OneShotTimer> timer;
};

} // namespace tarvelo
