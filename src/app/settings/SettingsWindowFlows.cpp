/*
 * Opens and closes the Application Settings window and builds what its pages work with.
 * showSettingsMenu gathers current values and callbacks through makeViewInputs, which asks one
 * helper per page or bundle and leaves a page or control out when the service behind it has not
 * been handed in. Page callbacks come back through appSettingsCallback, so they do nothing once
 * the owner is gone. Tools and audio arrive after construction, by setToolsHooks and attachAudio,
 * and a window opened before them shows less. Closing is posted, and a generation number ties each
 * posted close to its own opening.
 */
#include "app/settings/SettingsWindowFlows.h"

#include "packages/views/BackupExportView.h"

#include "app/settings/AppSettingsFlows.h"
#include "app/audio/AudioOutputFlows.h"
#include "app/audio/AudioSettingsFlows.h"
#include "audio/devices/AuxOutputRouting.h"
#include "audio/engine/AudioEngine.h"
#include "app/instances/InstanceFlows.h"
#include "audio/cache/SampleCache.h"
#include "library/views/LibraryOptimisationView.h"
#include "platform/AppDataPaths.h"
#include "platform/FolderWalk.h"
#include "runtime/InstanceProfiles.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

// The services are a struct of references, so copying it copies no object: everything lent must
// outlive these flows. Nothing is opened or started here.
SettingsWindowFlows::SettingsWindowFlows (SettingsWindowServices servicesToUse, SettingsWindowCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

// The order matters. Members declared after the window, such as the audio services, the tools and
// the update checks, would be destroyed before it if the window were left to the member clean-up,
// so it is closed here while all that its pages call still exists. Then a running reset is joined,
// and the poller is stopped last.
SettingsWindowFlows::~SettingsWindowFlows()
{
    closeNow();
    finishBackgroundWork();
    if (auxDevicePoller != nullptr)
        auxDevicePoller->stop();
}

// An open window is only raised: its values are not read again and the baseline for unsaved writes
// stays that of its opening. Otherwise the view is built first, from values read now, and then
// handed to a new window.
void SettingsWindowFlows::showSettingsMenu()
{
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }

    // The routing rows offer the devices of a fresh listing; its notice
    // refreshes them once it is done.
    if (auxDevicePoller != nullptr)
        auxDevicePoller->requestRefresh();
    auto newView = std::make_unique<SettingsView> (makeViewInputs());
    applyThemeColoursToTree (*newView);
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*newView);
    // Save leaves the window open while a change made since it opened is
    // not on disk: the operator is told which file and why, and may try
    // again or Close.
    newView->onCloseRequested = appSettingsCallback ([this] (bool save)
    {
        // Save with an unsaved change reports it and returns with the window still open. A close
        // without saving skips the check, because the left side is false, and goes straight on to
        // the posted close.
        if (save && reportUnsavedSettings())
            return;
        closeAppSettingsWindow();
    });
    // Taken before release() below, after which newView holds nothing. From here on the view is
    // reached through this plain pointer, which closeNow clears.
    view = newView.get();
    // A close still waiting from an earlier opening carries the old number. If it was posted at 1
    // and the window has since been closed and opened again, it finds 2 and leaves the new window
    // alone.
    ++windowGeneration;
    // The baseline for reportUnsavedSettings. If the store stands at 12 now, a failed write
    // numbered 13 is reported while this window is open, and one numbered 12 is not.
    writesBeforeOpening = services.settings.writeSequence();
    window = std::make_unique<EditorWindow> (newView.release(), &services.owner, "Application Settings",
                                             appSettingsCallback ([this]
                                             {
                                                 // The window's own close goes through the view while
                                                 // there is one, so that the view has its say first;
                                                 // without a view the closing is posted directly.
                                                 if (view != nullptr)
                                                     view->closeFromWindow();
                                                 else
                                                     closeAppSettingsWindow();
                                             }));
}

