#pragma once

#include "model/SetModel.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

// A cue pad of the open Set that plays a library asset, as the media-change
// fan-out hands it to the planner.
struct CartMediaReference
{
    std::int32_t cartId = -1;
    juce::String stableBankId;
    std::int32_t slot = 0;
    juce::String mediaAssetId;
    std::int32_t trimStartMs = 0;
    std::int32_t trimEndMs = -1;
};

// The pads of `model` bound to the asset, Bank order first, then slot order.
// Only pads inside their Bank's current grid count; an empty id finds none.
std::vector<CartMediaReference> findCartsUsingMedia (const SetModel& model, const juce::String& mediaAssetId);

// The media library's media-changed notice, fanned out to the preload side:
// the stored data of an asset changed (a re-analysis, a relink), so with the
// preload planner on each pad of the open Set that plays it is bound to the
// planner again; otherwise the readiness feed rebinds the asset's media.
// Owned by the main component. Message thread only, except the callback
// makeMediaChangedCallback returns, which any thread may call.
class MediaChangeFanOut final
{
public:
    // The fan-out's targets; each is optional.
    struct Callbacks
    {
        std::function<bool()> isPlannerActive;
        std::function<void (const CartMediaReference&)> bindCartToPlanner;
        std::function<void (const juce::String& mediaAssetId)> rebindCueMedia;
    };

    MediaChangeFanOut (const SetModel& model, Callbacks callbacks);

    Callbacks& getCallbacks() noexcept { return callbacks; }

    // The media library's media-changed callback: any thread may call it; it
    // posts the asset id to the message thread, where nothing happens once
    // the fan-out is gone.
    std::function<void (const juce::String& mediaAssetId)> makeMediaChangedCallback();
    // The fan-out itself, on the message thread.
    void deliverMediaChange (const juce::String& mediaAssetId);

private:
    const SetModel& model;
    Callbacks callbacks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MediaChangeFanOut)
    JUCE_DECLARE_NON_COPYABLE (MediaChangeFanOut)
};

} // namespace tarvelo
