#pragma once

#include "app/shell/StatusSnapshot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tarvelo
{

class AudioEngine;
class BankActionFlows;
class CueLaunchFlows;
class CueLedgerFlows;
class LivePadStatus;
class RuntimeServices;
class SampleCache;
class SetHistoryLog;
class SetModel;
class SetSession;
class StatusBarComponent;
class TitleBarComponent;
class ToolbarComponent;
struct InstanceStatusTexts;

// What the window chrome flows work on, lent by the main component, which
// owns them all and outlives the flows.
struct WindowChromeServices
{
    // The main component: its peer, its top-level window, the parent of the
    // chrome's dialogs.
    juce::Component& window;
    TitleBarComponent& titleBar;
    ToolbarComponent& toolbar;
    StatusBarComponent& statusBar;
    AudioEngine& audioEngine;
    RuntimeServices& runtime;
    const InstanceStatusTexts& instanceStatusTexts;
    SetModel& setModel;
    SetHistoryLog& setHistory;
    SetSession& setSession;
    CueLaunchFlows& cueLaunch;
    CueLedgerFlows& cueLedger;
    BankActionFlows& bankActions;
    LivePadStatus& padStatus;
    const SampleCache& sampleCache;
};

// The main component's operations the chrome calls.
struct WindowChromeCallbacks
{
    std::function<juce::String()> currentStatusText;      // the remembered status, empty when none
    std::function<void (const juce::String&)> showStatusMessage;
    std::function<void()> showSettingsMenu;                // the Application Settings window
    std::function<void (float)> setMasterVolume;           // stored
    std::function<void (float)> setPhoneVolume;            // stored
    std::function<void (juce::Component&)> attachDetachedWindowShortcuts;
    std::function<void()> showStorageCleanupView;
    std::function<void()> exportSetPackage;               // "Export set..."
    std::function<void()> importSetPackage;               // also "Import bank..."
    std::function<void()> exportBankPackage;              // "Export bank..."
    std::function<void()> exportBankCollection;           // "Export bank collection..."
    std::function<void()> importStingerBank;              // "Import BSI Stinger bank..." (File menu only)
    std::function<int()> processingPreset;                // the active processing preset's number
};

// The main window's chrome on the main controller: the title bar's and the
// toolbar's actions, what the heartbeat writes into the status bar, the
// toolbar's meter (with its falling peak hold) and its now-playing strip,
// the window's maximised state, the Set history tool window and the
// chrome's colours after a theme change. Message thread only.
class WindowChromeFlows final
{
public:
    WindowChromeFlows (WindowChromeServices services, WindowChromeCallbacks callbacks);

    // Assigns the title bar's and the toolbar's callbacks, once.
    void wireTitleBar();
    void wireToolbar();

    // Heartbeat steps 27, 28 and 31: the status bar's snapshot (the audio,
    // the Set's pad and slot counts, the level, clip and preset readings,
    // the resource sample), the toolbar's meter and its now-playing strip.
    void updateStatusBarSnapshot();
    void updateToolbarMeters();
    void updateNowPlayingDisplay();

    // The main window between maximised (full screen) and restored; the
    // title bar's maximise button follows.
    void toggleMaximised();
    void syncMaximisedState();
    bool isMaximised() const;
    // The open Set's history in a tool window of its own.
    void showSetHistoryView();
    // After a theme change (the settings window's): the chrome's own colours.
    void refreshChromeThemeColours();

private:
    WindowChromeServices services;
    WindowChromeCallbacks callbacks;
    float meterPeakLeft = 0.0f, meterPeakRight = 0.0f;
    StatusLevelMeter statusLevel;
    bool windowMaximised = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WindowChromeFlows)
};

} // namespace tarvelo