void SettingsWindowFlows::closeAppSettingsWindow()
{
    // The weak references are needed because the flows or the owner may be gone by the time the
    // message loop runs this. The generation is copied now, so it names the window that is open at
    // the time of the request.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SettingsWindowFlows> (this),
                                      owner = juce::Component::SafePointer<juce::Component> (&services.owner),
                                      generation = windowGeneration]
    {
        auto* self = safe.get();
        // Two closes posted for the same opening both pass this test; the second then finds no
        // window, and closeNow does nothing.
        if (self == nullptr || owner == nullptr || generation != self->windowGeneration)
            return;
        self->closeNow();
    });
}

void SettingsWindowFlows::closeNow()
{
    // The plain pointer goes first, so getView() and refreshOpenRoutingRows never see a view that
    // is being destroyed.
    view = nullptr;
    // Moving the window into a local empties the member before the destructor runs: code called
    // during the destruction sees no open window. With no window open, the move and the reset do
    // nothing.
    auto closing = std::move (window);
    closing.reset();
}

// The theme is applied before it is stored, so the operator sees it even when the settings file
// cannot be written; that failure is then reported.
void SettingsWindowFlows::applyThemeById (const juce::String& themeId)
{
    applyThemeToOpenWindows (themeId, services.lookAndFeel);
    if (callbacks.refreshChromeThemeColours)
        callbacks.refreshChromeThemeColours();
    if (! services.settings.setString (settings_key::themeId, themeId))
        reportUnsavedSettings();
}

bool SettingsWindowFlows::reportUnsavedSettings()
{
    juce::StringArray reasons;
    // With a window open, writes up to the baseline are left out. With none open there is no
    // opening to measure from, so all unsaved writes count.
    for (const auto& write : services.settings.unsavedWrites())
        if (write.sequence > writesBeforeOpening || window == nullptr)
            reasons.addIfNotAlreadyThere (write.reason);
    if (reasons.isEmpty())
        return false;
    // Equal reasons were added once, so three failed writes with the reasons A, A and B read
    // "Settings not saved: A; B".
    const auto text = "Settings not saved: " + reasons.joinIntoString ("; ");
    // Without a status callback, as before setToolsHooks has run, the message goes to the log
    // instead of being lost.
    if (tools.showStatusMessage)
        tools.showStatusMessage (text);
    else
        juce::Logger::writeToLog ("[settings] " + text);
    return true;
}

// The plain values are a snapshot taken at the opening of the window, while the setters act on the
// live services. Changing a setting elsewhere does not alter a bundle already handed out.
CoordinationAccess SettingsWindowFlows::makeCoordinationAccess()
{
    auto& settings = services.appSettings;
    CoordinationAccess access;
    for (const auto& profile : listInstanceProfiles (settings.getProfilesFolder()))
        access.profiles.emplace_back (profile.profileId, profile.displayName);
    access.activeProfileId = settings.getActiveProfileId();
    // Read for the active profile, so the id above must be filled in first.
    access.profileLastSetPath = loadInstanceProfile (settings.getProfilesFolder(), access.activeProfileId).lastSetPath;
    // The enum travels to the page as a plain integer, and the setter below casts it back
    // unchanged. The page must therefore hand back one of the enum's values; the same holds for
    // the protection level.
    access.coordinationAction = (std::int32_t) settings.getCoordinationAction();
    access.coordinationGroup = settings.getCoordinationGroup();
    access.protectionLevel = (std::int32_t) settings.getProtectionLevel();
    access.setActiveProfile = appSettingsCallback ([this] (const juce::String& id)
                                                   { services.instanceFlows.setActiveProfileId (id); });
    access.setCoordinationAction = appSettingsCallback ([this] (std::int32_t action)
                                                        { services.appSettings.setCoordinationAction ((CoordinationAction) action); });
    access.setCoordinationGroup = appSettingsCallback ([this] (const juce::String& group)
                                                       { services.appSettings.setCoordinationGroup (group); });
    access.setProtectionLevel = appSettingsCallback ([this] (std::int32_t level)
                                                     { services.appSettings.setProtectionLevel ((InstanceProtectionLevel) level); });
    return access;
}

