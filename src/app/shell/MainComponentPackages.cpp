// The package operations: the frame's callbacks into the rest of the main
// component, and the Set package import's services and callbacks.
#include "app/shell/MainComponent.h"

#include "app/shell/AppPaths.h"

namespace tarvelo
{

PackageOperationFrame::Callbacks MainComponent::makePackageFrameCallbacks()
{
    PackageOperationFrame::Callbacks callbacks;
    callbacks.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    callbacks.setActivityText = [this] (const juce::String& text) { statusBar.setActivityText (text); };
    callbacks.stopAutoSave = [this] { setSession.saving.cancelAutoSave(); };
    callbacks.resumeAutoSave = [this]
    {
        if (setSession.saving.isDirty())
            setSession.saving.scheduleAutoSave();
    };
    callbacks.closeSetSettingsWindow = [this] { setSettingsFlows.closeWindowNow(); };
    return callbacks;
}

SetPackageExportFlows MainComponent::makeSetPackageExportFlows()
{
    return SetPackageExportFlows ({ packageFrame, packageWorker, packageJournal, setModel, setSession, setHistory,
                                    fileChoosers, messageBoxes, app::stagingRoot (platform::appDataRoot()) },
                                  { [this] { return static_cast<juce::Component*> (this); } });
}

SetPackageImportFlows MainComponent::makeSetPackageImports()
{
    SetPackageImportFlows::Services services { packageFrame, packageWorker, packageJournal, mediaLibrary, setsRegistry,
                                               audioEngine.busRouting, messageBoxes, fileChoosers, platform::appDataRoot() };
    SetPackageImportFlows::Callbacks host;
    host.showStatus = [this] (const juce::String& status, const juce::String& notification)
    { statusLine.apply ({ status, notification, true }); };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.openSetFile = [this] { return setSession.switching.isSetFileOpen() ? setSession.switching.getOpenSetFile() : juce::File(); };
    host.confirmDiscardCurrent = [this] (std::function<void()> continuation)
    { setSession.saving.confirmDiscardCurrent (std::move (continuation)); };
    host.loadSetFile = [this] (const juce::File& file)
    { setSession.switching.loadSetFile (file, true, nullptr, SetLoadRecovery::None); };
    host.registerAsCopy = [this] (const juce::File& file) { setSession.opening.registerAsCopy (file); };
    host.refreshSetsList = [this] { sidebarFlows.refreshSetsListAsync(); };
    host.previewBankPackage = [this] (const juce::File& file) { bankPackages.previewImportBankPackage (file); };
    host.previewBankCollectionPackage = [this] (const juce::File& file)
    { bankPackages.previewImportBankCollectionPackage (file); };

    return SetPackageImportFlows (std::move (services), std::move (host));
}

BankPackageFlows MainComponent::makeBankPackageFlows()
{
    BankPackageFlows::Callbacks host;
    host.activeBankIndex = [this] { return activeBankIndex; };
    host.setActiveBank = [this] (int bankIndex) { bankActions.setActiveBank (bankIndex); };
    host.showBankLimitReached = [this] (const juce::String& action) { bankActions.showBankLimitReached (action); };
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

} // namespace tarvelo
