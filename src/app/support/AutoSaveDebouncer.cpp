/*
 * Couples a replaceable one-shot timer to a stored callback, which runs when the timer expires or
 * early, when a pending run is flushed.
 */
#include "app/support/AutoSaveDebouncer.h"

namespace tarvelo
{

AutoSaveDebouncer::AutoSaveDebouncer (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun))
{
    useTimer (makeMessageThreadOneShotTimer());
}

bool AutoSaveDebouncer::runNowIfPending()
{
    if (! timer->isRunning())
        return false;
    // Stopped before the callback runs, so a restart made inside it survives.
    timer->stop();
    fire();
    return true;
}

void AutoSaveDebouncer::useTimer (std::unique_ptr<OneShotTimer> replacement)
{
    if (timer != nullptr)
        timer->stop();
    timer = std::move (replacement);
    timer->onFire = [this] { fire(); };
}

void AutoSaveDebouncer::fire()
{
    if (callback)
        callback();
}

} // namespace tarvelo
