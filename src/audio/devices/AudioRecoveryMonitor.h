#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvelo
{

class AudioDeviceCoordinator;
class AudioEngine;

// The primary device's watchdog, run about once a second from the main
// component's heartbeat. It re-opens the device when its callbacks stop
// advancing while it claims to run, when a device that ran stops without
// being asked to, and when the home device (the one the operator wants)
// comes back while another one plays. Every re-open closes the device and
// opens it again (JUCE does nothing for an unchanged setup, also for a
// device that died), and counts as a success only once the engine's
// callback count moves again. A start that opened no device at all (the
// saved device not listed yet, a sound server still coming up) looks for
// the saved device at every second check and opens it once it is listed.
// After a re-open that failed because its device was not listed (a sound
// server that died), every check looks for the device until it is listed
// again and opens it then; a listed device that will not open is retried
// at every second check. A check scans each device type at most once.
// The main component owns it; message thread.
class AudioRecoveryMonitor final
{
public:
    // Receives every recovery event: a dotted code and its detail.
    using EventSink = std::function<void (const juce::String& code, const juce::String& detail)>;

    AudioRecoveryMonitor (AudioDeviceCoordinator& coordinator, AudioEngine& engine, juce::AudioDeviceManager& manager);

    // One check of the watchdog.
    void maintainRecovery();
    // Closes the device and opens the home device (else the device that ran
    // last) again; without success, leaves no device open and keeps retrying
    // at every second check.
    void reinitialiseDevice();

    void setHomeDeviceName (const juce::String& name);
    const juce::String& getHomeDeviceName() const noexcept { return homeDeviceName; }
    // The operator chose to have no device: a stop is then no fault.
    void noteOperatorChoseNoDevice() { stopLatch = true; }

    // The event classification of the audio event log.
    static std::int32_t eventSeverity (const juce::String& code);
    static std::int32_t eventCategory (const juce::String& code);

    EventSink eventSink;

private:
    void send (const juce::String& code, const juce::String& detail);
    void checkHomeDevice();
    void checkReopenVerified (std::uint64_t count, bool running);
    juce::String openDeviceName() const;
    bool setupNamesNoChosenDevice() const;
    juce::AudioIODeviceType* homeDeviceType() const;
    juce::AudioIODeviceType* reopenDeviceType() const;
    void scanOncePerCheck (juce::AudioIODeviceType& type);
    bool homeDeviceListedIn (juce::AudioIODeviceType& type);
    bool waitForSavedDevice();
    bool missingDeviceListedAgain();

    AudioDeviceCoordinator& coordinator;
    AudioEngine& engine;
    juce::AudioDeviceManager& deviceManager;

    std::uint64_t lastCallbackCount = 0;
    int stallTicks = 0;
    int switchTicks = 0;
    juce::String homeDeviceName;
    bool hasRun = false;
    int stopTicks = 0;
    // Empty while the device runs; at the first stopped check, whether the
    // device manager's setup then named no device by the operator's choice.
    std::optional<bool> stopLatch;

    juce::String lastRunningDeviceName;   // the device seen running last
    // A re-open waiting for the callback count to move past this value.
    bool reopenPending = false;
    std::uint64_t reopenCountBefore = 0;
    int reopenChecks = 0;
    juce::String reopenTarget;
    // A switch back to the home device failed: no further automatic switch
    // until the home device has left the list (or a new home is set).
    bool homeSwitchBlocked = false;
    int savedDeviceTicks = 0;   // checks since the last look for the saved device
    // A re-open failed because this device was not listed: each check looks
    // for it while no device is open. Empty when nothing is awaited.
    juce::String awaitedDeviceName;
    // The type scanned during the running check (nullptr between checks).
    bool checkRunning = false;
    juce::AudioIODeviceType* scannedThisCheck = nullptr;
};

} // namespace tarvelo
