#pragma once

#include "audio/devices/AudioDeviceCoordinator.h"
#include "audio/devices/AudioDeviceProfiles.h"
#include "audio/devices/AudioEventLog.h"
#include "audio/devices/AudioRecoveryMonitor.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarvelo
{

class AudioEngine;

// What the audio recovery notice shows and which of its buttons it offers.
enum class RecoveryNoticeKind : int
{
    none = 0,
    deviceLost = 1,
    noOutput = 2,
    safeStereo = 3,
    preferredDeviceMissing = 4
};

struct RecoveryNotice
{
    RecoveryNoticeKind kind = RecoveryNoticeKind::none;
    juce::String title;
    juce::String message;
    bool showRescan = false;
    bool showOpenAudioSettings = false;
    bool showKeepSafeStereo = false;
    bool showDismiss = true;
};

// The notice a status calls for; nothing for a device that plays normally
// (and for the passing states Suspended and Unknown, which keep whatever
// shows).
std::optional<RecoveryNotice> recoveryNoticeFor (const AudioDeviceStatus& status);
// Whether a status means the notice should go: the device plays normally.
bool statusClearsRecoveryNotice (const AudioDeviceStatus& status);

// What the main component lends the audio device services: its settings,
// its views and its auxiliary routing, as plain callbacks.
struct AudioDeviceHost
{
    std::function<juce::PropertiesFile*()> userSettings;             // read plainly; null when none
    AudioDeviceProfileStore::SettingsBatchWriter applySettingsBatch; // AppSettingsStore::applyBatch
    std::function<void (const juce::String& text, bool working)> showFooterStatus;
    std::function<void (const RecoveryNotice&)> showRecoveryNotice;  // fill the banner and show it
    std::function<void()> dismissRecoveryNotice;                     // ActionableRecoveryBanner::dismiss
    std::function<void()> openAudioSettings;                         // the settings window
    std::function<void()> closeAuxDevicesForPrimaryChange;
    std::function<bool (int bus, const juce::String& deviceName)> routeBusToAuxDevice;
    std::function<juce::String (int bus)> savedAuxDeviceName;        // the bus's aux device key
};

// The recovery banner's four button callbacks, assigned by the services.
struct RecoveryBannerSlots
{
    std::function<void()>* onRescanDevices = nullptr;
    std::function<void()>* onOpenAudioSettings = nullptr;
    std::function<void()>* onKeepSafeStereo = nullptr;
    std::function<void()>* onDismiss = nullptr;
};

// The primary audio device's services and their wiring, as one member of
// the main component declared after the engine and the banner: the device
// coordinator, the event log, the profile store and the recovery monitor;
// the engine's device notifications and the recovery banner's buttons; the
// home device; the restoration of saved auxiliary routes; and the
// operations the audio settings page calls. Message thread only.
class AudioDeviceWiring final
{
public:
    AudioDeviceWiring (AudioEngine& engine, AudioDeviceHost host,
                       AudioDeviceCoordinator::EndpointPlatform endpoints = AudioDeviceCoordinator::systemEndpointPlatform());
    ~AudioDeviceWiring();
    AudioDeviceWiring (const AudioDeviceWiring&) = delete;
    AudioDeviceWiring& operator= (const AudioDeviceWiring&) = delete;

    // Once, at start-up, with the saved device state (null when none or
    // unreadable): the profile store, event log and recovery monitor; the
    // engine's four device callbacks; the endpoint watcher; the banner's four
    // buttons; the footer; then the device opens.
    void loadAudioDeviceState (const juce::XmlElement* savedState, RecoveryBannerSlots banner);
    // The device manager's state as XML text, empty when it has none.
    juce::String deviceStateText() const;
    // Every 30th heartbeat tick.
    void maintainRecovery();
    // At shutdown, before the engine closes: stops the endpoint watcher.
    void shutdown();

    // The engine's device notifications (message thread).
    void handleDeviceAboutToStart();
    void handleDeviceStopped();
    void handleDeviceOpenFailed (const juce::String& error);
    void handleDeviceError (const juce::String& error);

    // The recovery banner's buttons.
    void rescanDevices();
    void openAudioSettings();
    void keepSafeStereo();
    void dismissNotice();

    // The audio settings page's operations.
    juce::String currentDeviceLabel() const;
    juce::String preferredDeviceName() const;
    bool isPreferredMissing() const;
    void setCurrentAsPreferred();
    void clearPreferred();
    void noteOperatorPick();
    // A device setup the operator asked for as a whole (Restore Defaults of
    // the audio settings, or its revert) is about to be applied: whatever
    // device it opens becomes the home device, whether one is open now or not.
    void latchOperatorSetup();
    int getActiveOutputChannelCount() const;

    // Decides the home device after a device start.
    void resolveHomeDevice();

    AudioDeviceCoordinator& getCoordinator() noexcept { return coordinator; }
    AudioEventLog& getEventLog() noexcept { return eventLog; }
    AudioDeviceProfileStore* getProfileStore() noexcept { return profileStore.get(); }
    AudioRecoveryMonitor* getRecoveryMonitor() noexcept { return recoveryMonitor.get(); }
    const juce::String& getHomeDeviceName() const noexcept { return homeDeviceName; }
    bool isOperatorPickLatched() const noexcept { return operatorPickLatch; }

private:
    void acknowledgeAndDismiss();
    void updateRecoveryNotice (const AudioDeviceStatus& status);
    // Takes a shown recovery notice off the screen and logs that it went.
    void hideShownRecoveryNotice();
    void recordRecoveryEvent (const juce::String& code, const juce::String& detail);

    AudioEngine& engine;
    AudioDeviceHost host;
    AudioEventLog eventLog;
    AudioDeviceCoordinator coordinator;
    std::unique_ptr<AudioDeviceProfileStore> profileStore;
    std::unique_ptr<AudioRecoveryMonitor> recoveryMonitor;

    juce::String homeDeviceName;
    bool homeResolved = false;
    bool operatorPickLatch = false;
    bool savedAuxRoutesRestored = false;
    RecoveryNoticeKind shownNoticeKind = RecoveryNoticeKind::none; // none: the notice is hidden
    juce::String acknowledgedNotice;   // kind and device the operator answered
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

} // namespace tarvelo
