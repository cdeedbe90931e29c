// MainComponent: the callbacks of the flows behind the window chrome it owns
// (title bar, toolbar and status bar; the sidebars and their Set list; the
// Set Settings window).
#include "app/shell/MainComponent.h"

#include "sets/SetFileNames.h"
#include "sets/SetLockOwnerCheck.h"
#include "sets/SetTriggerKeyConflicts.h"
#include "ui/keyboard/KeyMatching.h"

namespace tarvelo
{

// Wires the title bar, toolbar, status bar, sidebars and Set Settings window to the rest of the
// main component. Each factory fills a struct of lambdas and moves it, with the objects the flows
// work on, into the flows object it returns. The lambdas forward to the Set session, Bank actions,
// package flows and audio output when they are called, so nothing they reach is used while the
// factories run. Several user actions, such as exporting a Set package, appear in more than one
// struct and end in the same method.
WindowChromeFlows MainComponent::makeWindowChromeFlows()
{
    // The initialisers are matched by position, so their order must stay that of the fields in
    // WindowChromeServices.
    WindowChromeServices services { *this,    titleBar,          toolbar,      statusBar,  audioEngine,
                                    runtime,  instanceStatusView.getTexts(), setModel,   setHistory, setSession,
                                    cueLaunch, cueLedger,        bankActions,  padStatus,  sampleCache };
    WindowChromeCallbacks host;
    host.currentStatusText = [this] { return statusLine.current(); };
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.showSettingsMenu = [this] { settingsWindow.showSettingsMenu(); };
    // The true is what the MIDI flows' storeVolume passes as well; their applyVolume passes false.
    // A volume set from the window chrome therefore takes the storing path on each call.
    host.setMasterVolume = [this] (float value) { audioOutput.setMasterVolume (value, true); };
    host.setPhoneVolume = [this] (float value) { audioOutput.setPhoneVolume (value, true); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    host.showStorageCleanupView = [this] { storageCleanup.showStorageCleanupView(); };
    host.exportSetPackage = [this] { setPackageExport.exportSetPackage(); };
    host.importSetPackage = [this] { setPackageImports.importSetPackage(); };
    host.exportBankPackage = [this] { bankPackages.exportBankPackage(); };
    host.exportBankCollection = [this] { bankPackages.exportBankCollectionPackage(); };
    host.importStingerBank = [this] { stingerImports.importBsiStingerBank(); };
    host.processingPreset = [this] { return audioSettings.getProcessingPreset(); };
    return WindowChromeFlows (services, std::move (host));
}

// Builds the callbacks of the sidebars and their Set list. Opening, saving, renaming and package
// work all go to the same Set session and package flows the other windows use, so a Set changed
// from the list follows the same path as one changed elsewhere.
SidebarFlows MainComponent::makeSidebarFlows()
{
    SidebarServices services { setsRegistry, settingsStore, setsList, sidebar, rightSidebar, pools.setDiscovery };
    // This runs while the members are built, before this component can hand
    // out weak references: each callback takes its own when it runs, and what
    // runs after a confirmation runs only while this component is alive.
    SidebarCallbacks host;
    host.openSetFile = [this] { return setSession.switching.getOpenSetFile(); };
    host.isSetSwitchInProgress = [this] { return setSession.switching.isSetSwitchInProgress(); };
    host.confirmDiscardCurrent = [this] (std::function<void()> then)
    {
        // The continuation takes ownership of then, because it may run after this call has
        // returned and the parameter is gone. The weak reference is tested first, since then may
        // itself reach into this component.
        setSession.saving.confirmDiscardCurrent ([safe = juce::WeakReference<MainComponent> (this), then = std::move (then)]
        {
            if (safe.get() != nullptr)
                then();
        });
    };
    host.openWithDuplicateCheck = [this] (const juce::File& file) { setSession.opening.openWithDuplicateCheck (file); };
    host.newSet = [this]
    {
        // The new Set is created only inside the continuation, so the open Set is not replaced
        // before the confirmation lets it go on. The component is reached through self, not a
        // captured this, which could dangle by then.
        setSession.saving.confirmDiscardCurrent ([safe = juce::WeakReference<MainComponent> (this)]
        {
            if (auto* self = safe.get())
                self->setSession.switching.createNewSetInDefaultFolder (false);
        });
    };
    host.newSetAsDraft = [this] { setSession.saving.newSetAsDraft(); };
    // The empty argument is the follow-up step: nothing is to run once the Set has been saved.
    host.saveSetAs = [this] { setSession.saving.saveSetAsThen ({}); };
    host.renameSetFromSidebar = [this] (const juce::File& file, const juce::String& name)
    {
        setSession.files.renameSetFromSidebar (file, name);
    };
    host.exportSetPackage = [this] { setPackageExport.exportSetPackage(); };
    host.importSetPackage = [this] { setPackageImports.importSetPackage(); };
    host.openSetSettingsDialog = [this] (const juce::File& file) { setSettingsFlows.openSetSettingsDialog (file); };
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    // Calling resized() directly lays the children out again even though this component's own
    // bounds have not changed; setting the same bounds would not do that.
    host.relayout = [this] { resized(); };
    host.defaultSetsFolder = [this] { return appSettings.getDefaultSetsFolder(); };
    host.ensureDefaultSetsFolder = [this] { return appSettings.ensureDefaultSetsFolder(); };
    return SidebarFlows (services, std::move (host));
}

// Builds the callbacks of the Set Settings window and its trigger page. Edits to pads and Bank
// grids need the planner callbacks below as well as the model change, and saving goes through the
// Set session. Plain forwarders capture this directly; the note-learning callbacks hold a weak
// reference instead.
SetSettingsFlows MainComponent::makeSetSettingsFlows()
{
    SetSettingsCallbacks host;
    host.openSetFile = [this] { return setSession.switching.getOpenSetFile(); };
    host.blockIfNotWritable = [this] (const juce::String& action) { return setSession.readOnly.blockIfNotWritable (action); };
    host.activeBankIndex = [this] { return activeBankIndex; };
    host.markDirty = [this] { setSession.saving.markDirty(); };
    host.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    host.saveSetAs = [this] { setSession.saving.saveSetAsThen ({}); };
    host.exportSetPackage = [this] { setPackageExport.exportSetPackage(); };
    host.exportBankPackage = [this] (std::uint64_t bankToken) { bankPackages.exportBankPackage (bankToken); };
    host.exportBankCollection = [this] { bankPackages.exportBankCollectionPackage(); };
    host.autoSaveNow = [this]
    {
        // The waiting auto-save is cancelled before saving at once, so that it does not come due
        // afterwards and save the same changes a second time.
        setSession.saving.cancelAutoSave();
        setSession.saving.autoSaveCurrentSet();
    };
    host.deleteBank = [this] (int bankIndex) { bankActions.deleteBank (bankIndex); };
    // Clearing goes through the confirming method, while deleteBank above is called without one at
    // this point.
    host.clearBank = [this] (int bankIndex) { bankActions.confirmClearBank (bankIndex); };
    host.showBankGrid = [this] (int bankIndex, int rows, int cols)
    {
        // Runs through all panels without stopping at the first match, because one Bank may be
        // shown in several. With panels on Banks 0, 2 and 2, a call for Bank 2 resizes the second
        // and third and leaves the first alone.
        for (int p = 0; p < cartwall.getPanelCount(); ++p)
            if (auto& panel = cartwall.getPanel (p); panel.getBankIndex() == bankIndex)
                panel.setGridSize (rows, cols);
    };
    host.setTriggerKeyConflict = [this] (const juce::String& key, const juce::String& stableSetId)
    {
        return keyboard.describeSetTriggerKeyConflict (key, stableSetId);
    };
    host.confirmDeleteSetFile = [this] (const juce::File& file) { setSession.files.confirmDeleteSetFile (file); };
    host.renameSetFile = [this] (const juce::File& file, const juce::String& name) { setSession.files.renameSetFromSidebar (file, name); };
    host.importSetPackage = [this] { setPackageImports.importSetPackage(); };
    // The planner follows the dialogs' changes to pads and Bank grids.
    host.rebindChangedCartsToPlanner = [this] { plannerFlows.rebindChangedCartsToPlanner(); };
    host.reconcilePlannerAfterGridChange = [this] (int bankIndex, int oldCellCount)
    {
        plannerFlows.reconcilePlannerAfterGridChange (bankIndex, oldCellCount);
    };
    host.liveOtherOwnerOf = [this] (const juce::File& file)
    {
        // This instance's own id is passed along so that its own lock can be told from another
        // instance's. Only the owner's name is handed on.
        return findLiveOtherLockOwner (runtime.locks, file, runtime.identity.instanceId).ownerName;
    };
    host.setDisplayNameForFile = [this] (const juce::File& file) { return setSession.switching.setDisplayNameForFile (file); };
    host.isDraftSetFile = [] (const juce::File& file) { return isDraftSetFile (file); };
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.refreshSetsList = [this] { setsList.refresh(); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };

    // The Set Settings dialog: its trigger page learns and checks through the
    // MIDI flows and the Set trigger store.
    host.saveSetTrigger = [this] (const juce::String& stableSetId, const juce::String& key, int channel, int note)
    {
        // The binding takes channel before note, whereas the conflict check below takes note
        // before channel. Both are plain ints, so a swap would compile unnoticed.
        return setSession.triggers.getSetTriggers().saveSetTriggerBinding ({ stableSetId, key, channel, note });
    };
    host.setTriggerFor = [this] (const juce::String& stableSetId)
    {
        const auto* found = setSession.triggers.getSetTriggers().findBindingForSet (stableSetId);
        // Returns a copy, so the caller keeps no pointer into the trigger store. A Set without a
        // binding gets one with its own id, an empty key, channel 0 and note -1, and the caller
        // never has to handle null.
        return found != nullptr ? *found : SetTriggerBinding { stableSetId, {}, 0, -1 };
    };
    host.fillSetTriggerNoteBind = [this] (NoteBindAccess& access, const juce::String& stableSetId)
    {
        // Taken when the dialog asks for its callbacks, by which time the component is fully
        // built. The lambdas below are stored in access, which may outlive this call, so each
        // tests the reference before use.
        const juce::WeakReference<MainComponent> safe (this);
        access.beginNoteLearn = [safe] (std::function<void (int, int)> done)
        {
            // If the component is gone, no learning starts and done is dropped without being
            // called.
            if (auto* self = safe.get())
                self->midi.startMidiLearn (std::move (done));
        };
        access.cancelNoteLearn = [safe]
        {
            if (auto* self = safe.get())
                self->midi.cancelMidiLearn();
        };
        // The third argument, a Bank to exclude, is ignored: a Set trigger belongs to a Set, so -1
        // is passed on and the Set's id goes last. The return type is spelled out because the
        // empty braces at the end could not be deduced.
        access.describeNoteConflict = [safe, stableSetId] (int note, int channel, int) -> juce::String
        {
            if (auto* self = safe.get())
                return self->midi.describeTriggerBinding (note, channel, -1, -1, ccNoAction, stableSetId);
            return {};
        };
        access.isReservedKey = [safe] (const juce::String& description)
        {
            // The stored text is parsed into a key before the check. Once the component is gone,
            // every key is answered as not reserved.
            return safe.get() != nullptr && isReservedSetTriggerKey (parseStoredKey (description));
        };
    };
    host.saveSetSettings = [this] { setSession.saving.saveSetSettings(); };
    host.primaryDeviceName = [this] { return audioEngine.getCurrentDeviceName(); };
    host.secondDeviceName = [this] { return audioOutput.headphonesRouteName(); };
    return SetSettingsFlows ({ setModel, setsRegistry }, std::move (host));
}

} // namespace tarvelo
