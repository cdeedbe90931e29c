#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// The application's own keys, which can never be a pad hotkey or a Set
// trigger: Space and Escape with any modifiers; Ctrl without Alt plus N, O or
// S (Shift allowed); F12 with exactly Ctrl or exactly Ctrl+Alt+Shift;
// Ctrl+Alt+Shift plus I or D. Letters compare ignoring case, as the main
// window's keyboard does.
bool isReservedApplicationKey (const juce::KeyPress& key) noexcept;

// A key description offered as a cue pad hotkey is refused when it is an
// application key or fires one of the Set triggers (their key descriptions,
// empty ones skipped).
bool isReservedCuePadKey (const juce::String& keyDescription, const juce::StringArray& setTriggerKeys);

} // namespace tarvelo
