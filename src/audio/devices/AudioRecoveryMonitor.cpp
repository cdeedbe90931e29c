#include "audio/devices/AudioRecoveryMonitor.h"

#include "audio/devices/AudioDeviceCoordinator.h"
#include "audio/engine/AudioEngine.h"

namespace tarvelo
{

AudioRecoveryMonitor::AudioRecoveryMonitor (AudioDeviceCoordinator& c, AudioEngine& e, juce::AudioDeviceManager& m)
    : coordinator (c), engine (e), deviceManager (m)
{
}

std::int32_t AudioRecoveryMonitor::eventSeverity (const juce::String& code)
{
    if (code.endsWith ("audio_suspended"))
        return audioSeverityCritical;
    if (code.endsWith ("failed"))
        return audioSeverityError;
    if (code.endsWith ("device_lost") || code.endsWith ("safe_stereo_enabled"))
        return audioSeverityWarning;
    return audioSeverityInfo;
}

std::int32_t AudioRecoveryMonitor::eventCategory (const juce::String& code)
{
    if (code.endsWith ("safe_stereo_enabled"))
        return audioEventSafeStereo;
    if (code.contains ("recovery"))
        return audioEventRecovery;
    return audioEventDevice;
}

void AudioRecoveryMonitor::send (const juce::String& code, const juce::String& detail)
{
    if (eventSink)
        eventSink (code, detail);
}

void AudioRecoveryMonitor::setHomeDeviceName (const juce::String& name)
{
    if (name != homeDeviceName)
    {
        homeSwitchBlocked = false;
        awaitedDeviceName.clear();
    }
    homeDeviceName = name;
}

juce::String AudioRecoveryMonitor::openDeviceName() const
{
    auto* device = deviceManager.getCurrentAudioDevice();
    return device != nullptr ? device->getName() : juce::String();
}

bool AudioRecoveryMonitor::setupNamesNoChosenDevice() const
{
    if (deviceManager.getAudioDeviceSetup().outputDeviceName.isNotEmpty())
        return false;
    // The device manager also clears the setup's device name when it closes
    // a device that left its device list (a server or card that died). That
    // is a lost device, not a choice: only a chosen setup naming no device,
    // as the device selector saves it, latches. A lost device leaves the
    // last chosen device in the saved state.
    const auto chosen = deviceManager.createStateXml();
    return chosen != nullptr && chosen->getStringAttribute ("audioOutputDeviceName").isEmpty();
}

juce::AudioIODeviceType* AudioRecoveryMonitor::homeDeviceType() const
{
    // When the chosen type's list empties (a JACK server that died), the
    // device manager falls back to the first type that has devices, but its
    // saved state keeps the type the operator chose: the home device is
    // looked for there.
    if (const auto chosen = deviceManager.createStateXml())
    {
        const auto name = chosen->getStringAttribute ("deviceType");
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            if (type->getTypeName() == name)
                return type;
    }
    return deviceManager.getCurrentDeviceTypeObject();
}

juce::AudioIODeviceType* AudioRecoveryMonitor::reopenDeviceType() const
{
    // Where a re-open looks for its device: the home device's type, else
    // the type the manager holds.
    return homeDeviceName.isNotEmpty() ? homeDeviceType() : deviceManager.getCurrentDeviceTypeObject();
}

void AudioRecoveryMonitor::scanOncePerCheck (juce::AudioIODeviceType& type)
{
    // A JACK scan opens and closes a client on the server: a look for a
    // device and the re-open that follows it in the same check share one.
    if (&type == scannedThisCheck)
        return;
    type.scanForDevices();
    if (checkRunning)
        scannedThisCheck = &type;
}

bool AudioRecoveryMonitor::homeDeviceListedIn (juce::AudioIODeviceType& type)
{
    scanOncePerCheck (type);
    return type.getDeviceNames (false).contains (homeDeviceName);
}

void AudioRecoveryMonitor::maintainRecovery()
{
    checkRunning = true;
    const juce::ScopeGuard endOfCheck { [this]
    {
        checkRunning = false;
        scannedThisCheck = nullptr;
    } };

    const auto count = engine.getCallbackCount();
    const auto previous = std::exchange (lastCallbackCount, count);
    const bool running = engine.getBlockSize() > 0;
    // Callbacks that ran before this check also count: a device lost before
    // the watchdog's first look has still run, and must be recovered.
    if (count > 0)
        hasRun = true;

    if (running)
    {
        stopLatch.reset();
        awaitedDeviceName.clear();
    }
    else if (! stopLatch.has_value())
        stopLatch = setupNamesNoChosenDevice();

    checkReopenVerified (count, running);

    if (count == previous && running)
    {
        hasRun = true;
        stopTicks = 0;
        if (++stallTicks >= 2)
        {
            stallTicks = 0;
            send ("audio.recovery.heartbeat_stall_detected", "callback count stuck at " + juce::String (count));
            reinitialiseDevice();
        }
        return;
    }

    if (count == previous && waitForSavedDevice())
        return;

    if (count == previous)
    {
        if (! hasRun || engine.isShuttingDown() || stopLatch.value_or (false))
        {
            stallTicks = stopTicks = 0;
            awaitedDeviceName.clear();
            return;
        }
        stallTicks = 0;
        if (++stopTicks >= 2)
        {
            stopTicks = 0;
            send ("audio.recovery.unexpected_stop_detected",
                  "device stopped after running; driving same-rate recovery (B1)");
            reinitialiseDevice();
        }
        else if (missingDeviceListedAgain())
        {
            // The retries go on at every second check from this re-open.
            stopTicks = 0;
            send ("audio.recovery.device_listed_again", awaitedDeviceName);
            reinitialiseDevice();
        }
        return;
    }

    if (running)
    {
        hasRun = true;
        lastRunningDeviceName = openDeviceName();
    }
    stallTicks = stopTicks = 0;
    if (++switchTicks >= 3)
    {
        switchTicks = 0;
        checkHomeDevice();
    }
}

bool AudioRecoveryMonitor::waitForSavedDevice()
{
    if (hasRun || engine.isShuttingDown() || stopLatch.value_or (false) || deviceManager.getCurrentAudioDevice() != nullptr)
        return false;
    const auto chosen = deviceManager.createStateXml();
    const auto name = chosen != nullptr ? chosen->getStringAttribute ("audioOutputDeviceName") : juce::String();
    if (name.isEmpty())
        return false;
    if (++savedDeviceTicks < 2)
        return true;
    savedDeviceTicks = 0;
    auto* type = homeDeviceType();
    if (type == nullptr)
        return true;
    scanOncePerCheck (*type);
    if (! type->getDeviceNames (false).contains (name))
        return true;

    // The start-up path again, now that the device is listed: the saved rate,
    // block size and channels come back with it.
    send ("audio.recovery.saved_device_listed", name);
    engine.initialise (chosen.get());
    return true;
}

bool AudioRecoveryMonitor::missingDeviceListedAgain()
{
    if (awaitedDeviceName.isEmpty() || deviceManager.getCurrentAudioDevice() != nullptr)
        return false;
    auto* type = reopenDeviceType();
    if (type == nullptr)
        return false;
    scanOncePerCheck (*type);
    return type->getDeviceNames (false).contains (awaitedDeviceName);
}

void AudioRecoveryMonitor::checkReopenVerified (std::uint64_t count, bool running)
{
    if (! reopenPending)
        return;
    if (running && count > reopenCountBefore)
    {
        reopenPending = false;
        send ("audio.recovery.heartbeat_reinit_success", reopenTarget);
    }
    else if (++reopenChecks >= 2)
    {
        reopenPending = false;
        send ("audio.recovery.heartbeat_reinit_failed", "device opened but its callbacks did not start device="
                                                            + reopenTarget);
    }
}

void AudioRecoveryMonitor::checkHomeDevice()
{
    if (homeDeviceName.isEmpty())
        return;
    const auto open = openDeviceName();
    if (open.isEmpty() || open == homeDeviceName)
        return;
    auto* type = homeDeviceType();
    if (type == nullptr)
        return;
    if (! homeDeviceListedIn (*type))
    {
        homeSwitchBlocked = false;
        return;
    }
    if (homeSwitchBlocked)
        return;
    send ("audio.recovery.preferred_returned_auto_switching", homeDeviceName);
    reinitialiseDevice();
}

void AudioRecoveryMonitor::reinitialiseDevice()
{
    send ("audio.recovery.heartbeat_reinit_started", homeDeviceName);
    awaitedDeviceName.clear();
    coordinator.setStateWithMessage (audioStateRecovering, "Reconnecting audio device...");

    const auto previousDevice = openDeviceName();
    const auto previousType = deviceManager.getCurrentAudioDeviceType();

    // JUCE's device manager returns at once for a setup equal to its own
    // while it holds a device object, even one whose server has gone: close
    // it so that the device is really opened again, and rescan so that a
    // device that came back is listed. A home device in another type than
    // the one the manager fell back to takes its type back first.
    deviceManager.closeAudioDevice();
    if (auto* home = homeDeviceType(); home != nullptr && homeDeviceName.isNotEmpty()
                                       && home->getTypeName() != previousType && homeDeviceListedIn (*home))
        deviceManager.setCurrentAudioDeviceType (home->getTypeName(), false);
    if (auto* type = deviceManager.getCurrentDeviceTypeObject())
        scanOncePerCheck (*type);

    auto setup = deviceManager.getAudioDeviceSetup();
    if (homeDeviceName.isNotEmpty())
        setup.outputDeviceName = homeDeviceName;
    else if (setup.outputDeviceName.isEmpty())
        setup.outputDeviceName = lastRunningDeviceName;
    const auto target = setup.outputDeviceName;
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);
    if (error.isEmpty())
    {
        reopenPending = true;
        reopenCountBefore = engine.getCallbackCount();
        reopenChecks = 0;
        reopenTarget = target;
        return;
    }

