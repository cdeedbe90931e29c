#pragma once

#include "model/SetModel.h"
#include "sets/SetTriggerBinding.h"
#include "ui/keyboard/PadKeyLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

// The keys a Set trigger can never take: the application's own shortcuts
// (Space and Escape with any modifiers; Ctrl+N, Ctrl+O, Ctrl+S with or
// without Shift but not with Alt; F12 with Ctrl alone or with Ctrl+Alt+Shift;
// Ctrl+Alt+Shift+I and Ctrl+Alt+Shift+D). Letters compare ignoring case, as
// the main window's keyboard does: X11 reports the character typed.
bool isReservedSetTriggerKey (const juce::KeyPress& key) noexcept;

// Each Bank's keyboard focus key (Bank::keyboardKey, 0 for none) in index order.
std::vector<int> bankFocusKeysOf (const SetModel& model);

// True when `keyCode` focuses a Bank: a Bank's own key (ignoring case), or
// F1 + its index for one of the first 12 Banks that has no key of its own.
bool isBankFocusKey (const std::vector<int>& bankKeys, int keyCode) noexcept;

// True when `keyCode`, lower-cased, is one of the layout's 24 pad keys.
bool isPositionalPadKey (const PadKeyLayout& layout, int keyCode) noexcept;

// The warning shown under a Set trigger key `keyText` of the Set `stableSetId`;
// empty when nothing collides (or no key is given). In this order: another
// Set's trigger with the same key and modifiers ("Another Set uses this key;
// saving moves it to this Set."); then, only without Ctrl and Alt, a Bank
// focus key of the open Set and a key of the pad key layout in use, whichever
// hotkey mode is on.
juce::String describeSetTriggerKeyConflict (const juce::String& keyText, const juce::String& stableSetId,
                                            const std::vector<SetTriggerBinding>& triggers,
                                            const std::vector<int>& bankKeys, const PadKeyLayout& layout);

// The warning shown under a cue pad's hotkey `keyText` for the pad with id
// `cuePadId`; empty when nothing collides. In this order: a Set trigger with
// that key (the trigger wins, the pad never fires); another pad with audio
// inside the grid of the same Bank with the same key; then, only without
// Ctrl and Alt, a Bank focus key, and (in positional hotkey mode) a key of
// the pad key layout in use.
juce::String describeCuePadHotkeyConflict (const juce::String& keyText, int cuePadId, const SetModel& model,
                                           const std::vector<SetTriggerBinding>& triggers, const PadKeyLayout& layout,
                                           bool positionalHotkeys);

} // namespace tarvelo
