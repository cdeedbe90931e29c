// The Bank Settings dialog's callbacks into the rest of the main component.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

// Hands the Bank Settings dialog its lambdas into the Set settings flows, Bank actions, MIDI,
// keyboard, Set triggers and audio routes. Each one captures this component and asks its target
// only when called, so device names and hotkey layout are current at that moment, and this
// component must outlive whoever holds the callbacks.
BankSettingsFlows::Callbacks MainComponent::makeBankSettingsCallbacks()
{
    BankSettingsFlows::Callbacks c;
    c.makeActions = [this] (std::uint64_t bankToken) { return setSettingsFlows.makeBankSettingsActions (bankToken); };
    c.recolourBank = [this] (int bankIndex, AutoColourMode mode, juce::uint32 colour)
    {
        bankActions.recolourBank (bankIndex, mode, colour);
    };
    c.fillEmptyPads = [this] (int bankIndex, AutoColourMode mode, juce::uint32 colour)
    {
        bankActions.fillEmptyPads (bankIndex, mode, colour);
    };
    c.fillNoteBind = [this] (NoteBindAccess& access) { midi.fillNoteBind (access); };
    c.describeNoteConflict = [this] (int note, int channel, int excludedBankIndex)
    {
        // Only the Bank exclusion is filled in here; the Set trigger page calls the same method
        // with -1 there and its Set's id last.
        return midi.describeTriggerBinding (note, channel, -1, excludedBankIndex, ccNoAction, {});
    };
    c.setTriggerUsesKey = [this] (int keyCode)
    {
        return setSession.triggers.getSetTriggers().stableSetIdForChord (juce::KeyPress (keyCode)).isNotEmpty();
    };
    c.currentHotkeyLayout = [this] { return keyboard.currentHotkeyLayout(); };
    c.masterRouteName = [this] { return audioEngine.getCurrentDeviceName(); };
    c.phoneRouteName = [this] { return audioOutput.headphonesRouteName(); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    c.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    return c;
}

} // namespace tarvelo
