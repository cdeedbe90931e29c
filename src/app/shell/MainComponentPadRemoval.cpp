// MainComponent: the callbacks the pad removal flows and the media-change
// fan-out get into the rest of the main component. Each captures the main component, which owns the flows and
// outlives them.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

PadRemovalFlows::Callbacks MainComponent::makePadRemovalCallbacks()
{
    PadRemovalFlows::Callbacks c;
    c.forgetCart = [this] (int cartId) { preloadFlows.forgetCart (cartId); };
    c.refreshPad = [this] (int bankIndex, int slot) { padStatus.refreshPad (bankIndex, slot); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    // A removed pad leaves the planner (or the readiness feed) once its voices
    // end; removed media leave the deck's run order.
    c.unbindCart = [this] (int cartId) { plannerFlows.unbindCartOrDefer (cartId, false); };
    c.removeDeckRowsForAssets = [this] (const juce::StringArray& assetIds) { deckView.removeRowsForMediaAssets (assetIds); };
    return c;
}

MediaChangeFanOut::Callbacks MainComponent::makeMediaChangeCallbacks()
{
    MediaChangeFanOut::Callbacks c;
    c.isPlannerActive = [this] { return plannerFlows.isPlannerEnabled(); };
    c.bindCartToPlanner = [this] (const CartMediaReference& r)
    {
        plannerFlows.bindCartToPlanner (r.cartId, r.stableBankId, r.slot, r.mediaAssetId, r.trimStartMs, r.trimEndMs);
    };
    c.rebindCueMedia = [this] (const juce::String& assetId) { plannerFlows.rebindCueMedia (assetId); };
    return c;
}

} // namespace tarvelo
