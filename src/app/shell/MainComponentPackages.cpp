// The package operations: the frame's callbacks into the rest of the main
// component, and the Set package import's services and callbacks.
#include "app/shell/MainComponent.h"

#include "app/shell/AppPaths.h"
#include "platform/FolderLauncher.h"
#include "platform/OpenFileHolders.h"
#include "platform/ProgramRestart.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

// Builds the callback records and service lists with which the package frame and the export,
// import, backup, Bank package and stinger import flows are constructed. The lambdas capture the
// main component and look its members up when they are called, so a flow must not outlive it. All
// five flows share one packageFrame and one packageWorker. They also lean on each other: the Set
// import passes Bank files to bankPackages, which borrows the Set import's validation dialog, and
// a stinger import ends in the Bank package commit.
PackageOperationFrame::Callbacks MainComponent::makePackageFrameCallbacks()
{
    PackageOperationFrame::Callbacks callbacks;
    callbacks.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    callbacks.setActivityText = [this] (const juce::String& text) { statusBar.setActivityText (text); };
    callbacks.stopAutoSave = [this] { setSession.saving.cancelAutoSave(); };
    callbacks.resumeAutoSave = [this]
    {
        // Whether an auto-save was pending at stopAutoSave is not remembered. The dirty flag
        // decides instead, so a Set with nothing to save gets no new auto-save, and one that
        // became dirty during the operation does.
        if (setSession.saving.isDirty())
            setSession.saving.scheduleAutoSave();
    };
    callbacks.closeSetSettingsWindow = [this] { setSettingsFlows.closeWindowNow(); };
    return callbacks;
}

// The service list is positional: its entries must stay in the order the flows' record declares
// them. The staging folder is worked out once, here, while the dialog parent is asked for at each
// use.
SetPackageExportFlows MainComponent::makeSetPackageExportFlows()
{
    return SetPackageExportFlows ({ packageFrame, packageWorker, packageJournal, setModel, setSession, setHistory,
                                    fileChoosers, messageBoxes, app::stagingRoot (platform::appDataRoot()) },
                                  { [this] { return static_cast<juce::Component*> (this); } });
}

// Services go in as a named record and callbacks as another, both handed over at the end. This
// import reaches the open Set only through the callbacks; setModel and setSession are not among
// its services, as they are for the export.
SetPackageImportFlows MainComponent::makeSetPackageImports()
{
    SetPackageImportFlows::Services services { packageFrame, packageWorker, packageJournal, mediaLibrary, setsRegistry,
                                               audioEngine.busRouting, messageBoxes, fileChoosers, platform::appDataRoot() };
    SetPackageImportFlows::Callbacks host;
    host.showStatus = [this] (const juce::String& status, const juce::String& notification)
    { statusLine.apply ({ status, notification, true }); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    // With no Set file open the answer is a default juce::File, whatever getOpenSetFile would
    // return then. The stinger import's callback of the same name has no such check and relies on
    // setIsOpen beside it.
    host.openSetFile = [this] { return setSession.switching.isSetFileOpen() ? setSession.switching.getOpenSetFile() : juce::File(); };
    // The continuation is moved into the Set session, which decides if and when it runs. Code that
    // must wait for the user's answer belongs inside it, not after this call.
    host.confirmDiscardCurrent = [this] (std::function<void()> continuation)
    { setSession.saving.confirmDiscardCurrent (std::move (continuation)); };
    host.loadSetFile = [this] (const juce::File& file)
    { setSession.switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None); };
    host.registerAsCopy = [this] (const juce::File& file) { setSession.opening.registerAsCopy (file); };
    host.refreshSetsList = [this] { sidebarFlows.refreshSetsListAsync(); };
    // Bank files met by the Set import continue in the Bank package flows. bankPackages is looked
    // up at the call, so it need not be built yet when this record is filled.
    host.previewBankPackage = [this] (const juce::File& file) { bankPackages.previewImportBankPackage (file); };
    host.previewBankCollectionPackage = [this] (const juce::File& file)
    { bankPackages.previewImportBankCollectionPackage (file); };

    // Both records are moved from here, so nothing may read services or host after this line.
    return SetPackageImportFlows (std::move (services), std::move (host));
}

