/*
 * Works out which warning to show when a key chosen for a Set trigger or a cue pad is already in
 * use elsewhere. The two describe functions parse the stored key text, compare it with full chords
 * first and then with bare key codes, and return the first match, so the order of the tests
 * decides which message wins. The small predicates above them answer the single questions and can
 * be used alone. Nothing is changed here; the bindings, model and layout are only read.
 */
#include "sets/SetTriggerKeyConflicts.h"

#include "ui/keyboard/KeyMatching.h"
#include "ui/keyboard/ReservedKeys.h"

#include <algorithm>

namespace tarvelo
{

bool isReservedSetTriggerKey (const juce::KeyPress& key) noexcept
{
    return isReservedApplicationKey (key);
}

// Banks without a key keep their 0 entry, because the position in the list is the Bank's index and
// decides its default function key.
std::vector<int> bankFocusKeysOf (const SetModel& model)
{
    std::vector<int> keys;
    keys.reserve (model.banks.size());
    for (const auto& bank : model.banks)
        keys.push_back (bank.keyboardKey);
    return keys;
}

bool isBankFocusKey (const std::vector<int>& bankKeys, int keyCode) noexcept
{
    // Code 0 is ruled out first, since 0 in the list means a Bank has no key and must not count as
    // a match.
    return keyCode != 0 && bankIndexForKey (bankKeys, keyCode).index >= 0;
}

bool isPositionalPadKey (const PadKeyLayout& layout, int keyCode) noexcept
{
    if (keyCode == 0)
        return false;
    const int folded = foldedKeyCode (keyCode);
    // Only the pressed key is folded; the layout's entries are compared as stored, so they must
    // already be in folded form. Zero entries are unused positions.
    return std::any_of (layout.keys.begin(), layout.keys.end(), [folded] (std::int32_t k) { return k != 0 && k == folded; });
}

namespace
{

bool withoutCtrlOrAlt (const juce::KeyPress& key) noexcept
{
    // Shift is deliberately not looked at, so a shifted key is still compared with Bank and pad
    // keys by its code.
    return ! key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown();
}

} // namespace

juce::String describeSetTriggerKeyConflict (const juce::String& keyText, const juce::String& stableSetId,
                                            const std::vector<SetTriggerBinding>& triggers,
                                            const std::vector<int>& bankKeys, const PadKeyLayout& layout)
{
    const auto key = parseStoredKey (keyText);
    if (! key.isValid())
        return {};

    // The Set's own trigger is skipped, otherwise re-entering its present key would warn about
    // itself.
    for (const auto& other : triggers)
        if (other.stableSetId != stableSetId && other.key.trim().isNotEmpty() && chordMatchesDescription (key, other.key))
            return "Another Set uses this key; saving moves it to this Set.";

    if (withoutCtrlOrAlt (key))
    {
        if (isBankFocusKey (bankKeys, key.getKeyCode()))
            return "Also a Bank focus key; this Set trigger takes priority.";
        if (isPositionalPadKey (layout, key.getKeyCode()))
            return "Also a Cue Pad hotkey; this Set trigger takes priority.";
    }
    return {};
}

juce::String describeCuePadHotkeyConflict (const juce::String& keyText, int cuePadId, const SetModel& model,
                                           const std::vector<SetTriggerBinding>& triggers, const PadKeyLayout& layout,
                                           bool positionalHotkeys)
{
    const auto key = parseStoredKey (keyText);
    if (! key.isValid())
        return {};

    // Unlike the Set trigger check, no Set is exempt here: the open Set's own trigger takes the
    // key from the pad as well.
    for (const auto& trigger : triggers)
        if (trigger.key.trim().isNotEmpty() && chordMatchesDescription (key, trigger.key))
            return "This key loads a Set, so this pad won't fire.";

    // The other pads with audio inside the grid of the pad's own Bank.
    if (const auto* pad = model.findCartById (cuePadId))
    {
        const auto found = std::find_if (model.banks.begin(), model.banks.end(),
                                         [pad] (const Bank& bank) { return bank.id == pad->bankId; });
        if (found != model.banks.end())
        {
            // Slots count from 0, so a grid of 4 by 6 covers slots 0 to 23 and a pad left in slot
            // 24 raises no warning. A row or column count below 1 is treated as 1.
            const int cells = std::max (1, found->gridRows) * std::max (1, found->gridCols);
            for (const auto& other : model.carts)
                if (other->id != cuePadId && other->bankId == found->id && other->slot >= 0 && other->slot < cells
                    && other->filePath.isNotEmpty() && other->hotkey.trim().isNotEmpty()
                    && chordMatchesDescription (key, other->hotkey))
                    return "This key is also on another Cue Pad in this Bank; only the first in the grid fires.";
        }
    }

    if (withoutCtrlOrAlt (key))
    {
        if (isBankFocusKey (bankFocusKeysOf (model), key.getKeyCode()))
            return "This key is also a Bank focus key; this pad takes priority.";
        // Tested only when positional hotkeys are on, and after the Bank keys, so a key that is
        // both gives the Bank message.
        if (positionalHotkeys && isPositionalPadKey (layout, key.getKeyCode()))
            return "This key is also a positional pad key; this pad takes priority.";
    }
    return {};
}

} // namespace tarvelo
