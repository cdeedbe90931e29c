/*
 * Finds the pads that play a changed asset and passes the change to one of two targets. The notice
 * may arrive on any thread, so it is posted to the message thread before the model is read. There,
 * an active planner gets one bind per matching pad; otherwise the asset id goes to the rebind
 * callback.
 */
#include "app/audio/MediaChangeFanOut.h"

#include <algorithm>

namespace tarvelo
{

std::vector<CartMediaReference> findCartsUsingMedia (const SetModel& model, const juce::String& mediaAssetId)
{
    std::vector<CartMediaReference> found;
    if (mediaAssetId.isEmpty())
        return found;

    // One pass over the pads, then the few matches in Bank and slot order.
    std::vector<const Cart*> matches;
    for (const auto& cart : model.carts)
        if (cart != nullptr && cart->mediaAssetId.isNotEmpty() && cart->mediaAssetId == mediaAssetId)
            matches.push_back (cart.get());
    if (matches.empty())
        return found;
    // Sorting by slot here and walking the Banks outside gives Bank order first: slot 5 of the
    // first Bank comes before slot 2 of the second.
    std::sort (matches.begin(), matches.end(), [] (const Cart* a, const Cart* b) { return a->slot < b->slot; });

    for (const auto& bank : model.banks)
    {
        // A 4 by 5 grid admits slots 0 to 19; a zero or negative side admits none.
        const int slots = bank.gridRows > 0 && bank.gridCols > 0 ? bank.gridRows * bank.gridCols : 0;
        for (const auto* cart : matches)
            if (cart->bankId == bank.id && cart->slot >= 0 && cart->slot < slots)
                found.push_back ({ cart->id, bank.stableBankId, cart->slot, cart->mediaAssetId, cart->trimStartMs,
                                   cart->trimEndMs });
    }
    return found;
}

//==============================================================================
MediaChangeFanOut::MediaChangeFanOut (const SetModel& modelToUse, Callbacks callbacksToUse)
    : model (modelToUse), callbacks (std::move (callbacksToUse))
{
}

std::function<void (const juce::String&)> MediaChangeFanOut::makeMediaChangedCallback()
{
    return [safe = juce::WeakReference<MediaChangeFanOut> (this)] (const juce::String& mediaAssetId)
    {
        // The posted call keeps its own copy of the id, and looks at the weak reference only when
        // it runs.
        juce::MessageManager::callAsync ([safe, id = juce::String (mediaAssetId)]
        {
            if (auto* self = safe.get())
                self->deliverMediaChange (id);
        });
    };
}

void MediaChangeFanOut::deliverMediaChange (const juce::String& mediaAssetId)
{
    if (mediaAssetId.isEmpty())
        return;
    if (callbacks.isPlannerActive && callbacks.isPlannerActive() && callbacks.bindCartToPlanner)
    {
        for (const auto& reference : findCartsUsingMedia (model, mediaAssetId))
            callbacks.bindCartToPlanner (reference);
        return;
    }
    if (callbacks.rebindCueMedia)
        callbacks.rebindCueMedia (mediaAssetId);
}

} // namespace tarvelo
