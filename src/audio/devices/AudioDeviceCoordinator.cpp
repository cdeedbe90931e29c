/*
 * Keeps the current state of the audio output and tells the rest of the program when it changes.
 * Device callbacks build a status, judge it against the bus routing and the preferred device, and
 * hand it to setStatus, which stores it under the lock, records a change of state and calls the
 * listeners. The profile store, event log and recovery monitor are optional, and each is tested
 * for null before use. Profiles that lack an endpoint id are completed later by a call queued on
 * the message thread.
 */
#include "audio/devices/AudioDeviceCoordinator.h"

#include "audio/devices/AudioDeviceProfiles.h"
#include "audio/devices/AudioRecoveryMonitor.h"
#include "audio/engine/BusRouting.h"
#include "audio/devices/OutputDeviceScan.h"

#include <cstdio>

namespace tarvelo
{
namespace
{
// A sample rate in general notation with at most six significant digits.
juce::String rateText (double rate)
{
    char text[32];
    // Gives 48000 as "48000" and 44100 as "44100"; from a million upwards the text turns to
    // exponent form.
    std::snprintf (text, sizeof (text), "%g", rate);
    return text;
}

// States not listed here, the running state among them, count as plain information.
std::int32_t severityOfState (std::uint32_t state)
{
    switch (state)
    {
        case audioStateWarning:
        case audioStateSafeStereo:
            return audioSeverityWarning;
        case audioStateDeviceLost:
        case audioStateSuspended:
        case audioStateFailed:
            return audioSeverityCritical;
        default:
            return audioSeverityInfo;
    }
}

// Whether the preferred profile is the device of this status.
bool isPreferredPresent (const AudioDeviceProfile& preferred, const AudioDeviceStatus& s)
{
    // One match is enough. The ids are tested for being non-empty first, since two missing ids
    // would otherwise compare equal; backend plus device name is the last resort.
    return (preferred.endpointId.isNotEmpty() && preferred.endpointId == s.deviceIdentifier)
           || (preferred.stableHardwareId.isNotEmpty() && preferred.stableHardwareId == s.deviceIdentifier)
           || (preferred.deviceIdentifier.isNotEmpty() && preferred.deviceIdentifier == s.deviceIdentifier)
           || (preferred.backendName == s.backendName && preferred.deviceName == s.deviceName);
}
} // namespace

// Supplies the real watcher and endpoint list as two callables, so the other constructor can be
// given different ones.
AudioDeviceCoordinator::EndpointPlatform AudioDeviceCoordinator::systemEndpointPlatform()
{
    return { [] { return std::make_unique<platform::AudioEndpointWatcher>(); },
             [] { return platform::enumerateAudioEndpoints(); } };
}

AudioDeviceCoordinator::AudioDeviceCoordinator() : AudioDeviceCoordinator (systemEndpointPlatform()) {}

AudioDeviceCoordinator::AudioDeviceCoordinator (EndpointPlatform p) : endpointPlatform (std::move (p)) {}

AudioDeviceCoordinator::~AudioDeviceCoordinator()
{
    // Cleared first, so that a reconcile call still waiting in the message queue finds the flag
    // false and leaves this object alone.
    alive->store (false);
    if (endpointWatcher != nullptr)
        endpointWatcher->stop();
}

// Returns a copy, so the caller can read it without holding the lock.
AudioDeviceStatus AudioDeviceCoordinator::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

// The lock covers only the swap. Listeners and the event log run after it is released, so slow
// ones do not hold up getStatus on other threads.
void AudioDeviceCoordinator::setStatus (const AudioDeviceStatus& newStatus)
{
    std::uint32_t oldState = 0;
    {
        const juce::ScopedLock sl (statusLock);
        oldState = status.state;
        status = newStatus;
    }
    // Only a change of state makes an event, while the log line and the listeners follow every
    // call. The new status is already stored, so recordAudioEvent, which reads it back, fills the
    // event with the new device and rate.
    if (oldState != newStatus.state)
        recordAudioEvent (audioEventDevice, severityOfState (newStatus.state), "audio.device.state_changed",
                          audioDeviceStateName (oldState) + " -> " + audioDeviceStateName (newStatus.state) + " "
                              + newStatus.technicalDetail);
    juce::Logger::writeToLog ("AudioDeviceCoordinator: state=" + juce::String (newStatus.state) + " event="
         + juce::String (newStatus.eventCode) + " " + newStatus.technicalDetail);
    // Listeners run on the calling thread in the order they were added. One must not add another
    // from inside its call, as growing the vector would invalidate this loop.
    for (const auto& listener : statusListeners)
        listener (newStatus);
}

// Changes the state and its texts only; device, rate and event code stay as the last status left
// them.
void AudioDeviceCoordinator::setStateWithMessage (std::uint32_t state, const juce::String& text)
{
    auto s = getStatus();
    s.state = state;
    s.userMessage = text;
    s.technicalDetail = text;
    setStatus (s);
}

void AudioDeviceCoordinator::addStatusListener (StatusListener listener)
{
    statusListeners.push_back (std::move (listener));
}

void AudioDeviceCoordinator::onDeviceAboutToStart (juce::AudioDeviceManager& manager, BusRouting& routing)
{
    auto* device = manager.getCurrentAudioDevice();
    if (device == nullptr)
    {
        onDeviceStopped();
        return;
    }

    // Starting from an empty status keeps fallback and preferred-device flags of an earlier device
    // from carrying over.
    AudioDeviceStatus s;
    s.eventCode = audioEventDeviceStarted;
    s.deviceName = device->getName();
    s.deviceIdentifier = s.deviceName;
    s.sampleRate = device->getCurrentSampleRate();
    s.blockSize = device->getCurrentBufferSizeSamples();
    s.outputChannels = device->getActiveOutputChannels().countNumberOfSetBits();
    if (auto* type = manager.getCurrentDeviceTypeObject())
        s.backendName = type->getTypeName();

    const auto capability = describeOutputCapability (routing, s.outputChannels);
    // Muting follows the channels of this device and is in place before any listener hears of the
    // new status. The relaxed store orders no other data with it.
    routing.mutedBusMask.store (capability.mutedBusMask, std::memory_order_relaxed);
    s.safeStereoActive = capability.stereoOnly;
    s.headphonesMuted = ! capability.headphonesFits;
    s.matrixMuted = ! (capability.matrix1Fits && capability.matrix2Fits && capability.matrix3Fits
                       && capability.matrix4Fits);

    // The order matters: having no master output outranks everything, and the stereo-only case
    // must come before the general warning, because its capability may carry a message too.
    if (! capability.masterFits)
    {
        s.state = audioStateFailed;
        s.userMessage = "No output channels available on " + s.deviceName + ".";
    }
    else if (capability.stereoOnly)
    {
        s.state = audioStateSafeStereo;
        s.userMessage = capability.message;
    }
    else if (capability.message.isNotEmpty())
    {
        s.state = audioStateWarning;
        s.userMessage = capability.message;
    }
    else
    {
        s.state = audioStateRunning;
        s.userMessage = "OK";
    }

    if (profileStore != nullptr)
        if (const auto* preferred = profileStore->findPreferred())
        {
            s.preferredDeviceName = preferred->deviceName;
            // A missing preferred device changes the flags and the text but not the state, so a
            // fallback with enough outputs still reports running. The capability message is kept
            // at the end of the new text.
            if (! isPreferredPresent (*preferred, s))
            {
                s.preferredDeviceMissing = true;
                s.usingFallbackDevice = true;
                s.fallbackDeviceName = s.deviceName;
                s.userMessage = "Preferred device \"" + s.preferredDeviceName + "\" is not connected. Tarvelo switched to \""
                                + s.deviceName + "\". " + s.userMessage;
            }
        }

    // Only a device in a working state is stored as known good, so a failed start does not enter
    // the profiles.
    if (profileStore != nullptr && isWorkingAudioState (s.state))
    {
        profileStore->upsertProfile (s.backendName, s.deviceName, s.deviceIdentifier, s.sampleRate, s.blockSize,
                                     s.outputChannels);
        s.knownGoodAvailable = true;
        // The cast drops the fraction: 48000 reads "48k" and 44100 reads "44k".
        s.lastSuccessfulOpen = s.deviceName + " @ " + juce::String ((juce::int64) (s.sampleRate / 1000.0)) + "k / "
                               + juce::String (s.blockSize) + " samples";
    }

    s.technicalDetail = "device=" + s.deviceName + " sr=" + rateText (s.sampleRate) + " bs=" + juce::String (s.blockSize)
                        + " outs=" + juce::String (s.outputChannels) + " mask=0x"
                        + juce::String::toHexString ((juce::int64) capability.mutedBusMask);
    if (s.preferredDeviceMissing)
        s.technicalDetail << " preferred_missing=" << s.preferredDeviceName;

    setStatus (s);

    if (profileStore != nullptr)
    {
        // Both profiles are looked up afresh, since the upsert above may have changed the store.
        // An empty endpoint id on either one is reason enough to reconcile.
        const auto* current = profileStore->findByDevice (s.backendName, s.deviceName);
        const auto* preferred = profileStore->findPreferred();
        if ((current != nullptr && current->endpointId.isEmpty())
            || (preferred != nullptr && preferred->endpointId.isEmpty()))
            scheduleReconcile (manager);
    }
}

void AudioDeviceCoordinator::scheduleReconcile (juce::AudioDeviceManager& manager)
{
    // The lambda holds its own copy of the shared flag, so the test works even after this object
    // is gone. The manager is captured as a raw pointer that the flag does not cover, so it must
    // outlive the queued call.
    juce::MessageManager::callAsync ([this, flag = alive, m = &manager]
    {
        if (flag->load())
            reconcileEndpoints (*m);
    });
}

// Clears the stream figures but keeps the device and backend names, so the status and its events
// still tell which device was lost or closed.
void AudioDeviceCoordinator::setStatusWithoutDevice (std::uint32_t state, std::uint32_t eventCode,
                                                     const juce::String& userMessage, const juce::String& detail)
{
    auto s = getStatus();
    s.state = state;
    s.eventCode = eventCode;
    s.sampleRate = 0.0;
    s.blockSize = 0;
    s.outputChannels = 0;
    s.userMessage = userMessage;
    s.technicalDetail = detail;
    setStatus (s);
}

void AudioDeviceCoordinator::onDeviceStopped()
{
    setStatusWithoutDevice (audioStateSuspended, audioEventDeviceStopped, "Audio device closed.", "device stopped");
}

void AudioDeviceCoordinator::onDeviceOpenFailed (const juce::String& error)
{
    setStatusWithoutDevice (audioStateFailed, audioEventDeviceOpenFailed, "No output: audio device could not be opened.",
                            error);
}

// Logs and records the error without touching the status; listeners are not called.
void AudioDeviceCoordinator::onDeviceError (const juce::String& error)
{
    juce::Logger::writeToLog ("audio.engine.device_error " + error);
    recordAudioEvent (audioEventError, audioSeverityError, "audio.engine.device_error", error);
}

void AudioDeviceCoordinator::recordAudioEvent (std::int32_t category, std::int32_t severity, const juce::String& code,
                                               const juce::String& detail)
{
    if (eventLog == nullptr)
        return;
    // Takes one snapshot, so all the device fields of the event belong to the same status.
    const auto s = getStatus();
    AudioDiagnosticsEvent e;
    e.timestamp = juce::Time::currentTimeMillis();
    e.category = category;
    e.severity = severity;
    e.eventType = code;
    e.userMessage = audioEventDisplayText (code);
    e.technical = detail;
    e.backend = s.backendName;
    e.device = s.deviceName;
    e.endpointId = s.deviceIdentifier;
    e.sampleRate = s.sampleRate;
    e.blockSize = s.blockSize;
    e.outputChannels = s.outputChannels;
    e.recoveryState = audioDeviceStateName (s.state);
    e.safeStereoActive = s.safeStereoActive;
    e.usingFallbackDevice = s.usingFallbackDevice;
    e.preferredDeviceMissing = s.preferredDeviceMissing;
    eventLog->append (e);
}

std::vector<std::pair<juce::String, juce::String>> AudioDeviceCoordinator::enumerateOutputDevices (
    juce::AudioDeviceManager& manager)
{
    std::vector<std::pair<juce::String, juce::String>> devices;
    for (auto& device : scanOutputDevices (manager))
        devices.emplace_back (std::move (device.typeName), std::move (device.deviceName));
    juce::Logger::writeToLog ("AudioDeviceCoordinator: enumerated " + juce::String ((int) devices.size()) + " output device(s)");
    return devices;
}

void AudioDeviceCoordinator::acknowledgeAudioRecovery()
{
    // The sink can be unset even when a monitor exists, and calling an empty function object would
    // throw, so both are tested.
    if (recoveryMonitor != nullptr && recoveryMonitor->eventSink)
        recoveryMonitor->eventSink ("audio.recovery.operator_acknowledged", {});
}

} // namespace tarvelo
