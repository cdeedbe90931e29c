// SetSettingsFlows: opening the Set Settings dialog with its view.
#include "app/SetSettingsFlows.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "ui/editor/SetSettingsHostWindow.h"
#include "ui/theme/TextStyles.h"

#include <algorithm>

namespace tarvelo
{

// Starts from the actions makeSetSettingsActions builds for the file and adds the ones that need
// the Set open in the application. An action that is not assigned stays an empty std::function.
// Whether the Set is open is decided once here to choose what to assign, but the actions added
// below ask again when they run, because another Set can be opened while the dialog is up.
SetSettingsView::Actions SetSettingsFlows::makeSetSettingsViewActions (const juce::File& setFile,
                                                                       const juce::String& stableSetId)
{
    const auto base = makeSetSettingsActions (setFile);
    const auto open = callbacks.openSetFile();
    // An empty File means no Set is open, so it is ruled out before the paths are compared.
    const bool editsOpenSet = open != juce::File() && sameFile (open, setFile);

    SetSettingsView::Actions view;
    view.mayEditSet = base.maySave;
    view.renameSet = base.rename;
    view.saveCuePadDefaults = base.cuePadDefaults;
    view.saveRoutingDefaults = base.routingDefaults;
    view.saveKeyboardOverride = base.keyboardOverride;
    // The guard leaves the view's function empty when there is no save: a lambda around an empty
    // std::function would look callable and throw when called.
    if (base.saveSetTrigger)
        view.saveSetTrigger = [save = base.saveSetTrigger] (const SetTriggerBinding& binding)
        { return save (binding.key, binding.channel, binding.note); };
    if (callbacks.fillSetTriggerNoteBind)
        callbacks.fillSetTriggerNoteBind (view.noteBind, stableSetId);
    view.describeSetTriggerKeyConflict = base.keyConflictText;
    view.deleteSet = base.deleteSet;
    view.closeDialog = base.close;

    if (editsOpenSet)
    {
        // Run only while the dialog's Set is still the open one (as the
        // other actions do), so a switch never saves or deletes elsewhere.
        const auto whileOpen = [this, setFile] (std::function<void()> action) -> std::function<void()>
        {
            // Hands back an empty function for an empty action, so the view can still tell that
            // there is nothing to call.
            if (! action)
                return {};
            return [this, setFile, action]
            {
                // Asked at the moment of the click. If the dialog was built for Set A and B has
                // been opened since, now is B, the comparison fails and the user gets a message
                // instead of an action on B.
                const auto now = callbacks.openSetFile();
                if (now != juce::File() && sameFile (now, setFile))
                    action();
                else
                    callbacks.showStatusMessage (setChangedText);
            };
        };
        if (callbacks.saveSetSettings)
            view.saveSetSettings = whileOpen (callbacks.saveSetSettings);
        view.duplicateSet = base.saveAs;
        view.importSetPackage = base.importPackage;
        view.exportSetPackage = base.exportPackage;
        view.deleteBanks = [this, setFile] (const std::vector<SetSettingsView::BankRow>& banks)
        {
            // Found by token: an id may have passed to a Bank added since.
            std::vector<std::uint64_t> tokens;
            for (const auto& bank : banks)
                tokens.push_back (bank.runtimeToken);
            const auto now = callbacks.openSetFile();
            if (now == juce::File() || ! sameFile (now, setFile))
            {
                callbacks.showStatusMessage (setChangedText);
                return;
            }
            deleteBanksByToken (tokens);
        };
        // Reads the model afresh on each call, so Banks added, renamed or removed since the dialog
        // opened show up. It gives no rows once another Set is open, as the model then holds that
        // Set's Banks.
        view.listBankRows = [this, setFile]
        {
            std::vector<SetSettingsView::BankRow> rows;
            const auto now = callbacks.openSetFile();
            if (now == juce::File() || ! sameFile (now, setFile))
                return rows;
            // Without the callback the active index is -1, which equals no row's index, so no row
            // is marked active.
            const int active = callbacks.activeBankIndex ? callbacks.activeBankIndex() : -1;
            for (int i = 0; i < (int) services.model.banks.size(); ++i)
                if (const auto* bank = services.model.findBank (i))
                    rows.push_back ({ i, bank->id, bank->name, i == active, bank->runtimeToken });
            return rows;
        };
    }
    else
        view.listBankRows = [] { return std::vector<SetSettingsView::BankRow>(); };
    return view;
}

// Turns tokens into current indices, then deletes from the highest index down, so that a removal
// which moves later Banks up cannot change an index still waiting. Tokens for Banks 1, 3 and 3
// again become 3, 3, 1 after sorting and 3, 1 after the duplicates go. A token with no Bank left
// is skipped.
void SetSettingsFlows::deleteBanksByToken (const std::vector<std::uint64_t>& bankTokens)
{
    std::vector<int> indices;
    for (const auto token : bankTokens)
        if (const auto* bank = services.model.findBankByRuntimeToken (token))
            indices.push_back (bank->index);
    std::sort (indices.begin(), indices.end(), std::greater<>());
    // std::unique only drops neighbouring duplicates, so it depends on the sort just before it.
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    for (const int index : indices)
        callbacks.deleteBank (index);
}

// Raises the dialog if it already shows this Set; otherwise gathers the name, trigger, defaults
// and device names and builds a new one. The open Set's values come from the model, another Set's
// from its file.
void SetSettingsFlows::openSetSettingsDialog (const juce::File& setFile)
{
    if (window != nullptr)
    {
        if (sameFile (dialogFile, setFile))
        {
            // The generation advances before this early return too, so a request that only raises
            // the window counts as well.
            ++generation;
            window->toFront (true);
            return;
        }
        // A dialog for a different Set is replaced, not reused. dialogFile is cleared with it, so
        // it does not name a Set whose window is gone.
        window.reset();
        dialogFile = juce::File();
    }
    ++generation;

    const auto open = callbacks.openSetFile();
    const bool editsOpenSet = open != juce::File() && sameFile (open, setFile);
    if (! editsOpenSet && SQLiteSetStore::probeSoftDeleteState (setFile) == 2)
    {
        // Missing or unreadable: offer to take it off the list instead.
        if (callbacks.confirmDeleteSetFile)
            callbacks.confirmDeleteSetFile (setFile);
        return;
    }

    auto& model = services.model;
    juce::String stableSetId;
    if (editsOpenSet)
        stableSetId = model.stableSetId;
    else
    {
        // The call fills three values; only the stable id is used further on.
        juce::String fingerprint, storedName;
        SQLiteSetStore::readSetIdentity (setFile, stableSetId, fingerprint, storedName);
    }
    auto actions = makeSetSettingsViewActions (setFile, stableSetId);

    SetTriggerBinding trigger;
    trigger.stableSetId = stableSetId;
    if (callbacks.setTriggerFor)
    {
        trigger = callbacks.setTriggerFor (stableSetId);
        // The callback's result replaces the whole binding, so the id is put back afterwards.
        trigger.stableSetId = stableSetId;
    }

    const auto name = callbacks.setDisplayNameForFile ? callbacks.setDisplayNameForFile (setFile)
                                                      : setFile.getFileNameWithoutExtension();

    // Another Set starts from these, for whatever cannot be read.
    SetCartDefaults cuePadDefaults { CartPlayMode::restart, CartBehavior::normal, CartConcurrency::single };
    SetOutputRoutingDefaults routing;
    routing.outputBus = 0;
    routing.cueToHeadphones = false;
    SetKeyboardOverride keyboard;
    if (editsOpenSet)
    {
        // The values in memory are the ones in use, so the dialog shows those and not what was
        // last written to the file.
        cuePadDefaults = model.cartDefaults;
        routing = model.routing;
        keyboard = model.keyboard;
    }
    else
    {
        const auto path = setFile.getFullPathName();
        // The three reads are independent: a failure is logged and the next read still runs. The
        // error text is shared, so it is cleared in between to keep one read's message out of
        // another's log line.
        juce::String error;
        if (! SQLiteSetStore::readSetCartDefaultsFromFile (setFile, cuePadDefaults, error))
            juce::Logger::writeToLog ("set_settings_dialog.cue_pad_defaults_read_failed " + path + " " + error);
        error.clear();
        if (! SQLiteSetStore::readOutputRoutingDefaultsFromFile (setFile, routing, error))
            juce::Logger::writeToLog ("set_settings_dialog.routing_defaults_read_failed " + path + " " + error);
        error.clear();
        if (! SQLiteSetStore::readKeyboardOverrideFromFile (setFile, keyboard, error))
            juce::Logger::writeToLog ("set_settings_dialog.keyboard_override_read_failed " + path + " " + error);
    }

    const auto primary = callbacks.primaryDeviceName ? callbacks.primaryDeviceName() : juce::String ("No device");
    const auto second = callbacks.secondDeviceName ? callbacks.secondDeviceName() : juce::String();
    auto view = std::make_unique<SetSettingsView> (name, cuePadDefaults, routing, std::move (actions), primary, second,
                                                   keyboard, trigger);
    applyThemeColoursToTree (*view);
    showSetSettingsWindow (setFile, name, std::move (view));
}

} // namespace tarvelo
