/*
 * Builds the Bank Settings dialog from a snapshot of one Bank, launches it and remembers its
 * window so it can be closed with the Set. The dialog works on copied values; its actions and
 * conflict checks reach back through a weak reference and the Bank's run-time token, which is
 * turned into the current index at each call. The windows are remembered by safe pointers that go
 * null when a window is deleted, so closed ones are dropped from the list whenever it is next
 * used.
 */
#include "app/pads/BankSettingsFlows.h"

#include "model/SetModel.h"
#include "sets/SetTriggerKeyConflicts.h"
#include "settings/views/PanelSettingsDialog.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/widgets/ConfirmDialog.h"

namespace tarvelo
{

// An empty result means there is no conflict to show. Only the first one found is reported, so a
// key that both loads a Set and focuses another Bank mentions only the Set.
juce::String describeBankKeyConflictText (const SetModel& model, int bankIndex, int keyCode, bool setTriggerUsesKey,
                                          const PadKeyLayout& layout)
{
    if (setTriggerUsesKey)
        return "Loads a Set, so this key won't focus this Bank.";
    const auto conflict = findBankFocusKeyConflict (bankFocusKeysOf (model), bankIndex, keyCode, layout);
    if (conflict.kind == BankFocusKeyConflict::otherBank)
    {
        const auto* other = model.findBank (conflict.bankIndex);
        // A Bank without a name is shown by its number counted from one: index 4 reads "Bank 5".
        const auto name = other != nullptr && other->name.isNotEmpty() ? other->name
                                                                         : "Bank " + juce::String (conflict.bankIndex + 1);
        return "Also focuses \"" + name + "\".";
    }
    if (conflict.kind == BankFocusKeyConflict::padKey)
        return "Shadows a pad key in the positional layout.";
    return {};
}

//==============================================================================
BankSettingsFlows::BankSettingsFlows (SetModel& m, Callbacks c) : model (m), callbacks (std::move (c)) {}

// The safe pointers don't own the windows, so without this the dialogs would stay open after the
// object that serves them is gone.
BankSettingsFlows::~BankSettingsFlows()
{
    closeAll();
}

// A window closed by the operator leaves a null entry behind. Entries are removed here and not at
// closing time, so the other methods call this before they count, index or extend the list.
void BankSettingsFlows::forgetClosedDialogs()
{
    openDialogs.erase (std::remove_if (openDialogs.begin(), openDialogs.end(),
                                       [] (const auto& window) { return window == nullptr; }),
                       openDialogs.end());
}

int BankSettingsFlows::getOpenDialogCount()
{
    forgetClosedDialogs();
    return (int) openDialogs.size();
}

juce::DialogWindow* BankSettingsFlows::getOpenDialog (int index)
{
    forgetClosedDialogs();
    // A negative or too large index gives nullptr. Since closed windows are dropped first, an
    // index can shift between two calls.
    return juce::isPositiveAndBelow (index, (int) openDialogs.size()) ? openDialogs[(size_t) index].getComponent() : nullptr;
}

void BankSettingsFlows::closeAll()
{
    forgetClosedDialogs();
    // Deleted here, not posted: their actions must not outlive the Set.
    auto dialogs = std::move (openDialogs);
    // The list is emptied before the first window is deleted, so code that runs during a deletion
    // and comes back here finds no half-deleted entries. If one deletion takes another window with
    // it, that pointer reads null and deleting null does nothing.
    openDialogs.clear();
    for (auto& window : dialogs)
        delete window.getComponent();
}

void BankSettingsFlows::showForBank (int bankIndex)
{
    const auto* bank = model.findBank (bankIndex);
    if (bank == nullptr || ! callbacks.makeActions)
        return;

    // Everything the dialog shows at opening is copied here. Later changes to the Bank don't reach
    // these values, and the bank pointer is not kept past this method.
    PanelSettingsDialog::BankValues values;
    values.bankIndex = bankIndex;
    values.rows = bank->gridRows;
    values.cols = bank->gridCols;
    values.routing.bankRoutingMode = bank->defaultRoutingMode;
    values.routing.bankOutputBus = bank->defaultOutputBus;
    values.routing.bankCueToHeadphones = bank->defaultCueToHeadphones;
    values.routing.setOutputBus = model.routing.outputBus;
    values.routing.setCueToHeadphones = model.routing.cueToHeadphones;
    values.routing.audioDefaults = bank->audioDefaults;
    values.routing.masterRouteName = callbacks.masterRouteName ? callbacks.masterRouteName() : juce::String();
    if (values.routing.masterRouteName.isEmpty())
        values.routing.masterRouteName = "No device";
    values.routing.phoneRouteName = callbacks.phoneRouteName ? callbacks.phoneRouteName() : juce::String();
    values.autoColourMode = bank->autoColourMode;
    values.colour = bank->colour;
    values.cartSettings = bank->cartDefaults;
    values.setCartDefaults = model.cartDefaults;
    values.midiNote = bank->midiNote;
    values.midiChannel = bank->midiChannel;
    values.keyCode = bank->keyboardKey;
    // Negative sizes count as 0, so such a grid gives no preview cells. Only slots that hold a pad
    // are added, each with its slot number, so the gaps between them can be told.
    const int cells = std::max (0, bank->gridRows) * std::max (0, bank->gridCols);
    for (int slot = 0; slot < cells; ++slot)
        if (const auto* cart = model.findCart (bankIndex, slot))
            values.previewCells.push_back ({ slot, cart->colour });

    const auto token = bank->runtimeToken;
    // An unnamed Bank at index 0 is titled "Bank 1". CharPointer_UTF8 makes JUCE read the escaped
    // bytes as UTF-8, which a plain char literal would not ensure.
    const auto title = "Bank Settings " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " "
                       + (bank->name.isNotEmpty() ? bank->name : "Bank " + juce::String (bankIndex + 1));

    // The learn and conflict callbacks find the Bank again by its token and
    // answer nothing once this object or the Bank is gone.
    NoteBindAccess noteBind;
    // This runs first because the two describe functions set below replace whatever it put in
    // their place.
    if (callbacks.fillNoteBind)
        callbacks.fillNoteBind (noteBind);
    const juce::WeakReference<BankSettingsFlows> safe (this);
    // Looks the index up at each call instead of keeping the one from opening, since a Bank's
    // index can change while its dialog is open. -1 means that this object or the Bank is gone.
    const auto indexOfBank = [safe, token]() -> int
    {
        auto* self = safe.get();
        const auto* b = self != nullptr ? self->model.findBankByRuntimeToken (token) : nullptr;
        return b != nullptr ? b->index : -1;
    };
    // The dialog's third argument is ignored; the Bank to leave out is the index found just now.
    noteBind.describeNoteConflict = [safe, indexOfBank] (int note, int channel, int) -> juce::String
    {
        auto* self = safe.get();
        const int index = indexOfBank();
        if (self == nullptr || index < 0 || ! self->callbacks.describeNoteConflict)
            return {};
        return self->callbacks.describeNoteConflict (note, channel, index);
    };
    noteBind.describeBankKeyConflict = [safe, indexOfBank] (int keyCode, int) -> juce::String
    {
        auto* self = safe.get();
        const int index = indexOfBank();
        if (self == nullptr || index < 0)
            return {};
        // Both callbacks are optional: without them no Set trigger is assumed and a default layout
        // is used.
        const bool setTrigger = self->callbacks.setTriggerUsesKey && self->callbacks.setTriggerUsesKey (keyCode);
        const auto layout = self->callbacks.currentHotkeyLayout ? self->callbacks.currentHotkeyLayout() : PadKeyLayout {};
        return describeBankKeyConflictText (self->model, index, keyCode, setTrigger, layout);
    };

    auto actions = callbacks.makeActions (token);
    // Makes a dialog action from one of the two scaffold callbacks. It takes a pointer to the
    // member, not the function, so one lambda serves both and the callback is read from this
    // object when the button is pressed.
    const auto onBankNow = [safe, indexOfBank] (auto member)
    {
        return [safe, indexOfBank, member] (AutoColourMode mode, juce::uint32 colour)
        {
            auto* self = safe.get();
            const int index = indexOfBank();
            if (self != nullptr && index >= 0 && self->callbacks.*member)
                (self->callbacks.*member) (index, mode, colour);
        };
    };
    // With no callback set, the action that makeActions supplied stays in place.
    if (callbacks.recolourBank)
        actions.recolour = onBankNow (&Callbacks::recolourBank);
    if (callbacks.fillEmptyPads)
        actions.fillEmpty = onBankNow (&Callbacks::fillEmptyPads);
    // Values, actions and note access are moved into the dialog and must not be read after this.
    // The dialog itself is then handed over to the launcher.
    auto dialog = std::make_unique<PanelSettingsDialog> (std::move (values), std::move (actions), std::move (noteBind));
    dialog->setComponentID ("bank-settings-dialog");
    auto* parent = callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
    auto* window = launchThemedDialog (parent, title, std::move (dialog), 0);
    if (window == nullptr)
        return;
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*window);
    // Closed windows are cleared out before the new one is added, so the list doesn't grow with
    // each dialog opened and closed.
    forgetClosedDialogs();
    openDialogs.emplace_back (window);
}

} // namespace tarvelo
