#pragma once

#include <jack/jack.h>

#include <juce_core/juce_core.h>

namespace tarvelo::platform
{

// Look-ups of port names on a JACK server, for the audio device and the MIDI
// inputs and outputs alike. The caller holds the client (under
// JackClientLock where the client is shared).

// The full names ("client:port") of the ports of this type (null: any) with
// these flags, in JACK's order; empty without libjack.
juce::StringArray jackPortNames (jack_client_t* client, const char* typePattern, unsigned long flags);

// The name a person sees for the port: its first alias when it has one
// (ALSA bridges give their ports the device's name there), else its full name.
juce::String jackPortDisplayName (jack_client_t* client, const juce::String& fullName);

} // namespace tarvelo::platform
