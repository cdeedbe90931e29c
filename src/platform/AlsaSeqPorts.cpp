/*
 * Turns a raw listing of sequencer ports into what the MIDI layers offer: sources to listen to and
 * ports to send to, each with an identifier, a name to show and, for outputs, an id shared by the
 * ports of one client. Both lists pass the same test for foreign clients and differ in the
 * capability bits they ask for. Nothing here opens the sequencer or keeps state, so the functions
 * work on any listing handed to them.
 */
#include "platform/AlsaSeqPorts.h"

#include <alsa/asoundlib.h>

#include <cstring>

namespace tarvelo::platform
{

// The header spells these values out without including ALSA's. Port capabilities are tested
// against them unconverted, so the build must stop if one differs.
static_assert (AlsaSeqPort::canRead == SND_SEQ_PORT_CAP_READ);
static_assert (AlsaSeqPort::canWrite == SND_SEQ_PORT_CAP_WRITE);
static_assert (AlsaSeqPort::canSubscribeRead == SND_SEQ_PORT_CAP_SUBS_READ);
static_assert (AlsaSeqPort::canSubscribeWrite == SND_SEQ_PORT_CAP_SUBS_WRITE);
static_assert (AlsaSeqPort::notExported == SND_SEQ_PORT_CAP_NO_EXPORT);
static_assert (AlsaSeqPort::systemClient == SND_SEQ_CLIENT_SYSTEM);

namespace
{
constexpr const char* alsaSeqPrefix = "alsa:";

// ownClient is the number of a single handle; the name test is there for this program's clients
// under other numbers.
bool isForeignClient (const AlsaSeqPort& port, int ownClient)
{
    return port.client != AlsaSeqPort::systemClient && port.client != ownClient
           && ! isOwnJackClientName (port.clientName);
}

bool hasAll (const AlsaSeqPort& port, unsigned bits)
{
    // Every requested bit must be set: a port that is readable but not open to subscription is
    // left out.
    return (port.capability & bits) == bits && (port.capability & AlsaSeqPort::notExported) == 0;
}
} // namespace

juce::String alsaSeqIdentifier (int client, int port)
{
    return alsaSeqPrefix + juce::String (client) + ":" + juce::String (port);
}

bool parseAlsaSeqIdentifier (const juce::String& identifier, int& client, int& port)
{
    if (! identifier.startsWith (alsaSeqPrefix))
        return false;
    const auto rest = identifier.substring ((int) std::strlen (alsaSeqPrefix));
    const auto clientText = rest.upToFirstOccurrenceOf (":", false, false);
    const auto portText = rest.fromFirstOccurrenceOf (":", false, false);
    // Digits only, so signs, spaces and a third colon fail: "alsa:20:1" gives 20 and 1, while
    // "alsa:20:1:5" leaves "1:5" as the port and is refused. The length limit keeps the numbers
    // well within an int. On failure client and port are left untouched.
    if (! rest.containsChar (':') || clientText.isEmpty() || portText.isEmpty()
        || ! clientText.containsOnly ("0123456789") || ! portText.containsOnly ("0123456789")
        || clientText.length() > 3 || portText.length() > 3)
        return false;
    client = clientText.getIntValue();
    port = portText.getIntValue();
    return true;
}

juce::String alsaSeqDisplayName (const AlsaSeqPort& port)
{
    // Client "Pad" with port "Pad MIDI 1" shows as "Pad MIDI 1", and client "Synth" with port
    // "out" as "Synth: out". If one of the names is empty, the other stands alone.
    if (port.clientName.isEmpty() || port.portName.startsWith (port.clientName))
        return port.portName.isNotEmpty() ? port.portName : port.clientName;
    if (port.portName.isEmpty())
        return port.clientName;
    return port.clientName + ": " + port.portName;
}

std::array<std::uint8_t, 16> alsaSeqClientContainerId (int client)
{
    // The same hash as a JACK client's, over a text no JACK client name
    // collides with in practice.
    return jackClientContainerId ("alsa-seq-client-" + juce::String (client));
}

std::vector<MidiInputSource> alsaSeqInputSources (const std::vector<AlsaSeqPort>& ports, int ownClient)
{
    std::vector<MidiInputSource> sources;
    for (const auto& port : ports)
        if (isForeignClient (port, ownClient) && hasAll (port, AlsaSeqPort::canRead | AlsaSeqPort::canSubscribeRead))
            sources.push_back ({ alsaSeqIdentifier (port.client, port.port), alsaSeqDisplayName (port) });
    return sources;
}

std::vector<MidiPortInfo> alsaSeqOutputPorts (const std::vector<AlsaSeqPort>& ports, int ownClient)
{
    std::vector<MidiPortInfo> outputs;
    for (const auto& port : ports)
    {
        if (! isForeignClient (port, ownClient) || port.clientName == "Midi Through"
            || ! hasAll (port, AlsaSeqPort::canWrite | AlsaSeqPort::canSubscribeWrite))
            continue;
        MidiPortInfo info;
        info.idValid = info.id.setText (alsaSeqIdentifier (port.client, port.port));
        info.containerId = alsaSeqClientContainerId (port.client);
        info.hasContainerId = true;
        info.setName (alsaSeqDisplayName (port));
        outputs.push_back (info);
    }
    return outputs;
}

} // namespace tarvelo::platform
