/*
 * Carries out operator actions on Banks and cue pads by changing the Set model and then telling
 * the rest of the program. An edit typically passes the write gate, looks up its Bank by index,
 * changes the model, marks the Set dirty and calls back to redraw. Work on a Bank's pads goes
 * through one shared release step that has to run while the model still lists them, because it
 * finds them there. Two actions ask the operator first; their answers arrive later through a weak
 * reference and look their target up again instead of using the old pointer. Names and ids needed
 * after a removal are copied beforehand.
 */
#include "app/pads/BankActionFlows.h"

#include "app/pads/PadMediaFlows.h"
#include "app/audio/PreloadFlows.h"
#include "app/sets/SetSession.h"
#include "runtime/MtDiagnosticsLog.h"
#include "sets/SetHistoryLog.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"

namespace tarvelo
{

// The voice engine is kept as a pointer because setCueVoices can point it at another one later. It
// is not owned, so the engine in use must outlive this object or be replaced first.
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
    // The old name is copied before the model changes it, since the history entry needs both. With
    // no Bank at the index it stays empty.
    const auto* bank = services.model.findBank (bankIndex);
    const auto oldName = bank != nullptr ? bank->name : juce::String();
    // An unchanged name ends here, ahead of the write gate, so it neither reaches that gate nor
    // leaves a history entry or a dirty Set.
    if (newName == oldName)
        return;
    if (services.setSession.readOnly.blockIfNotWritable ("bank.rename"))
        return;
    if (! services.model.renameBank (bankIndex, newName))
        return;
    const auto* renamed = services.model.findBank (bankIndex);
    // The DynamicObject is reference counted: wrapping it in the juce::var below takes it over, so
    // it needs no delete. The `true` passed to toString keeps the JSON on one line.
    auto* details = new juce::DynamicObject();
    details->setProperty ("bank_index", bankIndex);
    details->setProperty ("stable_bank_id", renamed != nullptr ? renamed->stableBankId : juce::String());
    details->setProperty ("old_name", oldName);
    details->setProperty ("new_name", newName);
    services.history.append ("bank.renamed", newName, juce::JSON::toString (juce::var (details), true));
    services.setSession.saving.markDirty();
}

// The settings dialog is opened by panel, so a tab's Bank needs a panel that shows it. The first
// match wins; if none shows the Bank, panel 0 is switched to it. With panels showing Banks 2 and
// 5, a request for 7 puts Bank 7 in panel 0 and opens its settings there, and panel 0 stays on 7
// afterwards.
void BankActionFlows::showBankSettingsFromTab (int bankIndex)
{
    auto& cartwall = services.cartwall;
    if (cartwall.getPanelCount() <= 0)
        return;
    for (int p = 0; p < cartwall.getPanelCount(); ++p)
        if (cartwall.getPanel (p).getBankIndex() == bankIndex)
            return showGridConfigDialog (p);
    cartwall.getPanel (0).setBankIndex (bankIndex);
    showGridConfigDialog (0);
}

