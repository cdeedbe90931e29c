/*
 * Checks how pressed keys are compared with stored key descriptions, and how a key then finds its
 * Bank or pad. The rules build on each other: upper and lower case count as one key, Shift is
 * ignored where the character already carries it, and other modifiers must agree. The later tests
 * apply this to Bank keys, to the preset and custom pad layouts, and to the choice of the layout
 * in use. Most of them are tables with one row for each situation.
 */
#include "KeyPresses.h"
#include "ui/keyboard/KeyMatching.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using namespace test::keys;

TEST (KeyMatchingTest, PressedAgainstStoredKeys)
{
    struct Case
    {
        const char* what;
        KP pressed;
        const char* stored;
        bool matches;
    };
    const Case cases[] = {
        { "letter as typed on X11", key ('a'), "A", true },
        { "Shift+A against A: Shift is in the character", key ('A', shift), "A", true },
        { "Shift+F5 against F5", key (KP::F5Key, shift), "F5", false },
        { "Shift+F5 against Shift+F5", key (KP::F5Key, shift), "shift + F5", true },
        { "F5 against F5", key (KP::F5Key), "F5", true },
        { "Ctrl+S against S", key ('s', ctrl), "S", false },
        { "Alt+Ctrl+S against Ctrl+Alt+S", key ('s', alt | ctrl), "ctrl + alt + S", true },
        { "S against Ctrl+S", key ('s'), "ctrl + S", false },
        { "mouse buttons do not count", key ('b', Mods::leftButtonModifier), "B", true },
        { "another letter", key ('b'), "A", false },
        { "Page Down", key (KP::pageDownKey), "page down", true },
        { "digit", key ('1'), "1", true },
    };
    for (const auto& c : cases)
    {
        // A description that fails to parse could pass for an ordinary mismatch in the rows
        // expecting false, so its validity is asserted first.
        const auto stored = parseStoredKey (c.stored);
        ASSERT_TRUE (stored.isValid()) << c.what;
        EXPECT_EQ (keyPressMatches (c.pressed, stored), c.matches) << c.what;
        // The comparison must give the same answer whichever side is the stored key.
        EXPECT_EQ (keyPressMatches (stored, c.pressed), c.matches) << c.what << " (reversed)";
    }
    EXPECT_FALSE (parseStoredKey ("").isValid());
    EXPECT_FALSE (parseStoredKey ("   ").isValid());
}

TEST (KeyMatchingTest, StoredDescriptionsAndChordsCompareByOneRule)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        { "ctrl + shift + a", "ctrl + A", true },    // Shift is carried by the character
        { "shift + F2", "F2", false },               // ... but not by a function key
        { "numpad 1", "1", false },                  // a number-pad key is a key of its own
        { "Ctrl+F5", "ctrl + F5", true },            // any spelling the parser reads
        { "control + alt + K", "alt + ctrl + k", true },
        { "ctrl + A", "alt + A", false },
        { "ctrl + A", "A", false },
        { "cursor left", "cursor right", false },
        { "", "", true },                            // both key code 0: callers skip empty keys
        { "", "A", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (keyDescriptionsMatch (c.a, c.b), c.same) << c.a << " / " << c.b;
        // Each pair is also compared the other way round, so the result must not depend on which
        // description comes first.
        EXPECT_EQ (keyDescriptionsMatch (c.b, c.a), c.same) << c.b << " / " << c.a;
    }

    // A pressed chord as X11 delivers it against stored descriptions.
    EXPECT_TRUE (chordMatchesDescription (key ('a', ctrl | shift), "ctrl + A"));
    EXPECT_TRUE (chordMatchesDescription (key ('A', ctrl | shift), "ctrl + A"));
    EXPECT_TRUE (chordMatchesDescription (key (KP::F5Key, ctrl), "ctrl + F5"));
    // A function key has no shifted character, so here the additional Shift makes it a different
    // chord.
    EXPECT_FALSE (chordMatchesDescription (key (KP::F5Key, ctrl | shift), "ctrl + F5"));
    EXPECT_FALSE (chordMatchesDescription (key ('1'), "numpad 1"));
    EXPECT_TRUE (chordMatchesDescription (key (KP::numberPad1), "numpad 1"));
}