// Called once for each new window. Values are copied as they stand, while the callbacks capture
// `this` and look up the services when they run, never the local `settings` reference, which ends
// with this call.
SettingsViewInputs SettingsWindowFlows::makeViewInputs()
{
    auto& settings = services.appSettings;
    SettingsViewInputs in;
    in.allowMultipleInstances = settings.getAllowMultipleInstances();
    in.setAllowMultipleInstances = appSettingsCallback ([this] (bool allow)
                                                        { services.appSettings.setAllowMultipleInstances (allow); });
    in.coordination = makeCoordinationAccess();

    in.applyTheme = appSettingsCallback ([this] (const juce::String& id) { applyThemeById (id); });
    in.currentThemeId = currentTheme().id;

    // The store answers only on or off here, so enabled hotkeys are shown as Positional.
    in.hotkeyMode = settings.areHotkeysEnabled() ? HotkeyMode::Positional : HotkeyMode::Off;
    in.setHotkeyMode = appSettingsCallback ([this] (HotkeyMode mode) { services.appSettings.setHotkeyMode (mode); });
    in.hotkeyPresetId = settings.getHotkeyPresetId();
    in.setHotkeyPreset = appSettingsCallback ([this] (const juce::String& id)
                                              { services.appSettings.setHotkeyPreset (id); });
    in.customHotkeyLayout = settings.getCustomHotkeyLayoutText();
    in.setCustomHotkeyLayout = appSettingsCallback ([this] (const juce::String& text)
                                                    { services.appSettings.setCustomHotkeyLayout (text); });
    in.libraryPage = makeLibraryPage();
    if (audio.has_value())
        fillAudioInputs (in);
    else if (callbacks.makeAudioDeviceSelector)
        in.audioPage = callbacks.makeAudioDeviceSelector();

    // Tools and About.
    in.maintenance = makeMaintenanceAccess();
    in.about = makeAboutUpdateAccess();
    // The MIDI page: inputs switched on and off, control bindings learned.
    if (callbacks.makeMidiPage)
        in.midiPage = callbacks.makeMidiPage();
    in.backupPage = makeBackupPage();
    return in;
}

// Returns null when the access maker or the folder flows are missing, since the maker needs a
// reference to those folders.
std::unique_ptr<juce::Component> SettingsWindowFlows::makeBackupPage()
{
    if (! tools.makeBackupAccess || tools.folders == nullptr)
        return {};
    // Every action goes through the owner's guard: nothing once it is gone.
    auto access = tools.makeBackupAccess (*tools.folders);
    BackupExportAccess guarded;
    // Wraps a callback and gives it back as its own std::function type. An empty one stays empty:
    // wrapped, it would test as callable, and the page could no longer tell that the action is
    // missing.
    const auto guard = [this] (auto callback)
    {
        using Callback = decltype (callback);
        return callback ? Callback (appSettingsCallback (callback)) : Callback();
    };
    // Each member is passed on by name. A callback added to BackupExportAccess stays empty on the
    // page until it gets a line here too.
    guarded.listBackups = guard (access.listBackups);
    guarded.createBackup = guard (access.createBackup);
    guarded.setBackupFolder = guard (access.setBackupFolder);
    guarded.previewBackup = guard (access.previewBackup);
    guarded.revealBackup = guard (access.revealBackup);
    guarded.deleteBackup = guard (access.deleteBackup);
    guarded.importBackup = guard (access.importBackup);
    guarded.chooseFolder = guard (access.chooseFolder);
    auto page = std::make_unique<BackupExportView> (std::move (guarded));
    // A started backup, preview or import closes the window: its progress
    // shows on the main window's badge.
    page->onCloseHost = [safe = juce::WeakReference<SettingsWindowFlows> (this)] (int)
    {
        // The page sits inside the window it wants closed, so the posted close is used: closeNow
        // here would destroy the page while its own handler is still running.
        if (auto* self = safe.get())
            self->closeAppSettingsWindow();
    };
    return page;
}

