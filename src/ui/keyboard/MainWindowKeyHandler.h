#pragma once

#include "model/SetModel.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

namespace tarvelo
{

// The keyboard of the main window: panic and stop, the application
// shortcuts, Set triggers, cue pad hotkeys, Bank keys and the positional pad
// keys. The main component forwards its keyPressed, keyStateChanged and focus
// changes here and answers through the actions below; an unassigned action
// does nothing. Reads the Set model for Banks, grids and pad hotkeys.
//
// A pad key held down fires its pad once: auto-repeat finds the key in the
// held map and does nothing, and the key's release (the first key state
// change that finds it up) sends the pad one release, which stops a piano
// pad. When keyboard focus leaves the window the key-up may never come
// here, so every held pad key is released then. Message thread only.
class MainWindowKeyHandler final
{
public:
    enum class AppShortcut
    {
        save,
        saveAs,
        newSet,
        openSet,
        importToMediaLibraryDev,
        demoteActiveBankToHeads
    };

    struct Actions
    {
        // True when a drag was running and is now cancelled.
        std::function<bool()> cancelActiveDrag;
        std::function<void()> stopAllCueVoices;
        std::function<void()> panicStop;
        // F12 with modifiers (diagnostics and right-click stop); true when used.
        std::function<bool (const juce::KeyPress&)> handleDiagnosticsShortcut;
        std::function<void (AppShortcut)> runAppShortcut;

        // The key descriptions of the Set triggers in binding order (empty
        // for a binding without a key), and the binding whose key matched.
        // The owner decides whether a Set is loaded (none while a switch
        // runs, none for the Set already open).
        std::function<juce::StringArray()> getSetTriggerKeys;
        std::function<void (int bindingIndex)> fireSetTrigger;

        std::function<int()> getActiveBankIndex;
        // A pad's own hotkey: a press, then the editor follows the pad.
        std::function<void (int bankIndex, int slot)> firePadFromHotkey;
        // A positional key: fire and select the pad.
        std::function<void (int bankIndex, int slot)> triggerAndSelectPad;
        // The key of a fired pad went up; sent only while the pad exists.
        std::function<void (int bankIndex, int slot)> releasePad;
        std::function<void (int bankIndex)> setActiveBank;
        std::function<void (int delta)> stepActiveBank;

        std::function<bool()> areHotkeysEnabled;
        // Required while hotkeys are enabled.
        std::function<const PadKeyLayout&()> currentHotkeyLayout;
    };

    explicit MainWindowKeyHandler (const SetModel& model);

    Actions actions;
    // Whether a key is down now; the framework's key state by default.
    std::function<bool (int keyCode)> isKeyDown = [] (int keyCode) {
        return juce::KeyPress::isKeyCurrentlyDown (keyCode);
    };

    // The main component's keyPressed: true when the key was used.
    bool keyPressed (const juce::KeyPress& key);
    // Any key went down or up: releases the held keys that are up now.
    void keyStateChanged();
    // Keyboard focus left the main component itself: held Set-trigger keys
    // are forgotten (held pad keys wait for their release, which still comes
    // here while a child has the focus).
    void focusLost();
    // Keyboard focus left the main component and all its children (another
    // window or program took it): the key-ups go elsewhere and the key table
    // keeps saying "down", so every held pad key is released now and the
    // next press fires again.
    void releaseAllHeldPadKeys();
    // Another Set took over: held pad keys belong to the outgoing Set and are
    // forgotten without a release; their key-ups then do nothing.
    void forgetHeldPadKeys() noexcept { heldPadKeys.clear(); }

    // The per-pad hotkey step: the first pad of the active Bank, in slot
    // order, whose own hotkey matches fires; true when one did.
    bool triggerCartByHotkey (const juce::KeyPress& key, int keyCode);

    struct HeldPadKey
    {
        int keyCode = 0; // as pressed
        int bankIndex = 0;
        int slot = 0;
    };
    // Keyed by the folded key code (foldedKeyCode).
    const std::map<int, HeldPadKey>& getHeldPadKeys() const noexcept { return heldPadKeys; }
    // Folded key code -> the code as pressed.
    const std::map<int, int>& getHeldSetTriggerKeys() const noexcept { return heldSetTriggerKeys; }

private:
    bool handleAppShortcut (const juce::KeyPress& key);
    bool handleSetTriggers (const juce::KeyPress& key);
    bool handleBankKeys (int keyCode);
    bool handlePositionalKey (const juce::KeyPress& key);
    int activeBankIndex() const;
    void holdPadKey (int keyCode, int bankIndex, int slot);
    void sendReleases (const std::vector<HeldPadKey>& released);

    const SetModel& model;
    std::map<int, HeldPadKey> heldPadKeys;
    std::map<int, int> heldSetTriggerKeys;

    JUCE_DECLARE_NON_COPYABLE (MainWindowKeyHandler)
};

} // namespace tarvelo
