/*
 * Carries out operator actions on Banks, pads and the cart wall. Active-Bank requests pass
 * straight to their service, while rename and move share one order: leave if nothing would change,
 * ask the write guard, change the model, then mark the session dirty. Pad removal may first wait
 * for an answer, and the clearing itself is left to a callback. A layout change is stored as a
 * setting and does not mark the session dirty.
 */
#include "app/BankActionFlows.h"

#include "app/PreloadFlows.h"
#include "app/SetSessionFlows.h"
#include "runtime/MtDiagnosticsLog.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

BankActionFlows::BankActionFlows (Services s, ICueVoiceEngine& v, Callbacks c)
    : services (s), voices (&v), callbacks (std::move (c))
{
}

void BankActionFlows::setActiveBank (int index)
{
    services.activeBank.setActiveBank (index);
}

void BankActionFlows::stepActiveBank (int delta)
{
    services.activeBank.stepActiveBank (delta);
}

void BankActionFlows::activateBankOfPanel (int panelIndex)
{
    services.activeBank.activateBankOfPanel (panelIndex);
}

void BankActionFlows::updateActiveBankHighlight()
{
    services.activeBank.updateActiveBankHighlight();
}

void BankActionFlows::renameBank (int bankIndex, const juce::String& newName)
{
    // An unknown Bank counts as having an empty name, so an empty new name ends here, while
    // another goes on to the model, whose refusal skips the dirty mark.
    const auto* bank = services.model.findBank (bankIndex);
    const auto oldName = bank != nullptr ? bank->name : juce::String();
    if (newName == oldName)
        return;
    // Asked after the no-op test, so renaming "A" to "A" never reaches the guard, and before the
    // model call, so a blocked rename changes nothing.
    if (services.setSession.blockIfNotWritable ("bank.rename"))
        return;
    if (! services.model.renameBank (bankIndex, newName))
        return;
    services.setSession.markDirty();
    // [+ Set history "bank.renamed": bank_index, stable_bank_id, old_name,
    //    new_name (as entered)]
}

void BankActionFlows::showBankSettingsFromTab (int bankIndex)
{
    auto& cartwall = services.cartwall;
    if (cartwall.getPanelCount() <= 0)
        return;
    // The lowest panel already showing the Bank wins: with panels on Banks 0 and 1, a request for
    // Bank 1 uses panel 1 and switches nothing.
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (cartwall.getPanel (p).getBankIndex() == bankIndex)
            return showGridConfigDialog (p);
    // The dialog is addressed by panel, so a Bank that no panel shows first replaces the one on
    // panel 0; hence the early return without panels.
    cartwall.getPanel (0).setBankIndex (bankIndex);
    showGridConfigDialog (0);
}

//==============================================================================
void BankActionFlows::removePadAsked (int bankIndex, int slot)
{
    const auto* cart = services.model.findCart (bankIndex, slot);
    if (cart == nullptr || cart->filePath.isEmpty())
        return;
    if (! voices->isCartPlaying (cart->id))
        return clearSlot (bankIndex, slot, true);

    const auto name = cart->name.isNotEmpty() ? cart->name : juce::String ("(unnamed cue)");
    // Name and id are copied now, because the model may change before the answer arrives and the
    // cart pointer must not be kept until then.
    const int askedId = cart->id;
    const auto message = "\"" + name + "\" is currently playing.\n\nRemove it from this Bank? Playback will stop.";

    // The answer comes later, by when another pad may sit at (bank, slot):
    // only the pad that was asked about is removed.
    confirmQuestion (callbacks.dialogParent(), CustomConfirmDialog::warning, "Remove Cue Pad", message,
                     { { "Remove" }, { "Cancel" } },
                     [safe = juce::WeakReference<BankActionFlows> (this), bankIndex, slot, askedId] (int result)
                     {
                         auto* self = safe.get();
                         // Result 0 is the first button, Remove. Another result, or this object
                         // having been destroyed while the question was open, clears nothing.
                         if (self == nullptr || result != 0)
                             return;
                         const auto* now = self->services.model.findCart (bankIndex, slot);
                         // A slot emptied meanwhile counts as changed too. If id 7 was asked about
                         // and the slot now holds id 9, pad 9 stays.
                         if (now == nullptr || now->id != askedId)
                         {
                             juce::Logger::writeToLog ("[cart.remove] skipped reason=pad-changed bank="
                                                       + juce::String (bankIndex) + " slot=" + juce::String (slot)
                                                       + " askedCartId=" + juce::String (askedId));
                             return;
                         }
                         self->clearSlot (bankIndex, slot, true);
                     });
}

