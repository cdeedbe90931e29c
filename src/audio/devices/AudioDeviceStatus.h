#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

struct BusRouting;

// The state of the primary output device as the operator sees it.
enum AudioDeviceState : std::uint32_t
{
    audioStateUnknown = 0,
    audioStateRunning = 1,
    audioStateWarning = 2,
    audioStateDeviceLost = 3,
    audioStateRecovering = 4,
    audioStateSafeStereo = 5,
    audioStateSuspended = 6,
    audioStateFailed = 7,
};

// The device event that produced a status.
enum AudioDeviceEventCode : std::uint32_t
{
    audioEventNone = 0,
    audioEventDeviceStarted = 1,
    audioEventDeviceStopped = 2,
    audioEventDeviceOpenFailed = 10,
};

// The one description of the primary output device: a plain value, copied
// freely. Kept by the AudioDeviceCoordinator.
struct AudioDeviceStatus
{
    std::uint32_t state = audioStateUnknown;
    std::uint32_t eventCode = audioEventNone;
    juce::String backendName;        // the device type's name ("JACK", "ALSA")
    juce::String deviceName;
    juce::String deviceIdentifier;   // the device name
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::int32_t outputChannels = 0; // active output channels
    bool safeStereoActive = false;
    bool matrixMuted = false;
    bool headphonesMuted = false;
    juce::String preferredDeviceName;
    bool preferredDeviceMissing = false;
    juce::String fallbackDeviceName;
    bool usingFallbackDevice = false;
    bool knownGoodAvailable = false;
    juce::String lastSuccessfulOpen; // "<name> @ 48k / 256 samples"
    juce::String userMessage;
    juce::String technicalDetail;
};

// "Unknown", "Running", "Warning", "DeviceLost", "Recovering", "SafeStereo",
// "Suspended", "Failed"; "Unknown" for any other value.
juce::String audioDeviceStateName (std::uint32_t state);
// Running, Warning and SafeStereo play sound; the footer shows them as working.
bool isWorkingAudioState (std::uint32_t state) noexcept;

// How the six output buses fit a device's output channels.
struct OutputCapability
{
    bool masterFits = false;
    bool headphonesFits = false;
    bool matrix1Fits = false;
    bool matrix2Fits = false;
    bool matrix3Fits = false;
    bool matrix4Fits = false;
    bool stereoOnly = false;
    juce::String message;
    std::uint32_t mutedBusMask = 0; // bit b: bus b does not fit (bit 0 never set)
};

// A bus fits when its start channel is at least 0, its channel count above
// 0 and both inside the device's outputs. A one- or two-channel device mutes
// every bus but Master.
OutputCapability describeOutputCapability (const BusRouting& routing, int outputChannels);

// The footer's text for a status ("Audio: OK | JACK | system | 48k | 256 | 8 outs").
juce::String formatAudioStatusLine (const AudioDeviceStatus& status);

} // namespace tarvelo