//==============================================================================
void BankActionFlows::removePadAsked (int bankIndex, int slot)
{
    // An empty slot and a pad without an audio file both end here, with no question and no
    // removal.
    const auto* cart = services.model.findCart (bankIndex, slot);
    if (cart == nullptr || cart->filePath.isEmpty())
        return;
    // A silent pad is cleared at once. Only a playing one goes through the question below.
    if (! voices->isCartPlaying (cart->id))
        return clearSlot (bankIndex, slot, true);

    const auto name = cart->name.isNotEmpty() ? cart->name : juce::String ("(unnamed cue)");
    // Name and id are copied because the cart pointer may no longer be valid when the answer
    // comes. The id tells this pad from a later one in the same slot.
    const int askedId = cart->id;
    const auto message = "\"" + name + "\" is currently playing.\n\nRemove it from this Bank? Playback will stop.";

    // The answer comes later, by when another pad may sit at (bank, slot):
    // only the pad that was asked about is removed.
    confirmQuestion (callbacks.dialogParent(), CustomConfirmDialog::warning, "Remove Cue Pad", message,
                     { { "Remove" }, { "Cancel" } },
                     [safe = juce::WeakReference<BankActionFlows> (this), bankIndex, slot, askedId] (int result)
                     {
                         // The weak reference reads null once this object is deleted. Result 0 is
                         // the first button in the list, "Remove"; another result leaves the pad
                         // as it is, so changing the button order would change what gets removed.
                         auto* self = safe.get();
                         if (self == nullptr || result != 0)
                             return;
                         // If pad 17 was asked about and pad 23 has since been moved into the
                         // slot, the ids differ and only a log line is written.
                         const auto* now = self->services.model.findCart (bankIndex, slot);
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
    // The removal itself is done behind the callback; with none set, the call does nothing.
    if (callbacks.clearSlot)
        callbacks.clearSlot (bankIndex, slot, stopPlayback);
}

void BankActionFlows::movePad (int fromBank, int fromSlot, int toBank, int toSlot)
{
    // Dropping a pad on its own slot is no edit, so it must not mark the Set dirty.
    if (fromBank == toBank && fromSlot == toSlot)
        return;
    if (services.setSession.readOnly.blockIfNotWritable ("cart.move"))
        return;
    // A move the model refuses stops here, before the dirty mark and the refresh. The padsMoved
    // callback therefore hears only of moves that took place, and runs after the pads have been
    // redrawn.
    if (! services.model.moveCart (fromBank, fromSlot, toBank, toSlot))
        return;
    services.setSession.saving.markDirty();
    callbacks.refreshPadsFromModel();
    if (callbacks.padsMoved)
        callbacks.padsMoved();
}

//==============================================================================
void BankActionFlows::changeCartwallLayout (int panels)
{
    auto* diagnostics = &services.diagnostics;
    auto& cartwall = services.cartwall;
    // Choosing the layout already shown is logged and left there, which spares a full pad refresh
    // and another round of preloading.
    if (panels == cartwall.getPanelCount())
    {
        diagnostics->logEvent ("ui.layout_change", "result=noop panels=" + juce::String (panels));
        return;
    }

    MtDiagnosticsSpan span (diagnostics, "ui.layout_change");
    span.addDetail ("panels", panels);
    // The panel count has to change first, because the highlight and the refresh work on the
    // panels that exist then. The count is kept in the application settings, not in the Set, so
    // this method has no write gate and no dirty mark.
    cartwall.setPanelCount (panels);
    services.settings.setInt (settings_key::cartWallLayout, panels);
    updateActiveBankHighlight();
    {
        // The inner braces end this span before the preload one begins, so the two steps are
        // measured separately inside the outer span.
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

void BankActionFlows::showGridConfigDialog (int panelIndex)
{
    auto& cartwall = services.cartwall;
    // A panel index must lie in 0 to 3 and also below the current panel count: with two panels,
    // index 2 is refused. A panel whose Bank index no longer names a Bank opens nothing either.
    if (panelIndex < 0 || panelIndex > 3 || panelIndex >= cartwall.getPanelCount())
        return;
    const int bankIndex = cartwall.getPanel (panelIndex).getBankIndex();
    if (services.model.findBank (bankIndex) == nullptr)
        return;
    if (callbacks.showBankSettings)
        callbacks.showBankSettings (bankIndex);
}

//==============================================================================
int BankActionFlows::addBank()
{
    // A refused write and a failed add both return -1, so the caller can't tell them apart from
    // the result. Neither marks the Set dirty nor adds to the history.
    if (services.setSession.readOnly.blockIfNotWritable ("bank.add"))
        return -1;
    auto& model = services.model;
    const int index = model.addBank(); // announces the change itself
    if (index < 0)
        return -1;
    services.setSession.saving.markDirty();

    const auto* bank = model.findBank (index);
    auto* details = new juce::DynamicObject();
    details->setProperty ("bank_name", bank->name);
    details->setProperty ("bank_index", index);
    details->setProperty ("stable_bank_id", bank->stableBankId);
    services.history.append ("bank.created", bank->name, juce::JSON::toString (juce::var (details), true));
    return index;
}

// Reads the pads from the model, so it must run before they are removed; it leaves the model
// itself unchanged. Callers pass the Bank's id, not its index.
void BankActionFlows::releasePadsOfBank (int bankId, int cellLimit)
{
    for (const auto& cart : services.model.carts)
    {
        // With a limit of 12, slots 0 to 11 are released, while slot 12 and a negative slot are
        // skipped. With -1 the slot is not looked at, so pads outside the grid are released too.
        if (cart->bankId != bankId || (cellLimit >= 0 && (cart->slot < 0 || cart->slot >= cellLimit)))
            continue;
        // Only the pads that play: a stop for every pad of a large Bank
        // could crowd the engine's command queue.
        if (voices->isCartPlaying (cart->id))
            voices->stopCart (cart->id);
        services.cache.evict (cart->id);
        services.preload.forgetCart (cart->id);
    }
}

bool BankActionFlows::deleteBank (int bankIndex)
{
    if (services.setSession.readOnly.blockIfNotWritable ("bank.delete"))
        return false;
    auto& model = services.model;
    const auto* bank = model.findBank (bankIndex);
    if (bank == nullptr)
        return false;

    // These copies outlive the Bank, which the calls below remove or replace. The history entry at
    // the end is written from them.
    const auto name = bank->name;
    const auto stableBankId = bank->stableBankId;
    const int bankId = bank->id;
    // Decided before the removal, since the count may change after it. With a minimum of four,
    // deleting from five Banks removes one, and deleting from four resets the Bank in place.
    const bool reset = (int) model.banks.size() <= SetModel::minBankCount;

    std::vector<int> removedCartIds;
    // The pad ids are collected now because the pads leave the model with their Bank, while
    // unbindCart is called only after that has succeeded.
    for (const auto& cart : model.carts)
        if (cart->bankId == bankId)
            removedCartIds.push_back (cart->id);
    releasePadsOfBank (bankId, -1);

    if (! (reset ? model.resetBank (bankIndex) : model.removeBank (bankIndex)))
        return false;
    bank = nullptr; // the Bank list changed

    if (callbacks.unbindCart)
        for (const int cartId : removedCartIds)
            callbacks.unbindCart (cartId);

    const int count = (int) model.banks.size();
    // Keeps the active index inside the shorter list. If the last of five Banks (index 4) was
    // active and is deleted, four remain, 4 >= 4 holds and index 3 becomes active. This comes
    // before the views refresh, so they are rebuilt with a valid active Bank.
    if (! reset && services.activeBank.getActiveBankIndex() >= count)
        services.activeBank.setActiveBank (juce::jmax (0, count - 1));
    if (callbacks.refreshViewsFromModel)
        callbacks.refreshViewsFromModel();
    services.setSession.saving.markDirty();

    auto* details = new juce::DynamicObject();
    details->setProperty ("bank_name", name);
    details->setProperty ("bank_index", bankIndex);
    details->setProperty ("stable_bank_id", stableBankId);
    details->setProperty ("restored_default_bank", reset);
    if (reset)
        if (const auto* replacement = model.findBank (bankIndex))
        {
            details->setProperty ("replacement_bank_id", replacement->id);
            details->setProperty ("replacement_bank_name", replacement->name);
        }
    services.history.append ("bank.deleted", name, juce::JSON::toString (juce::var (details), true));
    return true;
}

void BankActionFlows::confirmClearBank (int bankIndex)
{
    // Asked before the question is shown, so a Set that can't be written doesn't prompt the
    // operator for nothing.
    if (services.setSession.readOnly.blockIfNotWritable ("bank.clear"))
        return;
    const auto* bank = services.model.findBank (bankIndex);
    if (bank == nullptr)
        return;

    // The answer comes later; by then this index may name another Bank.
    const auto token = bank->runtimeToken;
    confirmQuestion (callbacks.dialogParent(), CustomConfirmDialog::warning, "Clear all pads?",
                     "Every cue in bank \"" + bank->name + "\" will be removed. This can't be undone.",
                     { { "Clear all" }, { "Cancel" } },
                     [safe = juce::WeakReference<BankActionFlows> (this), token] (int result)
                     {
                         // Only the token is carried over, never the Bank pointer. Result 0 is
                         // "Clear all", the first button.
                         if (auto* self = safe.get(); self != nullptr && result == 0)
                             self->clearBankAnswered (token);
                     });
}

void BankActionFlows::clearBankAnswered (std::uint64_t bankToken)
{
    auto& model = services.model;
    auto* bank = model.findBankByRuntimeToken (bankToken);
    if (bank == nullptr)
    {
        juce::Logger::writeToLog ("[bank.clear] skipped reason=bank-gone");
        return;
    }
    // The Set may have become read-only while the question was open.
    if (services.setSession.readOnly.blockIfNotWritable ("bank.clear"))
        return;

    const int bankIndex = bank->index;
    const int bankId = bank->id;
    // A row or column count below 1 is counted as 1, so there is at least one cell. A grid of 3 by
    // 4 gives 12 cells, slots 0 to 11.
    const int cells = juce::jmax (1, bank->gridRows) * juce::jmax (1, bank->gridCols);
    std::vector<int> removedCartIds;
    // Only pads inside the grid are collected, the same range that is released and removed below.
    // A pad in a slot beyond the grid stays in the Bank and must keep its binding.
    for (const auto& cart : model.carts)
        if (cart->bankId == bankId && cart->slot >= 0 && cart->slot < cells)
            removedCartIds.push_back (cart->id);
    // Playback, cache and preload are let go first, because this step finds the pads through the
    // model and the loop after it takes them out.
    releasePadsOfBank (bankId, cells);
    for (int slot = cells - 1; slot >= 0; --slot)
        model.removeCart (bankIndex, slot);
    // The Bank is empty again, so automatic colours for new pads start over as well.
    bank->autoColourIdx = 0;
    const auto name = bank->name;

    if (callbacks.unbindCart)
        for (const int cartId : removedCartIds)
            callbacks.unbindCart (cartId);
    model.sendChangeMessage();
    services.setSession.saving.markDirty();
    callbacks.refreshPadsFromModel();
    callbacks.showStatusMessage ("Cleared bank: " + name);
}

namespace
{
// The automatic colour of a pad at `slot` under `rule` (a Bank with the
// mode and seed to use), advancing its counter; Off gives the seed.
juce::uint32 scaffoldColour (Bank& rule, int slot)
{
    return takeAutoColourForNewPad (rule, slot).value_or (rule.colour);
}
} // namespace

// Applies a colour choice to the existing pads without storing it: mode and seed go into a copy of
// the Bank, and the Bank keeps its own. Empty slots are passed over and don't advance the counter.
void BankActionFlows::recolourBank (int bankIndex, AutoColourMode mode, juce::uint32 seed)
{
    if (services.setSession.readOnly.blockIfNotWritable ("bank.recolour"))
        return;
    auto& model = services.model;
    auto* bank = model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    Bank rule = *bank;
    rule.autoColourMode = mode;
    rule.colour = seed;
    rule.autoColourIdx = 0;
    const int cells = juce::jmax (1, bank->gridRows) * juce::jmax (1, bank->gridCols);
    for (int slot = 0; slot < cells; ++slot)
        if (auto* cart = model.findCart (bankIndex, slot))
            cart->colour = scaffoldColour (rule, slot);
    // The Bank's own counter goes back to the start too, though the recolouring advanced only the
    // copy's.
    bank->autoColourIdx = 0;
    model.sendChangeMessage();
    services.setSession.saving.markDirty();
    callbacks.refreshPadsFromModel();
    callbacks.showStatusMessage ("Recoloured bank: " + bank->name);
}

void BankActionFlows::fillEmptyPads (int bankIndex, AutoColourMode mode, juce::uint32 seed)
{
    if (services.setSession.readOnly.blockIfNotWritable ("bank.fill_empty"))
        return;
    auto& model = services.model;
    auto* bank = model.findBank (bankIndex);
    if (bank == nullptr)
        return;
    // The copy brings the Bank's current counter along and, unlike recolourBank, doesn't reset it,
    // so new placeholders carry on from the colours already handed out.
    Bank rule = *bank;
    rule.autoColourMode = mode;
    rule.colour = seed;
    const int cells = juce::jmax (1, bank->gridRows) * juce::jmax (1, bank->gridCols);
    int filled = 0;
    for (int slot = 0; slot < cells; ++slot)
    {
        // Existing pads keep their name and colour. In a grid of 2 by 3 with pads in slots 0, 2
        // and 5, slots 1, 3 and 4 are filled and the status reads "Filled 3 empty pads".
        if (model.findCart (bankIndex, slot) != nullptr)
            continue;
        auto& cart = model.getOrCreateCart (bankIndex, slot);
        cart.name = "Placeholder";
        cart.colour = scaffoldColour (rule, slot);
        ++filled;
    }
    // The Bank is looked up again after pads were created, and the counter advanced in the copy is
    // written back so the next new pad continues from there.
    bank = model.findBank (bankIndex);
    bank->autoColourIdx = rule.autoColourIdx;
    // With a full grid the copy's counter never moved, so the value written back is the old one
    // and the Set is not marked dirty.
    if (filled == 0)
        return;
    model.sendChangeMessage();
    services.setSession.saving.markDirty();
    callbacks.refreshPadsFromModel();
    callbacks.showStatusMessage ("Filled " + juce::String (filled) + " empty pad" + (filled == 1 ? "" : "s"));
}

// Reports an action that was refused; it changes nothing itself. The action text stands in
// mid-sentence in the status line and opens a sentence in the box, so it should read well in both:
// "Import" gives "Import blocked." and "Import would exceed that limit".
void BankActionFlows::showBankLimitReached (const juce::String& action)
{
    const auto limit = juce::String (SetModel::maxBankCount);
    callbacks.showStatusMessage ("Bank limit (" + limit + ") reached - " + action + " blocked.");
    juce::Logger::writeToLog ("[message-box] Bank limit reached");
    services.messageBoxes->show (MessageBoxes::Icon::information, "Bank limit reached",
                                 "Tarvelo Sets are limited to " + limit + " Banks. " + action
                                     + " would exceed that limit, so it was not performed.\n\nDelete one or more Banks to get below "
                                     + limit + ", then try again.");
}

} // namespace tarvelo
