/*
 * Maps a key press to an action from its key code, the latch and the exact modifiers held; acting
 * on the result and keeping the latch are left to the caller.
 */
#include "app/support/DiagnosticsShortcut.h"

namespace tarvelo
{

DiagnosticsShortcutAction classifyDiagnosticsShortcut (const juce::KeyPress& key, bool latched)
{
    if (key.getKeyCode() != juce::KeyPress::F12Key)
        return DiagnosticsShortcutAction::notConsumed;
    if (latched)
        return DiagnosticsShortcutAction::swallowed;

    using MK = juce::ModifierKeys;
    // The mask drops mouse button flags, which would otherwise defeat the exact comparisons below.
    const int held = key.getModifiers().getRawFlags()
                     & (MK::shiftModifier | MK::ctrlModifier | MK::altModifier | MK::commandModifier);
    // On Linux the command modifier is the Ctrl key.
    if (held == (MK::ctrlModifier | MK::altModifier | MK::shiftModifier))
        return DiagnosticsShortcutAction::toggleHeadReadyRouteDiagnostics;
    if (held == MK::ctrlModifier)
        return DiagnosticsShortcutAction::toggleRightClickStop;
    return DiagnosticsShortcutAction::notConsumed;
}

} // namespace tarvelo
