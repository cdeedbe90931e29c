#pragma once

// The JACK device itself, for JackAudioDeviceType: one client of the server
// named after the program, its ports connected to the chosen device's.

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

#include <jack/types.h>

namespace tarvelo::platform
{

// A new device for the client name and the chosen input and output
// clients; `channelsChanged` is called when the device's channels change
// (its type tells the device managers).
juce::AudioIODevice* createJackAudioDevice (const juce::String& clientName, const juce::String& inputName,
                                            const juce::String& outputName, std::function<void()> channelsChanged);

// The input and output names of a device createJackAudioDevice made; false
// for any other device.
bool namesOfJackAudioDevice (juce::AudioIODevice* device, juce::String& inputName, juce::String& outputName);

// The clients of the server with ports of these flags, apart from the ones
// this process's own devices hold.
juce::StringArray otherJackClientsWithPorts (jack_client_t* client, unsigned long flags);

} // namespace tarvelo::platform
