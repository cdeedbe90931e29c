#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tarvelo
{

// What F12 with modifiers does in the main window and the detached tool
// windows: exactly Ctrl+Alt+Shift toggles the head-ready route diagnostics,
// exactly Ctrl toggles the right-click cue stop. While the latch is set (F12
// still held since the last toggle) F12 is swallowed, so auto-repeat never
// toggles twice.
enum class DiagnosticsShortcutAction
{
    notConsumed,
    swallowed,
    toggleHeadReadyRouteDiagnostics,
    toggleRightClickStop
};

DiagnosticsShortcutAction classifyDiagnosticsShortcut (const juce::KeyPress& key, bool latched);

} // namespace tarvelo
