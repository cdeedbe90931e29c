/*
 * Builds the actions behind the Set and Bank settings dialogs and owns the window that shows the
 * Set one. For the open Set, edits go into the shared model and mark it modified; for a Set that
 * is not open, they go to its file, with the defaults and the keyboard layout written by a worker
 * pool whose outcome is posted back to the message thread. The actions are made first and outlive
 * the moment they were made in, so edits look up their Set or Bank again when they run. Closing is
 * posted too, and a counter raised at each showing discards a close that has become outdated.
 */
#include "app/sets/SetSettingsFlows.h"

#include "model/SQLiteSetStore.h"
#include "model/SameFile.h"
#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "ui/editor/SetSettingsHostWindow.h"

#include <algorithm>

namespace tarvelo
{

SetSettingsFlows::SetSettingsFlows (SetSettingsServices servicesToUse, SetSettingsCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

SetSettingsFlows::~SetSettingsFlows()
{
    // The window goes first because many Set actions hold a plain pointer to this object, so a
    // view still holding them must not outlive it. The queued jobs hold only copies and a weak
    // reference, which is why they can finish during the wait below.
    window.reset();
    // Writes already asked for still land in their files; a read for the
    // window is only waited for. The answers find nobody.
    while (settingsFilePool.getNumJobs() > 0)
        juce::Thread::sleep (2);
}

//==============================================================================
bool SetSettingsFlows::stillValid (const Target& target) const
{
    const auto open = callbacks.openSetFile();
    // With no Set open this is false, so a dialog on a closed Set stays valid.
    const bool isOpen = open != juce::File() && sameFile (open, target.file);
    // Both directions count. A dialog made for the open Set turns stale when another Set is
    // opened, and one made for a closed Set (editsOpenSet false) turns stale once that Set is
    // opened: isOpen is then true, the two differ, and a direct file write that would go past the
    // model is refused.
    return isOpen == target.editsOpenSet;
}

// Wraps an action so that its target is checked at each call, not when the action is made. The
// wrapper keeps its own copies of the target and the action but a plain pointer to this object, so
// it must not be called after the object is gone.
template <typename Action>
auto SetSettingsFlows::guarded (const Target& target, Action action)
{
    return [this, target, action] (auto&&... args)
    {
        using Result = decltype (action (args...));
        if (! stillValid (target))
        {
            callbacks.showStatusMessage (setChangedText);
            // A value-initialised result: false for mayEditSet, so a stale dialog may not edit,
            // and nothing for the void actions.
            return Result();
        }
        return action (args...);
    };
}

// Decides once, from the Set open at this moment, whether the actions edit the model or the file;
// the guards later verify that the decision still holds. An action whose optional callback is
// absent is left unset, so the view has to test for it.
SetSettingsView::Actions SetSettingsFlows::makeSetSettingsActions (const juce::File& setFile,
                                                                   const juce::String& stableSetId)
{
    const auto open = callbacks.openSetFile();
    const Target target { setFile, open != juce::File() && sameFile (open, setFile) };
    SetSettingsView::Actions actions;
    auto& model = services.model;

    if (target.editsOpenSet)
    {
        // The callback answers true when the edit is blocked, hence the inversion.
        actions.mayEditSet = guarded (target, [this] { return ! callbacks.blockIfNotWritable ("set.settings.save"); });
        actions.renameSet = guarded (target, [this, &model] (const juce::String& name)
        {
            const auto trimmed = name.trim();
            // A blank name is dropped before anything changes, so the Set is not marked modified
            // for it.
            if (trimmed.isEmpty())
                return;
            // The flag is only raised here, never lowered: giving the same name a second time
            // before a save must not cancel the first rename. With "Show" stored, entering " Show
            // " trims to the same text and leaves the flag as it was.
            if (trimmed != model.displayName)
                model.displayNameDirty = true;
            model.displayName = trimmed;
            model.sendChangeMessage();
            callbacks.markDirty();
        });
        actions.saveCuePadDefaults = guarded (target, [this, &model] (SetCartDefaults defaults)
        {
            model.setCartDefaults (defaults);
            callbacks.refreshPadsFromModel();
            if (callbacks.rebindChangedCartsToPlanner)
                callbacks.rebindChangedCartsToPlanner();
            callbacks.markDirty();
        });
        actions.saveRoutingDefaults = guarded (target, [this, &model] (SetOutputRoutingDefaults routing)
        {
            model.setOutputRoutingDefaults (routing);
            callbacks.refreshPadsFromModel();
            callbacks.markDirty();
        });
        actions.saveKeyboardOverride = guarded (target, [this, &model] (SetKeyboardOverride keyboard)
        {
            model.keyboard = keyboard;
            callbacks.refreshPadsFromModel();
            callbacks.markDirty();
        });
        // The Set's own save, the copy and the packages run only while the
        // dialog's Set is still the open one, so a switch never saves or
        // deletes elsewhere.
        if (callbacks.saveSetSettings)
            actions.saveSetSettings = guarded (target, [this] { callbacks.saveSetSettings(); });
        actions.duplicateSet = guarded (target, [this] { callbacks.saveSetAs(); });
        if (callbacks.importSetPackage)
            actions.importSetPackage = guarded (target, [this] { callbacks.importSetPackage(); });
        if (callbacks.exportSetPackage)
            actions.exportSetPackage = guarded (target, [this] { callbacks.exportSetPackage(); });
        actions.deleteBanks = guarded (target, [this] (const std::vector<SetSettingsView::BankRow>& banks)
        {
            // Found by token: an id may have passed to a Bank added since.
            std::vector<std::uint64_t> tokens;
            for (const auto& bank : banks)
                tokens.push_back (bank.runtimeToken);
            deleteBanksByToken (tokens);
        });
        // Checked by hand instead of through the wrapper, so that merely listing the rows of a
        // stale dialog gives an empty list without a status message.
        actions.listBankRows = [this, target, &model]
        {
            std::vector<SetSettingsView::BankRow> rows;
            if (! stillValid (target))
                return rows;
            // Without the callback, -1 matches no index and no row is flagged as active.
            const int active = callbacks.activeBankIndex ? callbacks.activeBankIndex() : -1;
            for (int i = 0; i < (int) model.banks.size(); ++i)
                if (const auto* bank = model.findBank (i))
                    rows.push_back ({ i, bank->id, bank->name, i == active, bank->runtimeToken });
            return rows;
        };
    }
    else
    {
        // The flag picks which defaults are written, and the pointer for the other kind is null.
        // The pointers are only good during this call; the callee copies what they point at.
        actions.saveCuePadDefaults = guarded (target, [this, target] (SetCartDefaults defaults)
        { writeDefaultsToFile (target, true, &defaults, nullptr); });
        actions.saveRoutingDefaults = guarded (target, [this, target] (SetOutputRoutingDefaults routing)
        { writeDefaultsToFile (target, false, nullptr, &routing); });
        actions.saveKeyboardOverride = guarded (target, [this, target] (SetKeyboardOverride keyboard)
        { writeKeyboardToFile (target, keyboard); });
        if (callbacks.renameSetFile)
            actions.renameSet = guarded (target, [this, target] (const juce::String& name)
            {
                if (name.trim().isEmpty())
                    return;
                // Made before the check because the refusal needs the text; if nobody else holds
                // the Set it is not shown.
                const auto failure = "Could not rename " + callbacks.setDisplayNameForFile (target.file);
                if (! refusedByLiveOwner (target.file, failure))
                    callbacks.renameSetFile (target.file, name.trim());
            });
        // No Bank rows: a Set that is not open has no Banks in the model,
        // and they are edited once it is open (the list says so).
    }

    // Both modes. The Set's stable id: the open Set's, else the file's own.
    juce::String stableId = target.editsOpenSet ? model.stableSetId : juce::String();
    // Read while the actions are made and then captured by value, so the trigger actions below
    // keep naming this Set even if another one is opened meanwhile.
    if (! target.editsOpenSet)
    {
        juce::String fingerprint, name;
        SQLiteSetStore::readSetIdentity (setFile, stableId, fingerprint, name);
    }
    // Not guarded: the binding is passed on under the captured id and does not depend on which Set
    // is open.
    if (callbacks.saveSetTrigger)
        actions.saveSetTrigger = [this, stableId] (const SetTriggerBinding& binding)
        { return callbacks.saveSetTrigger (stableId, binding.key, binding.channel, binding.note); };
    if (callbacks.fillSetTriggerNoteBind)
        callbacks.fillSetTriggerNoteBind (actions.noteBind, stableSetId);
    if (callbacks.setTriggerKeyConflict)
        actions.describeSetTriggerKeyConflict = [safe = juce::WeakReference<SetSettingsFlows> (this),
                                                 stableId] (const juce::String& key)
        {
            auto* self = safe.get();
            return self != nullptr ? self->callbacks.setTriggerKeyConflict (key, stableId) : juce::String();
        };
    // Offered in both modes and not guarded, since it names its file outright instead of acting on
    // whatever is open.
    if (callbacks.confirmDeleteSetFile)
        actions.deleteSet = [this, setFile] { callbacks.confirmDeleteSetFile (setFile); };
    actions.closeDialog = [safe = juce::WeakReference<SetSettingsFlows> (this)]
    {
        if (auto* self = safe.get())
            self->requestClose();
    };
    return actions;
}

//==============================================================================
bool SetSettingsFlows::refusedByLiveOwner (const juce::File& file, const juce::String& failureText)
{
    // Without the callback no other owner can be found, and the write goes ahead.
    if (! callbacks.liveOtherOwnerOf)
        return false;
    // An empty answer means no other owner. Otherwise the user is told here, and the caller has
    // only to stop when this returns true.
    const auto owner = callbacks.liveOtherOwnerOf (file);
    if (owner.isEmpty())
        return false;
    // Its next save would write its own state over ours: nothing is written.
    callbacks.showStatusMessage (failureText + " (open in another instance: " + owner + ")");
    juce::Logger::writeToLog ("set_settings_dialog.refused_held_elsewhere " + file.getFileName() + " " + owner);
    return true;
}

// Shared path for both kinds of defaults. The owner check and the copies are made by the caller's
// thread, the write and its log line by the worker, and the registry update and status text by the
// message thread.
void SetSettingsFlows::writeDefaultsToFile (const Target& target, bool cuePadDefaults, const SetCartDefaults* defaults,
                                            const SetOutputRoutingDefaults* routing)
{
    const auto file = target.file;
    const auto display = callbacks.setDisplayNameForFile (file);
    const juce::String what = cuePadDefaults ? "Cue Pad defaults" : "Audio output defaults";
    const juce::String logId = cuePadDefaults ? "cue_pad_defaults" : "routing_defaults";
    if (refusedByLiveOwner (file, "Could not save " + what + " to " + display))
        return;

    // Written on the worker, in the order asked: a peer holding the file
    // busy must not hold the message thread. The outcome is reported here.
    const auto cuePads = defaults != nullptr ? *defaults : SetCartDefaults {};
    // The pointers lead to parameters of the calling action, which end when it returns, so the
    // values are copied before the job is queued. The kind not being saved becomes a default value
    // that the job never writes.
    const auto route = routing != nullptr ? *routing : SetOutputRoutingDefaults {};
    // Captures no plain pointer to this object: the job may be running while the destructor waits.
    // The weak reference is only passed along here and first resolved on the message thread.
    settingsFilePool.addJob ([file, cuePadDefaults, cuePads, route, display, what, logId,
                              safe = juce::WeakReference<SetSettingsFlows> (this)]
    {
        juce::String error;
        SetIdentityUpdate identity;
        const bool ok = cuePadDefaults ? SQLiteSetStore::writeSetCartDefaultsToFile (file, cuePads, error, &identity)
                                       : SQLiteSetStore::writeOutputRoutingDefaultsToFile (file, route, error, &identity);
        if (! ok)
            juce::Logger::writeToLog ("set_settings_dialog." + logId + "_save_failed " + file.getFileName() + " " + error);
        else
            juce::Logger::writeToLog ("set_settings_dialog." + logId + "_saved_inactive " + file.getFileName());
        juce::MessageManager::callAsync ([safe, file, ok, error, identity, display, what]
        {
            // Null once the object is destroyed. The write and its log entry have happened by
            // then; only the registry update and the status text are dropped.
            auto* self = safe.get();
            if (self == nullptr)
                return;
            if (! ok)
            {
                self->callbacks.showStatusMessage ("Could not save " + what + " to " + display
                                                   + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
                return;
            }
            // Starts as true so that a draft, or a file that gave no stable id, is reported as a
            // plain success: no registry update was tried, so none failed.
            bool listed = true;
            if (identity.stableSetId.isNotEmpty() && ! self->callbacks.isDraftSetFile (file))
            {
                // The registry takes a SetModel, so a temporary one carries the identity the write
                // returned. The shared model must not be used, as it holds a different Set or
                // none.
                SetModel touched;
                touched.stableSetId = identity.stableSetId;
                touched.contentFingerprint = identity.contentFingerprint;
                touched.sourcePackageId = identity.sourcePackageId;
                touched.displayName = identity.displayName;
                listed = self->services.registry.touch (touched, file, false);
            }
            self->callbacks.showStatusMessage (withSetListUpdateWarning ("Saved " + what + " to " + display, listed));
        });
    });
}

// Same route as the defaults, but this write returns no identity, so the registry is not touched
// and the status text never carries the list warning.
void SetSettingsFlows::writeKeyboardToFile (const Target& target, const SetKeyboardOverride& keyboard)
{
    const auto file = target.file;
    const auto display = callbacks.setDisplayNameForFile (file);
    if (refusedByLiveOwner (file, "Could not save keyboard layout to " + display))
        return;
    settingsFilePool.addJob ([file, keyboard, display, safe = juce::WeakReference<SetSettingsFlows> (this)]
    {
        juce::String error;
        const bool ok = SQLiteSetStore::writeKeyboardOverrideToFile (file, keyboard, error);
        if (! ok)
            juce::Logger::writeToLog ("set_settings_dialog.keyboard_override_save_failed " + file.getFileName() + " "
                                      + error);
        else
            juce::Logger::writeToLog ("set_settings_dialog.keyboard_override_saved_inactive " + file.getFileName());
        juce::MessageManager::callAsync ([safe, ok, error, display]
        {
            if (auto* self = safe.get())
                self->callbacks.showStatusMessage (ok ? "Saved keyboard layout to " + display
                                                      : "Could not save keyboard layout to " + display
                                                            + (error.isNotEmpty() ? " (" + error + ")" : juce::String()));
        });
    });
}

void SetSettingsFlows::deleteBanksByToken (const std::vector<std::uint64_t>& bankTokens)
{
    // Highest index first, so the indices still to delete stay valid.
    std::vector<int> indices;
    // A token that no longer matches a Bank is skipped. Only indices are kept, because pointers to
    // Banks could not be relied on once the first deletion has run.
    for (const auto token : bankTokens)
        if (const auto* bank = services.model.findBankByRuntimeToken (token))
            indices.push_back (bank->index);
    std::sort (indices.begin(), indices.end(), std::greater<>());
    // Removes neighbouring duplicates only, so it depends on the sort above. Indices 1, 3, 3 sort
    // to 3, 3, 1 and shrink to 3, 1. If 3 stayed twice, the second deletion would hit the Bank
    // that had moved into that place.
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    for (const int index : indices)
        callbacks.deleteBank (index);
}

//==============================================================================
BankSettingsActions SetSettingsFlows::makeBankSettingsActions (std::uint64_t bankToken)
{
    // Every action tied to a Bank holds its runtime token, not a pointer or index, so it still
    // finds the right Bank after others were added, deleted or moved.
    BankSettingsActions actions;
    auto& model = services.model;
    const auto* opened = model.findBankByRuntimeToken (bankToken);
    // The grid size is kept for revertPreview. With no such Bank it falls back to 1 by 1, which is
    // never shown, as reverting looks the Bank up again.
    const int rowsAtOpening = opened != nullptr ? opened->gridRows : 1;
    const int colsAtOpening = opened != nullptr ? opened->gridCols : 1;
    const juce::WeakReference<SetSettingsFlows> safe (this);

    // Runs `action` on the dialog's Bank while it exists, else says so.
    const auto onBank = [safe, bankToken] (auto action)
    {
        // Two ways to stop: silently when this object is gone, with a status text when only the
        // Bank is. The references handed to the action are valid for that one call and must not be
        // stored.
        return [safe, bankToken, action] (auto&&... args)
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            auto* bank = self->services.model.findBankByRuntimeToken (bankToken);
            if (bank == nullptr)
            {
                self->callbacks.showStatusMessage (bankGoneText);
                return;
            }
            action (*self, *bank, args...);
        };
    };
    // Shows a grid without storing it in the Bank's own fields. Sizes below 1 are raised for
    // display only: 0 rows by 8 columns is shown as 1 by 8.
    const auto showGrid = [] (SetSettingsFlows& self, const Bank& bank, int rows, int cols)
    {
        self.callbacks.showBankGrid (bank.index, juce::jmax (1, rows), juce::jmax (1, cols));
        self.callbacks.refreshPadsFromModel();
    };

    actions.maySave = [safe]
    {
        // Answers false when this object is gone, so a leftover dialog cannot save.
        auto* self = safe.get();
        return self != nullptr && ! self->callbacks.blockIfNotWritable ("bank.settings");
    };
    // Leaves gridRows and gridCols alone and does not mark the Set modified, which is what lets
    // revertPreview undo it by showing the opening size again.
    actions.gridPreview = onBank ([showGrid] (SetSettingsFlows& self, Bank& bank, int rows, int cols)
    { showGrid (self, bank, rows, cols); });
    // Does not use the common wrapper: if the Bank has been deleted there is nothing to restore,
    // and the status text about a missing Bank would be out of place.
    actions.revertPreview = [safe, bankToken, rowsAtOpening, colsAtOpening, showGrid]
    {
        if (auto* self = safe.get())
            if (auto* bank = self->services.model.findBankByRuntimeToken (bankToken))
                showGrid (*self, *bank, rowsAtOpening, colsAtOpening);
    };
    actions.gridApply = onBank ([showGrid] (SetSettingsFlows& self, Bank& bank, int rows, int cols)
    {
        // Taken before the fields are overwritten, since the planner callback needs the old cell
        // count. Going from 4 by 8 to 5 by 8 passes 32 while the Bank already says 40 cells. A
        // dimension of zero or less counts as no cells.
        const int oldCells = bank.gridRows > 0 && bank.gridCols > 0 ? bank.gridRows * bank.gridCols : 0;
        bank.gridRows = rows;
        bank.gridCols = cols;
        showGrid (self, bank, rows, cols);
        if (self.callbacks.reconcilePlannerAfterGridChange)
            self.callbacks.reconcilePlannerAfterGridChange (bank.index, oldCells);
        self.callbacks.markDirty();
    });
    actions.routing = onBank ([] (SetSettingsFlows& self, Bank& bank, int mode, int bus, bool toHeadphones)
    {
        // The model's answer decides: on false the pads are not redrawn and the Set is not marked
        // modified.
        if (self.services.model.setBankRouting (bank.index, mode, bus, toHeadphones))
        {
            self.callbacks.refreshPadsFromModel();
            self.callbacks.markDirty();
        }
    });
    actions.colour = onBank ([] (SetSettingsFlows& self, Bank& bank, AutoColourMode mode, juce::uint32 colour)
    {
        // Must run before the two assignments below, or the comparison would always find the
        // values equal. Saving the same mode and colour again keeps the index; changing either
        // starts it again at 0.
        if (mode != bank.autoColourMode || colour != bank.colour)
            bank.autoColourIdx = 0;
        bank.autoColourMode = mode;
        bank.colour = colour;
        self.services.model.sendChangeMessage();
        self.callbacks.refreshPadsFromModel();
        self.callbacks.markDirty();
    });
    actions.cuePadSettings = onBank ([] (SetSettingsFlows& self, Bank& bank, BankCartSettings settings)
    {
        if (self.services.model.setBankCartSettings (bank.index, settings))
        {
            self.callbacks.refreshPadsFromModel();
            if (self.callbacks.rebindChangedCartsToPlanner)
                self.callbacks.rebindChangedCartsToPlanner();
            self.callbacks.markDirty();
        }
    });
    actions.audioDefaults = onBank ([] (SetSettingsFlows& self, Bank& bank, BankAudioDefaults defaults)
    {
        // Saving unchanged defaults must not mark the Set modified.
        if (bank.audioDefaults == defaults)
            return;
        bank.audioDefaults = defaults;
        self.services.model.sendChangeMessage();
        self.callbacks.markDirty();
    });
    actions.trigger = onBank ([] (SetSettingsFlows& self, Bank& bank, int note, int channel, int key)
    {
        bank.midiNote = note;
        bank.midiChannel = channel;
        bank.keyboardKey = key;
        self.services.model.sendChangeMessage();
        self.callbacks.markDirty();
    });
    // The index is read when the action runs, as it may have shifted since the dialog opened. The
    // Bank reference may be dead after the callback, so nothing follows it.
    actions.deleteBank = onBank ([] (SetSettingsFlows& self, Bank& bank) { self.callbacks.deleteBank (bank.index); });
    if (callbacks.clearBank)
        actions.clearAll = onBank ([] (SetSettingsFlows& self, Bank& bank) { self.callbacks.clearBank (bank.index); });
    actions.saveNow = [safe]
    {
        if (auto* self = safe.get())
            self->callbacks.autoSaveNow();
    };
    if (callbacks.importSetPackage)
        actions.importPackage = [safe] { if (auto* self = safe.get()) self->callbacks.importSetPackage(); };
    // Passes the token on without looking the Bank up, so a Bank that is gone is left for the
    // callback to deal with.
    if (callbacks.exportBankPackage)
        actions.exportBank = [safe, bankToken] { if (auto* self = safe.get()) self->callbacks.exportBankPackage (bankToken); };
    if (callbacks.exportBankCollection)
        actions.exportCollection = [safe] { if (auto* self = safe.get()) self->callbacks.exportBankCollection(); };
    return actions;
}

//==============================================================================
void SetSettingsFlows::showSetSettingsWindow (const juce::File& setFile, const juce::String& setName,
                                              std::unique_ptr<juce::Component> view)
{
    // Raised even when the window is only brought forward, so that a close already posted for the
    // earlier showing does not shut the dialog just asked for.
    ++generation;
    // The same Set again keeps the existing window with whatever has been entered in it; the new
    // view is destroyed unused on return.
    if (window != nullptr && sameFile (dialogFile, setFile))
    {
        window->toFront (true);
        return;
    }
    window.reset();
    // Cleared together with the window, so that a null view leaves neither a window nor a file it
    // would belong to.
    dialogFile = juce::File();
    if (view == nullptr)
        return;

    // The bytes are marked as UTF-8 explicitly because a juce::String made from a plain char
    // pointer expects ASCII.
    window = std::make_unique<SetSettingsHostWindow> ("Set Settings " + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"))
                                                      + " " + setName);
    window->setUsingNativeTitleBar (true);
    // The window takes ownership of the view and sizes itself to it. This has to come before the
    // centring below, which reads the window's width and height.
    window->setContentOwned (view.release(), true);
    window->setResizable (false, false);
    window->onCloseRequested = [safe = juce::WeakReference<SetSettingsFlows> (this)]
    {
        if (auto* self = safe.get())
            self->requestClose();
    };
    // A null parent is allowed: JUCE then centres the window on the screen.
    auto* parent = callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
    window->centreAroundComponent (parent, window->getWidth(), window->getHeight());
    // Only now on the desktop: in its place, with its title bar and content.
    window->addToDesktop();
    window->setVisible (true);
    dialogFile = setFile;
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*window);
}

// The request comes from the window or from the view inside it, so destroying the window right
// here would delete objects whose code is still running. The generation is captured now, at the
// time of asking, and compared when the message is handled.
void SetSettingsFlows::requestClose()
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSettingsFlows> (this), requested = generation]
    {
        if (auto* self = safe.get())
            self->closeIfCurrent (requested);
    });
}

void SetSettingsFlows::closeIfCurrent (int requestedGeneration)
{
    // A close asked for before the dialog was opened again is stale.
    if (requestedGeneration != generation)
        return;
    // Reached only for the current showing: a close asked for at generation 4 is ignored if the
    // dialog was shown again and the counter is at 5. A second close for the same showing finds no
    // window and does no harm.
    window.reset();
    dialogFile = juce::File();
}

} // namespace tarvelo
