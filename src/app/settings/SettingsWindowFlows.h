#pragma once

#include "app/settings/AppSettingsCallback.h"
#include "app/library/LibraryFolderFlows.h"
#include "app/library/ResetLibraryFlows.h"
#include "app/shell/DiagnosticsExportFlows.h"
#include "packages/BackupExportAccess.h"
#include "audio/devices/AuxDeviceListPoller.h"
#include "settings/views/SettingsView.h"
#include "ui/editor/EditorWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

class AppSettingsFlows;
class AudioEngine;
class AudioOutputFlows;
class AudioSettingsFlows;
class AuxOutputRouting;
class AppSettingsStore;
class InstanceFlows;
class SampleCache;
class TarveloLookAndFeel;
class WatchedFolders;

// What the settings window flows work on, lent by the main component, which
// owns them all and outlives the flows.
struct SettingsWindowServices
{
    // The main component: every callback of the window finds it again
    // before it runs, and the window centres on it.
    juce::Component& owner;
    // The owner's count of settings callbacks running now.
    int& callbackDepth;
    AppSettingsStore& settings;
    TarveloLookAndFeel& lookAndFeel;
    AppSettingsFlows& appSettings;
    InstanceFlows& instanceFlows;
    // The Library page's folders and cache.
    WatchedFolders& watchedFolders;
    SampleCache& sampleCache;
};

struct SettingsWindowCallbacks
{
    // The title bar's and toolbar's own colours after a theme change.
    std::function<void()> refreshChromeThemeColours;
    // The main window's save shortcuts and F12 inside the window.
    std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
    // The Library page's "Re-analyze".
    std::function<void()> beginReanalyzeMediaFiles;
    // The Audio page's device selector (the engine's own).
    std::function<std::unique_ptr<juce::Component>()> makeAudioDeviceSelector;
    // The "MIDI" page, made by the MIDI flows for each opening.
    std::function<std::unique_ptr<juce::Component>()> makeMidiPage;
};

// The Tools, About and Library pages' operations, handed in by the main
// component once it is built (MainComponentSettingsTools.cpp). An empty
// callback leaves its control disabled.
struct SettingsToolsHooks
{
    std::function<void (const juce::String&)> showStatusMessage;
    // The Tools page's windows.
    std::function<void()> showSetHistoryView;
    std::function<void()> showRecentlyDeletedSetsView;
    std::function<void()> showStorageCleanupView;
    std::function<void()> showMissingMediaRepairView;
    std::function<juce::String()> loudnessFaultSummary;
    // "Export Diagnostics..." (owned here; none leaves the button disabled).
    std::unique_ptr<DiagnosticsExportFlows> diagnosticsExport;
    // The Library page: its folder setters and Reset Library (owned here
    // from now on), the uploads clean-up, and where the imported copies
    // live (read on the message thread when the page opens; the page
    // measures it on its own worker).
    std::unique_ptr<LibraryFolderFlows> folders;
    std::unique_ptr<ResetLibraryFlows> resetLibrary;
    std::function<void()> cleanupOrphanUploads;
    std::function<juce::File()> uploadsFolder;
    // The Backup page's access, over the folders above (the summary, the
    // backup folder, show and delete) and the backup workflows; no Backup
    // tab without it.
    std::function<BackupExportAccess (LibraryFolderFlows&)> makeBackupAccess;
    // The update check's endpoint; empty: every check answers unavailable.
    juce::String updateEndpoint;
};

// What the Audio tab works on, lent by the main component once its audio
// services are in place.
struct SettingsAudioServices
{
    AudioEngine& engine;
    AudioSettingsFlows& audioSettings;
    AudioOutputFlows& audioOutput;
    AuxOutputRouting& auxRouting;
    // Lists the auxiliary output devices on the poller's thread; empty:
    // every device type's outputs (listAuxOutputDeviceNames).
    AuxDeviceListPoller::Lister listAuxDevices;
};

// The auxiliary devices a bus may be routed to: the poller's last list in
// its order, each non-empty name once, never the primary device; nothing
// while the poller has no valid list.
juce::StringArray auxDeviceChoices (const juce::StringArray& polled, bool valid, const juce::String& primaryDevice);