// Callbacks start out empty and are filled in only when the service behind them is there, so the
// page can be built with whichever of them exist.
std::unique_ptr<juce::Component> SettingsWindowFlows::makeLibraryPage()
{
    auto& settings = services.appSettings;
    std::function<void()> reanalyze;
    if (callbacks.beginReanalyzeMediaFiles)
        reanalyze = appSettingsCallback ([this] { callbacks.beginReanalyzeMediaFiles(); });

    // The folder setters, the uploads clean-up and Reset Library, once the
    // main component has handed them in.
    LibraryOptimisationView::FolderCallback cacheFolder, uploadsFolder, setsFolder;
    if (tools.folders != nullptr)
    {
        // The three setters look up tools.folders when they run, not now.
        cacheFolder = appSettingsCallback ([this] (const juce::String& folder) { tools.folders->setMediaCacheFolder (folder); });
        uploadsFolder = appSettingsCallback ([this] (const juce::String& folder) { tools.folders->setMediaUploadsPath (folder); });
        setsFolder = appSettingsCallback ([this] (const juce::String& folder) { tools.folders->setDefaultSetsFolder (folder); });
    }
    std::function<void()> cleanUp, reset;
    if (tools.cleanupOrphanUploads)
        cleanUp = appSettingsCallback ([this] { tools.cleanupOrphanUploads(); });
    if (tools.resetLibrary != nullptr)
        reset = appSettingsCallback ([this] { tools.resetLibrary->confirmResetLibrary(); });

    // The uploads size is measured on the page's own worker: the counter
    // holds the folder taken here, on the message thread, and nothing of
    // the main component. The cache size needs no counter: the page takes
    // the cache's folder on the message thread at each measurement.
    LibraryOptimisationView::ByteCounter uploadsBytes;
    // uploadsFolder() runs here, once, and the lambda keeps the resulting folder by value. A
    // folder changed later is therefore not measured by this page until the window is opened
    // again.
    if (tools.uploadsFolder)
        uploadsBytes = [folder = tools.uploadsFolder()] { return platform::folderBytesBelow (folder); };

    // The arguments go by position and several neighbours share a type, such as the text paths and
    // the empty-argument callbacks, so a swapped pair would still compile. The uploads path from
    // the settings is followed by the built-in place, "uploads/media" below the app data root.
    auto page = std::make_unique<LibraryOptimisationView> (
        services.watchedFolders, services.sampleCache, std::move (cacheFolder), settings.getMediaUploadsPathText(),
        platform::appDataRoot().getChildFile ("uploads").getChildFile ("media").getFullPathName(),
        settings.getMediaDeleteOnRemove(), 0, std::move (uploadsFolder),
        appSettingsCallback ([this] (bool shouldDelete) { services.appSettings.setMediaDeleteOnRemove (shouldDelete); }),
        std::move (cleanUp), std::move (reset), std::move (reanalyze), std::move (uploadsBytes),
        settings.getDefaultSetsFolder().getFullPathName(), settings.getBuiltInSetsFolder().getFullPathName(),
        std::move (setsFolder), nullptr);
    page->measureStorage();
    return page;
}

//==============================================================================
// Tools, About and Library operations

