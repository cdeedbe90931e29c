// MainComponent: the one place where the views' callbacks are assigned. Each
// callback captures the main component, which owns every view and outlives
// them, and forwards to one of its operations. The rows are grouped by view.
#include "app/shell/MainComponent.h"

#include <set>

namespace tarvelo
{

void MainComponent::wireCallbacks()
{
    // The Media Library's entries: the key chord and the library panel's relays.
    keyboard.importToMediaLibraryDev = [this] { libraryImport.importToMediaLibraryDev(); };
    sidebar.onAddLibraryFiles = [this] { libraryImport.addFilesToMediaLibrary(); };
    sidebar.onAddLibraryFolder = [this] { libraryImport.addFolderToMediaLibrary(); };
    sidebar.onWatchLibraryFolder = [this] { libraryImport.chooseLibraryFolder(); };
    sidebar.onRefreshLibraryFolder = [this] (const juce::String& path) { libraryImport.refreshFolderInMediaLibrary (path); };
    sidebar.onRefreshWatchedFolder = [this] (const juce::String& path) { libraryImport.refreshWatchedFolder (path); };
    sidebar.onRemoveLibraryFolder = [this] (const juce::String& path) { libraryImport.removeFolderFromMediaLibrary (path); };
    sidebar.onLibraryDrop = [this] (const juce::StringArray& paths, const juce::String& folderPath, const juce::String& folderId)
    {
        libraryImport.handleLibraryDrop (paths, folderPath, folderId);
    };

    // The Media Library panel: the library, its relays to the import flows,
    // asset usage and removal, and the pad lookup for pads dropped on folders.
    libraryPanel.setMediaLibrary (&mediaLibrary);
    libraryPanel.onAssetUsageMenu = [this] (const juce::String& assetId) { return padMedia.describeAssetUsage (assetId); };
    libraryPanel.onRemoveAssetsFromLibrary = [this] (const juce::StringArray& assetIds)
    {
        padRemoval.requestRemoveAssetsFromLibrary (assetIds);
    };
    libraryPanel.onFilesDropped = [this] (const juce::StringArray& paths, const juce::String& folderPath,
                                          const juce::String& folderId)
    {
        if (sidebar.onLibraryDrop)
            sidebar.onLibraryDrop (paths, folderPath, folderId);
    };
    libraryPanel.setCartAssetResolver ([this] (int bankIndex, int slot)
    {
        const auto* cart = setModel.findCart (bankIndex, slot);
        return cart != nullptr ? cart->mediaAssetId : juce::String();
    });
    libraryPanel.onAddFiles = [this] { if (sidebar.onAddLibraryFiles) sidebar.onAddLibraryFiles(); };
    libraryPanel.onAddFolder = [this] { if (sidebar.onAddLibraryFolder) sidebar.onAddLibraryFolder(); };
    libraryPanel.onWatchFolder = [this] { if (sidebar.onWatchLibraryFolder) sidebar.onWatchLibraryFolder(); };
    libraryPanel.onRefreshSourceFolder = [this] (const juce::String& path)
    {
        if (sidebar.onRefreshLibraryFolder) sidebar.onRefreshLibraryFolder (path);
    };
    libraryPanel.onRemoveSourceFolder = [this] (const juce::String& path)
    {
        if (sidebar.onRemoveLibraryFolder) sidebar.onRemoveLibraryFolder (path);
    };
    libraryPanel.onRefreshWatchedFolder = [this] (const juce::String& path)
    {
        if (sidebar.onRefreshWatchedFolder) sidebar.onRefreshWatchedFolder (path);
    };
    libraryPanel.watchedFolderPaths = [this]
    {
        juce::StringArray paths;
        for (const auto& folder : watchedFolders.getFolders())
            paths.add (folder.folder.getFullPathName());
        return paths;
    };
    sidebar.setLibrary (&libraryPanel);

    // The preview player: its settings, the cue pad editor's preview
    // buttons and the library's "Preview".
    previewFlows.applySettings (settingsStore);
    cuePadEditor.setPreviewPlayer (&previewFlows.getPlayer());
    // The keyboard comes back here: the operator's next Escape is the panic
    // (which stops the preview), not the library list's selection.
    libraryPanel.onPreviewAsset = [this] (const juce::String& assetId, const juce::String& title)
    {
        previewFlows.previewAsset (assetId, title);
        grabKeyboardFocus();
    };
    // Over the sidebars and the cart wall, under the banners and overlays.
    addChildComponent (previewFlows.getStrip(), getIndexOfChildComponent (&audioRecoveryBanner));

    windowChrome.wireTitleBar();
    windowChrome.wireToolbar();
    wireMissingMedia();
    // The sidebars' Set list is wired by the sidebar flows, the deck view by
    // attachDeckView; the output volumes are applied at start-up (step 10).

    // The cue pad editor draws stored peaks while a pad is not in memory.
    cuePadEditor.setWaveformProvider (&waveformProvider);

    // Bank tabs.
    bankTabs.onTabSelected = [this] (int bank) { bankActions.setActiveBank (bank); };
    bankTabs.onAddBank = [this]
    {
        if (const int added = bankActions.addBank(); added >= 0)
            bankActions.setActiveBank (added);
    };
    bankTabs.onRenameBank = [this] (int bank, const juce::String& name) { bankActions.renameBank (bank, name); };
    bankTabs.onDeleteBank = [this] (int bank) { bankActions.deleteBank (bank); };
    bankTabs.onBankSettings = [this] (int bank) { bankActions.showBankSettingsFromTab (bank); };
    bankTabs.onExportBank = [this] (int bank)
    {
        bankActions.setActiveBank (bank);
        bankPackages.exportBankPackage();
    };
    bankTabs.onImportBank = [this] (int bank)
    {
        bankActions.setActiveBank (bank);
        setPackageImports.importSetPackage();
    };
    bankTabs.onExportBankCollection = [this] (int bank)
    {
        bankActions.setActiveBank (bank);
        bankPackages.exportBankCollectionPackage();
    };

    // Bank panels, panel 0 first.
    for (int panelIndex = 0; panelIndex < CartwallView::numPanels; ++panelIndex)
    {
        auto& panel = cartwall.getPanel (panelIndex);

        panel.onPadPressed = [this] (int bank, int slot) { cueLaunch.triggerAndSelectCart (bank, slot); };
        panel.onPadReleased = [this] (int bank, int slot) { cueLaunch.releaseCartAt (bank, slot); };
        panel.onEmptyPadClicked = [this] (int bank, int slot) { bankActions.assignSlot (bank, slot); };
        panel.onEditPad = [this] (int bank, int slot) { bankActions.editSlot (bank, slot); };
        panel.onStopPad = [this] (int bank, int slot)
        {
            if (const auto* cart = setModel.findCart (bank, slot); cart != nullptr && cart->filePath.isNotEmpty())
                cueVoices->stopCart (cart->id);
        };
        panel.onRemovePad = [this] (int bank, int slot) { bankActions.removePadAsked (bank, slot); };
        panel.onBankSelected = [this] (int, int)
        {
            bankActions.updateActiveBankHighlight();
            padStatus.refreshPadsFromModel();
            schedulePreloads();
            plannerFlows.pushPlannerTopology();
        };
        panel.getBanksShownElsewhere = [this, panelIndex]
        {
            std::set<int> shown;
            for (int other = 0; other < cartwall.getPanelCount(); ++other)
                if (other != panelIndex)
                    shown.insert (cartwall.getPanel (other).getBankIndex());
            return shown;
        };
        panel.onAddBank = [this, panelIndex]
        {
            const int added = bankActions.addBank();
            if (added < 0)
                return;
            cartwall.getPanel (panelIndex).setBankIndex (added);
            bankTabs.refresh();
            // The new Bank, shown in this panel, is the active one: the
            // highlighted tab is the Bank on screen.
            bankActions.activateBankOfPanel (panelIndex);
            schedulePreloads();
        };
        panel.onPanelActivated = [this] (int activatedPanel) { bankActions.activateBankOfPanel (activatedPanel); };
        panel.onFilesDropped = [this] (int bank, int slot, const juce::StringArray& paths, int notAudio)
        {
            padDrop.dropFilesOnPad (bank, slot, paths, notAudio);
        };
        panel.onPadMoved = [this] (int fromBank, int fromSlot, int toBank, int toSlot)
        {
            bankActions.movePad (fromBank, fromSlot, toBank, toSlot);
        };
        panel.onDeckRowDropped = [this] (int bank, int slot, const juce::String& assetId)
        {
            padDrop.dropDeckRowOnPad (bank, slot, assetId);
        };
        panel.onMediaDropped = [this] (int bank, int slot, const juce::StringArray& assetIds)
        {
            padDrop.runAsyncLibraryAssetDrop (bank, slot, assetIds);
        };
        panel.onConfigurePanel = [this] (int panel) { bankActions.showGridConfigDialog (panel); };
    }
}


void MainComponent::attachDeckView()
{
    DeckFlows::ViewServices services { mediaLibrary, waveformProvider, analysisService, deckDrop,
                                       audioEngine.cartMixer.deckBus };
    services.isListenAvailable = [this]
    {
        return audioEngine.busRouting.isEnabled (1) || audioSettings.getOutputChannelMode() == 1;
    };
    services.normalisationGainDbForAsset = [this] (const juce::String& assetId)
    {
        const auto asset = mediaLibrary.isOpen() ? mediaLibrary.findAssetById (assetId) : std::nullopt;
        return asset ? audioSettings.normalisationGainDb (asset->lufsDb, asset->truePeakDb) : 0.0f;
    };
    services.mediaAssetIdForCue = [this] (int bank, int slot) { return getCartMediaAssetId (setModel, bank, slot); };
    services.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    // The deck's hot cue edits take the cue pad editor's path: its open
    // editor reloads, then the pads launching from them are planned again.
    services.onHotCuesChanged = [this] (const juce::String& assetId) { cuePadEditor.onHotCuesChanged (assetId); };
    services.trackedStatusMessage = [this] (const juce::String& text, int token)
    {
        if (token != 0 && token != statusLine.revision())
            return 0;
        showStatusMessage (text);
        return statusLine.revision();
    };
    services.onTrackFinished = [this]
    {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (safe != nullptr && ! safe->shuttingDown)
                safe->padRemoval.purgeDereferencedTombstones();
        });
    };
    deckFlows.attachDeckView (deckView, std::move (services));

    // The saved-playlist editor opens in the right sidebar's drawer, which
    // expands a collapsed sidebar while it shows.
    const auto followRightSidebar = [this]
    {
        sidebarFlows.getLayout().rightCollapsed = rightSidebar.isCollapsed();
        resized();
    };
    deckView.onShowSavedPlaylistDialog = [this, followRightSidebar] (const juce::String& title,
                                                                     std::unique_ptr<SavedPlaylistManagementDialog> dialog)
    {
        const bool shown = rightSidebar.showSavedPlaylistEditor (title, std::move (dialog));
        followRightSidebar();
        return shown;
    };
    // However the editor closes (the drawer's own close button too), the
    // window follows the sidebar collapsed again.
    deckView.onCloseSavedPlaylistEditor = [this] { rightSidebar.closeSavedPlaylistEditor(); };
    rightSidebar.onEditorClosed = followRightSidebar;
    rightSidebar.onFilesDropped = [this] (const juce::StringArray& paths) { deckDrop.runDeckOsDropImport (paths, false, {}); };
}

} // namespace tarvelo