TEST (KeyMatchingTest, PadHotkeyLabelsFromStoredDescriptions)
{
    // A number-pad key alone is shortened to its sign, but keeps its full name next to a modifier.
    // Otherwise the label has one fixed spelling, with ctrl before shift and letters in upper
    // case.
    const std::pair<const char*, const char*> cases[] = {
        { "numpad 7", "7" },
        { "ctrl + numpad 7", "ctrl + numpad 7" },
        { "numpad +", "+" },
        { "Ctrl+F5", "ctrl + F5" },
        { "shift + ctrl + f5", "ctrl + shift + F5" },
        { "a", "A" },
        { "spacebar", "spacebar" },
        { "", "" },
    };
    for (const auto& [description, label] : cases)
        EXPECT_EQ (hotkeyLabelFromDescription (description), label) << description;
}

TEST (KeyMatchingTest, KeyCodesBelow256FoldCaseOnly)
{
    EXPECT_TRUE (sameKeyCode ('a', 'A'));
    EXPECT_TRUE (sameKeyCode (0xE9, 0xC9)); // é and É
    EXPECT_FALSE (sameKeyCode ('a', 'b'));
    // A code above 255 is never folded: the low byte of F1 is not a letter's.
    EXPECT_FALSE (sameKeyCode (KP::F1Key, KP::F1Key & 0xff));
    // Folding goes to lower case, so code comparing folded codes must expect q and not Q.
    EXPECT_EQ (foldedKeyCode ('Q'), 'q');
    EXPECT_EQ (foldedKeyCode (KP::F1Key), KP::F1Key);
}

