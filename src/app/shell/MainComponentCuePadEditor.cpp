// The cue pad editor flows' callbacks into the rest of the main component.
#include "app/shell/MainComponent.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

// Connects the cue pad editor to playback, pad display, MIDI learning, key conflicts, the deck and
// the planner. Loop and routing edits go to the audio engine by cart id, while the planner
// callbacks let an edit be followed by a rebind, a new topology or a re-arm.
CuePadEditorFlows::Callbacks MainComponent::makeCuePadEditorCallbacks()
{
    CuePadEditorFlows::Callbacks c;
    c.clearPad = [this] (int bankIndex, int slot) { bankActions.clearSlot (bankIndex, slot, true); };
    c.setCartLooping = [this] (std::int32_t cartId, bool loop) { audioEngine.setCartLooping (cartId, loop); };
    c.setCartRouting = [this] (std::int32_t cartId, int bus, bool cue) { audioEngine.setCartRouting (cartId, bus, cue); };
    c.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    c.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    c.describeKeyConflict = [this] (const juce::String& key, int cartId)
    {
        return keyboard.describeCuePadHotkeyConflict (key, cartId);
    };
    c.outputDeviceName = [this] { return audioEngine.getCurrentDeviceName(); };
    c.auxDeviceName = [this] { return audioOutput.headphonesRouteName(); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    // Goes by asset, not by pad, since the deck may have the same audio loaded that the editor is
    // changing.
    c.hotCuesChangedInEditor = [this] (const juce::String& assetId) { deckFlows.reloadDeckHotCuesOf (assetId); };
    c.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    c.notifyPlannerCartChanged = [this] (const Cart& cart, int bankIndex, int slot)
    {
        plannerFlows.notifyPlannerCartChanged (cart, bankIndex, slot);
    };
    c.endMidiLearn = [this] { midi.cancelMidiLearn(); };
    c.fillNoteBind = [this] (NoteBindAccess& access) { midi.fillNoteBind (access); };
    c.rebindChangedCartsToPlanner = [this] { plannerFlows.rebindChangedCartsToPlanner(); };
    c.pushPlannerTopology = [this] { plannerFlows.pushPlannerTopology(); };
    // Read from the settings on each call, so a change applies without rebuilding the callbacks; a
    // missing entry counts as false.
    c.editRearmProbe = [this] { return settingsStore.getBool (settings_key::plannerEditRearmProbe, false); };
    c.plannerCueState = [this] (std::int32_t cartId) { return plannerFlows.cueStateForEdit (cartId); };
    // The before value has to be read ahead of the edit, as afterwards the earlier state is gone.
    // This call only begins the re-arm; the heartbeat's pollEditRearms follows it up on later
    // ticks.
    c.beginEditRearm = [this] (std::int32_t cartId, std::int32_t before, bool rangeChanged, bool loopChanged)
    {
        plannerFlows.beginEditRearm (cartId, before, rangeChanged, loopChanged);
    };
    return c;
}

} // namespace tarvelo
