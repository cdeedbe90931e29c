#pragma once

namespace tarvelo
{

class AppSettingsFlows;
class AppSettingsStore;
class AudioEngine;
class AudioOutputFlows;
class AudioSettingsFlows;
class BankActionFlows;
class BankTabsComponent;
class CartwallView;
class CueDurationProbe;
class CueLaunchFlows;
class CueLedgerFlows;
class CuePadEditorFlows;
class CueUsageFlows;
class DiagnosticsShortcutFlows;
class ImportProgressBadge;
class InstanceStatusView;
class KeyboardFlows;
class LivePadStatus;
class LoudnessFaultFlows;
class MediaLibrary;
class PadMediaFlows;
class PadRemovalFlows;
class PreloadFlows;
class PreloadWorker;
class RuntimeServices;
class SampleCache;
class SetModel;
class SetSettingsFlows;
class SetViewFlows;
class SetsListComponent;
class SetsRegistry;
class SidebarComponent;
class SidebarFlows;
class StatusBarComponent;
class StatusLine;
class TarveloLookAndFeel;
class TitleBarComponent;
class ToolbarComponent;
class WindowChromeFlows;
struct WorkerPools;

// The main component's parts as references, for the tests that drive the
// whole controller and look inside it: its services and models, its flows
// classes and its views. Built by MainComponent::parts(); the main
// component owns every part and outlives the record. Message thread only.
struct MainComponentParts
{
    // Services and models
    RuntimeServices& runtime;
    AppSettingsStore& settingsStore;
    TarveloLookAndFeel& lookAndFeel;
    SampleCache& sampleCache;
    AudioEngine& audioEngine;
    SetModel& setModel;
    PreloadWorker& preloadWorker;
    WorkerPools& pools;
    SetsRegistry& setsRegistry;
    MediaLibrary& mediaLibrary;
    CueDurationProbe& durationProbe;
    const int& activeBankIndex;

    // Flows
    AppSettingsFlows& appSettings;
    DiagnosticsShortcutFlows& diagnosticsShortcut;
    LoudnessFaultFlows& loudnessFaults;
    InstanceStatusView& instanceStatus;
    CueUsageFlows& cueUsage;
    CueLedgerFlows& cueLedger;
    AudioSettingsFlows& audioSettings;
    AudioOutputFlows& audioOutput;
    PreloadFlows& preloadFlows;
    CueLaunchFlows& cueLaunch;
    LivePadStatus& padStatus;
    SidebarFlows& sidebarFlows;
    BankActionFlows& bankActions;
    PadRemovalFlows& padRemoval;
    CuePadEditorFlows& cuePadEditor;
    PadMediaFlows& padMedia;
    SetSettingsFlows& setSettingsFlows;
    SetViewFlows& setViews;
    WindowChromeFlows& windowChrome;
    KeyboardFlows& keyboard;
    DeckFlows& deckFlows;

    // Views
    TitleBarComponent& titleBar;
    ToolbarComponent& toolbar;
    SetsListComponent& setsList;
    SidebarComponent& sidebar;
    BankTabsComponent& bankTabs;
    CartwallView& cartwall;
    StatusBarComponent& statusBar;
    StatusLine& statusLine;
    ImportProgressBadge& importProgressBadge;
};

} // namespace tarvelo
