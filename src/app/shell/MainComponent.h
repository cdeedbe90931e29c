#pragma once

#include "app/audio/AudioOutputFlows.h"
#include "app/audio/AudioSettingsFlows.h"
#include "app/audio/MediaChangeFanOut.h"
#include "app/audio/MemoryGovernorFlows.h"
#include "app/audio/PreloadFlows.h"
#include "app/deck/DeckDropImportFlows.h"
#include "app/deck/DeckFlows.h"
#include "app/deck/PreviewFlows.h"
#include "app/instances/InstanceFlows.h"
#include "app/instances/InstanceStatusView.h"
#include "app/library/LibraryImportFlows.h"
#include "app/library/MissingMediaFlows.h"
#include "app/library/ReanalysisFlows.h"
#include "app/library/StorageCleanupFlows.h"
#include "app/midi/MidiFlows.h"
#include "app/pads/BankActionFlows.h"
#include "app/pads/BankSettingsFlows.h"
#include "app/pads/CueLaunchFlows.h"
#include "app/pads/CueLedgerFlows.h"
#include "app/pads/CuePadEditorFlows.h"
#include "app/pads/CueUsageFlows.h"
#include "app/pads/KeyboardFlows.h"
#include "app/pads/LivePadStatus.h"
#include "app/pads/PadDropFlows.h"
#include "app/pads/PadMediaFlows.h"
#include "app/packages/BackupFlows.h"
#include "app/packages/BankPackageFlows.h"
#include "app/packages/StingerImportFlows.h"
#include "app/packages/SetPackageImportFlows.h"
#include "app/pads/PadRemovalFlows.h"
#include "app/packages/PackageOperationFrame.h"
#include "app/packages/SetPackageExportFlows.h"
#include "app/sets/SetMediaResolutionFlows.h"
#include "app/sets/SetSession.h"
#include "app/sets/SetSettingsFlows.h"
#include "app/sets/SetViewFlows.h"
#include "app/settings/AppSettingsFlows.h"
#include "app/settings/SettingsWindowFlows.h"
#include "app/shell/DiagnosticsShortcutFlows.h"
#include "app/shell/MainComponentParts.h"
#include "app/shell/MainComponentServices.h"
#include "app/shell/SidebarFlows.h"
#include "app/shell/StatusLine.h"
#include "app/shell/WindowChromeFlows.h"
#include "app/support/InstanceStatus.h"
#include "app/support/MessageBoxes.h"
#include "audio/cache/CueDurationProbe.h"
#include "audio/cache/HotstartPolicy.h"
#include "deck/views/RightSidebarComponent.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/views/LibraryWidgetComponent.h"
#include "platform/JackAudioDeviceType.h"
#include "platform/MessageThreadTicker.h"
#include "platform/WindowFrame.h"
#include "platform/WindowRepaintClock.h"
#include "sets/SetsListComponent.h"
#include "ui/cartwall/ActiveBankSelector.h"
#include "ui/cartwall/BankTabsComponent.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/chrome/ClosedWindowRepair.h"
#include "ui/chrome/SidebarComponent.h"
#include "ui/chrome/StatusBarComponent.h"
#include "ui/chrome/TitleBarComponent.h"
#include "ui/chrome/ToolbarComponent.h"
#include "ui/widgets/ActionableRecoveryBanner.h"
#include "ui/widgets/LoadProgressOverlay.h"
#include "ui/widgets/ProgressBadge.h"
#include "ui/widgets/RestingTooltips.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// The main window's content and the owner of every service, model, worker
// and top-level view of the running program; there is no other registry.
// The services come first, as its private base (MainComponentServices); its
// views and flows classes are its members. Everything is built in
// declaration order and destroyed in reverse; the constructor then configures
// them step by step (MainComponent.cpp), the 30 Hz heartbeat ticks in
// MainComponentHeartbeat.cpp, the destructor takes everything down in order
// (MainComponentShutdown.cpp); the application settings live in
// AppSettingsFlows, window, layout and keys in MainComponentWindow.cpp.
//
// The members are grouped by what they serve: the instance and settings
// flows, the window's views, the playback flows, the Set session and the
// flows it is lent to, then the keyboard, MIDI and the settings windows. A
// subsystem's flows live in a class of their own (SetSession for the Set
// session, CueLaunchFlows for the cue pad launch, ...) that this component
// owns and lends its services to; the callbacks it gives them sit in a file
// named after what they serve (MainComponentPreload.cpp, MainComponentCueFlows.cpp, ...).
// Message thread only.
class MainComponent final : public juce::Component,
                            public TarveloDragHost,
                            public juce::ChangeListener,
                            public platform::WindowControlSource,
                            private MainComponentServices
{
public:
    static constexpr int heartbeatHz = 30;
    static constexpr int initialWidth = 1280;
    static constexpr int initialHeight = 800;
    // The JACK client MIDI input listens through (JACK numbers a second one).
    static constexpr const char* midiInputClientName = "Tarvelo-midi-in";

    // `launchFile`: the Set or package named on the command line, possibly
    // empty; opened by the deferred start-up restore.
    explicit MainComponent (juce::File launchFile);
    ~MainComponent() override;

    //==============================================================================
    // Window and application
    platform::WindowControlKind findControlAtPoint (juce::Point<float> localPoint) override;
    // The window's close request, and a quit requested by the system (see
    // SetSaveFlows).
    void requestQuit() { setSession.saving.requestQuit(); }
    void prepareForSystemQuit() { setSession.saving.prepareForSystemQuit(); }
    bool isShuttingDown() const noexcept { return shuttingDown; }
    // A Set or package file named on the command line or forwarded by a later
    // launch.
    void handleLaunchFile (const juce::File& file) { setSession.opening.handleLaunchFile (file); }
    void toggleMaximised() { windowChrome.toggleMaximised(); }
    TarveloDragController& getDragController() override { return dragController; }

    // The Set session: the open Set, its switches, saving and the quit gate.
    SetSession& getSetSession() noexcept { return setSession; }
    const SetSession& getSetSession() const noexcept { return setSession; }
    // Everything prepared for the outgoing Set's playback is dropped.
    void resetPlaybackRuntimeForSetSwitch();
    void showStatusMessage (const juce::String& text) { statusLine.show (text); }
    void schedulePreloads() { preloadFlows.schedulePreloads(); }
    // The Application Settings window: opened, or brought to the front.
    void showSettingsMenu() { settingsWindow.showSettingsMenu(); }
    void closeAppSettingsWindow() { settingsWindow.closeAppSettingsWindow(); }
    SettingsWindowFlows& getSettingsWindow() noexcept { return settingsWindow; }

    //==============================================================================
    // Seams for tests. Every part by reference (MainComponentParts.cpp).
    MainComponentParts parts() noexcept;
    // Makes `store`'s Set, already read into the Set model, the open Set,
    // without a lock or a switch (tests of the views and the launch road).
    void showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store) { setSession.switching.showLoadedSetForTesting (std::move (store)); }
    // The fake engine a test drives the controller with, in place of the
    // audio engine's voices, for every flows class that drives them
    // (MainComponentCueFlows.cpp). It must outlive this component.
    void useCueVoiceEngine (ICueVoiceEngine& engine) noexcept;
    // The file dialogs and the message boxes.
    void setFileChoosers (std::unique_ptr<platform::FileChoosers> choosers) { fileChoosers = std::move (choosers); }
    void setMessageBoxes (std::unique_ptr<MessageBoxes> boxes) { messageBoxes = std::move (boxes); }

    //==============================================================================
    // juce::Component, juce::ChangeListener
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void focusOfChildComponentChanged (FocusChangeType) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    // One heartbeat tick, heartbeatHz times a second (MainComponentHeartbeat.cpp).
    void heartbeat();

