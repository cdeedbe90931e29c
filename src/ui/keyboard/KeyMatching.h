#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

// The rules that decide which stored key a pressed key means. Key codes are
// the framework's: on X11 a letter arrives as the character typed ("a" 97,
// Shift+A 65) while a stored description parses to upper case ("A" 65), so
// codes below 256 are compared ignoring case, as juce::KeyPress does.

// A character lower-cased the same way in every process locale: ASCII and
// the Latin-1 capitals (so "É" is "é" even in the C locale), anything else by
// the C library.
juce::juce_wchar foldKeyCharacter (juce::juce_wchar c) noexcept;

// The code a key is held and compared under: codes below 256 lower-cased,
// every other code unchanged.
int foldedKeyCode (int keyCode) noexcept;

// Same key: equal codes, or codes below 256 equal ignoring case.
bool sameKeyCode (int a, int b) noexcept;

// True for keys without a character of their own (function keys, arrows,
// the numeric pad's navigation keys): code 0 or above 0xFFFF. Only for them
// does Shift count when two key presses are compared.
bool isNonCharacterKey (int keyCode) noexcept;

// A pressed key against a stored one (Set triggers, pad hotkeys): the same
// key, the same Ctrl and Alt, and the same Shift only for non-character
// keys, where Shift is not already carried by the character. Mouse buttons
// and other modifier bits are ignored.
bool keyPressMatches (const juce::KeyPress& a, const juce::KeyPress& b) noexcept;

// A stored key description as a key press; invalid (key code 0) for an
// empty or blank text.
juce::KeyPress parseStoredKey (const juce::String& description);

// Two stored key descriptions name the same chord (both parsed, then
// keyPressMatches). Two empty descriptions both parse to key code 0 and so
// match: callers compare only descriptions that are not empty.
bool keyDescriptionsMatch (const juce::String& a, const juce::String& b);

// A pressed (or otherwise bound) chord against a stored key description:
// the description parsed, then keyPressMatches. Set triggers fire, and a
// key given to one Set is taken from the others, by this one rule.
bool chordMatchesDescription (const juce::KeyPress& chord, const juce::String& description);

// The label a cue pad shows for its own hotkey: the description parsed and
// written back in the framework's normal form ("Ctrl+F5" becomes
// "ctrl + F5"); a bare number-pad key loses its "numpad " prefix ("numpad 7"
// shows "7", "ctrl + numpad 7" stays whole). Empty for an empty description.
juce::String hotkeyLabelFromDescription (const juce::String& description);

// A key name split for a keycap: a name that begins with "numpad " (any
// letter case) gives the rest, trimmed, over "NUM PAD"; any other name gives
// itself over nothing.
struct KeyLabelParts
{
    juce::String mainText, subText;

    bool operator== (const KeyLabelParts&) const = default;
};
KeyLabelParts splitNumpadKeyLabel (const juce::String& keyName);

// F1 to F12, or -1 for any other key.
int functionKeyNumber (int keyCode) noexcept;

struct BankKeyLookup
{
    int index = -1;       // the Bank the key selects, -1 for none
    bool handled = false; // the key is used (F1 to F12 always are)

    bool operator== (const BankKeyLookup&) const = default;
};

// The Bank of a key, given each Bank's keyboard key in Bank order (0 for
// none): an explicit key wins; otherwise, among the first 12 Banks, a Bank
// without a key answers to F1 + its index. F1 to F12 are used even when no
// Bank answers.
BankKeyLookup bankIndexForKey (const std::vector<int>& bankKeys, int keyCode) noexcept;

} // namespace tarvelo