BackupFlows MainComponent::makeBackupFlows()
{
    BackupFlows::Callbacks host;
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    // The folder is read from the settings store at each call, so a folder changed or restored
    // meanwhile counts from the next call on.
    host.backupFolder = [this] { return readBackupFolder (settingsStore, platform::appDataRoot()); };
    host.setsFolder = [this] { return appSettings.getDefaultSetsFolder(); };
    host.openSet = [this]() -> std::optional<BackupBundlePackage::SnapshotSet>
    {
        if (! setSession.switching.isSetFileOpen())
            return std::nullopt;
        // The fingerprint here is the one stored in the model, not one computed from its present
        // content. openSetSaveState below supplies both for comparison.
        return BackupBundlePackage::SnapshotSet { setSession.switching.getOpenSetFile(), setModel.stableSetId,
                                                  setModel.displayName, setModel.contentFingerprint };
    };
    host.openSetSaveState = [this]
    {
        // Read once, so that the flag and the decision to compute a fingerprint cannot disagree
        // within one record.
        const bool fileOpen = setSession.switching.isSetFileOpen();
        // Two fingerprints go out: first the one computed now, then the stored one. If the stored
        // one is A and an edit makes the content hash to B, the record carries B and A. Without an
        // open file the computation is skipped and the first stays empty.
        return OpenSetSaveState { setSession.saving.isSetModified(), setModel.displayNameDirty, fileOpen,
                                  fileOpen ? setModel.computeContentFingerprint() : juce::String(),
                                  setModel.contentFingerprint };
    };
    host.saveSetThen = [this] (std::function<void (bool)> then) { setSession.saving.saveSetThen (std::move (then)); };
    host.confirmDiscardCurrent = [this] (std::function<void()> continuation)
    { setSession.saving.confirmDiscardCurrent (std::move (continuation)); };
    host.loadSetFile = [this] (const juce::File& file)
    { setSession.switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None); };
    host.reloadSettingsAfterRestore = [this]
    {
        // The loaders of the constructor, then what shows their results.
        sidebarFlows.loadStoredState();
        appSettings.loadHotkeyMode();
        appSettings.loadHotkeyPreset();
        appSettings.loadCustomHotkeyLayout();
        audioOutput.applyStoredOutputVolumes();
        midi.loadMidiBindings();
        setSession.triggers.loadSetTriggers();
        audioOutput.loadBusRouting();
        // The policy is a value held by the main component, so the restored settings must be
        // loaded into it again. The host is measured afterwards, from the same store.
        hotstartPolicy = loadHotstartPolicy (settingsStore);
        runtime.measureHost (settingsStore);
        appSettings.loadApplicationSettings();
        deckView.refreshPlaylist();
        padStatus.refreshPadsFromModel();
    };
    host.refreshSetsList = [this] { sidebarFlows.refreshSetsListAsync(); };
    // Opens the folder that holds the package, not the package itself.
    host.revealPackage = [] (const juce::File& package) { platform::revealFolderInFileManager (package.getParentDirectory()); };
    host.quitWithoutAsking = [this] { setSession.saving.quitAfterCloseConfirmed(); };
    // The result of the restart request goes back to the backup flows, and onLaunched travels on
    // to the platform call. No main component is captured.
    host.restartProgram = [] (std::function<void()> onLaunched)
    { return platform::requestCurrentExecutableRestart (std::move (onLaunched)); };
    host.findOtherHolder = [] (const std::vector<juce::File>& files) { return platform::findProcessHoldingFiles (files, false); };
    return BackupFlows ({ packageFrame, packageWorker, packageJournal, setsRegistry, mediaLibrary, sampleCache, settingsStore,
                          fileChoosers, messageBoxes, platform::appDataRoot() },
                        std::move (host));
}

BankPackageFlows MainComponent::makeBankPackageFlows()
{
    BankPackageFlows::Callbacks host;
    // Returns the index as it is at the call, so a Bank switch made while a package is being read
    // is seen.
    host.activeBankIndex = [this] { return activeBankIndex; };
    host.setActiveBank = [this] (int bankIndex) { bankActions.setActiveBank (bankIndex); };
    host.showBankLimitReached = [this] (const juce::String& action) { bankActions.showBankLimitReached (action); };
    // The views follow the model first; then the planner gets the carts that changed. Both steps
    // are needed after an import, as refreshing the views is not relied on to rebind carts.
    host.refreshViewsFromModel = [this]
    {
        setViews.refreshViewsFromModel();
        plannerFlows.rebindChangedCartsToPlanner();
    };
    host.schedulePreloads = [this] { schedulePreloads(); };
    host.showPackageValidationFailureDialog = [this] (const packageValidation::Report& report)
    { setPackageImports.showPackageValidationFailureDialog (report); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    return BankPackageFlows ({ packageFrame, packageWorker, packageJournal, setModel, setSession, setHistory, mediaLibrary,
                               audioEngine.busRouting, fileChoosers, messageBoxes, platform::appDataRoot() },
                             std::move (host));
}

StingerImportFlows MainComponent::makeStingerImportFlows()
{
    StingerImportFlows::Callbacks host;
    host.showStatus = [this] (const juce::String& text) { showStatusMessage (text); };
    host.showBankLimitReached = [this] (const juce::String& action) { bankActions.showBankLimitReached (action); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.setIsOpen = [this] { return setSession.switching.isSetFileOpen(); };
    host.openSetFile = [this] { return setSession.switching.getOpenSetFile(); };
    // The Bank package commit's second stage places, saves and writes the
    // history; the ".stg" import has no journal record of its own.
    host.commitImportBankPackageStageTwo = [this] (BsiStingerBankHandOver&& handOver, std::function<void()> rollBack)
    {
        // The stinger hand-over is translated into the plan and result a Bank package import would
        // have produced, so both kinds of import share one commit.
        BankPackage::ImportPlan plan;
        plan.packageFile = handOver.packageFile;
        // Lower-cased so that the case of the file name does not matter: "Show.STG" gives ".stg",
        // with the dot.
        plan.packageExtension = handOver.packageFile.getFileExtension().toLowerCase();
        plan.bankName = handOver.bankName;
        plan.mediaIncluded = handOver.mediaIncluded;
        BankPackage::ImportResult result;
        result.mediaIncluded = handOver.mediaIncluded;
        result.mediaTotal = handOver.mediaTotalCount;
        result.mediaReused = handOver.mediaReusedCount;
        result.mediaCopied = handOver.mediaCopiedCount;
        result.mediaRegistered = handOver.mediaRegisteredCount;
        result.mediaMissing = handOver.mediaMissingCount;
        result.mediaInvalid = handOver.mediaInvalidCount;
        result.pathMap = handOver.sourceByMediaFile;
        // The Bank and carts are moved out of the hand-over, which is why the counts and the path
        // map are copied from it first. The last argument leaves its first member at its default
        // and passes the roll-back along with the commit.
        bankPackages.commitImportBankPackageStageTwo (plan, std::move (handOver.bank), std::move (handOver.carts), result,
                                                      { {}, std::move (rollBack) });
    };
    return StingerImportFlows ({ packageFrame, packageWorker, mediaLibrary, setModel, messageBoxes, fileChoosers },
                               std::move (host));
}

} // namespace tarvelo
