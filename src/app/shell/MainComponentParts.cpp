// MainComponent: its parts as references, for the tests that look inside it.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

// Gathers references to the main component's members into one record by positional initialisation;
// nothing is copied, so a reader sees later changes too, the active Bank index included.
MainComponentParts MainComponent::parts() noexcept
{
    // The order must match MainComponentParts' declaration: a new part goes at the same position
    // in both.
    return { runtime,         settingsStore,  tarveloLookAndFeel, sampleCache,      audioEngine, setModel,
             preloadWorker,   pools,          setsRegistry,      mediaLibrary,     durationProbe, activeBankIndex,
             appSettings,     diagnosticsShortcut, loudnessFaults, instanceStatusView, cueUsage, cueLedger,
             audioSettings,   audioOutput,    preloadFlows,      cueLaunch,        padStatus,   sidebarFlows,
             bankActions,     padRemoval,     cuePadEditor,      padMedia,         setSettingsFlows, setViews,
             windowChrome,    keyboard,       deckFlows,
             titleBar,        toolbar,        setsList,          sidebar,          bankTabs,    cartwall,
             statusBar,       statusLine,     importProgressBadge };
}

} // namespace tarvelo
