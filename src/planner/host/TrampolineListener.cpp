/*
 * Each notification is packed with its arguments into a callback and posted; the callback tests
 * the alive flag when it runs and only then calls the listener.
 */
#include "planner/host/TrampolineListener.h"

namespace tarvelo::host
{

template <typename Call>
void TrampolineListener::forward (Call call)
{
    // The callback holds its own share of the flag and a plain pointer to the listener, but
    // nothing of this object, so it can still run after the trampoline is destroyed.
    poster.post ([aliveFlag = flag, listener = &target, call] {
        const std::lock_guard<std::mutex> hold (aliveFlag->lock);
        if (aliveFlag->alive)
            call (*listener);
    });
}

void TrampolineListener::onContractReady (std::uint64_t epoch)
{
    forward ([epoch] (IPlannerListener& l) { l.onContractReady (epoch); });
}

void TrampolineListener::onContractDegraded (std::uint64_t epoch, std::uint64_t count)
{
    forward ([epoch, count] (IPlannerListener& l) { l.onContractDegraded (epoch, count); });
}

void TrampolineListener::onCueFaulted (std::uint64_t cueId)
{
    forward ([cueId] (IPlannerListener& l) { l.onCueFaulted (cueId); });
}

void TrampolineListener::markDead()
{
    const std::lock_guard<std::mutex> hold (flag->lock);
    flag->alive = false;
}

bool TrampolineListener::isAlive() const
{
    const std::lock_guard<std::mutex> hold (flag->lock);
    return flag->alive;
}

} // namespace tarvelo::host
