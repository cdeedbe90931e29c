#pragma once

#include "audio/devices/AudioOutputHost.h"

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace tarvelo
{

class AudioEngine;

// Sends buses to auxiliary output devices instead of the primary device: one
// AudioOutputHost per bus, fed by the engine's tap for that bus. It closes
// hosts only once the primary callback has let go of their rings, closes
// them all when the primary device restarts, and every 2000 ms reopens saved
// devices that came back (retrying every 30 s) and closes hosts whose device
// stopped calling back. The main component owns one, declared after the
// engine; everything here runs on the message thread.
class AuxOutputRouting final : private juce::Timer
{
public:
    // The device name saved for a bus (empty: the primary device); buses 1..5
    // have a settings key, bus 0 has none.
    using SavedDeviceName = std::function<juce::String (int bus)>;

    static constexpr int monitorIntervalMs = 2000;
    static constexpr juce::int64 retryDelayMs = 30000;
    static constexpr int defaultQuiesceTimeoutMs = 60;

    AuxOutputRouting (AudioEngine& engine, SavedDeviceName savedDeviceName,
                      AudioOutputHost::DeviceTypeSetup addDeviceTypes = {});
    ~AuxOutputRouting() override;
    AuxOutputRouting (const AuxOutputRouting&) = delete;
    AuxOutputRouting& operator= (const AuxOutputRouting&) = delete;

    // Routes the bus to the named device, or back to the primary device for
    // an empty name. Refuses a device another bus already plays on.
    bool routeBusToAuxDevice (int bus, const juce::String& deviceName);
    bool routeHeadphonesToAuxDevice (const juce::String& deviceName);
    // Waits (1 ms sleeps, at most 60 ms) until the primary callback has run
    // twice, so no callback still uses a tap cleared before; true at once
    // without a primary device. False, logged, when it did not move on.
    bool closeAuxDevice();
    // At a primary device (re)start: closes every open host.
    void closeAuxDevicesForPrimaryChange();
    // One pass of the monitor at the given time (ms), or now.
    void monitorAuxDevices (juce::int64 nowMs);
    void monitorAuxDevices() { monitorAuxDevices (juce::Time::currentTimeMillis()); }
    // The 2000 ms timer that runs the monitor.
    void startMonitoring() { startTimer (monitorIntervalMs); }
    void stopMonitoring() { stopTimer(); }

    AudioOutputHost& host (int bus) { return *hosts[(size_t) bus]; }
    static bool hasSettingsKey (int bus) noexcept { return bus >= 1 && bus <= 5; }
    // "Master", "Headphones", "Matrix 1" .. "Matrix 4".
    static juce::String busDisplayName (int bus);

    // How long a close waits for the primary callback before it is deferred.
    // Tests whose fake primary thread may be held back by a loaded machine
    // lengthen it; the program keeps the default.
    void setQuiesceTimeoutMs (int ms) noexcept { quiesceTimeoutMs = ms; }

private:
    int quiesceTimeoutMs = defaultQuiesceTimeoutMs;
    void timerCallback() override { monitorAuxDevices(); }
    void clearTap (int bus) noexcept;
    void setAuxBit (int bus, bool on) noexcept;
    bool hasPrimaryDevice();

    // What the monitor remembers of a bus between passes.
    struct Watch
    {
        juce::String savedName;
        juce::int64 retryAtMs = 0;
        bool reportedUnavailable = false;
        bool wasOpen = false;
        std::uint64_t lastCallbackCount = 0;
    };

    AudioEngine& engine;
    SavedDeviceName savedDeviceName;
    std::array<std::unique_ptr<AudioOutputHost>, 6> hosts;
    std::array<Watch, 6> watches;
};

} // namespace tarvelo
