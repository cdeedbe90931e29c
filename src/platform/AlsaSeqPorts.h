#pragma once

#include "platform/MidiInputs.h"
#include "platform/MidiOutputOps.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarvelo::platform
{

// One port of the ALSA sequencer as a listing of the sequencer gives it.
// The capability bits are the sequencer's own (SND_SEQ_PORT_CAP_*).
struct AlsaSeqPort
{
    static constexpr unsigned canRead = 1u << 0;
    static constexpr unsigned canWrite = 1u << 1;
    static constexpr unsigned canSubscribeRead = 1u << 5;
    static constexpr unsigned canSubscribeWrite = 1u << 6;
    static constexpr unsigned notExported = 1u << 7;
    static constexpr int systemClient = 0;

    int client = 0;
    int port = 0;
    juce::String clientName;
    juce::String portName;
    unsigned capability = 0;
};

// "alsa:<client>:<port>": how the router and the feedback name a sequencer
// port while it exists.
juce::String alsaSeqIdentifier (int client, int port);
// The client and port of such an identifier; false for any other text.
bool parseAlsaSeqIdentifier (const juce::String& identifier, int& client, int& port);

// What the operator sees: the port's name when it already starts with its
// client's name (as a USB device's ports do), else "<client>: <port>".
juce::String alsaSeqDisplayName (const AlsaSeqPort& port);

// 16 bytes that every port of one sequencer client shares (its device).
std::array<std::uint8_t, 16> alsaSeqClientContainerId (int client);

// The ports a MIDI input listens to: readable and open to subscription,
// exported, of a client other than the system's, `ownClient` and every
// client of this program. In the listing's order.
std::vector<MidiInputSource> alsaSeqInputSources (const std::vector<AlsaSeqPort>& ports, int ownClient);

// The ports the controller's lights can go to: writable and open to
// subscription, exported, of a client other than the system's, `ownClient`,
// every client of this program and "Midi Through" (which would hand every
// light back to an input as a note). In the listing's order.
std::vector<MidiPortInfo> alsaSeqOutputPorts (const std::vector<AlsaSeqPort>& ports, int ownClient);

} // namespace tarvelo::platform
