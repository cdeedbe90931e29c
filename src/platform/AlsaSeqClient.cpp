/*
 * Opens one nonblocking sequencer handle in the constructor and closes it in the destructor; the
 * handle pointer alone tells whether that worked. After a failed open the object can still be
 * asked things: listing gives an empty vector and making a port gives -1, so a caller can go on to
 * read the reason text. A listing walks the sequencer afresh and keeps nothing between calls.
 */
#include "platform/AlsaSeqClient.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvelo::platform
{

namespace
{
constexpr const char* sequencerDevice = "/dev/snd/seq";
} // namespace

AlsaSeqClient::AlsaSeqClient (const juce::String& clientName, int streams)
{
    // The sequencer's one device: without it libasound would only print
    // its own complaint to the standard error before failing.
    if (::access (sequencerDevice, F_OK) != 0)
    {
        error = juce::String (sequencerDevice) + ": " + juce::String::fromUTF8 (std::strerror (errno));
        return;
    }
    snd_seq_t* opened = nullptr;
    // Nonblocking mode makes an event read return an error at once when nothing is waiting; the
    // loops that drain a handle until an error depend on it.
    if (const int rc = snd_seq_open (&opened, "default", streams, SND_SEQ_NONBLOCK); rc < 0 || opened == nullptr)
    {
        error = juce::String::fromUTF8 (snd_strerror (rc));
        return;
    }
    seq = opened;
    snd_seq_set_client_name (seq, clientName.toRawUTF8());
    ownClient = snd_seq_client_id (seq);
}

AlsaSeqClient::~AlsaSeqClient()
{
    if (seq != nullptr)
        snd_seq_close (seq);
}

std::vector<AlsaSeqPort> AlsaSeqClient::listPorts() const
{
    std::vector<AlsaSeqPort> ports;
    if (seq == nullptr)
        return ports;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_malloc (&clientInfo);
    snd_seq_port_info_malloc (&portInfo);
    if (clientInfo != nullptr && portInfo != nullptr)
    {
        // The query moves to the next client above the number set here, so -1 starts at client 0.
        // The port walk below is reset to -1 for each client for the same reason.
        snd_seq_client_info_set_client (clientInfo, -1);
        while (snd_seq_query_next_client (seq, clientInfo) >= 0)
        {
            const int client = snd_seq_client_info_get_client (clientInfo);
            const auto clientName = juce::String::fromUTF8 (snd_seq_client_info_get_name (clientInfo));
            snd_seq_port_info_set_client (portInfo, client);
            snd_seq_port_info_set_port (portInfo, -1);
            while (snd_seq_query_next_port (seq, portInfo) >= 0)
                ports.push_back ({ client, snd_seq_port_info_get_port (portInfo), clientName,
                                   juce::String::fromUTF8 (snd_seq_port_info_get_name (portInfo)),
                                   snd_seq_port_info_get_capability (portInfo) });
        }
    }
    if (portInfo != nullptr)
        snd_seq_port_info_free (portInfo);
    if (clientInfo != nullptr)
        snd_seq_client_info_free (clientInfo);
    return ports;
}

int AlsaSeqClient::makePrivatePort (const char* name, unsigned capability)
{
    if (seq == nullptr)
        return -1;
    // On failure libasound's own negative code is passed through, so callers have to test for
    // below zero.
    return snd_seq_create_simple_port (seq, name, capability | SND_SEQ_PORT_CAP_NO_EXPORT,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
}

} // namespace tarvelo::platform
