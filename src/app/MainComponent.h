#pragma once

#include "app/support/MemoryGovernor.h"
#include "audio/AudioEngine.h"
#include "audio/SampleCache.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/AppDataPaths.h"
#include "platform/WindowFrame.h"
#include "runtime/DebugLog.h"
#include "runtime/RuntimeServices.h"
#include "settings/AppSettingsStore.h"
#include "ui/cartwall/DragController.h"
#include "ui/theme/TarveloLookAndFeel.h"
#include "ui/widgets/ActionableRecoveryBanner.h"
#include "ui/widgets/LoadProgressOverlay.h"
#include "ui/widgets/ProgressBadge.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

// The main window's content and the owner of every service, model, worker
// and top-level view of the running program; there is no other registry.
// Members are built in declaration order and destroyed in reverse; the
// constructor then configures them step by step (MainComponent.cpp), the
// 30 Hz timer is the heartbeat (MainComponentHeartbeat.cpp) and the
// destructor takes everything down in order (MainComponentShutdown.cpp).
// Settings loaders and setters live in MainComponentSettings.cpp, window,
// layout and keyboard handling in MainComponentWindow.cpp.
//
// Each subsystem's issue adds its members at the place marked "[+ ...]"
// below, its constructor, heartbeat and shutdown steps at the matching
// numbered markers of those files, and its operations in a file of its own
// named after what they do (MainComponentSetSwitch.cpp, ...).
//
// Message thread only.
class MainComponent final : public juce::Component,
                            public TarveloDragHost,
                            public juce::Timer,
                            public juce::ChangeListener,
                            public platform::WindowControlSource
{
public:
    static constexpr int heartbeatHz = 30;
    static constexpr int autoSaveDelayMs = 1500;
    static constexpr int initialWidth = 1280;
    static constexpr int initialHeight = 800;

    // `launchFile`: the Set or package named on the command line, possibly
    // empty; opened by the deferred start-up restore.
    explicit MainComponent (juce::File launchFile);
    ~MainComponent() override;

    //==============================================================================
    // The auto-save timer: a one-shot timer that runs its callback once,
    // `autoSaveDelayMs` after the last restart (markDirty restarts it).
    class AutoSaveDebouncer final : public juce::Timer
    {
    public:
        explicit AutoSaveDebouncer (std::function<void()> callbackToRun) : callback (std::move (callbackToRun)) {}
        ~AutoSaveDebouncer() override { stopTimer(); }

        void timerCallback() override
        {
            stopTimer();
            if (callback)
                callback();
        }

        // When a run is pending: stops the timer and runs the callback now.
        // False when nothing was pending.
        bool runNowIfPending()
        {
            if (! isTimerRunning())
                return false;
            timerCallback();
            return true;
        }

        void setCallback (std::function<void()> callbackToRun) { callback = std::move (callbackToRun); }

    private:
        std::function<void()> callback;
    };

    //==============================================================================
    // Window and application
    platform::WindowControlKind findControlAtPoint (juce::Point<float> localPoint) override;
    // The window's close request (close button or the window manager).
    void requestQuit();
    // A quit requested by the system (signal, session end) skips every
    // question, but a pending auto-save is written first.
    void prepareForSystemQuit();
    bool isShuttingDown() const noexcept { return shuttingDown; }

    //==============================================================================
    // Set lifecycle entry points used by every subsystem
    // Marks the open Set modified and restarts the auto-save debounce.
    void markDirty();
    bool isSetModified() const noexcept { return setModified; }
    // A Set or package file named on the command line or forwarded by a later
    // launch.
    void handleLaunchFile (const juce::File& file);
    // A plain text for the status bar (and the debug log).
    void showStatusMessage (const juce::String& text);
    const juce::String& getLastStatusMessage() const noexcept { return lastStatusMessage; }

    //==============================================================================
    // Settings: start-up loaders, setters and the diagnostics shortcut
    void loadApplicationSettings();
    void loadSidebarState();
    void loadHotkeyMode();
    void loadHotkeyPreset();
    void loadCustomHotkeyLayout();

    // "audioDeviceState" into the device manager, which opens the device;
    // and the device manager's state back into the settings.
    void loadAudioDeviceState();
    void saveAudioDeviceState();

    void setMediaDeleteOnRemove (bool shouldDelete);
    void setCoordinationAction (CoordinationAction action);
    void setCoordinationGroup (const juce::String& group);
    void setProtectionLevel (InstanceProtectionLevel level);
    void setAllowMultipleInstances (bool allow);
    void setHotkeyPreset (const juce::String& presetId);
    void setCustomHotkeyLayout (const juce::String& layoutText);
    void setRightClickStopEnabled (bool enabled, bool persist, bool announce);
    void toggleHeadReadyRouteDiagnostics();
    bool handleDiagnosticsShortcut (const juce::KeyPress& key);

    juce::File getDefaultSetsFolder() const;
    juce::File getBuiltInSetsFolder() const;
    // getDefaultSetsFolder(), created with its parents when missing.
    juce::File ensureDefaultSetsFolder() const;

    bool isRightClickStopEnabled() const noexcept { return rightClickStopEnabled; }
    bool areHeadReadyRouteDiagnosticsOn() const noexcept { return headReadyRouteDiagnostics; }
    bool isDiagnosticsShortcutLatched() const noexcept { return f12Latch; }
    bool areHotkeysEnabled() const noexcept { return hotkeysEnabled; }
    const juce::String& getHotkeyPresetId() const noexcept { return hotkeyPresetId; }
    bool getAllowMultipleInstances() const noexcept { return allowMultipleInstances; }

    AppSettingsStore& getSettingsStore() noexcept { return settingsStore; }
    RuntimeServices& getRuntime() noexcept { return runtime; }
    // The token a queued loudness fault carries, so that a fault of a
    // component that is gone is never recorded.
    std::uintptr_t loudnessFaultOwnerToken() const noexcept { return reinterpret_cast<std::uintptr_t> (this); }
    TarveloDragController& getDragController() override { return dragController; }
    TarveloLookAndFeel& getTarveloLookAndFeel() noexcept { return lookAndFeel; }
    ImportProgressBadge& getImportProgressBadge() noexcept { return importProgressBadge; }
    ActionableRecoveryBanner& getAudioRecoveryBanner() noexcept { return audioRecoveryBanner; }
    LoadProgressOverlay& getSetLoadOverlay() noexcept { return setLoadOverlay; }
    SetModel& getSetModel() noexcept { return setModel; }
    AudioEngine& getAudioEngine() noexcept { return audioEngine; }
    SampleCache& getSampleCache() noexcept { return sampleCache; }
    const juce::File& getLaunchFile() const noexcept { return launchFile; }

    //==============================================================================
    // juce::Component, juce::Timer, juce::ChangeListener
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusLost (FocusChangeType) override;
    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    // Constructor steps (MainComponent.cpp)
    void applySavedTheme();
    void logSettingsWrite (const juce::String& key, double lockWaitMs, double totalMs, bool saved);
    void postDeferredStartupRestore();
    void runDeferredStartupRestore();

    // Heartbeat duties (MainComponentHeartbeat.cpp)
    void runMemoryGovernor();
    bool isLoudnessFaultCurrent (std::int32_t cartId, std::uintptr_t ownerToken, const juce::String& subject) const;

    // Settings (MainComponentSettings.cpp)
    void saveActiveProfileSettings();
    void publishCoordination();

    //==============================================================================
    // Members, in construction order.

    TarveloDragController dragController;                               // 1
    // 2, 3, 26-32, 61: the debug logger and the diagnostics log, the instance
    // identity, coordination journal, loudness faults, session store, Set
    // locks, instance runtime and host profiler, held together; they are torn
    // down in reverse (the debug log last, just before the drag controller).
    RuntimeServices runtime { RuntimePaths { platform::appDataRoot(), diagnosticsRoot() } };
    TarveloLookAndFeel lookAndFeel;                                     // 4
    juce::ApplicationProperties applicationProperties;                  // 5
    AppSettingsStore settingsStore { applicationProperties };           // 6
    bool rightClickStopEnabled = true;                                  // 7
    bool f12Latch = false;                                              // 8
    // [+ 9 update-check service and its transport]
    AudioEngine audioEngine;                                            // 10
    // [+ 11 launched voices, 12 output hosts, 13 aux monitor timer,
    //    14 aux routing state, 15 audio device coordinator]
    SetModel setModel;                                                  // 16
    SampleCache sampleCache;                                            // 17
    std::unique_ptr<SQLiteSetStore> openSetStore;                       // 18: the open Set's file
    // [+ 18 the Set loader, engaged while a load runs]

    // 19: shutting down, current Set file and Set switch fields
    bool shuttingDown = false;
    juce::File currentSetFile;
    bool setModified = false;

    // 20: one thread each: Set list discovery, closing the outgoing Set
    // store, cue pad editor auto-trim, media tombstone purge.
    juce::ThreadPool setDiscoveryPool { 1 };
    juce::ThreadPool outgoingStorePool { 1 };
    juce::ThreadPool autoTrimPool { 1 };
    juce::ThreadPool tombstonePurgePool { 1 };

    // [+ 21 MIDI router, 22 MIDI feedback, 23 watched folders, 24 Set history, 25 sets registry]
    // [+ 33 instance status, 34 linked-command inbox]
    // 35: instance profile state
    const juce::File profilesFolder { platform::appDataRoot().getChildFile ("instance_profiles") };
    juce::String activeProfileId { "default" };
    // [+ 36 first package worker, 37 Sets restored from a backup, 38 media library,
    //    39 planner, 40 waveform provider, 41 analysis service, 42 deck stores,
    //    43 second package worker, 44 re-analysis coordinator, 45 preload retry timer]

    // 46: settings mirrors (read at start-up, kept in step by the setters)
    juce::String mediaUploadsPathText;
    bool mediaDeleteOnRemove = false;
    juce::String defaultSetsFolderText;
    bool allowMultipleInstances = false;
    int outputChannelMode = 0;
    int processingPreset = 1;
    CoordinationAction coordinationAction = CoordinationAction::independent;
    juce::String coordinationGroup;
    InstanceProtectionLevel protectionLevel = InstanceProtectionLevel::normal;

    const juce::File launchFile;                                        // 47

    // [+ 48 playlist model, 49 title bar, 50 toolbar, 51 left sidebar, 52 deck controller,
    //    53 aux device poller, 54 playlist text size, 55 right sidebar, 56 Bank tabs,
    //    57 cart wall, 58 status bar, 59 preview player, 60 hot-start policy,
    //    62 playback runtime tables]
    ImportProgressBadge importProgressBadge;                            // 63
    ActionableRecoveryBanner audioRecoveryBanner;                       // 64
    LoadProgressOverlay setLoadOverlay;                                 // 65
    // [+ 66 preload worker, 67 Set switch state, 68 duration probe]

    juce::TooltipWindow tooltipWindow { nullptr, 700 };                 // 69
    // [+ 70 file chooser, cue pad editor window, settings window]

    // 71: active Bank index and layout state
    int activeBankIndex = 0;
    bool leftSidebarCollapsed = false;
    bool sidebarsSwapped = false;

    AutoSaveDebouncer autoSaveTimer { {} }; // 72 [+ the Set lifecycle gives it autoSaveCurrentSet]

    // 73: hotkey state [+ the custom pad key layout and the Set's override layout]
    bool hotkeysEnabled = false;
    juce::String hotkeyPresetId { "qwerty" };
    juce::String customHotkeyLayoutText;

    // [+ 74 held keys, 75 Set trigger and MIDI bindings, 76 disabled MIDI inputs]

    //==============================================================================
    // Plain state

    // Heartbeat (MainComponentHeartbeat.cpp)
    bool focusGrabbed = false;
    MemoryGovernor memoryGovernor;
    // [+ the counters and state of the other periodic duties, with their subsystems]

    bool headReadyRouteDiagnostics = false; // not stored
    juce::String lastStatusMessage;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace tarvelo
