#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace tarvelo
{

// The menus and the rename prompt of a hot cue pad, shared by the deck's
// pads and the cue pad editor's hot-cue row so both read the same.

// Item ids of the hot cue menu.
namespace hot_cue_menu
{
inline constexpr int rename = 1, changeColour = 2, moveToCurrent = 3, clear = 4;
}

// "Rename..." (1), "Change Colour..." (2), "Move to Current Position" (3)
// and a separator; `extras` may add items of its own; then "Clear" (4).
juce::PopupMenu makeHotCueMenu (bool canMove, const std::function<void (juce::PopupMenu&)>& extras = {});

// "Colour 1" .. "Colour 8" (ids 1..8); the one whose palette colour is
// `current` is ticked.
juce::PopupMenu makeHotCueColourMenu (std::uint32_t current);

// The palette colour of a colour menu choice, or 0 for none (1..8 only).
std::uint32_t hotCueColourForChoice (int choice) noexcept;

// The one-field prompt that renames hot cue `index` (0..7), centred on
// `centreAround`; `done` gets the text, empty when cancelled.
void showHotCueRenamePrompt (juce::Component* centreAround, int index, const juce::String& label,
                             std::function<void (juce::String)> done);

} // namespace tarvelo
