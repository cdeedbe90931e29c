/*
 * Routes each key press of the main window through a fixed chain of handlers; the first one that
 * uses the key ends the walk. The chain runs from stop keys and application shortcuts to Set
 * triggers, pad hotkeys, Bank keys and positional keys, so an earlier step hides a later one bound
 * to the same key. Keys that fire a trigger or a pad are entered in held maps, which swallow
 * auto-repeat until keyStateChanged finds the key up. Effects go out through the actions, and the
 * model is only read.
 */
#include "ui/keyboard/MainWindowKeyHandler.h"

#include <vector>

namespace tarvelo
{
namespace
{

template <typename Fn, typename... Args>
void callIfSet (const Fn& fn, Args&&... args)
{
    if (fn)
        fn (std::forward<Args> (args)...);
}

bool isPlainChar (int keyCode, char letter) noexcept
{
    return sameKeyCode (keyCode, (int) letter);
}

} // namespace

MainWindowKeyHandler::MainWindowKeyHandler (const SetModel& modelToRead) : model (modelToRead) {}

// Without the callback the first Bank counts as active.
int MainWindowKeyHandler::activeBankIndex() const
{
    return actions.getActiveBankIndex ? actions.getActiveBankIndex() : 0;
}

// The map key is folded so that "a" (97) and "A" (65) share one entry and a Shift change during
// auto-repeat does not fire the pad twice. The unfolded code is kept beside it for the isKeyDown
// query.
void MainWindowKeyHandler::holdPadKey (int keyCode, int bankIndex, int slot)
{
    heldPadKeys[foldedKeyCode (keyCode)] = HeldPadKey { keyCode, bankIndex, slot };
}

//==============================================================================
bool MainWindowKeyHandler::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    // Must come before the panic branch: an Escape that cancels a drag is used up here and stops
    // no sound. When no drag was running, the same key falls through to panicStop below.
    if (code == juce::KeyPress::escapeKey && actions.cancelActiveDrag && actions.cancelActiveDrag())
        return true;
    // Tested on the code alone, so Space stops the voices with any modifiers held, and no trigger,
    // pad or Bank key bound to it is ever reached.
    if (code == juce::KeyPress::spaceKey)
    {
        callIfSet (actions.stopAllCueVoices);
        return true;
    }
    if (code == juce::KeyPress::escapeKey)
    {
        callIfSet (actions.panicStop);
        return true;
    }
    // When the action declines, F12 carries on down the chain and may still match a trigger, a pad
    // or a Bank.
    if (code == juce::KeyPress::F12Key && actions.handleDiagnosticsShortcut && actions.handleDiagnosticsShortcut (key))
        return true;
    if (handleAppShortcut (key))
        return true;

    // Only the key code is looked up, not the modifiers: while K is held as a trigger, Ctrl+K is
    // swallowed here too.
    if (heldSetTriggerKeys.count (foldedKeyCode (code)) > 0)
        return true; // auto-repeat of a held Set trigger
    if (handleSetTriggers (key))
        return true;

    if (heldPadKeys.count (foldedKeyCode (code)) > 0)
        return true; // auto-repeat of a held pad key
    if (triggerCartByHotkey (key, code))
        return true;

    const auto& mods = key.getModifiers();
    // The steps above compare modifiers themselves, but the Bank step sees only the key code.
    // Without this exit Ctrl+F3 would switch Banks like a plain F3. Shift passes through.
    if (mods.isCtrlDown() || mods.isAltDown())
        return false;

    // Bank keys go first, so a Bank bound to "q" takes that key from the positional layout.
    if (handleBankKeys (code))
        return true;
    return handlePositionalKey (key);
}

bool MainWindowKeyHandler::handleAppShortcut (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const auto& mods = key.getModifiers();
    const bool ctrl = mods.isCtrlDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();

    // Reports the key as used even when runAppShortcut is unassigned, so a shortcut never falls
    // through to a pad.
    auto run = [this] (AppShortcut shortcut) {
        callIfSet (actions.runAppShortcut, shortcut);
        return true;
    };

    if (ctrl && ! alt && isPlainChar (code, 's'))
        return run (shift ? AppShortcut::saveAs : AppShortcut::save);
    if (ctrl && ! alt && isPlainChar (code, 'n'))
        return run (AppShortcut::newSet);
    if (ctrl && ! alt && isPlainChar (code, 'o'))
        return run (AppShortcut::openSet);
    if (ctrl && alt && shift && isPlainChar (code, 'i'))
        return run (AppShortcut::importToMediaLibraryDev);
    if (ctrl && alt && shift && isPlainChar (code, 'd'))
        return run (AppShortcut::demoteActiveBankToHeads);
    return false;
}

bool MainWindowKeyHandler::handleSetTriggers (const juce::KeyPress& key)
{
    if (! actions.getSetTriggerKeys)
        return false;
    const auto descriptions = actions.getSetTriggerKeys();
    for (int i = 0; i < descriptions.size(); ++i)
    {
        // A binding with a MIDI note only has no key to compare.
        if (descriptions[i].trim().isEmpty() || ! chordMatchesDescription (key, descriptions[i]))
            continue;
        // Recorded before the action runs, so the held map already knows the key whatever the
        // action does.
        heldSetTriggerKeys[foldedKeyCode (key.getKeyCode())] = key.getKeyCode();
        callIfSet (actions.fireSetTrigger, i);
        return true;
    }
    return false;
}

