/*
 * Runs the application settings window: it gathers current values and setters into one bundle,
 * builds the view from it, keeps at most one window open and takes it down again. Values are read
 * once per opening, and changes travel back through the setters to the settings stores, the
 * instance flows or the hooks. setToolsHooks has to run before the window is opened, because the
 * Library, Tools and About actions are chosen from the hooks while the view is being built. A
 * close asked for by the view is posted as a message, and windowGeneration ties that message to
 * the window it was meant for.
 */
#include "app/SettingsWindowFlows.h"

#include "app/AppSettingsFlows.h"
#include "app/InstanceFlows.h"
#include "audio/cache/SampleCache.h"
#include "library/views/LibraryOptimisationView.h"
#include "platform/AppDataPaths.h"
#include "runtime/InstanceProfiles.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/theme/TextStyles.h"
#include "ui/theme/Theme.h"
#include "ui/theme/ThemeApplication.h"

namespace tarvelo
{

SettingsWindowFlows::SettingsWindowFlows (SettingsWindowServices servicesToUse, SettingsWindowCallbacks callbacksToUse)
    : services (servicesToUse), callbacks (std::move (callbacksToUse))
{
}

SettingsWindowFlows::~SettingsWindowFlows()
{
    // The window goes first: its buttons call into this object, and one of them uses
    // tools.resetLibrary, which the next step drops.
    closeNow();
    finishBackgroundWork();
}

void SettingsWindowFlows::showSettingsMenu()
{
    // An open window is only raised. Its view keeps the inputs it was built with, so values
    // changed elsewhere since then are not read again here.
    if (window != nullptr)
    {
        window->toFront (true);
        return;
    }

    auto newView = std::make_unique<SettingsView> (makeViewInputs());
    applyThemeColoursToTree (*newView);
    if (callbacks.attachDetachedWindowShortcuts)
        callbacks.attachDetachedWindowShortcuts (*newView);
    newView->onCloseRequested = appSettingsCallback ([this] (bool) { closeAppSettingsWindow(); });
    // A plain pointer for talking to the view. It is taken before release() empties newView and
    // hands the view to the window.
    view = newView.get();
    // Advances for each new window, so a close posted for an earlier one no longer matches. A
    // message posted at 4 that arrives after the next window has made it 5 does nothing.
    ++windowGeneration;
    window = std::make_unique<EditorWindow> (newView.release(), &services.owner, "Application Settings",
                                             appSettingsCallback ([this]
                                             {
                                                 // The window's own close button goes through the
                                                 // view while there is one, and only falls back to
                                                 // the direct close request without it.
                                                 if (view != nullptr)
                                                     view->closeFromWindow();
                                                 else
                                                     closeAppSettingsWindow();
                                             }));
}

// Posts the close instead of doing it at once, because the request comes from a callback of the
// view or window that would be destroyed while its code is still running.
void SettingsWindowFlows::closeAppSettingsWindow()
{
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SettingsWindowFlows> (this),
                                      owner = juce::Component::SafePointer<juce::Component> (&services.owner),
                                      generation = windowGeneration]
    {
        // All three must hold before touching anything: this object still exists, the owner
        // component still exists, and the window is still the one the close was asked for.
        auto* self = safe.get();
        if (self == nullptr || owner == nullptr || generation != self->windowGeneration)
            return;
        self->closeNow();
    });
}

// Closes at once, so it must not be called from inside the view's or window's own callbacks. With
// no window open it does nothing.
void SettingsWindowFlows::closeNow()
{
    view = nullptr;
    // The window is moved out before it is destroyed, so code that runs during the destruction
    // already finds both members null.
    auto closing = std::move (window);
    closing.reset();
}

void SettingsWindowFlows::applyThemeById (const juce::String& themeId)
{
    // The open windows get the theme first, so the chrome refresh that follows reads the new
    // colours.
    applyThemeToOpenWindows (themeId, services.lookAndFeel);
    if (callbacks.refreshChromeThemeColours)
        callbacks.refreshChromeThemeColours();
    services.settings.setString (settings_key::themeId, themeId);
}

