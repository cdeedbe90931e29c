/*
 * Lists the JACK server's other clients as devices and makes a device from a chosen pair of names.
 * A scan fills two name lists; the name, index and creation methods read those without asking the
 * server again, except that a creation before any scan runs one first.
 */
#include "platform/JackAudioDeviceType.h"

#include "platform/JackAudioDevice.h"
#include "platform/JackClientLock.h"

#include <csignal>

namespace tarvelo::platform
{

//==============================================================================
JackAudioDeviceType::JackAudioDeviceType (const juce::String& name)
    : juce::AudioIODeviceType (typeName), clientName (name)
{
    // libjack talks to its server over a socket with plain writes: a server
    // that dies between two of them would end the whole program with SIGPIPE.
    // The write fails instead, and the loss is handled as any other.
    std::signal (SIGPIPE, SIG_IGN);
}

JackAudioDeviceType::~JackAudioDeviceType() = default;

void JackAudioDeviceType::setClientName (const juce::String& name)
{
    clientName = name;
}

void JackAudioDeviceType::scanForDevices()
{
    // Set even when no client can be had: the lists then stay empty and createDevice does not scan
    // again by itself.
    hasScanned = true;
    inputNames.clear();
    outputNames.clear();

    // Held to the end of the scan: its destructor closes a client opened just for this look-up.
    JackClientLock lock;
    auto* client = lock.lookUpClient();
    if (client == nullptr)
        return;
    // The flags are crossed on purpose: what we play goes into another client's input ports.
    outputNames = otherJackClientsWithPorts (client, JackPortIsInput);
    inputNames = otherJackClientsWithPorts (client, JackPortIsOutput);
}

juce::StringArray JackAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackAudioDeviceType::getDefaultDeviceIndex (bool) const
{
    // Also 0 when the list is empty.
    return 0;
}

int JackAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    juce::String inputName, outputName;
    if (! namesOfJackAudioDevice (device, inputName, outputName))
        return -1;
    // -1 too when the name was not in the last scan.
    return asInput ? inputNames.indexOf (inputName) : outputNames.indexOf (outputName);
}

juce::AudioIODevice* JackAudioDeviceType::createDevice (const juce::String& outputDeviceName,
                                                       const juce::String& inputDeviceName)
{
    if (! hasScanned)
        scanForDevices();
    // One listed name is enough, so an output-only choice passes.
    if (! outputNames.contains (outputDeviceName) && ! inputNames.contains (inputDeviceName))
        return nullptr;
    return createJackAudioDevice (clientName, inputDeviceName, outputDeviceName, [this] { callDeviceChangeListeners(); });
}

juce::String jackClientNameFor (const juce::String& programName, int instanceNumber)
{
    return instanceNumber > 0 ? programName + "-" + juce::String (instanceNumber) : programName;
}

} // namespace tarvelo::platform
