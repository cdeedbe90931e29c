/*
 * Tells which keys a cue pad may not take as its hotkey: those the application uses itself and
 * those bound to a Set trigger.
 */
#include "ui/keyboard/ReservedKeys.h"

#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{

bool isReservedApplicationKey (const juce::KeyPress& key) noexcept
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::escapeKey)
        return true;

    const auto& mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();
    // Reserved with Ctrl alone or with Ctrl+Alt+Shift; plain F12 and Ctrl+Shift+F12 stay free.
    if (code == juce::KeyPress::F12Key)
        return ctrl && (alt == shift);
    // These letters mirror MainWindowKeyHandler::handleAppShortcut, which runs before pad hotkeys;
    // a shortcut added there needs an entry here, or a pad could be given a key that never reaches
    // it.
    if (ctrl && ! alt)
        return sameKeyCode (code, 'n') || sameKeyCode (code, 'o') || sameKeyCode (code, 's');
    if (ctrl && alt && shift)
        return sameKeyCode (code, 'i') || sameKeyCode (code, 'd');
    return false;
}

bool isReservedCuePadKey (const juce::String& keyDescription, const juce::StringArray& setTriggerKeys)
{
    if (keyDescription.trim().isEmpty())
        return false;
    if (isReservedApplicationKey (parseStoredKey (keyDescription)))
        return true;
    for (const auto& trigger : setTriggerKeys)
        if (trigger.trim().isNotEmpty() && keyDescriptionsMatch (keyDescription, trigger))
            return true;
    return false;
}

} // namespace tarvelo
