#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <vector>

namespace tarvelo
{

// One output device a device type lists.
struct ListedOutputDevice
{
    juce::String typeName;
    juce::String deviceName;
};

// Every output device of every device type the manager knows, each type
// rescanned first (a device may have come back since the last scan), in the
// manager's order of types and each type's own order. Opens no device.
// Message thread, or a thread that owns the manager.
std::vector<ListedOutputDevice> scanOutputDevices (juce::AudioDeviceManager& manager);

// The type of the first device type that lists `deviceName` in `devices`;
// empty when none does.
juce::String deviceTypeListing (const std::vector<ListedOutputDevice>& devices, const juce::String& deviceName);

} // namespace tarvelo