void BankActionFlows::clearSlot (int bankIndex, int slot, bool stopPlayback)
{
    if (callbacks.clearSlot)
        callbacks.clearSlot (bankIndex, slot, stopPlayback);
}

void BankActionFlows::movePad (int fromBank, int fromSlot, int toBank, int toSlot)
{
    if (fromBank == toBank && fromSlot == toSlot)
        return;
    if (services.setSession.blockIfNotWritable ("cart.move"))
        return;
    if (! services.model.moveCart (fromBank, fromSlot, toBank, toSlot))
        return;
    services.setSession.markDirty();
    // Reached only after a successful move. This callback must be set, whereas padsMoved is
    // optional and runs once the pads have been refreshed.
    callbacks.refreshPadsFromModel();
    if (callbacks.padsMoved)
        callbacks.padsMoved();
}

//==============================================================================
void BankActionFlows::changeCartwallLayout (int panels)
{
    auto* diagnostics = &services.diagnostics;
    auto& cartwall = services.cartwall;
    if (panels == cartwall.getPanelCount())
    {
        diagnostics->logEvent ("ui.layout_change", "result=noop panels=" + juce::String (panels));
        return;
    }

    MtDiagnosticsSpan span (diagnostics, "ui.layout_change");
    span.addDetail ("panels", panels);
    cartwall.setPanelCount (panels);
    services.settings.setInt (settings_key::cartWallLayout, panels);
    updateActiveBankHighlight();
    {
        // The braces end each inner span before the next step, so refresh and preload are measured
        // apart, while the outer span lasts until the method returns.
        MtDiagnosticsSpan refresh (diagnostics, "ui.refresh_pads");
        callbacks.refreshPadsFromModel();
    }
    {
        MtDiagnosticsSpan kick (diagnostics, "preload.schedule_kick");
        callbacks.schedulePreloads();
    }
}

//==============================================================================
// Operations of later subsystems, reached from the wiring.

void BankActionFlows::retargetEditorToPad (int bankIndex, int slot)
{
    if (callbacks.retargetEditor)
        callbacks.retargetEditor (bankIndex, slot);
}

void BankActionFlows::assignSlot (int bankIndex, int slot)
{
    if (callbacks.assignSlot)
        callbacks.assignSlot (bankIndex, slot);
}

void BankActionFlows::editSlot (int bankIndex, int slot)
{
    if (callbacks.editPad)
        callbacks.editPad (bankIndex, slot);
}

int BankActionFlows::addBank()
{
    // [+ the Bank limit and the guard; the new Bank's index]
    return -1;
}

void BankActionFlows::deleteBank (int)
{
    // [+ guarded with "bank.delete"]
}

void BankActionFlows::showGridConfigDialog (int)
{
    // [+ the Bank settings dialog]
}

void BankActionFlows::showBankLimitReached (const juce::String& action)
{
    // Taken from the model's constant, so both texts follow it. The action is inserted as given:
    // "Import" yields "reached - Import blocked."
    const auto limit = juce::String (SetModel::maxBankCount);
    callbacks.showStatusMessage ("Bank limit (" + limit + ") reached - " + action + " blocked.");
    juce::Logger::writeToLog ("[message-box] Bank limit reached");
    services.messageBoxes->show (MessageBoxes::Icon::information, "Bank limit reached",
                                 "Tarvelo Sets are limited to " + limit + " Banks. " + action
                                     + " would exceed that limit, so it was not performed.\n\nDelete one or more Banks to get below "
                                     + limit + ", then try again.");
}

} // namespace tarvelo
