// MainComponent construction: the start-up sequence. Each numbered step is
// one of the main component's start-up steps, in order; a subsystem's issue
// adds its step at its number. A step that fails is logged or reported and
// the construction goes on.
#include "app/MainComponent.h"

#include "app/AppInfo.h"
#include "app/AppPaths.h"
#include "runtime/MtDiagnosticsLog.h"
#include "settings/SettingsCatalogue.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

MainComponent::MainComponent (juce::File launchFileToOpen)
    : launchFile (std::move (launchFileToOpen))
{
    // 1. Settings file options, then the saved theme before any view exists.
    applicationProperties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
    applySavedTheme();

    // [+ 2 title bar, 3 update check, 4 toolbar, sidebars and deck controller,
    //    5 playlist text size]

    // 6. The Bank tabs and the cart wall [+ and the status bar], then the
    //    overlays, hidden.
    addAndMakeVisible (bankTabs);
    addAndMakeVisible (cartwall);
    // [+ the badge's visibility drives the status bar's page icon, whose
    //    click shows the badge again; the aux device list poller]
    addChildComponent (audioRecoveryBanner);
    addChildComponent (importProgressBadge);
    importProgressBadge.placeInParent();
    addChildComponent (setLoadOverlay);

    // 7. The keyboard's and the active Bank's actions, and every view's callbacks.
    wireKeyboard();
    wireCallbacks();

    // 8. Right-click stop, on every bank panel and its pads.
    setRightClickStopEnabled (readRightClickStopEnabled (settingsStore), false, false);

    // 9. [+ preload worker and duration probe] A new device rate reaches the
    //    sample cache and the pads.
    audioEngine.onDeviceRate = [this] (double rate) { onDeviceRateChanged (rate); };

    // 10. Saved settings, the audio device first: its callback runs from here
    //     on. [+ MIDI bindings, Set triggers and the bus routing after the
    //     hotkey loaders]
    loadAudioDeviceState();
    loadSidebarState();
    loadHotkeyMode();
    loadHotkeyPreset();
    loadCustomHotkeyLayout();
    // [+ MIDI bindings, Set triggers]
    loadBusRouting();

    // 11. The sample cache decodes at the device rate. [+ the engine's Set
    //     epoch as its epoch source]
    sampleCache.setDeviceSampleRate (audioEngine.getSampleRate());
    preloadWorker.setDeviceSampleRate (audioEngine.getSampleRate());
    preloadWorker.onFullResult = [this] (PreloadWorker::Result&& r) { onPreloadFullResult (std::move (r)); };
    urgentFullDecode = [this] (std::int32_t cartId, const juce::File& file) { preloadWorker.enqueueUrgentFull (cartId, file); };

    // 12. The debug log "tarvelo-debug.log" (kept while a live peer still writes it).
    runtime.startDebugLog();

    // 13. The hot-start policy; the cache budget from the host's memory.
    hotstartPolicy = loadHotstartPolicy (settingsStore);
    runtime.measureHost (settingsStore);
    preloadWorker.setDecodeMemoryBudget (computeCacheUsage (0, runtime.hostProfiler.current()).budgetBytes);

    // 14. [+ the package journal sweep after the profiles folder]
    profilesFolder.createDirectory();
    loadApplicationSettings();
    // [+ uploads folder for the media library, pending backup restore]
    runtime.openLoudnessJournal();

    // [+ 15 media library]

    // 16. The application-data root exists before its databases open.
    app::appDataRoot().createDirectory();
    // [+ sets registry]

    // 17-18. The coordination journal, this instance's identity and Set locks,
    //     and the diagnostics log with its stall watchdog ("app.start").
    runtime.startCoordination ({ app::applicationVersion, juce::String (app::buildNumber), allowMultipleInstances });

    // 19. Slow or failed settings writes go to the diagnostics log.
    settingsStore.setWriteTimingObserver ([this] (const juce::String& key, double waitMs, double totalMs, bool saved)
    {
        logSettingsWrite (key, waitMs, totalMs, saved);
    });

    // 20. [+ the linked-command inbox; the Set lock take-over callback]

    // 21. This instance joins the others. [+ the instance status and its texts]
    runtime.registerInstance();
    publishCoordination();

    // 22. The sample cache's folder ("media.cachePath", else the root's
    //     "cache"), with its sub-folders and disk writer.
    sampleCache.setCacheDirectory (readMediaCacheFolder (settingsStore, app::appDataRoot()));
    sampleCache.setEpochSource ([this] { return audioEngine.getCallbackCount(); });

    // [+ 23 MIDI]

    // 24. Device manager changes save the device state; Set model changes
    //     refresh the views.
    audioEngine.deviceManager.addChangeListener (this);
    setModel.addChangeListener (this);

    // 25. Keyboard focus, initial size, first refresh, heartbeat.
    setWantsKeyboardFocus (true);
    setSize (initialWidth, initialHeight);
    refreshViewsFromModel();
    startTimerHz (heartbeatHz);

    // 26. The first Set opens on a later turn of the message loop.
    postDeferredStartupRestore();

    // [+ 27 aux-device monitor timer]

    // 28.
    runtime.finishStartup();
}

void MainComponent::applySavedTheme()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    applyThemeAtStartup (readThemeId (settingsStore, currentTheme().id), lookAndFeel);
}

void MainComponent::logSettingsWrite (const juce::String& key, double lockWaitMs, double totalMs, bool saved)
{
    if (saved && totalMs < 25.0)
        return;
    runtime.diagnostics.logSpan ("settings.write", totalMs,
                                 juce::String ("result=") + (saved ? "ok" : "failed") + " lock_wait_ms="
                                     + juce::String (lockWaitMs, 1) + " key=" + makeDiagToken (key, 48));
}

void MainComponent::postDeferredStartupRestore()
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
            self->runDeferredStartupRestore();
    });
}

void MainComponent::runDeferredStartupRestore()
{
    // The file named on the command line comes first. [+ the Set of a backup
    // restore, the profile's last Set, the registry's most recent Set, the
    // newest Set in Documents, else a new untitled Set]
    if (launchFile != juce::File())
        handleLaunchFile (launchFile);
}

//==============================================================================
void MainComponent::markDirty()
{
    setModified = true;
    autoSaveTimer.startTimer (autoSaveDelayMs);
}

void MainComponent::handleLaunchFile (const juce::File& file)
{
    juce::Logger::writeToLog ("[launch] file=" + file.getFullPathName());
    // [+ the Set lifecycle: a Set opens after the unsaved-changes question, a
    //    package goes to its import preview]
}

void MainComponent::showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store)
{
    currentSetFile = store != nullptr ? store->file() : juce::File();
    openSetStore = std::move (store);
    setModified = false;
    activeBankIndex = 0;
    for (int p = 0; p < CartwallView::numPanels; ++p)
        cartwall.getPanel (p).setBankIndex (p);
    refreshViewsFromModel();
}

void MainComponent::showStatusMessage (const juce::String& text)
{
    lastStatusMessage = text;
    juce::Logger::writeToLog ("[status] " + text);
    // [+ status bar text and notification]
}

} // namespace tarvelo
