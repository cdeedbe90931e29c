/*
 * Turns requests from several threads into at most one waiting message, whose run clears the flag
 * before it does the work.
 */
#include "library/ImportCommitStep.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{

ImportCommitStep::ImportCommitStep (std::shared_ptr<ImportDeliveryState> d, Body b, Poster p)
    : delivery (std::move (d)), body (std::move (b)), post (std::move (p))
{
}

bool ImportCommitStep::schedule()
{
    // The gate is tested before the exchange, so a disarmed gate leaves the flag alone. Of two
    // callers arriving together, the exchange lets one through.
    if (delivery == nullptr || ! delivery->isArmed() || posted.exchange (true))
        return false;
    std::function<void()> message = [weak = weak_from_this(), gate = delivery]
    {
        (void) gate; // keeps the run's gate alive until the message is gone
        if (auto step = weak.lock())
            step->runIfArmed();
    };
    const bool sent = post ? post (std::move (message)) : juce::MessageManager::callAsync (std::move (message));
    if (sent)
        return true;
    posted.store (false);
    delivery->deliver();
    return false;
}

void ImportCommitStep::runIfArmed()
{
    if (delivery == nullptr)
        return;
    delivery->runIfArmed ([this]
    {
        posted.store (false);
        if (body)
            body();
    });
}

} // namespace tarvelo
