#pragma once

#include "ui/keyboard/MainWindowKeyHandler.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

class AppSettingsFlows;
class BankActionFlows;
class CueLaunchFlows;
class DiagnosticsShortcutFlows;
class PreloadFlows;
class SetModel;
class SetSession;
class TarveloDragController;

// The main window's keyboard: the key handler (shortcuts, Set triggers, pad
// hotkeys, Bank keys, positional pad keys, held keys) answered by the flows
// that act on them, the positional layout in use, and the save shortcuts
// and F12 in the program's tool windows.
//
// Owned by the main component, which lends it the flows the keys reach.
// Message thread only.
class KeyboardFlows final
{
public:
    struct Services
    {
        SetModel& setModel;
        AppSettingsFlows& appSettings;
        SetSession& setSession;
        CueLaunchFlows& cueLaunch;
        BankActionFlows& bankActions;
        PreloadFlows& preloadFlows;
        DiagnosticsShortcutFlows& diagnosticsShortcut;
        TarveloDragController& dragController;
        const int& activeBankIndex;
    };

    explicit KeyboardFlows (Services services);
    ~KeyboardFlows();

    KeyboardFlows (const KeyboardFlows&) = delete;
    KeyboardFlows& operator= (const KeyboardFlows&) = delete;

    // Gives the key handler its actions (once, from the constructor steps).
    void wireKeyboard();
    // Ctrl+Alt+Shift+I: the development import into the Media Library.
    std::function<void()> importToMediaLibraryDev;
    void runAppShortcut (MainWindowKeyHandler::AppShortcut shortcut);
    // The layout of the positional pad keys in use now.
    const PadKeyLayout& currentHotkeyLayout();
    // The warning lines for a key about to be bound: a Set trigger key of the
    // Set with that stable id, and a cue pad's own hotkey (the pad by id),
    // against the Set triggers, the open Set's Bank keys and pads, and the
    // positional layout in use. Empty when nothing collides.
    juce::String describeSetTriggerKeyConflict (const juce::String& keyText, const juce::String& stableSetId);
    juce::String describeCuePadHotkeyConflict (const juce::String& keyText, int cuePadId);
    // The save shortcuts and F12 of the main window inside a tool window,
    // for as long as that window lives (it may outlive this object).
    void attachDetachedWindowShortcuts (juce::Component& window);

    MainWindowKeyHandler& getKeyHandler() noexcept { return keyHandler; }

private:
    Services services;
    // Built from the settings' texts when asked for.
    HotkeyLayoutChoice hotkeyLayouts;
    MainWindowKeyHandler keyHandler;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KeyboardFlows)
};

} // namespace tarvelo
