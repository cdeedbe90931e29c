// MainComponent: the settings read at start-up and the setters that keep the
// settings file and the main component's mirrors in step.
#include "app/MainComponent.h"

#include "audio/devices/TarveloAudioDeviceSelector.h"

#include "app/AppPaths.h"
#include "app/support/DiagnosticsShortcut.h"
#include "runtime/InstanceProfiles.h"
#include "runtime/InstanceSettings.h"
#include "settings/SettingsCatalogue.h"

namespace tarvelo
{

void MainComponent::loadApplicationSettings()
{
    if (settingsStore.getUserSettings() == nullptr)
        return;

    mediaUploadsPathText = settingsStore.getString (settings_key::mediaUploadsPath, {});
    mediaDeleteOnRemove = readMediaDeleteOnRemove (settingsStore);
    defaultSetsFolderText = settingsStore.getString (settings_key::defaultSetsFolder, {});
    allowMultipleInstances = readAllowMultipleInstances (settingsStore);

    const int layout = readCartWallLayout (settingsStore, cartwall.getPanelCount());
    if (layout == 1 || layout == 2 || layout == 4)
    {
        cartwall.setPanelCount (layout);
        toolbar.setCartwallLayout (layout);
    }
    rightSidebarCollapsed = readRightSidebarCollapsed (settingsStore);
    // The output channel mode and the processing preset into the engine.
    audioSettings.applyStoredSettings (readOutputChannelMode (settingsStore), readProcessingPreset (settingsStore));
    // [+ deck streaming onto both deck players]

    const auto coordination = readInstanceCoordinationSettings (settingsStore, profilesFolder);
    activeProfileId = coordination.activeProfileId;
    coordinationAction = coordination.action;
    coordinationGroup = coordination.group;
    protectionLevel = coordination.protectionLevel;
}

void MainComponent::loadSidebarState()
{
    leftSidebarCollapsed = readSidebarCollapsed (settingsStore);
    leftSidebarHidden = readSidebarState (settingsStore) == "hidden";
    sidebarsSwapped = readSidebarsSwapped (settingsStore);
    sidebarFlows.applyStoredState();
}

void MainComponent::loadHotkeyMode()
{
    hotkeysEnabled = readHotkeysEnabled (settingsStore);
}

void MainComponent::loadHotkeyPreset()
{
    hotkeyPresetId = readHotkeyPresetId (settingsStore);
}

void MainComponent::loadCustomHotkeyLayout()
{
    customHotkeyLayoutText = readCustomHotkeyLayout (settingsStore);
    // [+ build the custom pad key layout from the text]
}

void MainComponent::loadAudioDeviceState()
{
    const auto stateText = readAudioDeviceState (settingsStore);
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
    selector->pickCallback = [this] { audioDevices.noteOperatorPick(); };
    selector->setSize (560, 420);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    options.content.setOwned (selector.release());
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    if (auto* window = options.launchAsync())
        attachDetachedWindowShortcuts (*window);
}

AudioDeviceHost MainComponent::makeAudioDeviceHost()
{
    AudioDeviceHost host;
    host.userSettings = [this] { return settingsStore.getUserSettings(); };
    host.applySettingsBatch = [this] (const std::function<void (juce::PropertiesFile&)>& edit)
    {
        return settingsStore.applyBatch (edit);
    };
    host.showFooterStatus = [this] (const juce::String& text, bool working)
    {
        statusBar.setAudioStatusLine (text);
        juce::Logger::writeToLog ("[audio.status] " + text + (working ? " (working)" : ""));
    };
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
void MainComponent::setMediaDeleteOnRemove (bool shouldDelete)
{
    mediaDeleteOnRemove = shouldDelete;
    settingsStore.setBool (settings_key::mediaDeleteOnRemove, shouldDelete);
}

void MainComponent::setAllowMultipleInstances (bool allow)
{
    allowMultipleInstances = allow;
    settingsStore.setBool (settings_key::allowMultipleInstances, allow);
}

void MainComponent::setCoordinationAction (CoordinationAction action)
{
    if (action == coordinationAction)
        return;
    coordinationAction = action;
    saveActiveProfileSettings();
    publishCoordination();
}

void MainComponent::setCoordinationGroup (const juce::String& group)
{
    if (group == coordinationGroup)
        return;
    coordinationGroup = group;
    saveActiveProfileSettings();
    publishCoordination();
}

void MainComponent::setProtectionLevel (InstanceProtectionLevel level)
{
    if (level == protectionLevel)
        return;
    protectionLevel = level;
    saveActiveProfileSettings();
    publishCoordination();
}

void MainComponent::saveActiveProfileSettings()
{
    if (activeProfileId.isEmpty())
        activeProfileId = "default";
    auto profile = loadInstanceProfile (profilesFolder, activeProfileId);
    profile.profileId = activeProfileId;
    profile.coordinationAction = coordinationAction;
    profile.coordinationGroup = coordinationGroup;
    profile.protectionLevel = protectionLevel;
    profilesFolder.createDirectory();
    saveInstanceProfile (profilesFolder, profile);
}

void MainComponent::publishCoordination()
{
    runtime.publishCoordination (coordinationAction, coordinationGroup, protectionLevel, activeProfileId);
    auto status = instanceStatus.getStatus();
    status.coordinationAction = coordinationAction;
    status.coordinationGroup = coordinationGroup;
    status.protectionLevel = protectionLevel;
    instanceStatus.setStatus (status);
}

void MainComponent::setHotkeyPreset (const juce::String& presetId)
{
    if (presetId == hotkeyPresetId)
        return;
    hotkeyPresetId = presetId;
    settingsStore.setString (settings_key::hotkeyPresetId, presetId);
    // [+ refresh the pads from the model]
}

void MainComponent::setCustomHotkeyLayout (const juce::String& layoutText)
{
    if (layoutText == customHotkeyLayoutText)
        return;
    customHotkeyLayoutText = layoutText;
    settingsStore.setString (settings_key::customHotkeyLayout, layoutText);
    // [+ rebuild the custom layout; refresh the pads while the preset is "custom"]
}

void MainComponent::setRightClickStopEnabled (bool enabled, bool persist, bool announce)
{
    if (enabled == rightClickStopEnabled)
        return;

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

void MainComponent::toggleHeadReadyRouteDiagnostics()
{
    headReadyRouteDiagnostics = ! headReadyRouteDiagnostics;
    padStatus.refreshPadReadinessBadges();
    showStatusMessage (headReadyRouteDiagnostics ? "HeadReady route diagnostics ON."
                                                 : "HeadReady route diagnostics OFF.");
}

bool MainComponent::handleDiagnosticsShortcut (const juce::KeyPress& key)
{
    switch (classifyDiagnosticsShortcut (key, f12Latch))
    {
        case DiagnosticsShortcutAction::notConsumed:
            return false;
        case DiagnosticsShortcutAction::swallowed:
            return true;
        case DiagnosticsShortcutAction::toggleHeadReadyRouteDiagnostics:
            f12Latch = true;
            toggleHeadReadyRouteDiagnostics();
            return true;
        case DiagnosticsShortcutAction::toggleRightClickStop:
            f12Latch = true;
            setRightClickStopEnabled (! rightClickStopEnabled, true, true);
            return true;
    }
    return false;
}

//==============================================================================
juce::File MainComponent::getBuiltInSetsFolder() const
{
    return app::builtInSetsFolder();
}

juce::File MainComponent::getDefaultSetsFolder() const
{
    if (defaultSetsFolderText.isNotEmpty() && juce::File::isAbsolutePath (defaultSetsFolderText))
        return juce::File (defaultSetsFolderText);
    return getBuiltInSetsFolder();
}

juce::File MainComponent::ensureDefaultSetsFolder() const
{
    const auto folder = getDefaultSetsFolder();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}

} // namespace tarvelo
