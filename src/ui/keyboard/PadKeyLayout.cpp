/*
 * Maps typed characters to pad positions and picks the layout that applies. Presets and custom
 * texts both become a PadKeyLayout of folded character codes, which padIndexForKey searches with
 * the pressed key folded the same way. HotkeyLayoutChoice caches the layouts made from text, so
 * current can hand out references without rebuilding on each key press.
 */
#include "ui/keyboard/PadKeyLayout.h"

#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{
namespace
{

// The characters are stored as given, not folded, so a preset text must already be in lower case:
// a capital in it would never equal a folded key. It must also hold exactly one character per pad.
PadKeyLayout makePreset (const char* id, const juce::String& name, const juce::String& keys)
{
    jassert (keys.length() == PadKeyLayout::numKeys);
    PadKeyLayout layout;
    layout.id = id;
    layout.displayName = name;
    for (int i = 0; i < PadKeyLayout::numKeys; ++i)
        layout.keys[(size_t) i] = (std::int32_t) keys[i];
    return layout;
}

} // namespace

int PadKeyLayout::padIndexForKey (const juce::KeyPress& key, const PadKeyLayout& layout)
{
    const int code = key.getKeyCode();
    if (code <= 0 || code > 0xFFFF)
        return -1;
    // Shift+W arrives as 87, folds to 119 and finds pad 1 in the QWERTY layout. If a character
    // occurs twice, the lower pad gets it.
    const auto lower = (std::int32_t) foldKeyCharacter ((juce::juce_wchar) code);
    for (int i = 0; i < numKeys; ++i)
        if (layout.keys[(size_t) i] != 0 && layout.keys[(size_t) i] == lower)
            return i;
    return -1;
}

const std::vector<PadKeyLayout>& padKeyLayoutPresets()
{
    // The two accented or special AZERTY characters are added by code point because juce::String
    // expects plain ASCII in a char literal. The parts add up to 18 + 1 + 1 + 3 + 1 = 24.
    static const std::vector<PadKeyLayout> presets {
        makePreset ("qwerty", "QWERTY", "qwertyasdfghzxcvbn123456"),
        makePreset ("azerty", "AZERTY (FR/BE)",
                    juce::String ("azertyqsdfghwxcvbn&") + juce::String::charToString ((juce::juce_wchar) 0xE9)
                        + "\"'(" + juce::String::charToString ((juce::juce_wchar) 0xA7)),
        makePreset ("dvorak", "Dvorak", "',.pyfaoeuid;qjkxb123456"),
    };
    return presets;
}

const PadKeyLayout& findPadKeyLayoutPreset (const juce::String& id)
{
    const auto& presets = padKeyLayoutPresets();
    for (const auto& preset : presets)
        if (preset.id == id)
            return preset;
    return presets.front();
}

PadKeyLayout makeCustomPadKeyLayout (const juce::String& text)
{
    PadKeyLayout layout;
    layout.id = "custom";
    layout.displayName = "Custom";
    const int count = std::min (text.length(), PadKeyLayout::numKeys);
    for (int i = 0; i < count; ++i)
    {
        const auto c = foldKeyCharacter (text[i]);
        // The text "a c" gives pad 0 the key "a", leaves pad 1 without one and gives pad 2 the key
        // "c".
        layout.keys[(size_t) i] = c == ' ' ? 0 : (std::int32_t) c;
    }
    return layout;
}

//==============================================================================
HotkeyLayoutChoice::HotkeyLayoutChoice()
    : customLayout (makeCustomPadKeyLayout ({})),
      setOverrideLayout (makeCustomPadKeyLayout ({}))
{
}

void HotkeyLayoutChoice::setCustomLayoutText (const juce::String& text)
{
    if (text == customLayoutText)
        return;
    customLayoutText = text;
    customLayout = makeCustomPadKeyLayout (text);
}

const PadKeyLayout& HotkeyLayoutChoice::current (const SetKeyboardOverride& setOverride)
{
    if (setOverride.pinned && setOverride.customLayout.trim().isNotEmpty())
    {
        // Rebuilt only when the text differs from the cached one. The rebuild overwrites the
        // member in place, so a reference returned earlier then shows the new keys.
        if (setOverride.customLayout != setOverrideText)
        {
            setOverrideText = setOverride.customLayout;
            setOverrideLayout = makeCustomPadKeyLayout (setOverrideText);
        }
        return setOverrideLayout;
    }
    if (presetIdInUse == "custom")
        return customLayout;
    // An unknown id ends up at the first preset, so there is a layout to return in every case.
    return findPadKeyLayoutPreset (presetIdInUse);
}

} // namespace tarvelo
