// The cue pad editor flows' callbacks into the rest of the main component.
#include "app/MainComponent.h"

namespace tarvelo
{

// Builds the callbacks the editor flows use to reach the pads, the audio engine and the keyboard
// handling. Each holds a plain this, so the flows must not call them after this component is gone.
CuePadEditorFlows::Callbacks MainComponent::makeCuePadEditorCallbacks()
{
    CuePadEditorFlows::Callbacks c;
    // The last argument makes clearSlot stop the cue's playback before its cart is removed.
    c.clearPad = [this] (int bankIndex, int slot) { bankActions.clearSlot (bankIndex, slot, true); };
    c.setCartLooping = [this] (std::int32_t cartId, bool loop) { audioEngine.setCartLooping (cartId, loop); };
    c.setCartRouting = [this] (std::int32_t cartId, int bus, bool cue) { audioEngine.setCartRouting (cartId, bus, cue); };
    c.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    c.outputDeviceName = [this] { return audioEngine.getCurrentDeviceName(); };
    c.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    c.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    return c;
}

} // namespace tarvelo
