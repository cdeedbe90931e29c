#pragma once

// The JACK device's port work: the ports of one client by name, and the
// registrations and connections of a device's own ports, which wait for the
// server and so are bounded like its other server calls (JackClientLock).

#include "platform/JackClientLock.h"

#include <juce_core/juce_core.h>

#include <jack/types.h>

#include <string>
#include <vector>

namespace tarvelo::platform
{

// The names of the clients this process's own devices hold (any device
// manager's, from any thread), which otherJackClientsWithPorts
// (JackAudioDevice.h) leaves out.
void addOwnJackClient (const juce::String& name);
void removeOwnJackClient (const juce::String& name);

// "system" of "system:playback_1".
juce::String clientOfJackPort (const juce::String& portName);

// The ports of one client with these flags ("system:playback_1", ...).
juce::StringArray portsOfJackClient (jack_client_t* client, const juce::String& clientName, unsigned long flags);

// Under the lock: registers one audio port of these flags for each name, in
// order, until JACK refuses one; `registered` gets the ports it made. False
// when the server did not answer in time (the client is then let go of).
bool registerJackPorts (JackClientLock& lock, KeptJackClient& kept, const std::vector<std::string>& names,
                        unsigned long flags, std::vector<jack_port_t*>& registered);

struct JackPortLink
{
    std::string from, to;
};

// Under the lock: connects each link in order, as one call; `results` gets
// each one's libjack result. False when the server did not answer in time.
bool connectJackPorts (JackClientLock& lock, KeptJackClient& kept, const std::vector<JackPortLink>& links,
                       std::vector<int>& results);

} // namespace tarvelo::platform