    send ("audio.recovery.heartbeat_reinit_failed", error);
    // Not listed (its server is down): each check looks for it from now on.
    // A listed device that fails to open is retried at the regular pace.
    if (auto* type = reopenDeviceType(); type != nullptr && target.isNotEmpty()
                                         && ! type->getDeviceNames (false).contains (target))
        awaitedDeviceName = target;

    // Switching to the home device failed while another device played: go
    // back to that one, and leave the home device alone until it reappears.
    if (previousDevice.isNotEmpty() && previousDevice != target)
    {
        homeSwitchBlocked = true;
        auto back = setup;
        if (previousType != deviceManager.getCurrentAudioDeviceType())
        {
            deviceManager.setCurrentAudioDeviceType (previousType, false);
            back = deviceManager.getAudioDeviceSetup();
        }
        back.outputDeviceName = previousDevice;
        if (deviceManager.setAudioDeviceSetup (back, false).isEmpty())
        {
            reopenPending = true;
            reopenCountBefore = engine.getCallbackCount();
            reopenChecks = 0;
            reopenTarget = previousDevice;
            return;
        }
    }

    juce::AudioDeviceManager::AudioDeviceSetup none;
    none.sampleRate = setup.sampleRate;
    none.bufferSize = setup.bufferSize;
    none.useDefaultInputChannels = true;
    none.useDefaultOutputChannels = true;
    // Not the operator's choice: the saved device state keeps naming the device.
    const auto fallbackError = deviceManager.setAudioDeviceSetup (none, false);
    if (fallbackError.isNotEmpty())
        send ("audio.recovery.heartbeat_reinit_fallback_failed", fallbackError);
    else
        send ("audio.recovery.heartbeat_reinit_fallback_success", {});
    // The device is gone because recovery closed it, not because the operator
    // chose none: the stop path keeps retrying the home device.
    stopLatch = false;
}

} // namespace tarvelo
