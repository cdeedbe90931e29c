// MainComponent construction: the start-up sequence. Each numbered step is
// one of the main component's start-up steps, in the order they run. A step
// that fails is logged or reported and the construction goes on.
#include "app/shell/MainComponent.h"
#include "app/shell/MainWindowGate.h"

#include "app/packages/BackupStartupRestore.h"
#include "platform/OpenFileHolders.h"

#include "app/packages/PackageJournalStartup.h"
#include "app/shell/AppInfo.h"
#include "app/shell/AppPaths.h"
#include "app/support/SettingsWriteRecord.h"
#include "audio/decode/LongAudioStream.h"
#include "platform/JackAudioDeviceType.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/MtDiagnosticsLog.h"
#include "settings/SettingsCatalogue.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

MainComponent::MainComponent (juce::File launchFileToOpen)
    : MainComponentServices (std::move (launchFileToOpen))
{
    // 1. Settings file options, then the saved theme before any view exists.
    applicationProperties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    applySavedTheme();

    // 2. The title bar, the toolbar and the left sidebar (the update check is
    //    made with the settings window's Tools hooks, step 7).
    addAndMakeVisible (titleBar);
    addAndMakeVisible (toolbar);
    addAndMakeVisible (sidebar);
    //    The deck controller over both deck players, in the stored mode.
    deckFlows.createDeckController();
    //    The deck view in the right sidebar, attached to the controller, the
    //    library's stores and analysis, with the stored playlist text size.
    addAndMakeVisible (rightSidebar);
    rightSidebar.setDeck (&deckView);
    attachDeckView();

    // 6. The Bank tabs, the cart wall and the status bar, then the
    //    overlays, hidden.
    addAndMakeVisible (bankTabs);
    addAndMakeVisible (cartwall);
    addAndMakeVisible (statusBar);
    //    The badge hidden by the operator leaves the status bar's page icon,
    //    whose click shows it again.
    importProgressBadge.onHiddenChanged = [this] (bool hidden) { statusBar.setPageIconVisible (hidden); };
    statusBar.onPageIconClicked = [this]
    {
        importProgressBadge.showAgain();
        statusBar.setPageIconVisible (false);
    };
    addChildComponent (audioRecoveryBanner);
    addChildComponent (importProgressBadge);
    //    Media imports and package operations share the badge: an import
    //    waits while a package operation runs.
    importGate.setPackageWorker (&packageWorker);
    //    A quit stops both before it writes the open Set, as the teardown
    //    does (MainComponentShutdown.cpp, steps 7 and 8).
    setSession.saving.setWorkStopForQuit ([this]
    {
        packageWorker.cancelAndJoin (-1);
        importGate.cancelJoinAndDeliver();
    });
    importProgressBadge.placeInParent();
    addChildComponent (setLoadOverlay);
    //    The settings window's Audio tab, with the auxiliary device list
    //    poller started (it lists only when the window opens).
    settingsWindow.attachAudio ({ audioEngine, audioSettings, audioOutput, auxRouting, {} });

    //    A file the deck or a pad streams from, cut short on disk while it
    //    plays: the status line names it, and the pads on it show the
    //    failed mark (the teardown clears the handler).
    setStreamedFileFaultHandler ([weak = juce::WeakReference<MainComponent> (this)] (const juce::File& file,
                                                                                    const juce::String& why)
    {
        juce::MessageManager::callAsync ([weak, file, why]
        {
            auto* main = weak.get();
            if (main == nullptr || main->isShuttingDown())
                return;
            main->preloadFlows.noteFileCutShort (file);
            main->showStatusMessage (why + ": its playback stopped there");
        });
    });

    // 7. The keyboard's and the active Bank's actions, and every view's
    //    callbacks, the sidebar's Set list among them.
    wireActiveBank();
    keyboard.wireKeyboard();
    wireCallbacks();
    wireSettingsTools();
    sidebarFlows.wire();

    // 8. Right-click stop, on every bank panel and its pads.
    diagnosticsShortcut.setRightClickStopEnabled (readRightClickStopEnabled (settingsStore), false, false);

    // 9. A new device rate reaches the sample cache, the preload worker
    //    and the pads (the worker and the duration probe deliver to the
    //    preload flows from step 11 on).
    audioEngine.onDeviceRate = [this] (double rate) { onDeviceRateChanged (rate); };

    // 10. Saved settings, the audio device first: its callback runs from here
    //     on. Its JACK client is named after this instance, whose number is
    //     taken now. Then the sidebars, the hotkeys, the output volumes, the
    //     MIDI bindings and feedback channel, the Set triggers, the bus routing.
    runtime.assignIdentity();
    audioEngine.deviceManager.setJackClientName (
        platform::jackClientNameFor (app::applicationName, runtime.identity.instanceNumber));
    audioOutput.loadAudioDeviceState();
    sidebarFlows.loadStoredState();
    appSettings.loadHotkeyMode();
    appSettings.loadHotkeyPreset();
    appSettings.loadCustomHotkeyLayout();
    audioOutput.applyStoredOutputVolumes();
    midi.loadMidiBindings();
    midi.applyMidiFeedbackChannel();
    setSession.triggers.loadSetTriggers();
    audioOutput.loadBusRouting();

    // 11. The sample cache decodes at the device rate (its epoch source, the
    //     engine's callback count, is installed in step 22).
    sampleCache.setDeviceSampleRate (audioEngine.getSampleRate());
    preloadWorker.setDeviceSampleRate (audioEngine.getSampleRate());
    wirePreloadFlows();
    wirePlannerFlows();

    // 12. The debug log "tarvelo-debug.log" (kept while a live peer still writes it).
    //     From here on the settings store's notices (a damaged settings file
    //     kept aside when step 1 first read it) reach the status line.
    runtime.startDebugLog();
    settingsStore.setNoticeHandler ([this] (const juce::String& text) { showStatusMessage (text); });
    // So do the instance profiles' (a damaged profile kept aside), on the
    // message thread whichever thread read the profile.
    setInstanceProfileNoticeHandler ([safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& text)
    {
        juce::MessageManager::callAsync ([safe, text]
        {
            if (safe != nullptr)
                safe->showStatusMessage (text);
        });
    });

    // 13. The hot-start policy; the cache budget from the host's memory.
    hotstartPolicy = loadHotstartPolicy (settingsStore);
    runtime.measureHost (settingsStore);
    preloadWorker.setDecodeMemoryBudget (computeCacheUsage (0, runtime.hostProfiler.current()).budgetBytes);

    // 14. The profiles folder; the package operation journal, whose start-up
    //     sweep settles what a crash left (not while a backup restore is
    //     pending) and tells the operator once the window is up.
    appSettings.getProfilesFolder().createDirectory();
    initialisePackageOperationJournalAtStartup (packageJournal, app::appDataRoot(), *this,
                                                [this] (const PackageRecoveryReport& report)
                                                {
                                                    showStatusMessage (report.statusMessage);
                                                    if (report.showDialog)
                                                        showLoggedWarning (*messageBoxes, report.dialogTitle,
                                                                           report.dialogBody);
                                                });
    appSettings.loadApplicationSettings();
    // A backup restore the previous run scheduled, before the media library
    // and the Sets registry open; its Sets are registered once the registry
    // is open, and the first of them opens first.
    auto startupRestore = applyPendingBackupRestoreAtStartup (
        app::appDataRoot(), packageJournal, backups.buildRestoreTargetsForAppDataRoot (app::appDataRoot()),
        [] (const std::vector<juce::File>& files) { return platform::findProcessHoldingFiles (files, false); });
    if (startupRestore.applied)
        backups.reloadSettingsAfterRestore();
    if (startupRestore.statusText.isNotEmpty())
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this),
                                          text = startupRestore.statusText]
        {
            if (safe != nullptr)
                safe->showStatusMessage (text);
        });
    runtime.openLoudnessJournal();

    // 15. The media library in the operator's uploads folder: upgrade,
    //     loudness repair (journalled) and the asset list. Without it the
    //     program still plays its Sets.
    mediaLibraryFlows.openAtStartup (appSettings.getMediaUploadsPathText(),
                                     [this] (const juce::String& text) { showStatusMessage (text); });
    // The watched folders share its connection (handed again after a reset).
    watchedFolders.setDatabase (mediaLibrary.isOpen() ? &mediaLibrary : nullptr);
    // The deck's run order, kept in the library and read once here; an
    // unreadable one refuses edits until it can be read. The deck takes it
    // from this store.
    deckQueue.readAtStartup();
    if (mediaLibrary.isOpen())
        deckFlows.adoptDeckQueue();
    deckView.refreshPlaylist();
    // The preload planner's host manager over its database, handed to the
    // engine's cart mixer; the first Set opened binds its pads.
    plannerFlows.ensureReadinessFeed();

    // 16. The application-data root exists before its databases open.
    app::appDataRoot().createDirectory();
    // The sets registry "sets.db"; without it the program runs on and the
    // Set list shows what it can.
    if (! setsRegistry.open (app::appDataRoot().getChildFile ("sets.db")))
        reportSetsRegistryOpenFailure (setsRegistry, setsList,
                                       [this] (const juce::String& text) { showStatusMessage (text); });
    for (const auto& set : startupRestore.restoredSets)
        if (setsRegistry.isOpen() && set.file.existsAsFile() && set.stableSetId.isNotEmpty()
            && ! setsRegistry.registerRestoredFromBackup (set.file, set.stableSetId, set.displayName, set.contentFingerprint))
            juce::Logger::writeToLog ("Backup restore: could not update Sets registry for restored Set "
                                      + set.file.getFullPathName() + ": " + setsRegistry.lastError());
    setSession.opening.noteRestoredSetForStartup (startupRestore.setToOpen);

    // 17-18. The coordination journal, this instance's identity and Set locks,
    //     and the diagnostics log with its stall watchdog ("app.start").
    runtime.startCoordination ({ appSettings.getAllowMultipleInstances() });

    // 19. Slow or failed settings writes go to the diagnostics log.
    settingsStore.setWriteTimingObserver ([this] (const juce::String& key, double waitMs, double totalMs, bool saved)
    {
        logSettingsWrite (key, waitMs, totalMs, saved);
    });

    // 20. Another instance taking the open Set's lock over, noticed by the
    //     lock heartbeat. (The linked-command inbox opened in step 17-18 is
    //     drained by the heartbeat.)
    runtime.locks.onLockLost = [this] (const juce::File& file, const SetLockService::LockInfo& newOwner)
    {
        setSession.readOnly.onSetLockTakenOver (file, newOwner);
    };

    // 21. This instance joins the others; its status starts with its number
    //     and name and the coordination of its session, and its texts follow
    //     every change.
    runtime.registerInstance();
    appSettings.publishCoordination();
    {
        InstanceStatus status;
        status.instanceNumber = runtime.identity.instanceNumber;
        status.instanceName = runtime.identity.instanceName;
        status.coordinationAction = appSettings.getCoordinationAction();
        status.coordinationGroup = appSettings.getCoordinationGroup();
        status.protectionLevel = appSettings.getProtectionLevel();
        instanceStatusView.start (status);
    }

    // 22. The sample cache's folder ("media.cachePath", else the root's
    //     "cache"), with its sub-folders and disk writer.
    sampleCache.setCacheDirectory (readMediaCacheFolder (settingsStore, app::appDataRoot()));
    sampleCache.setEpochSource ([this] { return audioEngine.getCallbackCount(); });
    sampleCache.setCallbacksStoppedSource ([this] { return ! audioEngine.isDeviceRunning(); });

    // 23. MIDI: the switched-off inputs, then the router listens (the
    //     bindings were read in step 10).
    midi.start();

    // 24. Device manager changes save the device state; Set model changes
    //     refresh the views.
    audioEngine.deviceManager.addChangeListener (this);
    setModel.addChangeListener (this);

    // 25. Keyboard focus, initial size, first refresh, heartbeat.
    setWantsKeyboardFocus (true);
    setSize (initialWidth, initialHeight);
    setViews.refreshCartwallFromModel(); // no Set is open yet: the Set list waits for one
    heartbeatTicker.start (heartbeatHz);

    // 26. The first Set opens on a later turn of the message loop.
    postDeferredStartupRestore();

    // The auxiliary device monitor's timer runs from step 10 on (started
    // with the device state).

    // 28.
    runtime.finishStartup();
}