void SettingsWindowFlows::setToolsHooks (SettingsToolsHooks hooks)
{
    // Replaces the whole set of hooks, including the flows owned in it. It comes first because the
    // endpoint test and the callbacks below read from `tools`.
    tools = std::move (hooks);
    // No endpoint, no client: the checks answer "unavailable" at once and
    // no thread is started for nothing.
    if (tools.updateEndpoint.trim().isNotEmpty())
    {
        // The client must exist before the service, which is given a reference to it. The members
        // are declared in the same order, client, service, checks, so they are destroyed in
        // reverse and each user goes before what it uses.
        httpsClient = std::make_unique<platform::HttpsClient> (platform::HttpsClient::Options {});
        updateService = std::make_unique<update::AppUpdateService> (*httpsClient, tools.updateEndpoint);
    }
    update::UpdateCheckFlows::Callbacks updateCallbacks;
    updateCallbacks.showStatus = [this] (const juce::String& text)
    {
        if (tools.showStatusMessage)
            tools.showStatusMessage (text);
    };
    // Made with or without an endpoint. The service pointer is null without one, which the checks
    // take as "unavailable".
    updateChecks = std::make_unique<update::UpdateCheckFlows> (updateService.get(), std::move (updateCallbacks));
}

// May be called at shutdown and again from the destructor: the second call finds an empty pointer
// and does nothing. Afterwards getResetLibrary() returns null.
void SettingsWindowFlows::finishBackgroundWork()
{
    // Replacing the flows joins a reset's worker (without a time limit);
    // its posted end then finds nothing.
    tools.resetLibrary.reset();
}

MaintenanceAccess SettingsWindowFlows::makeMaintenanceAccess()
{
    MaintenanceAccess access;
    // An empty operation gives an empty callback, which leaves its button disabled. A present one
    // is copied into the lambda, so it does not depend on `tools` staying as it is.
    const auto wrap = [this] (const std::function<void()>& operation) -> std::function<void()>
    {
        if (! operation)
            return {};
        return appSettingsCallback ([operation] { operation(); });
    };
    access.openSetHistory = wrap (tools.showSetHistoryView);
    access.openRecentlyDeletedSets = wrap (tools.showRecentlyDeletedSetsView);
    access.openStorageCleanup = wrap (tools.showStorageCleanupView);
    access.openMissingMediaRepair = wrap (tools.showMissingMediaRepairView);
    if (tools.diagnosticsExport != nullptr)
        access.exportDiagnostics = appSettingsCallback ([this]
        {
            // Tested again at the click: the test above decides whether the button works at all,
            // while this one covers hooks replaced since the page was built.
            if (tools.diagnosticsExport != nullptr)
                tools.diagnosticsExport->exportFatalErrorDiagnosticsBundle();
        });
    access.openDiagnosticsFolder = appSettingsCallback ([this]
    {
        openDiagnosticsFolder ([this] (const juce::String& text)
        {
            if (tools.showStatusMessage)
                tools.showStatusMessage (text);
        });
    });
    if (tools.loudnessFaultSummary)
        access.loudnessFaultSummary = appSettingsCallback ([this] { return tools.loudnessFaultSummary(); });
    return access;
}

AboutUpdateAccess SettingsWindowFlows::makeAboutUpdateAccess()
{
    AboutUpdateAccess access;
    // Before setToolsHooks there are no checks to call, so the bundle stays empty. The callbacks
    // below use updateChecks without testing it and rely on this return.
    if (updateChecks == nullptr)
        return access;
    access.checkForUpdates = appSettingsCallback ([this] (update::AppUpdateService::ResultCallback onResult)
    {
        updateChecks->checkForUpdates (std::move (onResult));
    });
    access.openUpdatePage = appSettingsCallback ([this] (const juce::String& link) { updateChecks->openUpdatePage (link); });
    access.secondsUntilCheckAllowed = appSettingsCallback ([this] { return updateChecks->secondsUntilCheckAllowed(); });
    return access;
}

//==============================================================================
// The Audio tab

juce::StringArray auxDeviceChoices (const juce::StringArray& polled, bool valid, const juce::String& primaryDevice)
{
    juce::StringArray result;
    // An invalid list gives no choices at all, even if it holds names.
    if (! valid)
        return result;
    // With "A", "", "B", "A", "C" polled and "B" as the primary device, the result is "A", "C".
    // Names are compared with case, so "Out" and "out" count as two devices.
    for (const auto& name : polled)
        if (name.isNotEmpty() && name != primaryDevice && ! result.contains (name))
            result.add (name);
    return result;
}

