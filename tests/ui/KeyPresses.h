#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo::test
{

// Short forms for key presses in key-handling tests.
namespace keys
{
using Mods = juce::ModifierKeys;
using KP = juce::KeyPress;

inline constexpr int left = Mods::leftButtonModifier; // mouse buttons, as modifier flags
inline constexpr int right = Mods::rightButtonModifier;
inline constexpr int shift = Mods::shiftModifier;
inline constexpr int ctrl = Mods::ctrlModifier;
inline constexpr int alt = Mods::altModifier;

inline KP key (int code, int mods = 0) { return KP (code, Mods (mods), 0); }
} // namespace keys

} // namespace tarvelo::test
