/*
 * Connects the audio engine's device notifications, the device coordinator, the profile store, the
 * recovery monitor and the recovery banner. The engine's callbacks lead into the coordinator,
 * whose status changes come back through listeners that write the footer and show or hide the
 * notice. Button presses and settings page calls go the other way, into the coordinator, the
 * profiles and the host callbacks. The home device name, the operator-pick latch and the shown and
 * acknowledged notices are the state kept between those calls. loadAudioDeviceState has to run
 * first, since it creates the profile store and recovery monitor and attaches the callbacks before
 * the engine opens a device.
 */
#include "audio/devices/AudioDeviceWiring.h"

#include "audio/engine/AudioEngine.h"
#include "audio/devices/SavedAuxRoutes.h"

namespace tarvelo
{
namespace
{
// The quotes keep an empty name visible in the log, as a bare pair of quotes.
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

// Maps a status to banner content by state alone, except for Running and Warning, where
// usingFallbackDevice decides. The branches leave showDismiss at its default of true, so every
// notice can be dismissed. An empty result does not mean the banner should go;
// statusClearsRecoveryNotice answers that.
std::optional<RecoveryNotice> recoveryNoticeFor (const AudioDeviceStatus& s)
{
    RecoveryNotice n;
    switch (s.state)
    {
        case audioStateDeviceLost:
        case audioStateRecovering:
            n.kind = RecoveryNoticeKind::deviceLost;
            n.title = "Audio device lost";
            n.message = "Audio output stopped. Tarvelo keeps reopening the device; pads sound again as soon as it is back.";
            n.showRescan = n.showOpenAudioSettings = true;
            return n;
        case audioStateFailed:
            n.kind = RecoveryNoticeKind::noOutput;
            n.title = "No audio output";
            n.message = s.userMessage.isNotEmpty() ? s.userMessage : juce::String ("Audio backend failed");
            n.showRescan = n.showOpenAudioSettings = true;
            return n;
        case audioStateSafeStereo:
            n.kind = RecoveryNoticeKind::safeStereo;
            n.title = "Safe Stereo";
            n.message = s.userMessage;
            n.showKeepSafeStereo = n.showOpenAudioSettings = true;
            return n;
        case audioStateRunning:
        case audioStateWarning:
            // Sound is playing here, so a notice is due only when it comes from a fallback device.
            if (! s.usingFallbackDevice)
                return std::nullopt;
            n.kind = RecoveryNoticeKind::preferredDeviceMissing;
            n.title = "Preferred audio device missing";
            n.message = s.userMessage;
            n.showRescan = n.showOpenAudioSettings = true;
            return n;
        default:
            return std::nullopt;
    }
}

// Not the inverse of recoveryNoticeFor: Suspended yields false here and no notice there, so a
// banner already on screen stays through a suspension.
bool statusClearsRecoveryNotice (const AudioDeviceStatus& s)
{
    return (s.state == audioStateRunning || s.state == audioStateWarning) && ! s.usingFallbackDevice;
}

AudioDeviceWiring::AudioDeviceWiring (AudioEngine& e, AudioDeviceHost h, AudioDeviceCoordinator::EndpointPlatform endpoints)
    : engine (e), host (std::move (h)), coordinator (std::move (endpoints))
{
}

AudioDeviceWiring::~AudioDeviceWiring()
{
    // A queued restoration of auxiliary routes may still be waiting in the message queue. It holds
    // its own reference to this flag, so it can read false after the object is gone and do
    // nothing.
    alive->store (false);
    // These callbacks capture this, and the engine is held by reference and outlives this object,
    // so they are detached before the members they use are destroyed.
    engine.onDeviceAboutToStart = nullptr;
    engine.onDeviceStopped = nullptr;
    engine.onDeviceOpenFailed = nullptr;
    engine.onDeviceError = nullptr;
}

// Category and severity are derived from the code by the recovery monitor's rules, so callers pass
// only the code and its detail.
void AudioDeviceWiring::recordRecoveryEvent (const juce::String& code, const juce::String& detail)
{
    juce::Logger::writeToLog (code + " " + detail);
    coordinator.recordAudioEvent (AudioRecoveryMonitor::eventCategory (code), AudioRecoveryMonitor::eventSeverity (code),
                                  code, detail);
}

void AudioDeviceWiring::loadAudioDeviceState (const juce::XmlElement* savedState, RecoveryBannerSlots banner)
{
    if (profileStore == nullptr)
    {
        profileStore = std::make_unique<AudioDeviceProfileStore> (host.userSettings ? host.userSettings() : nullptr,
                                                                  host.applySettingsBatch);
        profileStore->load();
        // Assigned after load(), so events reach the log only for profile changes made from here
        // on. All of them are filed as Info under Profile, whatever the code.
        profileStore->eventSink = [this] (const juce::String& code, const juce::String& detail)
        {
            juce::Logger::writeToLog (code + " " + detail);
            coordinator.recordAudioEvent (audioEventProfile, audioSeverityInfo, code, detail);
        };
        coordinator.setProfileStore (profileStore.get());
    }
    coordinator.setEventLog (&eventLog);
    if (recoveryMonitor == nullptr)
    {
        recoveryMonitor = std::make_unique<AudioRecoveryMonitor> (coordinator, engine, engine.deviceManager);
        recoveryMonitor->eventSink = [this] (const juce::String& code, const juce::String& detail)
        {
            recordRecoveryEvent (code, detail);
        };
        coordinator.setRecoveryMonitor (recoveryMonitor.get());
    }

    // The callbacks go in before engine.initialise at the end, so that the first device open, or
    // its failure, is already handled.
    engine.onDeviceAboutToStart = [this] { handleDeviceAboutToStart(); };
    engine.onDeviceStopped = [this] { handleDeviceStopped(); };
    engine.onDeviceOpenFailed = [this] (const juce::String& error) { handleDeviceOpenFailed (error); };
    engine.onDeviceError = [this] (const juce::String& error) { handleDeviceError (error); };

    coordinator.startPlatformEndpointWatcher();

    // Each slot points at a callback owned by the banner; a null slot means that button is not
    // wired.
    if (banner.onRescanDevices != nullptr)
        *banner.onRescanDevices = [this] { rescanDevices(); };
    if (banner.onOpenAudioSettings != nullptr)
        *banner.onOpenAudioSettings = [this] { openAudioSettings(); };
    if (banner.onKeepSafeStereo != nullptr)
        *banner.onKeepSafeStereo = [this] { keepSafeStereo(); };
    if (banner.onDismiss != nullptr)
        *banner.onDismiss = [this] { dismissNotice(); };

    coordinator.addStatusListener ([] (const AudioDeviceStatus&) {});
    const auto showFooter = [this] (const AudioDeviceStatus& s)
    {
        if (host.showFooterStatus)
            host.showFooterStatus (formatAudioStatusLine (s), isWorkingAudioState (s.state));
    };
    // Fills the footer from the current status at once, so it has text before the first status
    // change arrives.
    showFooter (coordinator.getStatus());
    coordinator.addStatusListener (showFooter);
    coordinator.addStatusListener ([this] (const AudioDeviceStatus& s) { updateRecoveryNotice (s); });

    // Must stay last: opening the device can trigger the callbacks, listeners and monitor set up
    // above.
    engine.initialise (savedState);
}

juce::String AudioDeviceWiring::deviceStateText() const
{
    // createStateXml can return null, for instance when no device was explicitly chosen; that
    // becomes the empty string.
    if (const auto xml = engine.deviceManager.createStateXml())
        return xml->toString();
    return {};
}

void AudioDeviceWiring::maintainRecovery()
{
    if (recoveryMonitor != nullptr)
        recoveryMonitor->maintainRecovery();
}

void AudioDeviceWiring::shutdown()
{
    coordinator.stopPlatformEndpointWatcher();
}

//==============================================================================
void AudioDeviceWiring::handleDeviceAboutToStart()
{
    // Happens at every primary start, including a reopen after a loss, whereas the saved routes
    // below are restored only once.
    if (host.closeAuxDevicesForPrimaryChange)
        host.closeAuxDevicesForPrimaryChange();
    if (! savedAuxRoutesRestored)
    {
        // Set before the call is queued, so a second device start that comes before the queued
        // call runs does not queue another.
        savedAuxRoutesRestored = true;
        // Deferred so that the routes are restored after this start notification has returned, not
        // in the middle of it. The lambda copies the shared flag and checks it before touching
        // this.
        juce::MessageManager::callAsync ([this, flag = alive]
        {
            if (flag->load())
                restoreSavedAuxRoutes (host.savedAuxDeviceName, host.routeBusToAuxDevice);
        });
    }
    coordinator.onDeviceAboutToStart (engine.deviceManager, engine.busRouting);
    resolveHomeDevice();
}

void AudioDeviceWiring::handleDeviceStopped()
{
    coordinator.onDeviceStopped();
}

void AudioDeviceWiring::handleDeviceOpenFailed (const juce::String& error)
{
    // The operator's pick did not open. Dropping the latch keeps a later start, such as an
    // automatic recovery, from being taken for that pick and becoming the home device.
    operatorPickLatch = false;
    coordinator.onDeviceOpenFailed (error);
}

void AudioDeviceWiring::handleDeviceError (const juce::String& error)
{
    coordinator.onDeviceError (error);
}

// Chooses the device name that the recovery monitor treats as home. An operator pick wins and
// makes the opened device home; otherwise the first start takes the preferred profile's device, or
// the opened one when there is no preference. Later starts keep the home already chosen. For
// example, with "A" preferred and "B" opened at first start, home is "A"; a recovery onto "C"
// leaves it "A", and an operator pick of "C" makes it "C".
void AudioDeviceWiring::resolveHomeDevice()
{
    if (recoveryMonitor == nullptr)
        return;
    const auto* preferredProfile = profileStore != nullptr ? profileStore->findPreferred() : nullptr;
    const auto preferred = preferredProfile != nullptr ? preferredProfile->deviceName : juce::String();
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const auto opened = device != nullptr ? device->getName() : juce::String();
    // Reading the latch also clears it, so one pick counts for one device start.
    const bool pick = std::exchange (operatorPickLatch, false);
    const bool first = ! homeResolved;

    if (pick)
        homeDeviceName = opened;
    else if (first)
        homeDeviceName = preferred.isNotEmpty() ? preferred : opened;
    homeResolved = true;

    juce::Logger::writeToLog ("[audio.recovery] home_resolved preferred=" + quoted (preferred) + " operatorPick=" + (pick ? "1" : "0")
         + " firstOpen=" + (first ? "1" : "0") + " opened=" + quoted (opened) + " -> home=" + quoted (homeDeviceName));
    recoveryMonitor->setHomeDeviceName (homeDeviceName);
}

//==============================================================================
void AudioDeviceWiring::rescanDevices()
{
    juce::Logger::writeToLog ("audio.recovery.notice_action_rescan");
    coordinator.enumerateOutputDevices (engine.deviceManager);
    coordinator.reconcileEndpoints (engine.deviceManager);
}

void AudioDeviceWiring::openAudioSettings()
{
    juce::Logger::writeToLog ("audio.recovery.notice_action_open_settings");
    if (host.openAudioSettings)
        host.openAudioSettings();
}

void AudioDeviceWiring::keepSafeStereo()
{
    // Apart from this log line the button does the same as dismissNotice; the device is already in
    // Safe Stereo and no device call is made.
    juce::Logger::writeToLog ("audio.recovery.notice_action_keep_safe_stereo");
    acknowledgeAndDismiss();
}

void AudioDeviceWiring::dismissNotice()
{
    juce::Logger::writeToLog ("audio.recovery.notice_dismissed");
    acknowledgeAndDismiss();
}

void AudioDeviceWiring::acknowledgeAndDismiss()
{
    // The status is read after the acknowledgement, so the key below is built from whatever state
    // that leaves.
    coordinator.acknowledgeAudioRecovery();
    const auto s = coordinator.getStatus();
    // The key joins kind and device, for example "3:USB" for Safe Stereo on a device named USB.
    // The same notice then stays away for that device, while another kind or another device still
    // brings one up. If the status calls for no notice, the earlier key remains.
    if (const auto notice = recoveryNoticeFor (s))
        acknowledgedNotice = juce::String ((int) notice->kind) + ":" + s.deviceName;
    if (host.dismissRecoveryNotice)
        host.dismissRecoveryNotice();
    // The hidden event is recorded only if a notice was showing, so each shown event is matched by
    // at most one hidden event.
    if (std::exchange (shownNoticeKind, RecoveryNoticeKind::none) != RecoveryNoticeKind::none)
        recordRecoveryEvent ("audio.recovery.banner_hidden", {});
}

void AudioDeviceWiring::hideShownRecoveryNotice()
{
    if (std::exchange (shownNoticeKind, RecoveryNoticeKind::none) == RecoveryNoticeKind::none)
        return;
    if (host.dismissRecoveryNotice)
        host.dismissRecoveryNotice();
    recordRecoveryEvent ("audio.recovery.banner_hidden", {});
}

// Runs for each status change. Normal playback forgets the operator's answer and hides the notice,
// so the same trouble later is announced again. Otherwise the notice is shown unless its kind is
// already on screen or has been answered for this device.
void AudioDeviceWiring::updateRecoveryNotice (const AudioDeviceStatus& s)
{
    if (statusClearsRecoveryNotice (s))
    {
        acknowledgedNotice.clear();
        hideShownRecoveryNotice();
        return;
    }
    const auto notice = recoveryNoticeFor (s);
    // DeviceLost and Recovering share one kind, so moving between them during retries neither
    // redraws the banner nor logs it again.
    if (! notice.has_value() || notice->kind == shownNoticeKind)
        return;
    if (acknowledgedNotice == juce::String ((int) notice->kind) + ":" + s.deviceName)
    {
        // Back in a state whose notice the operator has already answered
        // (a Safe Stereo device that was lost and has come back): the notice
        // on screen tells of the state just left and goes.
        hideShownRecoveryNotice();
        return;
    }
    shownNoticeKind = notice->kind;
    if (host.showRecoveryNotice)
        host.showRecoveryNotice (*notice);
    recordRecoveryEvent ("audio.recovery.banner_shown", notice->title);
}

//==============================================================================
juce::String AudioDeviceWiring::currentDeviceLabel() const
{
    const auto s = coordinator.getStatus();
    if (s.deviceName.isEmpty())
        return {};
    return s.backendName.isNotEmpty() ? s.backendName + " | " + s.deviceName : s.deviceName;
}

juce::String AudioDeviceWiring::preferredDeviceName() const
{
    const auto* preferred = profileStore != nullptr ? profileStore->findPreferred() : nullptr;
    return preferred != nullptr ? preferred->deviceName : juce::String();
}

// Reads the coordinator's status, not the profile store, so the answer is as recent as the last
// status.
bool AudioDeviceWiring::isPreferredMissing() const
{
    return coordinator.getStatus().preferredDeviceMissing;
}

void AudioDeviceWiring::setCurrentAsPreferred()
{
    const auto s = coordinator.getStatus();
    // Without a store or a named device there is nothing to save, and the preference stays as it
    // was.
    if (profileStore == nullptr || s.deviceName.isEmpty())
        return;
    const auto id = profileStore->upsertProfile (s.backendName, s.deviceName, s.deviceIdentifier, s.sampleRate,
                                                 s.blockSize, s.outputChannels);
    profileStore->setPreferredProfile (id);
    if (profileStore->eventSink)
        profileStore->eventSink ("audio.profile.preferred_changed", "id=" + id);
    if (recoveryMonitor != nullptr)
    {
        // Preferring a device also makes it home at once, without waiting for the next start.
        homeDeviceName = s.deviceName;
        recoveryMonitor->setHomeDeviceName (homeDeviceName);
    }
    // Calls the coordinator directly instead of handleDeviceAboutToStart: no device is starting,
    // so auxiliary devices must not be closed nor the operator-pick latch used up.
    coordinator.onDeviceAboutToStart (engine.deviceManager, engine.busRouting);
}

// Removes only the preference. The saved profiles and the current home device name are not touched
// here.
void AudioDeviceWiring::clearPreferred()
{
    if (profileStore == nullptr)
        return;
    profileStore->setPreferredProfile ({});
    if (profileStore->eventSink)
        profileStore->eventSink ("audio.profile.preferred_changed", "id=(none)");
    coordinator.onDeviceAboutToStart (engine.deviceManager, engine.busRouting);
}

// Latches only when a device is open. If the operator's choice left none, a latch would wait and
// turn the next automatic start into a pick, so the recovery monitor is told that no device was
// chosen.
void AudioDeviceWiring::noteOperatorPick()
{
    if (engine.deviceManager.getCurrentAudioDevice() != nullptr)
    {
        operatorPickLatch = true;
        juce::Logger::writeToLog ("[audio.recovery] operator_pick_window open");
        return;
    }
    juce::Logger::writeToLog ("[audio.recovery] operator_pick opened no device; latch withheld");
    if (recoveryMonitor != nullptr)
        recoveryMonitor->noteOperatorChoseNoDevice();
}

void AudioDeviceWiring::latchOperatorSetup()
{
    // Set without checking for an open device, because the setup has not been applied yet. The
    // next start uses it up, and a failed open clears it.
    operatorPickLatch = true;
    juce::Logger::writeToLog ("[audio.recovery] operator_pick_window open");
}

int AudioDeviceWiring::getActiveOutputChannelCount() const
{
    // Counts the enabled channels, not the ones the device offers: with channels 0, 1, 4 and 5
    // active the result is 4.
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getActiveOutputChannels().countNumberOfSetBits() : 0;
}

} // namespace tarvelo
