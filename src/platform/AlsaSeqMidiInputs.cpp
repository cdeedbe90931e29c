// The Linux MIDI inputs over the ALSA sequencer: one client of ours with one
// private input port, subscribed to each source listened to. The thread
// "Tarvelo MIDI sequencer" reads the sequencer's events, turns notes and
// controllers into channel messages and hands them, tagged with the slot of
// their source, to the delivery thread; it also notes sources whose port
// went, from the system's announcements.
#include "platform/MidiInputs.h"

#include "platform/AlsaSeqClient.h"
#include "platform/MidiInputDelivery.h"
#include "platform/ThreadNames.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace tarvelo::platform
{

namespace
{
constexpr int maxSequencerInputs = MidiInputDelivery::maxSlots;
constexpr int noSource = -1;

// Client and port in one int, so that one atomic can hold a whole address: client 128, port 3
// becomes 128 * 256 + 3 = 32771. A real address is never negative and so cannot equal noSource.
constexpr int packSource (int client, int port) noexcept { return (client << 8) | (port & 0xff); }

// Three bytes of a channel message for a sequencer event; 0 for the kinds
// the router does not take.
int channelMessageOf (const snd_seq_event_t& event, std::uint8_t* bytes) noexcept
{
    // The data bytes are cut to 7 bits and the channel to 4, so no data byte can look like a
    // status byte. Note 60 at velocity 100 on channel index 2 becomes 92 3c 64 in hex.
    const auto channel = (std::uint8_t) (event.data.note.channel & 0x0f);
    switch (event.type)
    {
        case SND_SEQ_EVENT_NOTEON:
            bytes[0] = (std::uint8_t) (0x90 | channel);
            bytes[1] = (std::uint8_t) (event.data.note.note & 0x7f);
            bytes[2] = (std::uint8_t) (event.data.note.velocity & 0x7f);
            return 3;
        case SND_SEQ_EVENT_NOTEOFF:
            bytes[0] = (std::uint8_t) (0x80 | channel);
            bytes[1] = (std::uint8_t) (event.data.note.note & 0x7f);
            bytes[2] = (std::uint8_t) (event.data.note.velocity & 0x7f);
            return 3;
        case SND_SEQ_EVENT_CONTROLLER:
            bytes[0] = (std::uint8_t) (0xb0 | (event.data.control.channel & 0x0f));
            bytes[1] = (std::uint8_t) (event.data.control.param & 0x7f);
            bytes[2] = (std::uint8_t) (event.data.control.value & 0x7f);
            return 3;
        default:
            return 0;
    }
}

// Two threads share this object. The caller's side owns the slot table and does all opening and
// closing; the reader thread sees only the atomic source addresses, sets the lost flags and pushes
// to the delivery. A slot number is the same index in all these arrays and in the delivery.
class AlsaSeqMidiInputs final : public MidiInputs
{
public:
    explicit AlsaSeqMidiInputs (std::unique_ptr<AlsaSeqClient> opened) : seq (std::move (opened))
    {
        for (auto& source : sources)
            source.store (noSource);
        inputPort = seq->makePrivatePort ("in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        // The result is not checked: without the announcements the sources still deliver, only
        // their departure goes unnoticed.
        if (inputPort >= 0)
            snd_seq_connect_from (seq->handle(), inputPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        // Without a pipe both ends are -1. poll skips a negative descriptor, and its timeout of
        // 1000 ms then bounds how long the destructor waits for the reader.
        if (::pipe (wakePipe) != 0)
            wakePipe[0] = wakePipe[1] = -1;
        // Started last, since the reader uses the sources, the port and the pipe set up above.
        reader = std::thread ([this] { readEvents(); });
    }

    ~AlsaSeqMidiInputs() override
    {
        // The flag has to be set before the byte is written, or the reader could wake, find it
        // still false and go back to sleep.
        quit.store (true);
        if (wakePipe[1] >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
        }
        // The reader uses the sequencer handle and the pipe, so it must have ended before the
        // slots are closed and the descriptors go.
        if (reader.joinable())
            reader.join();
        for (int i = 0; i < maxSequencerInputs; ++i)
            if (opens[(size_t) i].has_value())
                closeSlot (i);
        for (int fd : wakePipe)
            if (fd >= 0)
                ::close (fd);
    }

    MidiInputScan scan() override
    {
        MidiInputScan result;
        // The reader only flags a lost source, because the slot table is not its to change; the
        // slot is freed here. The exchange reads and clears the flag in one step, so each loss is
        // reported once.
        for (int i = 0; i < maxSequencerInputs; ++i)
            if (opens[(size_t) i].has_value() && lost[(size_t) i].exchange (false))
            {
                result.dropped.push_back (opens[(size_t) i]->identifier);
                closeSlot (i);
            }
        result.available = alsaSeqInputSources (seq->listPorts(), seq->clientId());
        return result;
    }

    bool openInput (const juce::String& identifier, Receiver receiver) override
    {
        int client = 0, port = 0;
        // An identifier that already has a slot is refused, so a source never feeds two receivers.
        if (inputPort < 0 || ! parseAlsaSeqIdentifier (identifier, client, port) || findSlot (identifier) >= 0)
            return false;
        int slot = -1;
        for (int i = 0; i < maxSequencerInputs && slot < 0; ++i)
            if (! opens[(size_t) i].has_value())
                slot = i;
        if (slot < 0)
            return false;
        // The order matters. The lost flag is cleared and the receiver attached before the address
        // is published, because from then on the reader may set the one and push to the other. The
        // subscription comes last, so that the first event already finds its slot.
        opens[(size_t) slot] = Open { identifier, client, port };
        lost[(size_t) slot].store (false);
        delivery.attach (slot, std::move (receiver));
        sources[(size_t) slot].store (packSource (client, port));
        if (snd_seq_connect_from (seq->handle(), inputPort, client, port) < 0)
        {
            juce::Logger::writeToLog ("[midi] could not subscribe to ALSA port " + identifier);
            return false;
        }
        return true;
    }

    void closeInput (const juce::String& identifier) override
    {
        if (const int slot = findSlot (identifier); slot >= 0)
            closeSlot (slot);
    }

private:
    struct Open
    {
        juce::String identifier;
        int client = 0;
        int port = 0;
    };

    int findSlot (const juce::String& identifier) const
    {
        for (int i = 0; i < maxSequencerInputs; ++i)
            if (opens[(size_t) i].has_value() && opens[(size_t) i]->identifier == identifier)
                return i;
        return -1;
    }

    void closeSlot (int slot)
    {
        // Copied first, because the address is still needed for the disconnect after the slot is
        // emptied.
        const auto open = *opens[(size_t) slot];
        opens[(size_t) slot].reset();
        // Withdrawing the address before detaching makes the reader drop events still queued from
        // this source, as they no longer match a slot.
        sources[(size_t) slot].store (noSource);
        delivery.detach (slot);
        // The result is ignored: the port may already be gone, as when scan closes a lost slot.
        snd_seq_disconnect_from (seq->handle(), inputPort, open.client, open.port);
    }

    // Called on the reader thread, so it goes through the atomic addresses and leaves the slot
    // table alone. -1 means the event is from a source not listened to, or no longer.
    int slotOfSource (int packed) const noexcept
    {
        for (int i = 0; i < maxSequencerInputs; ++i)
            if (sources[(size_t) i].load (std::memory_order_acquire) == packed)
                return i;
        return -1;
    }

    // The thread "Tarvelo MIDI sequencer".
    void readEvents()
    {
        setCurrentThreadOsName ("Tarvelo MIDI sequencer");
        auto* handle = seq->handle();
        const int count = snd_seq_poll_descriptors_count (handle, POLLIN);
        // One entry more than the sequencer needs, for the read end of the wake pipe.
        std::vector<pollfd> fds ((size_t) std::max (count, 0) + 1);
        snd_seq_poll_descriptors (handle, fds.data(), (unsigned) std::max (count, 0), POLLIN);
        fds.back() = { wakePipe[0], POLLIN, 0 };
        while (! quit.load())
        {
            // A signal is no reason to stop. After a timeout or a signal the loop below simply
            // finds nothing to read.
            if (::poll (fds.data(), (nfds_t) fds.size(), 1000) < 0 && errno != EINTR)
                break;
            bool any = false;
            // Reads until the nonblocking handle reports that nothing is left, so a burst of
            // events costs the delivery thread a single wake.
            for (;;)
            {
                snd_seq_event_t* event = nullptr;
                const int rc = snd_seq_event_input (handle, &event);
                if (rc == -ENOSPC)
                    continue; // the sequencer dropped events that came too fast
                if (rc < 0 || event == nullptr)
                    break;
                // handleEvent has to stand on the left: with the operands swapped, the first
                // delivered event would short-circuit the rest of the batch away unhandled.
                any = handleEvent (*event) || any;
            }
            if (any)
                delivery.wake();
        }
    }

    bool handleEvent (const snd_seq_event_t& event)
    {
        if (event.source.client == SND_SEQ_CLIENT_SYSTEM)
        {
            // A client's exit takes all its ports, so only the client number is compared; a port's
            // exit must match both. With 20:1 open, the exit of port 20:0 leaves it alone and the
            // exit of client 20 marks it lost.
            if (event.type == SND_SEQ_EVENT_PORT_EXIT || event.type == SND_SEQ_EVENT_CLIENT_EXIT)
                for (int i = 0; i < maxSequencerInputs; ++i)
                {
                    const int source = sources[(size_t) i].load (std::memory_order_acquire);
                    if (source != noSource && (source >> 8) == event.data.addr.client
                        && (event.type == SND_SEQ_EVENT_CLIENT_EXIT || (source & 0xff) == event.data.addr.port))
                        lost[(size_t) i].store (true);
                }
            return false;
        }
        std::uint8_t bytes[3] {};
        const int size = channelMessageOf (event, bytes);
        const int slot = size > 0 ? slotOfSource (packSource (event.source.client, event.source.port)) : -1;
        // True only when the message was queued, which is what tells the read loop to wake the
        // delivery thread.
        return slot >= 0 && delivery.push (slot, delivery.stampOf (slot), bytes, (size_t) size);
    }

    // Declared first and so destroyed last, after the delivery and the thread object.
    std::unique_ptr<AlsaSeqClient> seq;
    int inputPort = -1;
    int wakePipe[2] { -1, -1 };
    std::array<std::optional<Open>, maxSequencerInputs> opens; // message thread

    // Read by the sequencer thread.
    std::array<std::atomic<int>, maxSequencerInputs> sources {};
    std::array<std::atomic<bool>, maxSequencerInputs> lost {};
    std::atomic<bool> quit { false };
    MidiInputDelivery delivery;
    std::thread reader;
};
} // namespace

// Returns null with the reason in whyNot, if given, when the sequencer does not open. A failure to
// make the input port is not reported here; openInput then refuses every identifier.
std::unique_ptr<MidiInputs> makeAlsaSeqMidiInputs (const juce::String& clientName, juce::String* whyNot)
{
    auto seq = std::make_unique<AlsaSeqClient> (clientName, SND_SEQ_OPEN_DUPLEX);
    if (! seq->isOpen())
    {
        if (whyNot != nullptr)
            *whyNot = seq->openError();
        return nullptr;
    }
    return std::make_unique<AlsaSeqMidiInputs> (std::move (seq));
}

// The choice is made once, at creation. jackServerInUse matters only to the JACK fallback and is
// dropped when the sequencer opens.
std::unique_ptr<MidiInputs> makeLinuxMidiInputs (const juce::String& clientName, std::function<bool()> jackServerInUse)
{
    juce::String whyNot;
    if (auto sequencer = makeAlsaSeqMidiInputs (clientName, &whyNot))
    {
        juce::Logger::writeToLog ("[midi] MIDI input through the ALSA sequencer");
        return sequencer;
    }
    juce::Logger::writeToLog ("[midi] ALSA sequencer unavailable (" + whyNot
                              + "): MIDI input through JACK while the audio device plays through JACK");
    return makeJackMidiInputs (clientName, std::move (jackServerInUse));
}

} // namespace tarvelo::platform