// Pairs a snapshot of the instance settings with the setters that change them. The enums cross to
// the view as 32-bit integers and are cast back in the setters.
CoordinationAccess SettingsWindowFlows::makeCoordinationAccess()
{
    auto& settings = services.appSettings;
    CoordinationAccess access;
    for (const auto& profile : listInstanceProfiles (settings.getProfilesFolder()))
        access.profiles.emplace_back (profile.profileId, profile.displayName);
    access.activeProfileId = settings.getActiveProfileId();
    // Uses the id read just above, so the path and the active profile belong together.
    access.profileLastSetPath = loadInstanceProfile (settings.getProfilesFolder(), access.activeProfileId).lastSetPath;
    access.coordinationAction = (std::int32_t) settings.getCoordinationAction();
    access.coordinationGroup = settings.getCoordinationGroup();
    access.protectionLevel = (std::int32_t) settings.getProtectionLevel();
    // A profile change goes through the instance flows, while the other three setters write to the
    // settings store directly.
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

    // The store is asked only whether hotkeys are on, so a view starts in one of two modes:
    // Positional when they are, Off when not.
    in.hotkeyMode = settings.areHotkeysEnabled() ? HotkeyMode::Positional : HotkeyMode::Off;
    in.setHotkeyMode = appSettingsCallback ([this] (HotkeyMode mode) { services.appSettings.setHotkeyMode (mode); });
    in.hotkeyPresetId = settings.getHotkeyPresetId();
    in.setHotkeyPreset = appSettingsCallback ([this] (const juce::String& id)
                                              { services.appSettings.setHotkeyPreset (id); });
    in.customHotkeyLayout = settings.getCustomHotkeyLayoutText();
    in.setCustomHotkeyLayout = appSettingsCallback ([this] (const juce::String& text)
                                                    { services.appSettings.setCustomHotkeyLayout (text); });
    in.libraryPage = makeLibraryPage();
    // Without the callback the page stays null, and the same goes for the MIDI page below.
    if (callbacks.makeAudioDeviceSelector)
        in.audioPage = callbacks.makeAudioDeviceSelector();

    // Tools and About.
    in.maintenance = makeMaintenanceAccess();
    in.about = makeAboutUpdateAccess();
    // The MIDI page: inputs switched on and off, control bindings learned.
    if (callbacks.makeMidiPage)
        in.midiPage = callbacks.makeMidiPage();
    // [+ the Audio, MIDI, Backup, Tools and About pages with their bundles,
    //    and Restore Defaults]
    return in;
}

// Builds the page with its actions. Each optional one is passed as an empty function when its hook
// is absent, which is why the hooks are tested here and not inside the lambdas.
std::unique_ptr<juce::Component> SettingsWindowFlows::makeLibraryPage()
{
    auto& settings = services.appSettings;
    std::function<void()> reanalyze;
    if (callbacks.beginReanalyzeMediaFiles)
        reanalyze = appSettingsCallback ([this] { callbacks.beginReanalyzeMediaFiles(); });

    // The folder setters, the uploads clean-up and Reset Library, once the
    // main component has handed them in.
    LibraryOptimisationView::FolderCallback cacheFolder, uploadsFolder, setsFolder;
    // Tested once, while the page is built. The setters then go through tools.folders on each use,
    // so it has to stay in place as long as the page can call them.
    if (tools.folders != nullptr)
    {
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
    if (tools.uploadsFolder)
        uploadsBytes = [folder = tools.uploadsFolder()]
        {
            // Summed in 64 bits, as media folders outgrow 32: three files of 1 GiB make 3221225472
            // bytes, above the signed 32-bit limit of 2147483647.
            std::int64_t total = 0;
            // A folder that does not exist counts as 0 bytes. Subfolders are included, and
            // noCycles keeps a link that points back up the tree from making the scan endless.
            if (folder.isDirectory())
                for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                                         juce::File::FollowSymlinks::noCycles))
                    total += entry.getFileSize();
            return total;
        };

    // The arguments go by position and several neighbours share a type, so a swapped pair of
    // callbacks or paths would still compile. The stored uploads path is followed by the
    // uploads/media folder under the application data root.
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
    // Stored first, as the endpoint test and the status callback below read from tools.
    tools = std::move (hooks);
    // No endpoint, no client: the checks answer "unavailable" at once and
    // no thread is started for nothing.
    if (tools.updateEndpoint.trim().isNotEmpty())
    {
        // Built from the bottom up: the service refers to the client, and the checks hold a plain
        // pointer to the service, so each has to outlive the one made after it.
        httpsClient = std::make_unique<platform::HttpsClient> (platform::HttpsClient::Options {});
        updateService = std::make_unique<update::AppUpdateService> (*httpsClient, tools.updateEndpoint);
    }
    update::UpdateCheckFlows::Callbacks updateCallbacks;
    // Looks the hook up when a message arrives, so a missing one just drops the text.
    updateCallbacks.showStatus = [this] (const juce::String& text)
    {
        if (tools.showStatusMessage)
            tools.showStatusMessage (text);
    };
    // Made even without an endpoint, with a null service, so updateChecks is set once this method
    // has run.
    updateChecks = std::make_unique<update::UpdateCheckFlows> (updateService.get(), std::move (updateCallbacks));
}

void SettingsWindowFlows::finishBackgroundWork()
{
    // Replacing the flows joins a reset's worker (without a time limit);
    // its posted end then finds nothing.
    tools.resetLibrary.reset();
}

MaintenanceAccess SettingsWindowFlows::makeMaintenanceAccess()
{
    MaintenanceAccess access;
    // Keeps an absent hook absent instead of wrapping it. The operation is copied into the lambda,
    // so the button does not depend on the reference passed in here.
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
    // The diagnostics bundle export is not built yet: its button stays
    // disabled.
    access.openDiagnosticsFolder = appSettingsCallback ([this]
    {
        // The outcome is reported through the status hook, which is tested when there is text to
        // show.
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
    // Before setToolsHooks has run there is nothing to check with, so the page gets empty
    // functions. With no endpoint the functions are there, and the checks themselves give the
    // answer.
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

} // namespace tarvelo