bool MainWindowKeyHandler::triggerCartByHotkey (const juce::KeyPress& key, int keyCode)
{
    const int bankIndex = activeBankIndex();
    const auto* bank = model.findBank (bankIndex);
    if (bank == nullptr || bank->gridRows < 1 || bank->gridCols < 1)
        return false;
    // Pads outside the current grid cannot fire: with 3 rows of 6, slots 0 to 17 take part and
    // slot 18 is passed over.
    const int slotCount = bank->gridRows * bank->gridCols;

    // One pass over the pads; the lowest matching slot wins, as a walk in
    // slot order would find it.
    int firstSlot = -1;
    for (const auto& cart : model.carts)
    {
        if (cart->bankId != bank->id || cart->slot < 0 || cart->slot >= slotCount)
            continue;
        if (cart->filePath.isEmpty() || cart->hotkey.isEmpty())
            continue;
        // A pad that cannot beat the lowest match so far is dropped before its hotkey text is
        // parsed.
        if (firstSlot >= 0 && cart->slot >= firstSlot)
            continue;
        const auto stored = parseStoredKey (cart->hotkey);
        // isValid rejects text that parses to no key, which would otherwise be compared as key
        // code 0.
        if (stored.isValid() && sameKeyCode (stored.getKeyCode(), keyCode) && keyPressMatches (key, stored))
            firstSlot = cart->slot;
    }
    if (firstSlot < 0)
        return false;

    // The Bank index is stored with the slot, so the release reaches the pad that was fired even
    // if another Bank is active by then.
    holdPadKey (keyCode, bankIndex, firstSlot);
    callIfSet (actions.firePadFromHotkey, bankIndex, firstSlot);
    return true;
}

bool MainWindowKeyHandler::handleBankKeys (int keyCode)
{
    std::vector<int> bankKeys;
    bankKeys.reserve (model.banks.size());
    for (const auto& bank : model.banks)
        bankKeys.push_back (bank.keyboardKey);

    const auto found = bankIndexForKey (bankKeys, keyCode);
    if (found.index >= 0)
        callIfSet (actions.setActiveBank, found.index);
    // A function key can be handled with no Bank found: F9 with three Banks changes nothing, yet
    // must not reach the positional layout.
    if (found.handled)
        return true;

    if (keyCode == juce::KeyPress::pageDownKey)
    {
        callIfSet (actions.stepActiveBank, 1);
        return true;
    }
    if (keyCode == juce::KeyPress::pageUpKey)
    {
        const int count = (int) model.banks.size();
        const int active = activeBankIndex();
        // The upper limit matters when the active index lies past the last Bank: active 5 with 3
        // Banks gives min (4, 2) = 2. On the first Bank nothing is called, but the key still
        // counts as used.
        if (count > 0 && active > 0)
            callIfSet (actions.setActiveBank, std::min (active - 1, count - 1));
        return true;
    }
    return false;
}

bool MainWindowKeyHandler::handlePositionalKey (const juce::KeyPress& key)
{
    if (! actions.areHotkeysEnabled || ! actions.areHotkeysEnabled() || ! actions.currentHotkeyLayout)
        return false;
    const int padIndex = PadKeyLayout::padIndexForKey (key, actions.currentHotkeyLayout());
    if (padIndex < 0)
        return false;

    const int bankIndex = activeBankIndex();
    if (const auto* bank = model.findBank (bankIndex))
    {
        // A layout key whose pad lies outside the grid, such as index 20 with 18 pads, fires and
        // holds nothing but is still reported as used.
        if (padIndex < bank->gridRows * bank->gridCols)
        {
            holdPadKey (key.getKeyCode(), bankIndex, padIndex);
            callIfSet (actions.triggerAndSelectPad, bankIndex, padIndex);
        }
    }
    return true;
}

//==============================================================================
void MainWindowKeyHandler::keyStateChanged()
{
    // Set triggers have no release action; dropping the entry merely lets the next press fire
    // again.
    for (auto it = heldSetTriggerKeys.begin(); it != heldSetTriggerKeys.end();)
        it = isKeyDown (it->second) ? std::next (it) : heldSetTriggerKeys.erase (it);

    // Releases are collected first and sent after the loop, because an action may change
    // heldPadKeys and invalidate the iterator.
    std::vector<HeldPadKey> released;
    for (auto it = heldPadKeys.begin(); it != heldPadKeys.end();)
    {
        if (isKeyDown (it->second.keyCode))
        {
            ++it;
            continue;
        }
        released.push_back (it->second);
        it = heldPadKeys.erase (it);
    }

    sendReleases (released);
}

void MainWindowKeyHandler::focusLost()
{
    heldSetTriggerKeys.clear();
}

void MainWindowKeyHandler::releaseAllHeldPadKeys()
{
    std::vector<HeldPadKey> released;
    for (const auto& [folded, held] : heldPadKeys)
        released.push_back (held);
    // Cleared before sending, so a handler called from a release finds no stale held keys and
    // cannot release a pad twice.
    heldPadKeys.clear();
    sendReleases (released);
}

// Called once the held map is settled: a release may run anything, even a
// key handler of ours again.
void MainWindowKeyHandler::sendReleases (const std::vector<HeldPadKey>& released)
{
    // The pad is looked up again just before its own release, since an earlier release in the list
    // may have removed it.
    for (const auto& held : released)
        if (model.findCart (held.bankIndex, held.slot) != nullptr)
            callIfSet (actions.releasePad, held.bankIndex, held.slot);
}

} // namespace tarvelo
