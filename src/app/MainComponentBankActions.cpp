// MainComponent: what happens when the Bank tabs and the bank panels report
// an operator action on a Bank or a cue pad (selecting, renaming, removing,
// moving, the cart wall layout). Every Set edit passes blockIfNotWritable
// first and ends with markDirty.
#include "app/MainComponent.h"

#include "runtime/MtDiagnosticsLog.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

void MainComponent::setActiveBank (int index)
{
    activeBankSelector.setActiveBank (index);
}

void MainComponent::stepActiveBank (int delta)
{
    activeBankSelector.stepActiveBank (delta);
}

void MainComponent::activateBankOfPanel (int panelIndex)
{
    activeBankSelector.activateBankOfPanel (panelIndex);
}

void MainComponent::updateActiveBankHighlight()
{
    activeBankSelector.updateActiveBankHighlight();
}

void MainComponent::renameBank (int bankIndex, const juce::String& newName)
{
    const auto* bank = setModel.findBank (bankIndex);
    const auto oldName = bank != nullptr ? bank->name : juce::String();
    if (newName == oldName)
        return;
    if (setSession.blockIfNotWritable ("bank.rename"))
        return;
    if (! setModel.renameBank (bankIndex, newName))
        return;
    setSession.markDirty();
    // [+ Set history "bank.renamed": bank_index, stable_bank_id, old_name,
    //    new_name (as entered)]
}

void MainComponent::showBankSettingsFromTab (int bankIndex)
{
    if (cartwall.getPanelCount() <= 0)
        return;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (cartwall.getPanel (p).getBankIndex() == bankIndex)
            return showGridConfigDialog (p);
    cartwall.getPanel (0).setBankIndex (bankIndex);
    showGridConfigDialog (0);
}

//==============================================================================
void MainComponent::removePadAsked (int bankIndex, int slot)
{
    const auto* cart = setModel.findCart (bankIndex, slot);
    if (cart == nullptr || cart->filePath.isEmpty())
        return;
    if (! cueVoices->isCartPlaying (cart->id))
        return clearSlot (bankIndex, slot, true);

    const auto name = cart->name.isNotEmpty() ? cart->name : juce::String ("(unnamed cue)");
    const int askedId = cart->id;
    const auto message = "\"" + name + "\" is currently playing.\n\nRemove it from this Bank? Playback will stop.";

    // The answer comes later, by when another pad may sit at (bank, slot):
    // only the pad that was asked about is removed.
    confirmQuestion (this, CustomConfirmDialog::warning, "Remove Cue Pad", message, { { "Remove" }, { "Cancel" } },
                     [safe = juce::WeakReference<MainComponent> (this), bankIndex, slot, askedId] (int result)
                     {
                         auto* self = safe.get();
                         if (self == nullptr || result != 0)
                             return;
                         const auto* now = self->setModel.findCart (bankIndex, slot);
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

void MainComponent::clearSlot (int bankIndex, int slot, bool stopPlayback)
{
    if (setSession.blockIfNotWritable ("cart.clear"))
        return;
    const auto* cart = setModel.findCart (bankIndex, slot);
    if (cart == nullptr)
        return;
    const int cartId = cart->id;
    if (stopPlayback)
        cueVoices->stopCart (cartId);
    sampleCache.evict (cartId);
    preloadFlows.forgetCart (cartId);
    // [+ planner unbind]
    setModel.removeCart (bankIndex, slot);
    setSession.markDirty();
    // [+ Set history "cue.removed"]
    refreshPad (bankIndex, slot);
}

void MainComponent::movePad (int fromBank, int fromSlot, int toBank, int toSlot)
{
    if (fromBank == toBank && fromSlot == toSlot)
        return;
    if (setSession.blockIfNotWritable ("cart.move"))
        return;
    if (! setModel.moveCart (fromBank, fromSlot, toBank, toSlot))
        return;
    setSession.markDirty();
    refreshPadsFromModel();
    // [+ an open cue pad editor takes the Bank context of its cart's new Bank]
}

//==============================================================================
void MainComponent::changeCartwallLayout (int panels)
{
    auto* diagnostics = &runtime.diagnostics;
    if (panels == cartwall.getPanelCount())
    {
        diagnostics->logEvent ("ui.layout_change", "result=noop panels=" + juce::String (panels));
        return;
    }

    MtDiagnosticsSpan span (diagnostics, "ui.layout_change");
    span.addDetail ("panels", panels);
    cartwall.setPanelCount (panels);
    settingsStore.setInt (settings_key::cartWallLayout, panels);
    updateActiveBankHighlight();
    {
        MtDiagnosticsSpan refresh (diagnostics, "ui.refresh_pads");
        refreshPadsFromModel();
    }
    {
        MtDiagnosticsSpan kick (diagnostics, "preload.schedule_kick");
        schedulePreloads();
    }
}

//==============================================================================
// Operations of later subsystems, reached from the wiring.

void MainComponent::retargetEditorToPad (int, int)
{
    // [+ an open cue pad editor follows the pad]
}

void MainComponent::assignSlot (int, int)
{
    if (setSession.blockIfNotWritable ("cart.assign"))
        return;
    // [+ the "Assign audio to cart" file chooser and the assignment]
}

void MainComponent::editSlot (int, int)
{
    // [+ the cue pad editor window]
}

int MainComponent::addBank()
{
    // [+ the Bank limit and the guard; the new Bank's index]
    return -1;
}

void MainComponent::deleteBank (int)
{
    // [+ guarded with "bank.delete"]
}

void MainComponent::showGridConfigDialog (int)
{
    // [+ the Bank settings dialog]
}

} // namespace tarvelo
