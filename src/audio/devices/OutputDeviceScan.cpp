/*
 * Flattens the output devices of all device types into one list and looks up a device's type in
 * such a list by exact name.
 */
#include "audio/devices/OutputDeviceScan.h"

namespace tarvelo
{

std::vector<ListedOutputDevice> scanOutputDevices (juce::AudioDeviceManager& manager)
{
    std::vector<ListedOutputDevice> devices;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        // Passing false asks JUCE for the output names rather than the input names.
        for (const auto& name : type->getDeviceNames (false))
            devices.push_back ({ type->getTypeName(), name });
    }
    return devices;
}

juce::String deviceTypeListing (const std::vector<ListedOutputDevice>& devices, const juce::String& deviceName)
{
    for (const auto& device : devices)
        if (device.deviceName == deviceName)
            return device.typeName;
    return {};
}

} // namespace tarvelo