TEST (KeyMatchingTest, BankKeys)
{
    const int f1 = KP::F1Key, f2 = KP::F2Key, f3 = KP::F3Key;
    struct Case
    {
        const char* what;
        // One entry for each Bank in order; 0 means that the Bank has no key of its own.
        std::vector<int> bankKeys;
        int keyCode;
        // The index of the Bank to select, or -1, followed by whether the key is consumed. A key
        // can be consumed without selecting a Bank.
        BankKeyLookup want;
    };
    // A Bank's own key comes first; after that F1 to F12 stand for Banks 0 to 11, but only for
    // those without a key of their own. With { 0, f1, 0 }, F1 selects index 1 and not 0, F3
    // selects index 2, and F2 selects nothing because index 1 has its own key.
    const Case cases[] = {
        { "explicit F1 on the second Bank wins", { 0, f1, 0 }, f1, { 1, true } },
        { "third Bank without a key answers to F3", { 0, f1, 0 }, f3, { 2, true } },
        { "F2 belongs to a Bank with its own key: consumed, nothing selected", { 0, f1, 0 }, f2, { -1, true } },
        { "no Banks, F1", {}, f1, { -1, true } },
        { "no Banks, a letter", {}, 'a', { -1, false } },
        { "stored upper case, typed lower case", { 0, 'A' }, 'a', { 1, true } },
        { "F12 with 14 Banks", std::vector<int> (14, 0), KP::F12Key, { 11, true } },
        { "F13 is no Bank key", std::vector<int> (14, 0), KP::F13Key, { -1, false } },
        { "F11 with two Banks is consumed", { 0, 0 }, KP::F11Key, { -1, true } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (bankIndexForKey (c.bankKeys, c.keyCode), c.want) << c.what;
}

TEST (PadKeyLayoutTest, PresetsAndLookups)
{
    const auto& presets = padKeyLayoutPresets();
    // Stops the test here if the count is wrong, since the lines below index the presets directly.
    ASSERT_EQ (presets.size(), 3u);
    EXPECT_EQ (presets[0].displayName, "QWERTY");
    EXPECT_EQ (presets[1].displayName, "AZERTY (FR/BE)");
    EXPECT_EQ (presets[2].displayName, "Dvorak");
    EXPECT_EQ (presets[1].keys[19], 0xE9);
    EXPECT_EQ (presets[1].keys[20], '"');
    EXPECT_EQ (presets[1].keys[23], 0xA7);
    EXPECT_EQ (presets[2].keys[0], '\'');
    EXPECT_EQ (presets[2].keys[12], ';');

    EXPECT_EQ (findPadKeyLayoutPreset ("azerty").id, "azerty");
    // Ids are compared with their case, and an unknown id falls back to qwerty instead of failing.
    EXPECT_EQ (findPadKeyLayoutPreset ("AZERTY").id, "qwerty");
    EXPECT_EQ (findPadKeyLayoutPreset ("colemak").id, "qwerty");

    const auto& qwerty = findPadKeyLayoutPreset ("qwerty");
    const auto& dvorak = findPadKeyLayoutPreset ("dvorak");
    const auto& azerty = findPadKeyLayoutPreset ("azerty");
    struct Case
    {
        const char* what;
        // A reference, so the three layouts above have to outlive the table.
        const PadKeyLayout& layout;
        KP pressed;
        // The pad index counts from 0, and -1 means that no pad has the key.
        int pad;
    };
    const Case cases[] = {
        { "A (65) finds the pad of a", qwerty, key ('A', shift), 6 },
        { "a", qwerty, key ('a'), 6 },
        { "6 is the last pad", qwerty, key ('6'), 23 },
        { "F1 finds nothing", qwerty, key (KP::F1Key), -1 },
        { "a key not in the layout", qwerty, key ('m'), -1 },
        { "Delete's low bits equal the full stop of Dvorak", dvorak, key (KP::deleteKey), -1 },
        { "the full stop itself", dvorak, key ('.'), 2 },
        { "e acute", azerty, key (0xE9), 19 },
        { "E acute folds to it", azerty, key (0xC9, shift), 19 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadKeyLayout::padIndexForKey (c.pressed, c.layout), c.pad) << c.what;
}

TEST (PadKeyLayoutTest, CustomLayoutsAndTheLayoutInUse)
{
    // Each character stands for the pad at its own position. The space therefore leaves pad 2
    // without a key instead of moving E forward, and of the 34 characters those beyond pad 23 are
    // ignored.
    const auto custom = makeCustomPadKeyLayout ("QW E" + juce::String::repeatedString ("z", 30));
    EXPECT_EQ (custom.id, "custom");
    EXPECT_EQ (custom.keys[0], 'q');
    EXPECT_EQ (custom.keys[2], 0);
    EXPECT_EQ (custom.keys[3], 'e');
    EXPECT_EQ (custom.keys[23], 'z');
    // An upper-case E acute is stored as its lower-case code, just as Q becomes q.
    EXPECT_EQ (makeCustomPadKeyLayout (juce::String::charToString ((juce::juce_wchar) 0xC9)).keys[0], 0xE9);
    const auto shortOne = makeCustomPadKeyLayout ("ab");
    EXPECT_EQ (shortOne.keys[1], 'b');
    // Pads beyond the end of a short text get 0, the same value that a space gives.
    EXPECT_EQ (shortOne.keys[2], 0);

    HotkeyLayoutChoice choice;
    // An override with nothing set, so the result comes from the choice alone.
    SetKeyboardOverride none;
    EXPECT_EQ (choice.current (none).id, "qwerty");

    choice.setPresetId ("dvorak");
    EXPECT_EQ (choice.current (none).id, "dvorak");
    choice.setPresetId ("nonsense");
    // An unknown id leads to qwerty and does not keep the dvorak chosen before.
    EXPECT_EQ (choice.current (none).id, "qwerty");

    // The custom text counts because the id custom is chosen; the checks below return to its first
    // key, p, whenever the Set's layout does not apply.
    choice.setPresetId ("custom");
    choice.setCustomLayoutText ("poiuyt");
    EXPECT_EQ (choice.current (none).keys[0], 'p');

    // The Set's own layout counts only while pinned and not blank.
    SetKeyboardOverride setLayout { "MNB", true };
    EXPECT_EQ (choice.current (setLayout).keys[0], 'm');
    setLayout.customLayout = "XYZ";
    EXPECT_EQ (choice.current (setLayout).keys[0], 'x');
    // A pinned text of spaces counts as blank, and an unpinned text is ignored, so both fall back
    // to the custom layout.
    EXPECT_EQ (choice.current ({ "   ", true }).keys[0], 'p');
    EXPECT_EQ (choice.current ({ "MNB", false }).keys[0], 'p');
}

} // namespace
} // namespace tarvelo