bool assignAuxDevice (const std::function<bool (int, const juce::String&)>& route, AppSettingsStore& settings, int bus,
                      const juce::String& deviceName)
{
    // The route is tried before anything is stored. A missing or refused route returns here, and
    // the device stored earlier for the bus stays as it was.
    if (! route || ! route (bus, deviceName))
        return false;
    // Master has no key of its own: it always starts on the primary device.
    if (const auto key = auxDeviceKeyForBus (bus); key.isNotEmpty())
        settings.setString (key, deviceName);
    return true;
}

void SettingsWindowFlows::attachAudio (SettingsAudioServices audioServices)
{
    // Stored first, because the lister below is read from it. Setting the audio services and
    // making the poller in the same call is what lets listDevices use the poller after testing
    // `audio` alone.
    audio.emplace (std::move (audioServices));
    auto lister = audio->listAuxDevices ? audio->listAuxDevices : AuxDeviceListPoller::Lister (listAuxOutputDeviceNames);
    auxDevicePoller = std::make_unique<AuxDeviceListPoller> (std::move (lister), 0);
    // The notice holds a weak reference, so one that arrives after the flows are gone does
    // nothing.
    auxDevicePoller->start ([safe = juce::WeakReference<SettingsWindowFlows> (this)]
    {
        if (auto* self = safe.get())
            self->refreshOpenRoutingRows();
    });
}

// The routing page fetches its choices again through listDevices, which reads the poller's latest
// list. With no window open, or no routing page in it, there is nothing to refresh.
void SettingsWindowFlows::refreshOpenRoutingRows()
{
    if (view != nullptr)
        if (auto* routing = view->getOutputRoutingPage())
            routing->refreshDeviceChoices();
}

// Needs attachAudio to have run: `audio` is used without a test here, and makeViewInputs calls
// this only when it holds a value.
void SettingsWindowFlows::fillAudioInputs (SettingsViewInputs& in)
{
    auto& engine = audio->engine;
    in.deviceManager = &engine.deviceManager;
    in.audioProfile = makeAudioProfileAccess();
    in.busRouting = &engine.busRouting;
    // Twice the open device's whole stereo pairs: 2 without a device.
    in.outputChannelCount = appSettingsCallback ([this] { return 2 * audio->engine.getOutputPairCount(); });
    in.saveBusRouting = appSettingsCallback ([this] { audio->audioOutput.saveBusRouting(); });
    in.auxDeviceRoutes = makeAuxDeviceRouteAccess();
    in.processingPreset = audio->audioSettings.getProcessingPreset();
    in.applyProcessingPreset = appSettingsCallback ([this] (int preset) { audio->audioSettings.applyProcessingPreset (preset); });
    in.restoreAccess = makeSettingsRestoreAccess();
}