void MainComponent::applySavedTheme()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&tarveloLookAndFeel);
    applyThemeAtStartup (readThemeId (settingsStore, currentTheme().id), tarveloLookAndFeel);
}

void MainComponent::logSettingsWrite (const juce::String& key, double lockWaitMs, double totalMs, bool saved)
{
    if (const auto detail = settingsWriteRecord (key, lockWaitMs, totalMs, saved))
        runtime.diagnostics.logSpan ("settings.write", totalMs, *detail);
}

void MainComponent::postDeferredStartupRestore()
{
    // Built during the splash, the component opens its first Set once its
    // window shows, so that no dialog of the restore comes before it.
    app::runWhenMainWindowShows ([safe = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
            self->setSession.opening.runDeferredStartupRestore();
    });
}

SetSession MainComponent::makeSetSession()
{
    SetSessionServices services { runtime,           settingsStore,       setModel,    openSetStore,
                                  setHistory,        setsRegistry,        instanceStatus, pools.outgoingStore,
                                  fileChoosers,      messageBoxes,        activeBankIndex, appSettings.getProfilesFolder(),
                                  shuttingDown,      launchFile,          &mediaLibrary };
    SetSessionCallbacks host;
    host.refreshViewsFromModel = [this] { setViews.refreshViewsFromModel(); };
    host.restoreSessionPanels = [this] { setViews.restoreSessionPanels(); };
    host.saveSessionState = [this] { setViews.saveSessionState(); };
    host.resetPlaybackRuntimeForSetSwitch = [this] { resetPlaybackRuntimeForSetSwitch(); };
    host.rebuildPlannerForSet = [this] (bool force) { plannerFlows.rebuildPlannerForSet (force); };
    host.schedulePreloads = [this] { schedulePreloads(); };
    host.refreshSidebarSetsListAsync = [this] { sidebarFlows.refreshSetsListAsync(); };
    host.showOpenSetInList = [this] (const juce::File& openFile, bool refreshList)
    {
        titleBar.setOpenSetName (openFile != juce::File() ? setSession.switching.setDisplayNameForFile (openFile)
                                                          : juce::String());
        setsList.currentSetFile = openFile;
        setsList.repaint();
        if (refreshList)
            setsList.refresh();
    };
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.showActivityText = [this] (const juce::String& text)
    {
        // The status bar's activity, and the overlay while a Set loads.
        statusBar.setActivityText (text);
        setLoadOverlay.detailText = text;
        setLoadOverlay.setVisible (isSetLoadingStatusText (text));
        if (setLoadOverlay.isVisible())
        {
            setLoadOverlay.resized();
            setLoadOverlay.toFront (false);
        }
    };
    host.applyEditLockToEditor = [this] { cuePadEditor.applyEditLockToEditor(); };
    host.getDefaultSetsFolder = [this] { return appSettings.getDefaultSetsFolder(); };
    host.ensureDefaultSetsFolder = [this] { return appSettings.ensureDefaultSetsFolder(); };
    host.shownBankIndices = [this]
    {
        std::vector<int> shown;
        for (int p = 0; p < CartwallView::numPanels; ++p)
            shown.push_back (cartwall.getPanel (p).getBankIndex());
        return shown;
    };
    host.isSetEditWindowBusy = [this] { return importProgressBadge.isVisible() || setSettingsFlows.isDialogOpen(); };
    host.isPackageOperationHoldingSaves = [this] { return packageFrame.holdsAutoSave(); };
    host.isInAppSettingsCallback = [this] { return appSettingsCallbackDepth > 0; };
    host.outputUnderrunCount = [this] { return (std::int64_t) audioEngine.cartMixer.grantStats.underruns.load(); };
    host.activeProfileSettings = [this]
    {
        InstanceProfile profile;
        profile.profileId = appSettings.getActiveProfileId();
        profile.coordinationAction = appSettings.getCoordinationAction();
        profile.coordinationGroup = appSettings.getCoordinationGroup();
        profile.protectionLevel = appSettings.getProtectionLevel();
        return profile;
    };
    host.dialogParent = [this] { return static_cast<juce::Component*> (this); };
    host.attachDetachedWindowShortcuts = [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); };
    host.rememberMediaSearchRoots = [this] (const juce::File& file, const juce::Array<juce::File>& folders)
    { setMediaResolution.rememberMediaSearchRoots (file, folders); };
    host.startOpenSetMediaResolutionIfNeeded = [this] (const juce::File& file, std::uint64_t sequence)
    { setMediaResolution.startOpenSetMediaResolutionIfNeeded (file, sequence); };
    host.reconcileOrphanedPadsOnOpen = [this] { padRemoval.reconcileOrphanedPadsOnOpen(); };
    host.previewImportPackage = [this] (const juce::File& package, const juce::File& folder)
    { setPackageImports.routePackagePreview (package, folder); };
    host.flushCueUsage = [this] { cueUsage.flushCueUsage(); };
    host.loadCueUsageFromSet = [this] { return cueUsage.loadCueUsageFromSet(); };
    host.applyCueUsageRows = [this] (const std::vector<CueUsageRow>& rows)
    {
        cueUsage.applyCueUsageRows (rows);
        cueUsage.mergePendingCueUsage();
    };
    return SetSession (std::move (services), std::move (host));
}

SetMediaResolutionFlows MainComponent::makeSetMediaResolution()
{
    SetMediaResolutionCallbacks host;
    host.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    host.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    host.schedulePreloads = [this] { schedulePreloads(); };
    host.refreshEditorForCart = [this] (int cartId) { cuePadEditor.refreshEditorForCart (cartId); };
    host.isMediaImportRunning = [this] { return importGate.isBusy(); };
    host.refreshMissingMediaIndicator = [this] { missingMedia.refreshMissingMediaIndicator(); };
    return SetMediaResolutionFlows ({ mediaLibrary, setModel, openSetStore, setSession, importGate.worker, packageWorker,
                                      importProgressBadge },
                                    std::move (host));
}

MainComponent* safeMainComponent (const juce::WeakReference<juce::Component>& component)
{
    return dynamic_cast<MainComponent*> (component.get());
}

} // namespace tarvelo
