#pragma once

#include "platform/AlsaSeqPorts.h"

#include <alsa/asoundlib.h>

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo::platform
{

// One handle on the ALSA sequencer under a client name of ours, for the
// MIDI layers over it. Closed with the object. Whether it opened, and why
// not, is for the caller to say.
class AlsaSeqClient final
{
public:
    // `streams`: SND_SEQ_OPEN_INPUT, SND_SEQ_OPEN_OUTPUT or both.
    AlsaSeqClient (const juce::String& clientName, int streams);
    ~AlsaSeqClient();

    bool isOpen() const noexcept { return seq != nullptr; }
    // The system's reason when it did not open ("/dev/snd/seq: No such file
    // or directory" on a machine without a sequencer).
    const juce::String& openError() const noexcept { return error; }
    snd_seq_t* handle() const noexcept { return seq; }
    int clientId() const noexcept { return ownClient; }

    // Every port of every client now, in the sequencer's order.
    std::vector<AlsaSeqPort> listPorts() const;
    // A port of ours for this program's own use (no other client may
    // subscribe to it); -1 when it could not be made.
    int makePrivatePort (const char* name, unsigned capability);

private:
    snd_seq_t* seq = nullptr;
    int ownClient = -1;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (AlsaSeqClient)
};

} // namespace tarvelo::platform
