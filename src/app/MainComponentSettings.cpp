// MainComponent: the application settings flows' callbacks, the sidebar
// state and the audio device state read at start-up, the audio settings'
// callbacks, right-click stop and the diagnostics shortcut.
#include "app/MainComponent.h"

#include "audio/devices/TarveloAudioDeviceSelector.h"

#include "app/support/DiagnosticsShortcut.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

// Hands the settings flows their shared stores and a set of callbacks into this component. The
// callbacks capture this, so the flows must not outlive it.
AppSettingsFlows MainComponent::makeAppSettingsFlows()
{
    AppSettingsCallbacks host;
    host.cartwallPanelCount = [this] { return cartwall.getPanelCount(); };
    // The panel count goes to the cartwall and the toolbar together, so the toolbar's layout
    // choice matches the panels shown.
    host.applyCartwallLayout = [this] (int layout)
    {
        cartwall.setPanelCount (layout);
        toolbar.setCartwallLayout (layout);
    };
    host.applyRightSidebarCollapsed = [this] (bool collapsed) { rightSidebarCollapsed = collapsed; };
    host.applyOutputSettings = [this] (int mode, int preset) { audioSettings.applyStoredSettings (mode, preset); };
    return AppSettingsFlows ({ settingsStore, runtime, instanceStatus,
                               platform::appDataRoot().getChildFile ("instance_profiles") },
                             std::move (host));
}

// The three fields are filled before applyStoredState runs. Collapsed and hidden are separate
// readings, and only the exact text "hidden" sets the second.
void MainComponent::loadSidebarState()
{
    leftSidebarCollapsed = readSidebarCollapsed (settingsStore);
    leftSidebarHidden = readSidebarState (settingsStore) == "hidden";
    sidebarsSwapped = readSidebarsSwapped (settingsStore);
    sidebarFlows.applyStoredState();
}

void MainComponent::loadAudioDeviceState()
{
    const auto stateText = readAudioDeviceState (settingsStore);
    // Empty text and text that is not valid XML both end as a null state, which is passed on as
    // such. The parsed XML belongs to this method and is gone when it returns, so the pointer
    // handed over below is good for that call only.
    const auto state = stateText.isNotEmpty() ? juce::parseXML (stateText) : nullptr;
    // The device services open the device themselves, after their profile
    // store, event log, watchdog and the banner's buttons are in place.
    audioDevices.loadAudioDeviceState (state.get(), { &audioRecoveryBanner.onRescanDevices,
                                                      &audioRecoveryBanner.onOpenAudioSettings,
                                                      &audioRecoveryBanner.onKeepSafeStereo,
                                                      &audioRecoveryBanner.onDismiss });
    auxRouting.startMonitoring();
}

