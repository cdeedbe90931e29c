#pragma once

#include "audio/devices/AudioDeviceStatus.h"
#include "audio/devices/AudioEventLog.h"
#include "platform/AudioEndpointWatcher.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tarvelo
{

class AudioDeviceProfileStore;
class AudioRecoveryMonitor;
struct BusRouting;

// Trims, lower-cases, turns tabs and line breaks into blanks and folds runs
// of up to four blanks into one: the near match of endpoint names.
juce::String normaliseEndpointName (const juce::String& text);

// Keeps the one authoritative AudioDeviceStatus of the primary output device
// and decides it at every device start and stop: which buses fit the
// device, whether it runs normally, with a warning, in Safe Stereo or not at
// all, whether the operator's preferred device is the one that opened. It
// saves good devices as profiles, records audio events, tells its listeners
// (the footer), owns the endpoint watcher and links profiles to endpoints.
// The main component owns it (after the engine) together with the profile
// store, the recovery monitor and the event log, and sets the three
// pointers once. Message thread, except getStatus (any thread).
class AudioDeviceCoordinator final
{
public:
    using StatusListener = std::function<void (const AudioDeviceStatus&)>;

    // Where endpoints come from; the system's ALSA and JACK by default.
    struct EndpointPlatform
    {
        std::function<std::unique_ptr<platform::AudioEndpointWatcher>()> makeWatcher;
        std::function<std::vector<platform::AudioEndpointInfo>()> listEndpoints;
    };
    static EndpointPlatform systemEndpointPlatform();

    AudioDeviceCoordinator();
    explicit AudioDeviceCoordinator (EndpointPlatform);
    ~AudioDeviceCoordinator();
    AudioDeviceCoordinator (const AudioDeviceCoordinator&) = delete;
    AudioDeviceCoordinator& operator= (const AudioDeviceCoordinator&) = delete;

    void setProfileStore (AudioDeviceProfileStore* store) noexcept { profileStore = store; }
    void setRecoveryMonitor (AudioRecoveryMonitor* monitor) noexcept { recoveryMonitor = monitor; }
    void setEventLog (AudioEventLog* log) noexcept { eventLog = log; }
    AudioDeviceProfileStore* getProfileStore() const noexcept { return profileStore; }
    AudioRecoveryMonitor* getRecoveryMonitor() const noexcept { return recoveryMonitor; }

    AudioDeviceStatus getStatus() const;
    // Stores; records a state change; logs; tells every listener in order.
    void setStatus (const AudioDeviceStatus& newStatus);
    // The stored status with this state and both texts set to `text`.
    void setStateWithMessage (std::uint32_t state, const juce::String& text);
    // Listeners are never removed.
    void addStatusListener (StatusListener listener);

    // Device notifications (posted to the message thread by the engine).
    // Re-evaluates the open device: also after the preferred device changed.
    void onDeviceAboutToStart (juce::AudioDeviceManager& manager, BusRouting& routing);
    void onDeviceStopped();
    void onDeviceOpenFailed (const juce::String& error);
    void onDeviceError (const juce::String& error);

    // One event with the current status, to the event log when there is one.
    void recordAudioEvent (std::int32_t category, std::int32_t severity, const juce::String& code,
                           const juce::String& detail);

    // Endpoints
    bool startPlatformEndpointWatcher();
    // At shutdown: stops a started watcher and records that it stopped.
    void stopPlatformEndpointWatcher();
    bool isEndpointWatcherStarted() const noexcept;
    void handleEndpointEvent (const platform::AudioEndpointEvent& event);
    // Links the open and the preferred device's profiles to their endpoints.
    void reconcileEndpoints (juce::AudioDeviceManager& manager);
    // `target`: "current" or "preferred".
    void matchEndpointByName (const juce::String& deviceName, const std::vector<platform::AudioEndpointInfo>& endpoints,
                              const juce::String& target);

    // Makes every device type scan again; (type name, output device name)
    // pairs, after logging their number.
    std::vector<std::pair<juce::String, juce::String>> enumerateOutputDevices (juce::AudioDeviceManager& manager);
    // The operator answered the recovery notice.
    void acknowledgeAudioRecovery();

private:
    void scheduleReconcile (juce::AudioDeviceManager& manager);
    // The stored status with this state and texts and no rate, block or
    // channels; every other field keeps its last value.
    void setStatusWithoutDevice (std::uint32_t state, std::uint32_t eventCode, const juce::String& userMessage,
                                 const juce::String& detail);

    mutable juce::CriticalSection statusLock;
    AudioDeviceStatus status;              // guarded by statusLock
    std::vector<StatusListener> statusListeners;
    AudioDeviceProfileStore* profileStore = nullptr;
    AudioRecoveryMonitor* recoveryMonitor = nullptr;
    AudioEventLog* eventLog = nullptr;
    EndpointPlatform endpointPlatform;
    std::unique_ptr<platform::AudioEndpointWatcher> endpointWatcher;
    // Cleared by the destructor; posted calls hold it.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // Runs a reconciliation again a little after a look-up that found no
    // endpoints at all while a device was open (a sound server that did not
    // answer in time), a few times at most; reset when one finds some.
    struct EndpointRetryTimer final : juce::Timer
    {
        std::function<void()> onRetry;
        void timerCallback() override
        {
            stopTimer();
            if (onRetry)
                onRetry();
        }
    };
    EndpointRetryTimer endpointRetry;
    int emptyEndpointRetries = 0;
};

} // namespace tarvelo
