/*
 * Collects the lengths of carts whose audio is not resident by queueing each plain file with the
 * probe and keeping the answers. A request stays on record from probe until takeResult sees an
 * answer for the same path, which keeps repeated calls from queueing it twice. A length is stored
 * with its path and counts only while the cart still has that path, so a cart given another file
 * reads as unknown at once.
 */
#include "app/audio/PreloadDurationProbes.h"

#include <vector>

namespace tarvelo
{

void PreloadDurationProbes::probe (const std::unordered_set<int>& visibleBankIds, std::int64_t token)
{
    const auto queueProbe = [&] (const Cart& cart)
    {
        if (cart.filePath.isEmpty() || cart.mediaAssetId.isNotEmpty())
            return;
        if (cache.findFull (cart.id) != nullptr || cache.findHead (cart.id) != nullptr)
            return;
        if (probedSeconds (cart) > 0.0)
            return;
        if (const auto inFlight = requested.find (cart.id); inFlight != requested.end() && inFlight->second == cart.filePath)
            return;
        // Overwrites a request for the cart's former path, so the answer to that one no longer
        // matches and cannot clear the new request.
        requested[cart.id] = cart.filePath;
        probes.enqueue (cart.id, juce::File (cart.filePath), token);
    };

    std::vector<const Cart*> others;
    for (const auto& owned : model.carts)
    {
        if (visibleBankIds.count (owned->bankId) > 0)
            queueProbe (*owned);
        else
            others.push_back (owned.get());
    }
    for (const auto* cart : others)
        queueProbe (*cart);
}

bool PreloadDurationProbes::takeResult (const CueDurationProbe::Result& result, std::int64_t currentToken)
{
    if (result.token != currentToken)
        return false;
    const auto path = result.file.getFullPathName();
    // Cleared before the answer is judged: an unusable one, such as 0 seconds, leaves the cart
    // free to be asked again by the next probe.
    if (const auto inFlight = requested.find (result.cartId); inFlight != requested.end() && inFlight->second == path)
        requested.erase (inFlight);
    const auto* cart = model.findCartById (result.cartId);
    if (cart == nullptr || cart->filePath != path || cart->mediaAssetId.isNotEmpty() || ! (result.seconds > 0.0))
        return false;
    lengths[result.cartId] = { path, result.seconds };
    return true;
}

double PreloadDurationProbes::probedSeconds (const Cart& cart) const
{
    if (const auto probed = lengths.find (cart.id);
        probed != lengths.end() && probed->second.second > 0.0 && probed->second.first == cart.filePath)
        return probed->second.second;
    return -1.0;
}

void PreloadDurationProbes::forgetCart (int cartId)
{
    lengths.erase (cartId);
    requested.erase (cartId);
}

void PreloadDurationProbes::clear()
{
    lengths.clear();
    requested.clear();
}

} // namespace tarvelo
