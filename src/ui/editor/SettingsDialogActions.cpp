/*
 * Turns the dialog's collected edits into callback calls, asking the guard first so that a refusal
 * leaves the others uncalled.
 */
#include "ui/editor/SettingsDialogActions.h"

namespace tarvelo
{

SettingsSaveOutcome runBankSettingsSave (const BankSettingsActions& actions, const BankSettingsEdits& edits)
{
    // A missing guard counts as permission.
    if (actions.maySave && ! actions.maySave())
        return SettingsSaveOutcome::refused;

    // The other edits are skipped here, even touched ones, since their Bank is to be deleted.
    if (edits.deleteStaged)
    {
        if (actions.deleteBank)
            actions.deleteBank();
    }
    else
    {
        if (actions.gridApply)
            actions.gridApply (edits.rows, edits.cols);
        if (edits.routingTouched && actions.routing)
            actions.routing (edits.routingMode, edits.outputBus, edits.cueToHeadphones);
        if (actions.audioDefaults)
            actions.audioDefaults (edits.audioDefaults);
        if (actions.colour)
            actions.colour (edits.colourMode, edits.colour);
        if (edits.cuePadSettingsTouched && actions.cuePadSettings)
            actions.cuePadSettings (edits.cuePadSettings);
        if (actions.trigger)
            actions.trigger (edits.midiNote, edits.midiChannel, edits.keyboardKey);
    }
    // Comes last and after either branch, so a deletion is followed by a save too.
    if (actions.saveNow)
        actions.saveNow();
    return SettingsSaveOutcome::saved;
}

} // namespace tarvelo
