#include "ui/editor/SettingsDialogActions.h"

namespace tarvelo
{

SettingsSaveOutcome runSetSettingsSave (const SetSettingsActions& actions, const SetSettingsEdits& edits)
{
    if (edits.triggerChanged && actions.saveSetTrigger
        && ! actions.saveSetTrigger (edits.triggerKey, edits.triggerChannel, edits.triggerNote))
        return SettingsSaveOutcome::triggerNotStored;

    if (edits.anythingButTheTrigger() && actions.maySave && ! actions.maySave())
        return SettingsSaveOutcome::refused;

    if (! edits.bankDeletions.empty() && actions.deleteBanks)
        actions.deleteBanks (edits.bankDeletions);
    if (edits.name && edits.name->trim().isNotEmpty() && actions.rename)
        actions.rename (*edits.name);
    if (edits.cuePadDefaults && actions.cuePadDefaults)
        actions.cuePadDefaults (*edits.cuePadDefaults);
    if (edits.routingDefaults && actions.routingDefaults)
        actions.routingDefaults (*edits.routingDefaults);
    if (edits.keyboardOverride && actions.keyboardOverride)
        actions.keyboardOverride (*edits.keyboardOverride);

    if (actions.save)
        actions.save();
    if (actions.close)
        actions.close();
    return SettingsSaveOutcome::saved;
}

SettingsSaveOutcome runBankSettingsSave (const BankSettingsActions& actions, const BankSettingsEdits& edits)
{
    if (actions.maySave && ! actions.maySave())
        return SettingsSaveOutcome::refused;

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
    if (actions.saveNow)
        actions.saveNow();
    return SettingsSaveOutcome::saved;
}

} // namespace tarvelo