private:
    // Constructor steps (MainComponent.cpp); every view's callbacks, assigned
    // once (MainComponentWiring.cpp).
    void wireCallbacks();
    // The deck view's services and callbacks (MainComponentWiring.cpp).
    void attachDeckView();
    // The settings window's Tools, About and Library operations
    // (MainComponentSettingsTools.cpp).
    void wireSettingsTools();
    void cleanupOrphanUploads();
    void applySavedTheme();
    void logSettingsWrite (const juce::String& key, double lockWaitMs, double totalMs, bool saved);
    void postDeferredStartupRestore();
    SetSession makeSetSession();
    SetMediaResolutionFlows makeSetMediaResolution();
    // Missing media: the flows' callbacks and the chrome's entries
    // (MainComponentMissingMedia.cpp).
    MissingMediaCallbacks makeMissingMediaCallbacks();
    void wireMissingMedia();

    // The active Bank selector's callbacks (MainComponentKeyboard.cpp)
    void wireActiveBank();

    // Settings (MainComponentSettings.cpp)
    AppSettingsFlows makeAppSettingsFlows();
    SettingsWindowFlows makeSettingsWindowFlows();
    AudioSettingsFlows::Callbacks makeAudioSettingsCallbacks();

    // A new device rate (MainComponentPreload.cpp).
    void onDeviceRateChanged (double rate);
    // The planner flows' callbacks into the rest (MainComponentPreload.cpp).
    void wirePlannerFlows();
    // The preload flows' callbacks into the rest (MainComponentPreload.cpp).
    void wirePreloadFlows();
    // The cue flows' callbacks into the rest (MainComponentCueFlows.cpp).
    CueLedgerFlows::Callbacks makeCueLedgerCallbacks();
    CueUsageFlows::Callbacks makeCueUsageCallbacks();
    CueLaunchFlows::Callbacks makeCueLaunchCallbacks();
    BankActionFlows::Callbacks makeBankActionCallbacks();
    // The pad removal flows' callbacks (MainComponentPadRemoval.cpp).
    PadRemovalFlows::Callbacks makePadRemovalCallbacks();
    MediaChangeFanOut::Callbacks makeMediaChangeCallbacks();
    CuePadEditorFlows::Callbacks makeCuePadEditorCallbacks();
    // The MIDI flows over the JACK inputs (MainComponentMidi.cpp).
    MidiFlows makeMidiFlows();

    // Window chrome (MainComponentChrome.cpp)
    WindowChromeFlows makeWindowChromeFlows();
    SidebarFlows makeSidebarFlows();
    SetSettingsFlows makeSetSettingsFlows();
    // The package operations (MainComponentPackages.cpp).
    PackageOperationFrame::Callbacks makePackageFrameCallbacks();
    SetPackageExportFlows makeSetPackageExportFlows();
    BankSettingsFlows::Callbacks makeBankSettingsCallbacks();
    SetPackageImportFlows makeSetPackageImports(); // these four: MainComponentPackages.cpp
    BackupFlows makeBackupFlows();
    BankPackageFlows makeBankPackageFlows();
    StingerImportFlows makeStingerImportFlows();

    //==============================================================================
    // Members, in construction order.

    // [1-6, 9-32, 35-43, 47: the services, built first (MainComponentServices)]
    // 7, 8: right-click cue stop, the diagnostics switches and the F12 latch
    DiagnosticsShortcutFlows diagnosticsShortcut { { settingsStore, cartwall, padStatus },
                                                   [this] (const juce::String& text) { showStatusMessage (text); } };
    // 33: each change applies the edit lock to the cue pad editor.
    InstanceStatusView instanceStatusView { [this] { cuePadEditor.applyEditLockToEditor(); } };
    InstanceStatusModel& instanceStatus = instanceStatusView.getModel();
    // 34: linked playback with the other instances, the active instance profile.
    InstanceFlows instanceFlows { { runtime, appSettings, settingsStore, instanceStatus },
                                  { [this] { cueVoices->stopAllCarts(); }, [this] { return setSession.switching.isSetFileOpen(); } } };
    // 46: the settings mirrors (read at start-up, kept in step by the
    // setters), the instance profile's coordination and the hotkey settings.
    AppSettingsFlows appSettings = makeAppSettingsFlows();

    // The deck's playlist is the deck view's, the preview playlist the preview flows'.
    TitleBarComponent titleBar;                                         // 49
    ToolbarComponent toolbar;                                           // 50
    // 51: the left sidebar and the Set list it holds, fed by the sidebar flows (71).
    SetsListComponent setsList;
    // The Media Library panel, shown by the sidebar's LIBRARY tab.
    LibraryWidgetComponent libraryPanel;
    SidebarComponent sidebar;
    // The deck view shown in the right sidebar (declared before the flows
    // that attach it, so it outlives them).
    SidebarDeckComponent deckView;
    // 52: the deck controller over the engine's two deck players (built in
    // step 4), the deck's settings and its run order as read at start-up.
    DeckFlows deckFlows { { audioEngine.deckPlayers[0], audioEngine.deckPlayers[1], settingsStore, deckQueue },
                          { [this] { audioEngine.stopAllCarts(); }, [this] { return cueVoices->isDeviceRunning(); } } };
    // 55: the right sidebar, holding the deck view from start-up (the deck flows keep the
    // playlist text size; the auxiliary device list poller is the settings window flows').
    RightSidebarComponent rightSidebar;
    BankTabsComponent bankTabs { &setModel };                           // 56
    CartwallView cartwall { setModel };                                 // 57
    StatusBarComponent statusBar;                                       // 58
    StatusLine statusLine { statusBar };
    // 59: the preview player, its playlist and the playlist's controller.
    PreviewFlows previewFlows { { audioEngine.previewMixer, mediaLibrary, audioEngine.cartMixer.previewBus },
                                { [this] (const juce::String& text) { showStatusMessage (text); },
                                  [this] { return cueVoices->isDeviceRunning(); } } };
    HotstartPolicy hotstartPolicy;                                      // 60

    // 62: per cue pad: the usage tally (the open Set's and those with voices
    // playing), the cue ledger, the voices' audio and the pads' voices.
    CueUsageFlows cueUsage { { setModel, openSetStore, settingsStore }, makeCueUsageCallbacks() };
    CueLedgerFlows cueLedger { { setModel, sampleCache }, *cueVoices, makeCueLedgerCallbacks() };
    // The output channel mode, the processing preset and its generation, the
    // normalisation gains, and Restore Defaults of the audio settings.
    AudioSettingsFlows audioSettings { { audioEngine, setModel, settingsStore, cueLedger.getCueLedger(),
                                         cueLedger.getVoiceAudio(),
                                         [this]() -> ICueVoiceEngine& { return *cueVoices; } },
                                       makeAudioSettingsCallbacks() };
    ImportProgressBadge importProgressBadge;                            // 63
    ActionableRecoveryBanner audioRecoveryBanner;                       // 64
    // The device state, the primary device's wiring, bus routing and volumes.
    AudioOutputFlows audioOutput { { audioEngine, settingsStore, auxRouting, toolbar, statusBar, audioRecoveryBanner },
                                   { [this] { return this; },
                                     [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); },
                                     [this] { settingsWindow.showSettingsMenu(); } } };
    LoadProgressOverlay setLoadOverlay;                                 // 65
    // 66: the preload worker is declared right after the sample cache.

    // 67: the Set switch's state is the Set session's (72); the output
    // underrun count it notes is the mixer's stream underrun episodes.
    // 68: cue lengths measured off the message thread, for the pads' idle
    // text and the preload estimates.
    CueDurationProbe durationProbe;
    CueDurationProbeJobs durationProbeJobs { durationProbe };
    PreloadWorkerJobs preloadJobs { preloadWorker };
    // Preload scheduling, hot-start heads and the hand-over, readiness.
    PreloadFlows preloadFlows { { setModel, sampleCache, preloadJobs, durationProbeJobs, hotstartPolicy, settingsStore },
                                *cueVoices };
    // Every press and release of a cue pad, and the stops.
    CueLaunchFlows cueLaunch { { setModel, sampleCache, hotstartPolicy, settingsStore, audioSettings, preloadFlows,
                                 cueLedger, audioEngine.cartMixer.grantStats },
                               *cueVoices, makeCueLaunchCallbacks() };
    // What the pads on screen show, refreshed by model changes and the heartbeat.
    LivePadStatus padStatus { { setModel, cartwall, bankTabs, sampleCache, preloadFlows, cueLedger, mediaLibraryFlows, activeBankIndex,
                                diagnosticsShortcut.headReadyRouteDiagnosticsFlag(), [this] { return setSession.switching.getOpenSetFile().getFullPathName(); },
                                [this] { return appSettings.areHotkeysEnabled(); },
                                [this]() -> const PadKeyLayout& { return keyboard.currentHotkeyLayout(); },
                                [this] { missingMedia.refreshMissingMediaIndicator(); } } };

    RestingTooltips tooltips { 700 };                                   // 69
    // 70: every file dialog goes through this layer, which holds the open
    // one (the cue pad editor and settings windows are held by their flows)
    std::unique_ptr<platform::FileChoosers> fileChoosers = platform::makeNativeFileChoosers();

    // 71: active Bank index and layout state (the sidebars' in their flows)
    int activeBankIndex = 0;
    ActiveBankSelector activeBankSelector { setModel, bankTabs, cartwall, activeBankIndex };
    // Collapsing and swapping the sidebars, the Set list's rows and actions.
    SidebarFlows sidebarFlows = makeSidebarFlows();

    // 72: the Set session: the open Set, the switch, saving, auto-save and
    // the quit gate, with the services above lent to it.
    SetSession setSession = makeSetSession();
    // The media resolution of a Set opened from elsewhere.
    SetMediaResolutionFlows setMediaResolution = makeSetMediaResolution();
    // The operator's actions on Banks and pads.
    BankActionFlows bankActions { { setModel, setSession, sampleCache, preloadFlows, cartwall, activeBankSelector,
                                    settingsStore, runtime.diagnostics, setHistory, messageBoxes },
                                  *cueVoices, makeBankActionCallbacks() };
    // Emptying pads, removing media from the library and purging what it left.
    PadRemovalFlows padRemoval { { setModel, setSession, sampleCache, mediaLibrary, setHistory, pools.tombstonePurge,
                                   messageBoxes },
                                 *cueVoices, makePadRemovalCallbacks() };
    // The media library's media-changed notice, to the planner or the readiness feed.
    MediaChangeFanOut mediaChanges { setModel, makeMediaChangeCallbacks() };
    // The cue pad editor: its window, Save, Clear Pad and live routing.
    CuePadEditorFlows cuePadEditor { { setModel, setSession, sampleCache, preloadFlows, cartwall, setHistory, mediaLibrary,
                                       pools.autoTrim },
                                     *cueVoices, makeCuePadEditorCallbacks() };
    // Audio onto pads, and where library media are used.
    PadMediaFlows padMedia { { setModel, setSession, setHistory, sampleCache, preloadFlows, settingsStore, mediaLibrary,
                               fileChoosers },
                             *cueVoices,
                             { [this] (const juce::String& text) { showStatusMessage (text); },
                               [this] (const Cart& cart) { cuePadEditor.refreshEditorForCart (cart.id); },
                               [this] (const Cart& cart, int bankIndex, int slot)
                               { plannerFlows.notifyPlannerCartChanged (cart, bankIndex, slot); } } };
    // Audio files, library assets and deck rows dropped onto cue pads.
    PadDropFlows padDrop { { { setModel, setSession, mediaLibrary, settingsStore, importGate, importProgressBadge,
                               padMedia },
                             messageBoxes },
                           { { [this] (const juce::String& text) { showStatusMessage (text); },
                               [this] (int bank, int slot) { padStatus.refreshPad (bank, slot); },
                               [this] { bankActions.updateActiveBankHighlight(); } },
                             [this] { return static_cast<juce::Component*> (this); },
                             [this] { padStatus.refreshPadsFromModel(); } } };
    // Audio into the Media Library: Add files and folder, library drops, the
    // development import, rejected media, folder refresh and removal, watched folders.
    LibraryImportFlows libraryImport { { { mediaLibrary, importGate, importProgressBadge, setModel, setsRegistry,
                                           watchedFolders, settingsStore, messageBoxes },
                                         setHistory, fileChoosers },
                                       { [this] (const juce::String& text) { showStatusMessage (text); },
                                         [this] { return static_cast<juce::Component*> (this); },
                                         [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); },
                                         {} } };
    // Files dropped on the deck, its playlist or a saved-playlist draft,
    // imported and handed over in drop order (the deck view attaches itself).
    DeckDropImportFlows deckDrop { { mediaLibrary, importGate, importProgressBadge, messageBoxes, &deckQueue },
                                   { [this] (const juce::String& text) { showStatusMessage (text); },
                                     [this] (const LibraryImportTally& tally) { libraryImport.maybeShowImportRejections (tally); } } };
    // Pads whose file is gone: the status bar's count, the "Missing Media"
    // window, relinks and the report.
    MissingMediaFlows missingMedia { { setModel, mediaLibrary, sampleCache, setHistory }, makeMissingMediaCallbacks() };
    // The Set Settings window and the Set and Bank settings dialogs' actions.
    SetSettingsFlows setSettingsFlows = makeSetSettingsFlows();
    // The views after a Set change, and the session state each Set keeps.
    SetViewFlows setViews { { setModel, bankTabs, cartwall, activeBankIndex, openSetStore, setSession, audioSettings,
                              bankActions, padStatus, cueLedger },
                            { [this] { resized(); }, [this] { missingMedia.refreshMissingMediaIndicator(); } } };
    // 44: re-analysis of the whole library, its coordinator made at the
    // first run and kept.
    ReanalysisFlows reanalysis { { mediaLibrary, waveformProvider, importProgressBadge, messageBoxes, importGate },
                                 { [this] (const juce::String& text) { showStatusMessage (text); },
                                   [this] { return static_cast<juce::Component*> (this); },
                                   {} } };
    // The "Storage Cleanup" window's listing and removal of imported media.
    StorageCleanupFlows storageCleanup { { setModel, setsRegistry, mediaLibrary, packageWorker, importGate.worker,
                                           messageBoxes },
                                         { [this] (const juce::String& text) { showStatusMessage (text); },
                                           [this] { return static_cast<juce::Component*> (this); },
                                           [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); },
                                           {} } };
    // The frame of every package operation: one at a time, never beside a media
    // import; the badge and its Cancel, the busy flag holding auto-save, the record.
    PackageOperationFrame packageFrame { { packageWorker, importGate, importProgressBadge, packageJournal },
                                         makePackageFrameCallbacks() };
    // Set packages out ("Export set...") and in (verification, preview, commit, the failure dialog).
    SetPackageExportFlows setPackageExport = makeSetPackageExportFlows();
    SetPackageImportFlows setPackageImports = makeSetPackageImports();
    BackupFlows backups = makeBackupFlows(); // backups of the profile: create, preview, restore
    BankPackageFlows bankPackages = makeBankPackageFlows(); // Bank packages and Bank Collections, out and in
    StingerImportFlows stingerImports = makeStingerImportFlows(); // ".stg" files into a new Bank
    // The title bar's and toolbar's actions, what the heartbeat shows in them and the status bar.
    WindowChromeFlows windowChrome = makeWindowChromeFlows();

    // 73, 74: the hotkey layouts (their settings in appSettings) and the key
    // handler with its held pad and Set-trigger keys (held MIDI triggers: below)
    KeyboardFlows keyboard { { setModel, appSettings, setSession, cueLaunch, bankActions, preloadFlows, diagnosticsShortcut,
                               dragController, activeBankIndex } };
    // 75, 76: the MIDI router over the sequencer or JACK inputs, the control bindings and
    // learn, the switched-off inputs, held MIDI pads and triggers (the
    // Set triggers themselves are the Set session's).
    MidiFlows midi = makeMidiFlows();

    // The App Settings window's callbacks running now (nested ones count
    // once per level); read only by the mark-dirty warning.
    int appSettingsCallbackDepth = 0;
    // The Application Settings window and the callbacks behind its pages;
    // the destructor closes it first.
    SettingsWindowFlows settingsWindow = makeSettingsWindowFlows();
    // The Bank Settings dialogs that are open; a Set switch closes them.
    BankSettingsFlows bankSettings { setModel, makeBankSettingsCallbacks() };

    //==============================================================================
    // Plain state

    // Heartbeat (MainComponentHeartbeat.cpp), constructor to shutdown; it has the repaint clock follow the windows.
    platform::MessageThreadTicker heartbeatTicker { [this] { heartbeat(); } };
    platform::WindowRepaintClock repaintClock;
    bool focusGrabbed = false;
    // Repaint and focus after the program's other windows close.
    ClosedWindowRepair closedWindows { *this };
    MemoryGovernorFlows memoryGovernor { runtime.hostProfiler, sampleCache, preloadFlows };

    // Instance status (MainComponentStatus.cpp)
    std::unique_ptr<MessageBoxes> messageBoxes = makeWindowMessageBoxes();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

// The main component behind a weak reference, or null once it is gone (or
// when the component is something else).
MainComponent* safeMainComponent (const juce::WeakReference<juce::Component>& component);

} // namespace tarvelo
