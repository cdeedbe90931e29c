// MainComponent: the main window's keyboard. The key rules (shortcuts, Set
// triggers, pad hotkeys, Bank keys, positional pad keys, held keys) live in
// ui/keyboard/MainWindowKeyHandler; this file answers its actions, picks the
// positional layout, and gives tool windows the save shortcuts and F12.
#include "app/MainComponent.h"

#include "platform/KeyRepeat.h"
#include "ui/chrome/DetachedWindowShortcuts.h"

namespace tarvelo
{

void MainComponent::wireKeyboard()
{
    wireActiveBank();
    // A held pad key must not look released and pressed again while it repeats.
    platform::sendKeyReleasesOnlyWhenKeysGoUp();

    auto& keys = keyHandler.actions;
    keys.cancelActiveDrag = [this] { return dragController.cancelActiveDrag(); };
    keys.stopAllCueVoices = [this] { cueLaunch.stopAllCueVoices(); };
    keys.panicStop = [this] { cueLaunch.panicStop(); };
    keys.handleDiagnosticsShortcut = [this] (const juce::KeyPress& key) { return diagnosticsShortcut.handleDiagnosticsShortcut (key); };
    keys.runAppShortcut = [this] (MainWindowKeyHandler::AppShortcut shortcut) { runAppShortcut (shortcut); };
    // A Set trigger's chord loads its Set (not during a switch, not the open one).
    keys.getSetTriggerKeys = [this] { return setSession.getSetTriggerKeys(); };
    keys.fireSetTrigger = [this] (int bindingIndex) { setSession.fireSetTrigger (bindingIndex); };
    keys.getActiveBankIndex = [this] { return activeBankIndex; };
    keys.firePadFromHotkey = [this] (int bankIndex, int slot) { cueLaunch.triggerAndSelectCart (bankIndex, slot); };
    keys.triggerAndSelectPad = [this] (int bankIndex, int slot) { cueLaunch.triggerAndSelectCart (bankIndex, slot); };
    keys.releasePad = [this] (int bankIndex, int slot) { cueLaunch.releaseCartAt (bankIndex, slot); };
    keys.setActiveBank = [this] (int index) { bankActions.setActiveBank (index); };
    keys.stepActiveBank = [this] (int delta) { bankActions.stepActiveBank (delta); };
    keys.areHotkeysEnabled = [this] { return appSettings.areHotkeysEnabled(); };
    keys.currentHotkeyLayout = [this]() -> const PadKeyLayout& { return currentHotkeyLayout(); };
}

void MainComponent::wireActiveBank()
{
    activeBankSelector.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    activeBankSelector.schedulePreloads = [this] { schedulePreloads(); };
    // [+ pushPlannerTopology with the preload planner]
    activeBankSelector.grabKeyboardFocus = [this] {
        if (isShowing())
            grabKeyboardFocus();
    };
}

void MainComponent::runAppShortcut (MainWindowKeyHandler::AppShortcut shortcut)
{
    using Shortcut = MainWindowKeyHandler::AppShortcut;
    switch (shortcut)
    {
        case Shortcut::save:                    setSession.saveSet(); break;
        case Shortcut::saveAs:                  setSession.saveSetAsThen ({}); break;
        case Shortcut::newSet:                  setSession.newSet(); break;
        case Shortcut::openSet:                 setSession.openSet(); break;
        case Shortcut::importToMediaLibraryDev: break; // [+ importToMediaLibraryDev]
        case Shortcut::demoteActiveBankToHeads: preloadFlows.qaDemoteActiveBankToHeads (activeBankIndex); break;
    }
}

const PadKeyLayout& MainComponent::currentHotkeyLayout()
{
    hotkeyLayouts.setPresetId (appSettings.getHotkeyPresetId());
    hotkeyLayouts.setCustomLayoutText (appSettings.getCustomHotkeyLayoutText()); // rebuilt only when the text changed
    return hotkeyLayouts.current (setModel.keyboard);
}

void MainComponent::attachDetachedWindowShortcuts (juce::Component& window)
{
    // The window may outlive this component: every callback checks first.
    const juce::WeakReference<MainComponent> safe (this);
    auto whileAlive = [safe] (auto action) {
        return [safe, action] {
            if (auto* self = safe.get())
                action (*self);
        };
    };

    LifetimeBoundDetachedWindowShortcutAttachment::attach (
        window,
        whileAlive ([] (MainComponent& self) {
            self.setSession.cancelAutoSave();
            self.runAppShortcut (MainWindowKeyHandler::AppShortcut::save);
        }),
        whileAlive ([] (MainComponent& self) { self.runAppShortcut (MainWindowKeyHandler::AppShortcut::saveAs); }),
        [safe] (const juce::KeyPress& key) {
            auto* self = safe.get();
            return self != nullptr && self->diagnosticsShortcut.handleDiagnosticsShortcut (key);
        },
        whileAlive ([] (MainComponent& self) { self.diagnosticsShortcut.releaseF12LatchIfUp(); }),
        [] {});
}

} // namespace tarvelo
