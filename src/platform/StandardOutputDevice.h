#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// The output device that the audio settings' Restore Defaults chooses: the
// system's standard low-latency output. On Linux that is the JACK server's
// sound-card client, "system", of the JACK device type; the rate and block
// size are asked for, though a JACK server keeps its own.
struct StandardOutputDevice
{
    juce::String typeName;
    juce::String deviceName;
    double sampleRate = 48000.0;
    int bufferSize = 128;
};

StandardOutputDevice standardOutputDevice();

} // namespace tarvelo::platform
