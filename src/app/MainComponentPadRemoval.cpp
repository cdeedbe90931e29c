// MainComponent: the callbacks the pad removal flows get into the rest of the
// main component. Each captures the main component, which owns the flows and
// outlives them.
#include "app/MainComponent.h"

namespace tarvelo
{

PadRemovalFlows::Callbacks MainComponent::makePadRemovalCallbacks()
{
    PadRemovalFlows::Callbacks c;
    c.forgetCart = [this] (int cartId) { preloadFlows.forgetCart (cartId); };
    c.refreshPad = [this] (int bankIndex, int slot) { padStatus.refreshPad (bankIndex, slot); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    // [+ unbindCart with the planner and the readiness feed; removeDeckRowsForAssets
    //    with the deck sidebar; the media-change fan-out's targets]
    return c;
}

} // namespace tarvelo
