// The keys a Set trigger cannot take, and the warning lines shown under a Set
// trigger key and under a cue pad's own hotkey.
#include "model/SetModel.h"
#include "sets/SetTriggerKeyConflicts.h"

#include <gtest/gtest.h>

using namespace tarvelo;

namespace
{

using Mods = juce::ModifierKeys;
constexpr int shiftMod = Mods::shiftModifier, ctrlMod = Mods::ctrlModifier, altMod = Mods::altModifier;

// A key as X11 reports it: the character typed (Shift+S arrives as "S").
juce::KeyPress typed (int code, int mods = 0)
{
    return juce::KeyPress (code, Mods (mods), 0);
}

SetTriggerBinding triggerOf (const char* setId, const char* key, int note = -1)
{
    SetTriggerBinding binding;
    binding.stableSetId = setId;
    binding.key = key;
    binding.note = note;
    return binding;
}

} // namespace

TEST (SetTriggerKeyConflictsTest, ReservedKeysAreTheApplicationsOwnShortcuts)
{
    const int f12 = juce::KeyPress::F12Key, f11 = juce::KeyPress::F11Key;
    const struct { const char* what; juce::KeyPress key; bool reserved; } cases[] = {
        { "Space", typed (' '), true },
        { "Ctrl+Alt+Space", typed (' ', ctrlMod | altMod), true },
        { "Escape", typed (juce::KeyPress::escapeKey), true },
        { "Shift+Escape", typed (juce::KeyPress::escapeKey, shiftMod), true },
        { "Ctrl+n", typed ('n', ctrlMod), true },
        { "Ctrl+O (stored form)", typed ('O', ctrlMod), true },
        { "Ctrl+s", typed ('s', ctrlMod), true },
        { "Ctrl+Shift+S", typed ('S', ctrlMod | shiftMod), true },
        { "Ctrl+Alt+S", typed ('s', ctrlMod | altMod), false },
        { "Ctrl+Alt+Shift+N", typed ('N', ctrlMod | altMod | shiftMod), false },
        { "plain s", typed ('s'), false },
        { "Alt+n", typed ('n', altMod), false },
        { "Ctrl+F12", typed (f12, ctrlMod), true },
        { "Ctrl+Alt+Shift+F12", typed (f12, ctrlMod | altMod | shiftMod), true },
        { "F12", typed (f12), false },
        { "Ctrl+Shift+F12", typed (f12, ctrlMod | shiftMod), false },
        { "Ctrl+Alt+F12", typed (f12, ctrlMod | altMod), false },
        { "Ctrl+F11", typed (f11, ctrlMod), false },
        { "Ctrl+Alt+Shift+I", typed ('I', ctrlMod | altMod | shiftMod), true },
        { "Ctrl+Alt+Shift+d", typed ('d', ctrlMod | altMod | shiftMod), true },
        { "Ctrl+Alt+I", typed ('i', ctrlMod | altMod), false },
        { "Ctrl+Alt+Shift+E", typed ('E', ctrlMod | altMod | shiftMod), false },
        { "F5", typed (juce::KeyPress::F5Key), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isReservedSetTriggerKey (c.key), c.reserved) << c.what;
}

TEST (SetTriggerKeyConflictsTest, SetTriggerKeyLine)
{
    const auto another = "Another Set uses this key; saving moves it to this Set.";
    const auto bankKey = "Also a Bank focus key; this Set trigger takes priority.";
    const auto padKey = "Also a Cue Pad hotkey; this Set trigger takes priority.";

    const std::vector<SetTriggerBinding> triggers { triggerOf ("set-a", "1"), triggerOf ("set-b", "ctrl + K", 36),
                                                    triggerOf ("set-c", "", 40), triggerOf ("set-d", "shift + F7") };
    // Five Banks: the second answers to "b" instead of F2.
    const std::vector<int> bankKeys { 0, 'B', 0, 0, 0 };
    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");

    const struct { const char* key; const char* set; const char* line; } cases[] = {
        { "", "set-x", "" },
        { "1", "set-a", padKey },            // its own trigger is no conflict; a pad key is
        { "1", "set-x", another },
        { "shift + 1", "set-x", another },   // Shift is not compared for a character
        { "ctrl + k", "set-x", another },    // letters ignore case
        { "ctrl + alt + K", "set-x", "" },
        { "shift + F7", "set-x", another },
        { "F7", "set-x", "" },               // Shift counts for a key without a character
        { "F3", "set-x", bankKey },          // the third Bank has no key of its own
        { "ctrl + F3", "set-x", "" },
        { "F2", "set-x", "" },               // the second Bank answers to "b" instead
        { "b", "set-x", bankKey },
        { "F6", "set-x", "" },               // no sixth Bank
        { "q", "set-x", padKey },            // the layout's first key, whatever the hotkey mode
        { "shift + Q", "set-x", padKey },
        { "alt + q", "set-x", "" },
        { "p", "set-x", "" },                // not among QWERTY's 24 pad keys
    };
    for (const auto& c : cases)
        EXPECT_EQ (describeSetTriggerKeyConflict (c.key, c.set, triggers, bankKeys, qwerty), juce::String (c.line))
            << c.key << " for " << c.set;
}

TEST (SetTriggerKeyConflictsTest, CuePadHotkeyLine)
{
    const auto loadsSet = "This key loads a Set, so this pad won't fire.";
    const auto otherPad = "This key is also on another Cue Pad in this Bank; only the first in the grid fires.";
    const auto bankKey = "This key is also a Bank focus key; this pad takes priority.";
    const auto padKey = "This key is also a positional pad key; this pad takes priority.";

    SetModel model;
    model.resetToNewSet();
    model.banks[1].keyboardKey = 'M';
    model.banks[0].gridRows = 2;
    model.banks[0].gridCols = 2;
    auto& edited = model.getOrCreateCart (0, 0);
    edited.filePath = "/media/a.wav";
    edited.hotkey = "p";
    auto add = [&] (int bank, int slot, const char* file, const char* hotkey)
    {
        auto& cart = model.getOrCreateCart (bank, slot);
        cart.filePath = file;
        cart.hotkey = hotkey;
    };
    add (0, 1, "/media/b.wav", "h");
    add (0, 2, "", "j");              // no audio: never fires
    add (0, 7, "/media/c.wav", "k");  // outside the 2 x 2 grid
    add (1, 0, "/media/d.wav", "l");  // another Bank
    add (0, 3, "/media/e.wav", "ctrl + F4");

    const std::vector<SetTriggerBinding> triggers { triggerOf ("set-a", "ctrl + T"), triggerOf ("set-b", "", 40) };
    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");

    const struct { const char* key; bool positional; const char* line; } cases[] = {
        { "", true, "" },
        { "ctrl + t", true, loadsSet },
        { "p", true, "" },                  // the pad's own key
        { "H", true, otherPad },
        { "shift + h", true, otherPad },
        { "ctrl + h", true, "" },
        { "ctrl + F4", true, otherPad },
        { "ctrl + shift + F4", true, "" },
        { "j", true, "" },
        { "k", true, "" },
        { "l", true, "" },
        { "F1", true, bankKey },
        { "F2", true, "" },                 // the second Bank answers to "m"
        { "m", true, bankKey },
        { "ctrl + F1", true, "" },
        { "w", true, padKey },
        { "w", false, "" },                 // positional keys off
        { "alt + w", true, "" },
        { "9", true, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (describeCuePadHotkeyConflict (c.key, edited.id, model, triggers, qwerty, c.positional),
                   juce::String (c.line))
            << c.key << (c.positional ? " positional" : " off");

    // A pad that is gone has no Bank to compare with; the other rules hold.
    EXPECT_EQ (describeCuePadHotkeyConflict ("ctrl + F4", 9999, model, triggers, qwerty, true), "");
    EXPECT_EQ (describeCuePadHotkeyConflict ("F1", 9999, model, triggers, qwerty, true), bankKey);
}
