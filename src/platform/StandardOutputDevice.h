#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace tarvelo::platform
{

// The output device that the audio settings' Restore Defaults chooses: the
// system's standard low-latency output. On Linux that is the JACK server's
// first output device ("system", the sound card's client, on an ordinary
// server) when a JACK server answers, else ALSA's "default" device; the rate
// and block size are asked for, though a JACK server keeps its own.
struct StandardOutputDevice
{
    juce::String typeName;
    juce::String deviceName;
    double sampleRate = 48000.0;
    int bufferSize = 128;
};

// Scans the manager's JACK device type afresh (it starts no server).
StandardOutputDevice standardOutputDevice (juce::AudioDeviceManager& manager);

} // namespace tarvelo::platform
