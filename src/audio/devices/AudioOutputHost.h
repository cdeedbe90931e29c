#pragma once

#include "audio/devices/AuxOutputRing.h"
#include "audio/devices/OutputDeviceManager.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace tarvelo
{

// Plays one bus pair on an auxiliary output device, with a device manager of
// its own. The primary device's callback writes the processed bus into the
// host's ring (through the engine's tap); the auxiliary device's callback
// drains it through the drift-compensating bridge reader. open(), close()
// and prepareBridge() run on the message thread while no tap points at the
// ring and the auxiliary callback is not registered: open() registers the
// callback only after the bridge is sized, close() unregisters it first.
// The aux routing keeps one host per bus.
class AudioOutputHost final : public juce::AudioIODeviceCallback
{
public:
    // Adds device types to a fresh device manager before its first scan; the
    // manager then knows only those (empty: the program's own types).
    using DeviceTypeSetup = std::function<void (juce::AudioDeviceManager&)>;

    static constexpr int monoWorkFrames = 8192;

    explicit AudioOutputHost (const DeviceTypeSetup& addDeviceTypes = {});
    ~AudioOutputHost() override;
    AudioOutputHost (const AudioOutputHost&) = delete;
    AudioOutputHost& operator= (const AudioOutputHost&) = delete;

    // Closes an open device, then opens the named output device (no input,
    // the device's own rate and block size) and starts playing the ring. No
    // other device is tried. False, with a "[audio.aux] open failed" line,
    // when it cannot be opened.
    bool open (const juce::String& deviceName, int bus, double primaryRate, int primaryBlock);
    void close();
    // Sizes and empties the ring and the reader for these two clocks.
    void prepareBridge (double primaryRate, int primaryBlock, double auxRate, int auxBlock);

    // juce::AudioIODeviceCallback (auxiliary device thread)
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override { deviceStopped.store (true, std::memory_order_release); }

    // Message thread.
    bool isOpen() const noexcept { return opened; }
    bool isCallbackRegistered() const noexcept { return callbackRegistered; }
    // Open, but its device has not called back once since it opened.
    bool isStarting() const noexcept { return opened && getCallbackCount() == callbacksAtOpen; }
    bool hasDeviceStopped() const noexcept { return deviceStopped.load (std::memory_order_acquire); }
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }
    std::uint64_t getCallbackCount() const noexcept { return callbackCount.load (std::memory_order_acquire); }

    struct Status
    {
        juce::String deviceName;
        double auxRate = 0.0;
        int auxBlock = 0;
        int capacity = 0;
        int targetFill = 0;
    };
    const Status& getStatus() const noexcept { return status; }

    OutputDeviceManager deviceManager;
    AuxOutputRing ring;
    AuxBridgeReader reader;

private:
    bool fail (const juce::String& reason);
    // The device type that lists `deviceName` as an output (scanned afresh),
    // or an empty name.
    juce::String findDeviceType (const juce::String& deviceName);

    std::array<std::vector<float>, 2> monoWork;
    std::atomic<bool> ready { false };
    std::atomic<std::uint64_t> callbackCount { 0 };
    std::atomic<bool> deviceStopped { false };
    bool opened = false;
    bool callbackRegistered = false;
    std::uint64_t callbacksAtOpen = 0;
    Status status;
};

} // namespace tarvelo
