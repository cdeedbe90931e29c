/*
 * Ties the audio engine's outputs to the settings, the toolbar, the status bar and the recovery
 * banner. Stored device state, bus routing and volumes are loaded onto the engine by one set of
 * methods and written back by another. The device services reach the rest of the application
 * through the AudioDeviceHost made in the constructor, a bundle of functions that hold references
 * to the lent services, so those services must outlive this object.
 */
#include "app/audio/AudioOutputFlows.h"

#include "app/support/BusRoutingSettings.h"
#include "audio/devices/AuxOutputRouting.h"
#include "audio/devices/BusRouteName.h"
#include "audio/devices/TarveloAudioDeviceSelector.h"
#include "audio/engine/AudioEngine.h"
#include "ui/theme/Theme.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsCatalogue.h"
#include "settings/SettingsKeys.h"
#include "ui/chrome/StatusBarComponent.h"
#include "ui/chrome/ToolbarComponent.h"
#include "ui/widgets/ActionableRecoveryBanner.h"

namespace tarvelo
{

// makeAudioDeviceHost reads services while devices is being constructed, so services has to be
// declared before devices in the class: members are initialised in declaration order, whatever the
// order of this list.
AudioOutputFlows::AudioOutputFlows (Services s, Callbacks c)
    : services (s), callbacks (std::move (c)), devices (services.engine, makeAudioDeviceHost())
{
}

void AudioOutputFlows::loadAudioDeviceState()
{
    const auto stateText = readAudioDeviceState (services.settings);
    // Both an empty setting and text that does not parse as XML give a null state, which is passed
    // on as it is.
    const auto state = stateText.isNotEmpty() ? juce::parseXML (stateText) : nullptr;
    // The device services open the device themselves, after their profile
    // store, event log, watchdog and the banner's buttons are in place.
    auto& banner = services.recoveryBanner;
    // The state is only lent for this call and is freed when the method ends. The banner's
    // handlers go in by address, so they can be assigned from there.
    devices.loadAudioDeviceState (state.get(), { &banner.onRescanDevices, &banner.onOpenAudioSettings,
                                                 &banner.onKeepSafeStereo, &banner.onDismiss });
    // Comes after the main device has been loaded.
    services.auxRouting.startMonitoring();
}

void AudioOutputFlows::saveAudioDeviceState()
{
    // Nothing chosen yet (no device could be opened): keep what is stored.
    if (const auto state = services.engine.deviceManager.createStateXml())
        services.settings.setString (settings_key::audioDeviceState, state->toString());
}

void AudioOutputFlows::showAudioSettings()
{
    // The recovery banner's way in: the device selector on its own, in a
    // non-modal dialog.
    auto selector = makeAudioDeviceSelector();
    // Sized before it is handed over, because the dialog takes its size from its content.
    selector->setSize (560, 420);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio Settings";
    options.dialogBackgroundColour = currentTheme().dialogBackground;
    options.content.setOwned (selector.release());
    options.componentToCentreAround = callbacks.dialogParent ? callbacks.dialogParent() : nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    // A dialog launched this way deletes itself when closed, so the pointer is used here and not
    // kept.
    if (auto* window = options.launchAsync(); window != nullptr && callbacks.attachWindowShortcuts)
        callbacks.attachWindowShortcuts (*window);
}

std::unique_ptr<juce::Component> AudioOutputFlows::makeAudioDeviceSelector()
{
    auto selector = std::make_unique<TarveloAudioDeviceSelector> (services.engine.deviceManager);
    // The selector calls back into this object, which therefore has to outlive it.
    selector->pickCallback = [this] { devices.noteOperatorPick(); };
    return selector;
}

AudioDeviceHost AudioOutputFlows::makeAudioDeviceHost()
{
    AudioDeviceHost host;
    auto& settings = services.settings;
    host.userSettings = [&settings] { return settings.getUserSettings(); };
    host.applySettingsBatch = [&settings] (const std::function<void (juce::PropertiesFile&)>& edit)
    {
        return settings.applyBatch (edit);
    };
    host.showFooterStatus = [&statusBar = services.statusBar] (const juce::String& text, bool working)
    {
        // The working flag reaches only the log; the status bar gets the text alone.
        statusBar.setAudioStatusLine (text);
        juce::Logger::writeToLog ("[audio.status] " + text + (working ? " (working)" : ""));
    };
    host.showRecoveryNotice = [&banner = services.recoveryBanner] (const RecoveryNotice& n)
    {
        // Each field is overwritten before update() and before the banner is shown, so nothing
        // from an earlier notice remains on screen.
        banner.kind = (int) n.kind;
        banner.title = n.title;
        banner.message = n.message;
        banner.showRescan = n.showRescan;
        banner.showOpenAudioSettings = n.showOpenAudioSettings;
        banner.showKeepSafeStereo = n.showKeepSafeStereo;
        banner.showDismiss = n.showDismiss;
        banner.update();
        banner.setVisible (true);
    };
    host.dismissRecoveryNotice = [&banner = services.recoveryBanner] { banner.dismiss(); };
    // Tested when the user asks, not when the host is built: the settings window if there is a way
    // to open it, the separate dialog otherwise.
    host.openAudioSettings = [this]
    {
        if (callbacks.openSettingsWindow)
            callbacks.openSettingsWindow();
        else
            showAudioSettings();
    };
    auto& aux = services.auxRouting;
    host.closeAuxDevicesForPrimaryChange = [&aux] { aux.closeAuxDevicesForPrimaryChange(); };
    host.routeBusToAuxDevice = [&aux] (int bus, const juce::String& device) { return aux.routeBusToAuxDevice (bus, device); };
    host.savedAuxDeviceName = [&settings] (int bus) { return storedAuxDeviceName (settings, bus); };
    return host;
}

//==============================================================================
void AudioOutputFlows::loadBusRouting()
{
    // Without a settings file the engine keeps the routing it already has.
    const auto* settings = services.settings.getUserSettings();
    if (settings == nullptr)
        return;
    // An older form (or none at all) is written back at once in the current one.
    if (readBusRouting (*settings, services.engine.busRouting))
        saveBusRouting();
}

void AudioOutputFlows::saveBusRouting()
{
    // The routing is written as one batch. If that fails it is only logged, and the engine goes on
    // using the routing in memory.
    if (! services.settings.applyBatch ([this] (juce::PropertiesFile& file)
                                        { writeBusRouting (file, services.engine.busRouting); }))
        juce::Logger::writeToLog ("[routing] bus routing not saved");
}

juce::String AudioOutputFlows::headphonesRouteName()
{
    auto& phones = services.auxRouting.host (headphonesBus);
    // Outputs are counted in stereo pairs but passed as channels, so 4 pairs become 8. The
    // auxiliary device's name is given only while that device is open, and is empty otherwise.
    return busRouteName (services.engine.busRouting, headphonesBus, services.engine.getCurrentDeviceName(),
                         2 * services.engine.getOutputPairCount(),
                         phones.isOpen() ? phones.getStatus().deviceName : juce::String());
}

juce::String storedAuxDeviceName (const AppSettingsStore& settings, int bus)
{
    const auto key = auxDeviceKeyForBus (bus);
    // An empty key means the bus has no stored auxiliary device setting, so there is nothing to
    // look up.
    if (key.isEmpty())
        return {};
    return settings.getString (key, {});
}

//==============================================================================
void AudioOutputFlows::setMasterVolume (float gain, bool persist) { setVolume (false, gain, persist); }
void AudioOutputFlows::setPhoneVolume (float gain, bool persist) { setVolume (true, gain, persist); }

// One path for both volumes, so the engine, the toolbar and the stored text get the same clamped
// number: 1.4 becomes 1.0 and -0.2 becomes 0.0.
void AudioOutputFlows::setVolume (bool phone, float gain, bool persist)
{
    const auto clamped = juce::jlimit (0.0f, 1.0f, gain);
    if (phone)
    {
        services.engine.setPhoneGain (clamped);
        services.toolbar.setPhoneVolume (clamped);
    }
    else
    {
        services.engine.setMasterGain (clamped);
        services.toolbar.setMasterVolume (clamped);
    }
    if (persist)
        services.settings.setString (phone ? settings_key::phoneVolume : settings_key::masterVolume,
                                     formatSettingsDecimal (clamped));
}

void AudioOutputFlows::applyStoredOutputVolumes()
{
    // A volume that was never stored reads as 1.0, full level, while text that is not a number
    // reads as 0, which is silence.
    const auto stored = [this] (const char* key) { return services.settings.getString (key, "1.0").getFloatValue(); };
    // Applied without persisting, so start-up does not rewrite the settings: a stored 1.5 plays at
    // 1.0 and its text stays as it was.
    setMasterVolume (stored (settings_key::masterVolume), false);
    setPhoneVolume (stored (settings_key::phoneVolume), false);
}

} // namespace tarvelo
