// MainComponent: the application settings flows, the settings window's flows
// and the audio settings' callbacks.
#include "app/shell/MainComponent.h"

namespace tarvelo
{

// Builds the application settings flows from the stores and from callbacks into the views. The
// callbacks capture this, so the returned flows must not call them once this component is gone.
AppSettingsFlows MainComponent::makeAppSettingsFlows()
{
    AppSettingsCallbacks host;
    host.cartwallPanelCount = [this] { return cartwall.getPanelCount(); };
    // Both views get the same number: the cart wall changes its panel count and the toolbar is
    // told the same layout. Setting one alone would leave the two out of step.
    host.applyCartwallLayout = [this] (int layout)
    {
        cartwall.setPanelCount (layout);
        toolbar.setCartwallLayout (layout);
    };
    // Stores the flag and nothing more. The sidebar's bounds follow at the next resized(), which
    // reads this same layout.
    host.applyRightSidebarCollapsed = [this] (bool collapsed) { sidebarFlows.getLayout().rightCollapsed = collapsed; };
    host.applyOutputSettings = [this] (int mode, int preset) { audioSettings.applyStoredSettings (mode, preset); };
    host.applyDeckStreaming = [this] (bool enabled) { deckFlows.setDeckStreamingEnabled (enabled); };
    host.refreshPadsFromModel = [this] { padStatus.refreshPadsFromModel(); };
    // The services are given by position, with the instance profiles' folder last, so their order
    // matters. host is moved from here and must not be used afterwards.
    return AppSettingsFlows ({ settingsStore, runtime, instanceStatus,
                               platform::appDataRoot().getChildFile ("instance_profiles") },
                             std::move (host));
}

SettingsWindowFlows MainComponent::makeSettingsWindowFlows()
{
    // Both lists are filled by position. The first and third callbacks take nothing and return
    // nothing, so swapping them would still compile and do the wrong thing.
    return SettingsWindowFlows ({ *this, appSettingsCallbackDepth, settingsStore, tarveloLookAndFeel, appSettings,
                                  instanceFlows, watchedFolders, sampleCache },
                                { [this] { windowChrome.refreshChromeThemeColours(); },
                                  [this] (juce::Component& window) { keyboard.attachDetachedWindowShortcuts (window); },
                                  [this] { reanalysis.beginReanalyzeMediaFiles(); },
                                  [this] { return audioOutput.makeAudioDeviceSelector(); },
                                  [this] { return midi.makeMidiPage(); } });
}

AudioSettingsFlows::Callbacks MainComponent::makeAudioSettingsCallbacks()
{
    AudioSettingsFlows::Callbacks callbacks;
    callbacks.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    callbacks.saveBusRouting = [this] { audioOutput.saveBusRouting(); };
    callbacks.saveAudioDeviceState = [this] { audioOutput.saveAudioDeviceState(); };
    // The ledger is brought up to date before stale voices are pruned, so that the pruning works
    // on current entries.
    callbacks.updateCueLedger = [this]
    {
        cueLedger.updateCueLedger (true);
        cueLedger.pruneStaleLedgerVoices();
    };
    // Asked for at each call, so after a Set switch it gives the path of the Set that is open
    // then.
    callbacks.openSetPath = [this] { return setSession.switching.getOpenSetFile().getFullPathName(); };
    callbacks.noteOperatorSetup = [this] { audioOutput.getDevices().latchOperatorSetup(); };
    // The output mode's text takes the status bar's first free segment.
    callbacks.showOutputModeText = [this] (const juce::String& text)
    {
        statusBar.auxSegmentText1 = text;
        statusBar.repaint();
    };
    callbacks.reapplyDeckNormalisationGain = [this] { deckFlows.reapplyDeckNormalisationGain(); };
    return callbacks;
}

} // namespace tarvelo
