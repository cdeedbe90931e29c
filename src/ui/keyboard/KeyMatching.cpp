/*
 * Decides whether two key codes or key presses mean the same key, and turns stored key
 * descriptions into presses, labels and Bank lookups. Letter case is removed by one folding rule,
 * which sameKeyCode builds on, and keyPressMatches adds the modifiers that count. The functions
 * that take a description parse it with parseStoredKey first, so stored and pressed keys go
 * through the same comparison. Nothing here keeps state.
 */
#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{

juce::juce_wchar foldKeyCharacter (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return c + ('a' - 'A');
    // Latin-1 capitals sit 0x20 below their small letters: 0xC9 (É) gives 0xE9 (é). Without the
    // exception 0xD7 would turn into 0xF7, the division sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals, not the multiplication sign
        return c + 0x20;
    if (c < 0x100)
        return c;
    return juce::CharacterFunctions::toLowerCase (c);
}

int foldedKeyCode (int keyCode) noexcept
{
    if (keyCode >= 0 && keyCode < 256)
        return (int) foldKeyCharacter ((juce::juce_wchar) keyCode);
    return keyCode;
}

bool sameKeyCode (int a, int b) noexcept
{
    // Above 255 only equal codes match; the range test on both sides keeps folding away from the
    // codes of function keys and arrows.
    return a == b || (a >= 0 && a < 256 && b >= 0 && b < 256 && foldedKeyCode (a) == foldedKeyCode (b));
}

bool isNonCharacterKey (int keyCode) noexcept
{
    return keyCode == 0 || keyCode > 0xFFFF;
}

namespace
{

int modifierMask (const juce::KeyPress& key) noexcept
{
    const auto& mods = key.getModifiers();
    int mask = 0;
    if (mods.isCtrlDown())
        mask |= 1;
    if (mods.isAltDown())
        mask |= 2;
    if (mods.isShiftDown() && isNonCharacterKey (key.getKeyCode()))
        mask |= 4;
    return mask;
}

} // namespace

bool keyPressMatches (const juce::KeyPress& a, const juce::KeyPress& b) noexcept
{
    return sameKeyCode (a.getKeyCode(), b.getKeyCode()) && modifierMask (a) == modifierMask (b);
}

juce::KeyPress parseStoredKey (const juce::String& description)
{
    if (description.trim().isEmpty())
        return {};
    return juce::KeyPress::createFromDescription (description);
}

bool keyDescriptionsMatch (const juce::String& a, const juce::String& b)
{
    return keyPressMatches (parseStoredKey (a), parseStoredKey (b));
}

bool chordMatchesDescription (const juce::KeyPress& chord, const juce::String& description)
{
    return keyPressMatches (chord, parseStoredKey (description));
}

juce::String hotkeyLabelFromDescription (const juce::String& description)
{
    if (description.isEmpty())
        return {};
    return splitNumpadKeyLabel (parseStoredKey (description).getTextDescription()).mainText;
}

KeyLabelParts splitNumpadKeyLabel (const juce::String& keyName)
{
    if (keyName.startsWithIgnoreCase ("numpad "))
        return { keyName.substring (7).trim(), "NUM PAD" };
    return { keyName, {} };
}

int functionKeyNumber (int keyCode) noexcept
{
    // Relies on F1 to F12 having consecutive codes: F5 is offset 4 and returns 5.
    const int offset = keyCode - juce::KeyPress::F1Key;
    return offset >= 0 && offset < 12 ? offset + 1 : -1;
}

BankKeyLookup bankIndexForKey (const std::vector<int>& bankKeys, int keyCode) noexcept
{
    const int count = (int) bankKeys.size();
    // Explicit keys are searched through all Banks before any default applies. With keys {0, 0,
    // F1}, F1 selects Bank 2 although Bank 0 would answer to it by default.
    for (int i = 0; i < count; ++i)
        if (bankKeys[(size_t) i] != 0 && sameKeyCode (bankKeys[(size_t) i], keyCode))
            return { i, true };

    for (int i = 0; i < 12 && i < count; ++i)
        if (bankKeys[(size_t) i] == 0 && keyCode == juce::KeyPress::F1Key + i)
            return { i, true };

    if (functionKeyNumber (keyCode) > 0)
        return { -1, true };
    return {};
}

} // namespace tarvelo
