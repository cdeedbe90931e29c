#pragma once

#include "model/SetRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvelo
{

// The keyboard trigger mode: Off fires pads only on their own hotkey;
// Positional fires the pad at a key's position in the focused Bank.
enum class HotkeyMode : int
{
    Off = 0,
    Positional = 1
};

// The keys of the positional pad hotkeys: one key per pad of a Bank's grid,
// 24 pads in grid order (cell = row x 6 + column, pad 0 top left), each a
// lower-case character code, 0 for a pad without a key.
struct PadKeyLayout
{
    static constexpr int numKeys = 24;

    juce::String id;          // "qwerty", "azerty", "dvorak" or "custom"
    juce::String displayName;
    std::array<std::int32_t, numKeys> keys {};

    // The pad of a key: the key code lower-cased, then the first pad with
    // that key; -1 when none. Keys without a character (function keys,
    // arrows, Delete) never find a pad, so a key whose low bits happen to
    // equal a layout character cannot fire one.
    static int padIndexForKey (const juce::KeyPress& key, const PadKeyLayout& layout);
};

// The built-in layouts in the order the settings list them: QWERTY,
// AZERTY (FR/BE), Dvorak. Built once, kept for the life of the process.
const std::vector<PadKeyLayout>& padKeyLayoutPresets();

// The preset with exactly that id, else the first preset.
const PadKeyLayout& findPadKeyLayoutPreset (const juce::String& id);

// A custom layout from its text: one character per pad in grid order, a
// space for no key, lower-cased; characters after the 24th are ignored and
// a shorter text leaves the remaining pads without keys.
PadKeyLayout makeCustomPadKeyLayout (const juce::String& text);

// Which layout the positional hotkeys use: the open Set's own layout while
// it is pinned and not blank, else the custom layout when the preset id is
// "custom", else the preset of that id. Keeps the layouts built from the
// texts it was last given, so the answer is a stable reference.
class HotkeyLayoutChoice final
{
public:
    HotkeyLayoutChoice();

    void setPresetId (const juce::String& presetId) { presetIdInUse = presetId; }
    void setCustomLayoutText (const juce::String& text);

    // The layout in use with the open Set's keyboard override.
    const PadKeyLayout& current (const SetKeyboardOverride& setOverride);

    const juce::String& getPresetId() const noexcept { return presetIdInUse; }
    const PadKeyLayout& getCustomLayout() const noexcept { return customLayout; }

private:
    juce::String presetIdInUse { "qwerty" };
    juce::String customLayoutText;
    PadKeyLayout customLayout;
    juce::String setOverrideText;
    PadKeyLayout setOverrideLayout;
};

} // namespace tarvelo
