/*
 * Carries out the F12 shortcuts and keeps the state behind them. A key press is classified
 * together with the latch; a toggle sets the latch, changes its switch, updates the pads and
 * reports on the status line. The latch stays set until releaseF12LatchIfUp finds the key up, so
 * that has to be called repeatedly or on key changes, or later presses are not treated as new.
 */
#include "app/shell/DiagnosticsShortcutFlows.h"

#include "app/pads/LivePadStatus.h"
#include "app/support/DiagnosticsShortcut.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartwallView.h"

namespace tarvelo
{

DiagnosticsShortcutFlows::DiagnosticsShortcutFlows (Services s, std::function<void (const juce::String&)> show)
    : services (s), showStatusMessage (std::move (show))
{
}

void DiagnosticsShortcutFlows::setRightClickStopEnabled (bool enabled, bool persist, bool announce)
{
    // An unchanged value is neither stored nor announced, even when `persist` or `announce` is
    // set.
    if (enabled == rightClickStopEnabled)
        return;

    // Saving comes before the flag and the panels change, so a failed write leaves all three in
    // agreement.
    if (persist && ! services.settings.setBool (settings_key::rightClickStopEnabled, enabled))
    {
        showStatusMessage ("Couldn't save right-click cue stop setting.");
        return;
    }

    rightClickStopEnabled = enabled;
    for (auto& panel : services.cartwall.getPanels())
        panel->setRightClickStopEnabled (enabled);
    // The left sidebar holds no cue pads: the flag stops at the cart wall.

    if (announce)
        showStatusMessage (enabled ? "Right-click cue stop enabled." : "Right-click cue stop disabled.");
}

void DiagnosticsShortcutFlows::toggleHeadReadyRouteDiagnostics()
{
    headReadyRouteDiagnostics = ! headReadyRouteDiagnostics;
    services.padStatus.refreshPadReadinessBadges();
    showStatusMessage (headReadyRouteDiagnostics ? "HeadReady route diagnostics ON."
                                                 : "HeadReady route diagnostics OFF.");
}

bool DiagnosticsShortcutFlows::handleDiagnosticsShortcut (const juce::KeyPress& key)
{
    switch (classifyDiagnosticsShortcut (key, f12Latch))
    {
        case DiagnosticsShortcutAction::notConsumed:
            return false;
        case DiagnosticsShortcutAction::swallowed:
            return true;
        case DiagnosticsShortcutAction::toggleHeadReadyRouteDiagnostics:
            // Set before toggling, so that key repeats of the same press are classified with the
            // latch on.
            f12Latch = true;
            toggleHeadReadyRouteDiagnostics();
            return true;
        case DiagnosticsShortcutAction::toggleRightClickStop:
            f12Latch = true;
            // If the setting cannot be saved the switch stays as it was, but the key still counts
            // as consumed and the latch stays set.
            setRightClickStopEnabled (! rightClickStopEnabled, true, true);
            return true;
    }
    return false;
}

void DiagnosticsShortcutFlows::releaseF12LatchIfUp()
{
    if (f12Latch && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::F12Key))
        f12Latch = false;
}

} // namespace tarvelo