void MainComponent::showAudioSettings()
{
    // Until the settings window exists: the device selector on its own, in a
    // non-modal dialog. The operator's pick there becomes the home device.
    auto selector = std::make_unique<TarveloAudioDeviceSelector> (audioEngine.deviceManager);
    // Tells the device services that the change came from the operator and not from their own
    // handling.
    selector->pickCallback = [this] { audioDevices.noteOperatorPick(); };
    // The dialog takes its first size from its content, so the selector needs a size before
    // launch.
    selector->setSize (560, 420);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    // launchAsync returns while the dialog is still open, so the selector has to outlive this
    // method. Releasing it here passes ownership to the dialog, which deletes it.
    options.content.setOwned (selector.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    if (auto* window = options.launchAsync())
        attachDetachedWindowShortcuts (*window);
}

// Gives the device services their way to the settings, the status line, the recovery banner and
// the auxiliary routing, without their knowing the main component.
AudioDeviceHost MainComponent::makeAudioDeviceHost()
{
    AudioDeviceHost host;
    host.userSettings = [this] { return settingsStore.getUserSettings(); };
    host.applySettingsBatch = [this] (const std::function<void (juce::PropertiesFile&)>& edit)
    {
        return settingsStore.applyBatch (edit);
    };
    // The footer gets the text alone; the working flag shows up only in the log line.
    host.showFooterStatus = [this] (const juce::String& text, bool working)
    {
        statusBar.setAudioStatusLine (text);
        juce::Logger::writeToLog ("[audio.status] " + text + (working ? " (working)" : ""));
    };
    // All of the notice's fields are copied before update() and before the banner is shown, so it
    // doesn't appear with the previous notice's text or buttons.
    host.showRecoveryNotice = [this] (const RecoveryNotice& n)
    {
        audioRecoveryBanner.kind = (int) n.kind;
        audioRecoveryBanner.title = n.title;
        audioRecoveryBanner.message = n.message;
        audioRecoveryBanner.showRescan = n.showRescan;
        audioRecoveryBanner.showOpenAudioSettings = n.showOpenAudioSettings;
        audioRecoveryBanner.showKeepSafeStereo = n.showKeepSafeStereo;
        audioRecoveryBanner.showDismiss = n.showDismiss;
        audioRecoveryBanner.update();
        audioRecoveryBanner.setVisible (true);
    };
    host.dismissRecoveryNotice = [this] { audioRecoveryBanner.dismiss(); };
    host.openAudioSettings = [this] { showAudioSettings(); };
    host.closeAuxDevicesForPrimaryChange = [this] { auxRouting.closeAuxDevicesForPrimaryChange(); };
    host.routeBusToAuxDevice = [this] (int bus, const juce::String& device)
    {
        return auxRouting.routeBusToAuxDevice (bus, device);
    };
    host.savedAuxDeviceName = [this] (int bus) { return storedAuxDeviceName (bus); };
    return host;
}

AudioSettingsFlows::Callbacks MainComponent::makeAudioSettingsCallbacks()
{
    AudioSettingsFlows::Callbacks callbacks;
    callbacks.showStatusMessage = [this] (const juce::String& text) { showStatusMessage (text); };
    callbacks.saveBusRouting = [this] { saveBusRouting(); };
    callbacks.saveAudioDeviceState = [this] { saveAudioDeviceState(); };
    callbacks.updateCueLedger = [this]
    {
        // Brings the ledger up to date first, so the pruning works on current entries.
        cueLedger.updateCueLedger (true);
        cueLedger.pruneStaleLedgerVoices();
    };
    callbacks.openSetPath = [this] { return setSession.getOpenSetFile().getFullPathName(); };
    callbacks.noteOperatorSetup = [this] { audioDevices.latchOperatorSetup(); };
    return callbacks;
}

void MainComponent::saveAudioDeviceState()
{
    // Nothing chosen yet (no device could be opened): keep what is stored.
    if (const auto state = audioEngine.deviceManager.createStateXml())
        settingsStore.setString (settings_key::audioDeviceState, state->toString());
}

//==============================================================================
void MainComponent::setRightClickStopEnabled (bool enabled, bool persist, bool announce)
{
    // Asking for the state already in force ends here: nothing is saved and nothing is announced.
    if (enabled == rightClickStopEnabled)
        return;

    // Saving comes before applying. If the write fails, the field and the panels keep their old
    // value, so the running state doesn't drift from the stored one. That failure is shown even
    // when announce is false. With persist false the store is left alone and the change lasts for
    // this run.
    if (persist && ! settingsStore.setBool (settings_key::rightClickStopEnabled, enabled))
    {
        showStatusMessage ("Couldn't save right-click cue stop setting.");
        return;
    }

    rightClickStopEnabled = enabled;
    for (auto& panel : cartwall.getPanels())
        panel->setRightClickStopEnabled (enabled);
    // [+ the left sidebar]

    if (announce)
        showStatusMessage (enabled ? "Right-click cue stop enabled." : "Right-click cue stop disabled.");
}

// The flag flips before the badges are refreshed, so they are drawn for the new state. It is not
// written to the settings here.
void MainComponent::toggleHeadReadyRouteDiagnostics()
{
    headReadyRouteDiagnostics = ! headReadyRouteDiagnostics;
    padStatus.refreshPadReadinessBadges();
    showStatusMessage (headReadyRouteDiagnostics ? "HeadReady route diagnostics ON."
                                                 : "HeadReady route diagnostics OFF.");
}

// Returns true when the key was used up, including a swallowed press that changes nothing. The
// caller should pass the key on only after false.
bool MainComponent::handleDiagnosticsShortcut (const juce::KeyPress& key)
{
    switch (classifyDiagnosticsShortcut (key, f12Latch))
    {
        case DiagnosticsShortcutAction::notConsumed:
            return false;
        case DiagnosticsShortcutAction::swallowed:
            return true;
        case DiagnosticsShortcutAction::toggleHeadReadyRouteDiagnostics:
            // Set before the toggle, so the classifier sees the latch on the next key event.
            f12Latch = true;
            toggleHeadReadyRouteDiagnostics();
            return true;
        case DiagnosticsShortcutAction::toggleRightClickStop:
            f12Latch = true;
            // Flips the current value, saves it and announces it. The key counts as consumed even
            // if the save fails and the setting stays as it was.
            setRightClickStopEnabled (! rightClickStopEnabled, true, true);
            return true;
    }
    // Reached only for a value outside the cases above; the key is then left to others.
    return false;
}

} // namespace tarvelo