// Routes the bus through `route` and, when it was accepted, stores the device
// under the bus's key (buses 1 to 5; Master has none). The route's answer.
bool assignAuxDevice (const std::function<bool (int, const juce::String&)>& route, AppSettingsStore& settings,
                      int bus, const juce::String& deviceName);

// The Application Settings window on the main controller: one window at a
// time, built fresh (with the values of that moment) at each opening,
// brought forward when asked for again, closed through a posted call, and
// the callbacks behind its pages, each guarded so that it does nothing once
// the main component is gone. The main component owns one and closes the
// window first when it goes. Message thread only.
class SettingsWindowFlows final
{
public:
    SettingsWindowFlows (SettingsWindowServices services, SettingsWindowCallbacks callbacks);
    ~SettingsWindowFlows();

    SettingsWindowFlows (const SettingsWindowFlows&) = delete;
    SettingsWindowFlows& operator= (const SettingsWindowFlows&) = delete;

    // Opens the window, or brings the open one to the front with the focus.
    void showSettingsMenu();
    // Posts the closing; the window never goes inside the handler that
    // asked for it. A close posted before a later opening is dropped.
    void closeAppSettingsWindow();
    // Destroys the window at once (the main component's teardown).
    void closeNow();

    // The Audio tab's services; starts the auxiliary device poller, whose
    // change notices refresh the open window's routing rows. Until this is
    // called the Audio tab shows the engine's bare device selector.
    void attachAudio (SettingsAudioServices audioServices);
    AuxDeviceListPoller* getAuxDevicePoller() const noexcept { return auxDevicePoller.get(); }

    // The Audio tab's bundles (each callback guarded by the owner).
    AudioProfileAccess makeAudioProfileAccess();
    AuxDeviceRouteAccess makeAuxDeviceRouteAccess();
    SettingsRestoreAccess makeSettingsRestoreAccess();

    // A theme chosen on the Appearance page: applied everywhere, stored.
    void applyThemeById (const juce::String& themeId);

    // The Tools, About and Library operations (once, after construction).
    void setToolsHooks (SettingsToolsHooks hooks);
    // Shutdown: a Reset Library still running finishes its file work first.
    void finishBackgroundWork();
    ResetLibraryFlows* getResetLibrary() const noexcept { return tools.resetLibrary.get(); }
    update::UpdateCheckFlows* getUpdateChecks() const noexcept { return updateChecks.get(); }

    // A callback for the window's pages: `body` guarded by the owner.
    template <typename Body>
    auto appSettingsCallback (Body&& body)
    {
        return guardedAppSettingsCallback (
            bindAppSettingsCallback (services.owner, services.callbackDepth, std::forward<Body> (body)));
    }

    EditorWindow* getWindow() const noexcept { return window.get(); }
    SettingsView* getView() const noexcept { return view; }

private:
    SettingsViewInputs makeViewInputs();
    CoordinationAccess makeCoordinationAccess();
    std::unique_ptr<juce::Component> makeLibraryPage();
    std::unique_ptr<juce::Component> makeBackupPage();
    MaintenanceAccess makeMaintenanceAccess();
    AboutUpdateAccess makeAboutUpdateAccess();
    void fillAudioInputs (SettingsViewInputs& in);
    void refreshOpenRoutingRows();
    // Tells the operator of every setting written since the window opened
    // (any, while none is open) whose change is not on disk, with the
    // settings file and the reason; false when there is none.
    bool reportUnsavedSettings();

    SettingsWindowServices services;
    SettingsWindowCallbacks callbacks;
    std::unique_ptr<EditorWindow> window;
    SettingsView* view = nullptr;       // inside `window`; cleared before it goes
    std::uint64_t windowGeneration = 0; // one more at each opening
    // The settings store's write sequence when the window opened.
    std::uint64_t writesBeforeOpening = 0;
    std::optional<SettingsAudioServices> audio;
    std::unique_ptr<AuxDeviceListPoller> auxDevicePoller;   // started by attachAudio

    // Tools, About and Library operations; the update check keeps its
    // cooldown for the life of the program.
    SettingsToolsHooks tools;
    std::unique_ptr<platform::HttpsClient> httpsClient;
    std::unique_ptr<update::AppUpdateService> updateService;
    std::unique_ptr<update::UpdateCheckFlows> updateChecks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsWindowFlows)
};

} // namespace tarvelo