// Public, so it tests for the audio services itself and returns an empty bundle without them.
AudioProfileAccess SettingsWindowFlows::makeAudioProfileAccess()
{
    AudioProfileAccess access;
    if (! audio.has_value())
        return access;
    // Finds the device wiring anew at each call instead of keeping a reference. The callbacks
    // below each hold a copy of this small lambda.
    auto devices = [this]() -> AudioDeviceWiring& { return audio->audioOutput.getDevices(); };
    access.currentDeviceText = appSettingsCallback ([devices] { return devices().currentDeviceLabel(); });
    access.preferredDeviceName = appSettingsCallback ([devices] { return devices().preferredDeviceName(); });
    access.preferredDeviceMissing = appSettingsCallback ([devices] { return devices().isPreferredMissing(); });
    access.setCurrentAsPreferred = appSettingsCallback ([devices] { devices().setCurrentAsPreferred(); });
    access.clearPreferredDevice = appSettingsCallback ([devices] { devices().clearPreferred(); });
    access.rescanDevices = appSettingsCallback ([this, devices]
    {
        devices().getCoordinator().enumerateOutputDevices (audio->engine.deviceManager);
    });
    access.onOperatorDevicePick = appSettingsCallback ([devices] { devices().noteOperatorPick(); });
    access.outputChannelMode = appSettingsCallback ([this] { return audio->audioSettings.getOutputChannelMode(); });
    access.setOutputChannelMode = appSettingsCallback ([this] (int mode) { audio->audioSettings.setOutputChannelMode (mode); });
    access.activeOutputChannelCount = appSettingsCallback ([devices] { return devices().getActiveOutputChannelCount(); });
    access.headphonesBusEnabled = appSettingsCallback ([this] { return audio->engine.busRouting.isEnabled (1); });
    access.setHeadphonesBusEnabled = appSettingsCallback ([this] (bool on)
    {
        // The flag is set before the routing is saved, so the saved state includes the new value.
        // Relaxed order is enough for the flag's own value, but it makes no other write visible to
        // a thread that reads it.
        audio->engine.busRouting.enabled[1].store (on, std::memory_order_relaxed);
        audio->audioOutput.saveBusRouting();
    });
    return access;
}

AuxDeviceRouteAccess SettingsWindowFlows::makeAuxDeviceRouteAccess()
{
    AuxDeviceRouteAccess access;
    if (! audio.has_value())
        return access;
    access.listDevices = appSettingsCallback ([this]
    {
        // Reads the last polled list and starts no device search of its own. The primary device's
        // name is read at the same moment, so a changed primary is left out from the next listing
        // on.
        const auto [names, valid] = auxDevicePoller->getLastDeviceNames();
        return auxDeviceChoices (names, valid, audio->engine.getCurrentDeviceName());
    });
    access.primaryDeviceName = appSettingsCallback ([this] { return audio->engine.getCurrentDeviceName(); });
    access.deviceForBus = appSettingsCallback ([this] (int bus)
    {
        // Accepts buses 0 to 5. For -1 or 6 the answer is an empty name, and the routing is never
        // asked for a host that does not exist.
        if (! juce::isPositiveAndBelow (bus, 6))
            return juce::String();
        auto& host = audio->auxRouting.host (bus);
        // A host that is not open counts as no device, whatever name its status may still carry.
        return host.isOpen() ? host.getStatus().deviceName : juce::String();
    });
    access.assignDevice = appSettingsCallback ([this] (int bus, const juce::String& device)
    {
        // The router is passed in as a function, which leaves the rule of storing only accepted
        // routes to assignAuxDevice.
        return assignAuxDevice ([this] (int b, const juce::String& d) { return audio->auxRouting.routeBusToAuxDevice (b, d); },
                                services.settings, bus, device);
    });
    return access;
}

SettingsRestoreAccess SettingsWindowFlows::makeSettingsRestoreAccess()
{
    SettingsRestoreAccess access;
    if (! audio.has_value())
        return access;
    // Compares the tab's exact name, with case. Another tab gets false here and a refusal with a
    // message from restore, which tests the name itself and does not rely on this having been
    // asked first.
    access.canRestore = appSettingsCallback ([] (const juce::String& tab) { return tab == "Audio"; });
    access.restore = appSettingsCallback ([this] (const juce::String& tab) -> SettingsRestoreResult
    {
        if (tab != "Audio")
            return { false, "Restore Defaults is available for Audio settings." };
        return audio->audioSettings.restoreAudioDefaults();
    });
    // The second half of a restore: the page passes on whether the restored defaults are to be
    // kept.
    access.finishRestore = appSettingsCallback ([this] (bool keep) { audio->audioSettings.finishAudioDefaultsRestore (keep); });
    return access;
}

} // namespace tarvelo
