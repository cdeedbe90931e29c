// MainComponent: the missing-media flows' callbacks, and the title bar's,
// toolbar's and status bar's ways into the "Missing Media" window.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

MissingMediaCallbacks MainComponent::makeMissingMediaCallbacks()
{
    MissingMediaCallbacks host;
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    host.openSetFile = [this] { return setSession.switching.getOpenSetFile(); };
    host.allowEdit = [this] (const juce::String& label) { return ! setSession.readOnly.blockIfNotWritable (label); };
    host.markDirty = [this] { setSession.saving.markDirty(); };
    host.stopCart = [this] (int cartId) { cueVoices->stopCart (cartId); };
    host.unbindCart = [this] (int cartId)
    {
        plannerFlows.unbindCartOrDefer (cartId, false);
        // The old file's failed decode is no mark of the new one: the pad's
        // "!" goes with it.
        sampleCache.retireHead (cartId);
        preloadFlows.forgetCartSource (cartId);
    };
    host.notifyPlannerCartChanged = [this] (const Cart& cart, int bankIndex, int slot)
    { plannerFlows.notifyPlannerCartChanged (cart, bankIndex, slot); };
    host.refreshEditorForCart = [this] (int cartId) { cuePadEditor.refreshEditorForCart (cartId); };
    host.publishMissingCount = [this] (int count)
    {
        statusBar.missingMediaCount = count;
        statusBar.repaint();
    };
    return host;
}

void MainComponent::wireMissingMedia()
{
    titleBar.onRepairMissingMedia = [this] { missingMedia.showMissingMediaRepairView(); };
    toolbar.onRepairMissingMedia = titleBar.onRepairMissingMedia;
    statusBar.onMissingMediaClicked = titleBar.onRepairMissingMedia;
}

} // namespace tarvelo
