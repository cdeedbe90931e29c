/*
 * Key presses reach the key handler, which answers them through callbacks that wireKeyboard fills
 * in; each callback forwards to the flow that does the work. App shortcuts of the main window and
 * the save shortcuts of tool windows meet in runAppShortcut. The positional layout is worked out
 * on request from the settings and the Set model, and the key handler and both conflict texts ask
 * the same method for it, so a warning is judged by the layout that fires. wireKeyboard has to run
 * before keys reach these flows.
 */
#include "app/pads/KeyboardFlows.h"

#include "app/settings/AppSettingsFlows.h"
#include "app/pads/BankActionFlows.h"
#include "app/pads/CueLaunchFlows.h"
#include "app/shell/DiagnosticsShortcutFlows.h"
#include "app/audio/PreloadFlows.h"
#include "app/sets/SetSession.h"
#include "platform/KeyRepeat.h"
#include "sets/SetTriggerKeyConflicts.h"
#include "ui/cartwall/DragController.h"
#include "ui/chrome/DetachedWindowShortcuts.h"

namespace tarvelo
{

// The handler is built from the services member, so services must stay declared before keyHandler
// in the class: members are initialised in declaration order.
KeyboardFlows::KeyboardFlows (Services servicesToUse)
    : services (servicesToUse), keyHandler (services.setModel)
{
}

KeyboardFlows::~KeyboardFlows() = default;

void KeyboardFlows::wireKeyboard()
{
    // A held pad key must not look released and pressed again while it repeats.
    platform::sendKeyReleasesOnlyWhenKeysGoUp();

    // The callbacks capture the member that s refers to, not a copy, so they stay valid after this
    // method returns. The handler holding them is a member of the same object.
    auto& s = services;
    auto& keys = keyHandler.actions;
    keys.cancelActiveDrag = [&s] { return s.dragController.cancelActiveDrag(); };
    keys.stopAllCueVoices = [&s] { s.cueLaunch.stopAllCueVoices(); };
    keys.panicStop = [&s] { s.cueLaunch.panicStop(); };
    keys.handleDiagnosticsShortcut = [&s] (const juce::KeyPress& key) { return s.diagnosticsShortcut.handleDiagnosticsShortcut (key); };
    keys.runAppShortcut = [this] (MainWindowKeyHandler::AppShortcut shortcut) { runAppShortcut (shortcut); };
    // A Set trigger's chord loads its Set (not during a switch, not the open one).
    keys.getSetTriggerKeys = [&s] { return s.setSession.triggers.getSetTriggerKeys(); };
    keys.fireSetTrigger = [&s] (int bindingIndex) { s.setSession.triggers.fireSetTrigger (bindingIndex); };
    // Services holds a reference to the owner's index, so each call reads the Bank that is active
    // at that moment.
    keys.getActiveBankIndex = [&s] { return s.activeBankIndex; };
    keys.firePadFromHotkey = [&s] (int bankIndex, int slot) { s.cueLaunch.triggerAndSelectCart (bankIndex, slot); };
    // Positional keys end in the same call as a pad's own hotkey, so both ways of firing a pad
    // also select it.
    keys.triggerAndSelectPad = [&s] (int bankIndex, int slot) { s.cueLaunch.triggerAndSelectCart (bankIndex, slot); };
    keys.releasePad = [&s] (int bankIndex, int slot) { s.cueLaunch.releaseCartAt (bankIndex, slot); };
    keys.setActiveBank = [&s] (int index) { s.bankActions.setActiveBank (index); };
    keys.stepActiveBank = [&s] (int delta) { s.bankActions.stepActiveBank (delta); };
    keys.areHotkeysEnabled = [&s] { return s.appSettings.areHotkeysEnabled(); };
    // The explicit return type matters: without it the lambda would return a copy, and a caller
    // expecting a reference would hold one to a dead temporary.
    keys.currentHotkeyLayout = [this]() -> const PadKeyLayout& { return currentHotkeyLayout(); };
}

// The switch has no default, so a compiler can warn when a newly added shortcut is not handled
// here.
void KeyboardFlows::runAppShortcut (MainWindowKeyHandler::AppShortcut shortcut)
{
    using Shortcut = MainWindowKeyHandler::AppShortcut;
    switch (shortcut)
    {
        case Shortcut::save:                    services.setSession.saving.saveSet(); break;
        case Shortcut::saveAs:                  services.setSession.saving.saveSetAsThen ({}); break;
        case Shortcut::newSet:                  services.setSession.opening.newSet(); break;
        case Shortcut::openSet:                 services.setSession.opening.openSet(); break;
        case Shortcut::importToMediaLibraryDev:
            // Calling an empty std::function throws, so the key does nothing until the owner has
            // set this one.
            if (importToMediaLibraryDev)
                importToMediaLibraryDev();
            break;
        case Shortcut::demoteActiveBankToHeads: services.preloadFlows.qaDemoteActiveBankToHeads (services.activeBankIndex); break;
    }
}

// Both settings are handed over on each call, so a changed setting counts from the next key press
// without any notification. Use the returned reference at once, as a later call may rebuild the
// layout.
const PadKeyLayout& KeyboardFlows::currentHotkeyLayout()
{
    hotkeyLayouts.setPresetId (services.appSettings.getHotkeyPresetId());
    hotkeyLayouts.setCustomLayoutText (services.appSettings.getCustomHotkeyLayoutText()); // rebuilt only when the text changed
    return hotkeyLayouts.current (services.setModel.keyboard);
}

juce::String KeyboardFlows::describeSetTriggerKeyConflict (const juce::String& keyText, const juce::String& stableSetId)
{
    // The namespace prefix is needed: the plain name would find this two-argument member and hide
    // the free function.
    return tarvelo::describeSetTriggerKeyConflict (keyText, stableSetId,
                                                   services.setSession.triggers.getSetTriggers().getBindings(),
                                                   bankFocusKeysOf (services.setModel), currentHotkeyLayout());
}

juce::String KeyboardFlows::describeCuePadHotkeyConflict (const juce::String& keyText, int cuePadId)
{
    return tarvelo::describeCuePadHotkeyConflict (keyText, cuePadId, services.setModel,
                                                  services.setSession.triggers.getSetTriggers().getBindings(),
                                                  currentHotkeyLayout(), services.appSettings.areHotkeysEnabled());
}

void KeyboardFlows::attachDetachedWindowShortcuts (juce::Component& window)
{
    // The window may outlive this object: every callback checks first.
    const juce::WeakReference<KeyboardFlows> safe (this);
    // Turns an action on this object into a callback without arguments that does nothing once the
    // object is gone. Each callback carries its own copy of the weak reference.
    auto whileAlive = [safe] (auto action) {
        return [safe, action] {
            if (auto* self = safe.get())
                action (*self);
        };
    };

    LifetimeBoundDetachedWindowShortcutAttachment::attach (
        window,
        whileAlive ([] (KeyboardFlows& self) {
            // The auto-save is cancelled before the save runs; runAppShortcut alone does not do
            // that.
            self.services.setSession.saving.cancelAutoSave();
            self.runAppShortcut (MainWindowKeyHandler::AppShortcut::save);
        }),
        whileAlive ([] (KeyboardFlows& self) { self.runAppShortcut (MainWindowKeyHandler::AppShortcut::saveAs); }),
        [safe] (const juce::KeyPress& key) {
            // whileAlive does not fit here, since this callback takes the key and returns a
            // result. With the object gone it returns false, so the key counts as not handled.
            auto* self = safe.get();
            return self != nullptr && self->services.diagnosticsShortcut.handleDiagnosticsShortcut (key);
        },
        whileAlive ([] (KeyboardFlows& self) { self.services.diagnosticsShortcut.releaseF12LatchIfUp(); }),
        [] {});
}

} // namespace tarvelo
