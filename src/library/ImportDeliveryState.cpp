/*
 * Settles the race over how an import ends with an atomic flag that picks the winner and a mutex
 * that guards the stored completion.
 */
#include "library/ImportDeliveryState.h"

#include <algorithm>

namespace tarvelo
{

void ImportDeliveryState::setCompletion (std::function<void()> completion)
{
    {
        // finish() clears the flag before it takes this lock, so a completion stored here while
        // armed is still found there.
        const std::lock_guard hold (mutex);
        if (armed.load())
        {
            pending = std::move (completion);
            return;
        }
    }
    if (completion)
        completion();
}

bool ImportDeliveryState::finish (bool deliver)
{
    bool expected = true;
    if (! armed.compare_exchange_strong (expected, false))
        return false;
    std::function<void()> completion;
    {
        const std::lock_guard hold (mutex);
        completion = std::move (pending);
        pending = nullptr;
    }
    if (deliver && completion)
        completion();
    return true;
}

bool ImportDeliveryState::runIfArmed (const std::function<void()>& step)
{
    if (! armed.load())
        return false;
    try
    {
        if (step)
            step();
    }
    catch (...)
    {
        finish (true);
        return false;
    }
    return armed.load();
}

double blendImportProgress (double previous, double stageFraction, int done, int total)
{
    const double s = std::clamp (stageFraction, 0.0, 1.0);
    const double c = total > 0 ? std::clamp ((double) done / (double) total, 0.0, 1.0) : 1.0;
    const double floor = std::clamp (previous, 0.0, 1.0);
    // With previous 0.5, stage 0.5 and 1 of 4 commits, 0.4 + 0.05 gives 0.45, so 0.5 is returned.
    return std::max (0.8 * s + 0.2 * c, floor);
}

} // namespace tarvelo
