#include "platform/StandardOutputDevice.h"

#include "platform/JackAudioDeviceType.h"

namespace tarvelo::platform
{

StandardOutputDevice standardOutputDevice()
{
    StandardOutputDevice device;
    device.typeName = JackAudioDeviceType::typeName;
    device.deviceName = "system";
    return device;
}

} // namespace tarvelo::platform
