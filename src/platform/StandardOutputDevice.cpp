/*
 * Looks for the JACK device type, rescans it so the names are current, and takes its first output;
 * with no such type or an empty name list it falls through to ALSA. Rate and buffer size keep the
 * struct's defaults either way.
 */
#include "platform/StandardOutputDevice.h"

#include "platform/JackAudioDeviceType.h"

namespace tarvelo::platform
{

StandardOutputDevice standardOutputDevice (juce::AudioDeviceManager& manager)
{
    StandardOutputDevice device;
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        if (type->getTypeName() != JackAudioDeviceType::typeName)
            continue;
        type->scanForDevices();
        const auto names = type->getDeviceNames (false);
        if (! names.isEmpty())
        {
            device.typeName = JackAudioDeviceType::typeName;
            device.deviceName = names[0];
            return device;
        }
    }
    device.typeName = "ALSA";
    device.deviceName = "default";
    return device;
}

} // namespace tarvelo::platform
