// The Linux MIDI inputs over JACK: one client of ours on the audio device's
// server, one input port per source listened to, connected to that source
// alone. The client looks at the server's ports while inactive and is
// activated when the first input opens, so that a program listening to no
// MIDI source has no thread that JACK wakes every cycle. The process
// callback copies whole channel messages into a lock-free ring, tagged with
// the slot of their port; the thread "Tarvelo MIDI in" hands each to its
// receiver under the lock that closing an input takes, so no message reaches
// a receiver after its input closed. Its libjack calls that wait for the
// server are bounded (see JackClientLock): a server that stops answering
// leaves the client let go of, as after a server loss.
#include "platform/MidiInputs.h"

#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/JackPortNames.h"
#include "platform/MidiInputDelivery.h"

#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tarvelo::platform
{

bool isOwnJackClientName (const juce::String& clientName)
{
    return clientName.startsWithIgnoreCase ("tarvelo");
}

namespace
{
constexpr int maxOpenInputs = MidiInputDelivery::maxSlots;
constexpr const char* sourcePrefix = "jack:";

// What libjack's threads of the input client reach: the client's record and
// the process callback's ports. Owned by the inputs, and left to libjack,
// never freed, once the client was abandoned (its server did not answer in
// time, see JackClientLock): libjack may then run its callbacks at any time.
// Every port is cleared before the inputs go, so that a late cycle reaches
// nothing but this link; `delivery` is read only through a port set.
struct JackMidiInputLink
{
    KeptJackClient kept;
    std::array<std::atomic<jack_port_t*>, maxOpenInputs> ports {};
    std::atomic<int> processing { 0 };
    MidiInputDelivery* delivery = nullptr;
};

class JackMidiInputs final : public MidiInputs
{
public:
    JackMidiInputs (const juce::String& name, std::function<bool()> inUse)
        : clientName (name), serverInUse (std::move (inUse))
    {
    }

    ~JackMidiInputs() override
    {
        for (int i = 0; i < maxOpenInputs; ++i)
            if (opens[(size_t) i].has_value())
                closeSlot (i);
        closeClient();
        // An abandoned client's callbacks may still come: its link stays.
        if (! link->kept.abandoned.load())
            delete link;
    }

    MidiInputScan scan() override
    {
        MidiInputScan result;
        if (haveClient && (link->kept.serverLost.load() || JackClientLock::clientOf (link->kept) == nullptr))
        {
            for (int i = 0; i < maxOpenInputs; ++i)
                if (auto id = forgetSlot (i); id.isNotEmpty())
                    result.dropped.push_back (id);
            closeClient();
            juce::Logger::writeToLog ("[midi] JACK input client lost its server; trying again");
        }
        if (! haveClient && (! serverInUse || serverInUse()))
            openClient();
        if (! haveClient)
            return result;

        JackClientLock lock;
        auto* client = JackClientLock::clientOf (link->kept);
        if (client == nullptr)
            return result;
        for (const auto& portName : jackPortNames (client, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput))
        {
            if (isOwnJackClientName (portName.upToFirstOccurrenceOf (":", false, false)))
                continue;
            result.available.push_back ({ sourcePrefix + portName, jackPortDisplayName (client, portName) });
        }
        reconnectUnlinkedInputs (lock, result.available);
        return result;
    }

    bool openInput (const juce::String& identifier, Receiver receiver) override
    {
        if (! haveClient || ! identifier.startsWith (sourcePrefix) || findSlot (identifier) >= 0)
            return false;
        int slot = -1;
        for (int i = 0; i < maxOpenInputs && slot < 0; ++i)
            if (! opens[(size_t) i].has_value())
                slot = i;
        if (slot < 0)
            return false;

        JackClientLock lock;
        auto* client = JackClientLock::clientOf (link->kept);
        if (client == nullptr)
            return false;
        // Active, with its process thread, only from the first input on:
        // JACK connects only active clients' ports, and an active client
        // is woken every cycle, listening or not.
        if (! active)
        {
            if (! lock.activate (link->kept))
            {
                if (link->kept.abandoned.load())
                    noteServerUnanswered();
                return false;
            }
            active = true;
        }
        const auto registered = std::make_shared<jack_port_t*> (nullptr);
        const std::string portName = ("midi_in_" + juce::String (++portsMade)).toStdString();
        if (! lock.callOnClient (link->kept, [registered, portName] (jack_client_t* c)
            {
                *registered = JackLibrary::get().portRegister (c, portName.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                                               JackPortIsInput, 0);
            }))
        {
            noteServerUnanswered();
            return false;
        }
        auto* port = *registered;
        if (port == nullptr)
            return false;
        opens[(size_t) slot] = Open { identifier, port };
        delivery.attach (slot, std::move (receiver));
        link->ports[(size_t) slot].store (port);
        const auto source = identifier.fromFirstOccurrenceOf (sourcePrefix, false, false);
        const auto rc = connectFrom (lock, source, port);
        if (! rc.has_value())
            return false;
        if (*rc != 0 && *rc != EEXIST)
        {
            juce::Logger::writeToLog ("[midi] could not connect to " + source);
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
    // An input kept on stays heard: a link from its source that was undone
    // in the JACK graph (a patchbay, another program) is made again while
    // the source is there. A source that went is the router's to unbind.
    void reconnectUnlinkedInputs (JackClientLock& lock, const std::vector<MidiInputSource>& available)
    {
        const auto& jack = JackLibrary::get();
        for (const auto& open : opens)
        {
            if (JackClientLock::clientOf (link->kept) == nullptr)
                return;
            if (! open.has_value() || jack.portConnected (open->port) > 0)
                continue;
            const bool listed = std::any_of (available.begin(), available.end(),
                                             [&] (const MidiInputSource& s) { return s.identifier == open->identifier; });
            if (! listed)
                continue;
            const auto source = open->identifier.fromFirstOccurrenceOf (sourcePrefix, false, false);
            const auto rc = connectFrom (lock, source, open->port);
            if (! rc.has_value())
                return;
            juce::Logger::writeToLog ("[midi] " + source + " was unlinked in the JACK graph; "
                                      + (*rc == 0 || *rc == EEXIST ? "linked again" : "could not link it again"));
        }
    }

    // Under the lock: connects the source to our port; nothing when the
    // server did not answer in time (the client was let go of).
    std::optional<int> connectFrom (JackClientLock& lock, const juce::String& source, jack_port_t* port)
    {
        const auto rc = std::make_shared<int> (-1);
        const std::string from = source.toStdString();
        if (! lock.callOnClient (link->kept, [rc, from, port] (jack_client_t* c)
            {
                const auto& jack = JackLibrary::get();
                *rc = jack.connect (c, from.c_str(), jack.portName (port));
            }))
        {
            noteServerUnanswered();
            return std::nullopt;
        }
        return *rc;
    }

    // The server did not answer a call on the client in time (stopped or
    // hung): the client was abandoned, and the next scan goes on as after a
    // server loss.
    void noteServerUnanswered()
    {
        juce::Logger::writeToLog ("[midi] JACK server not answering: the input client is let go");
    }

    struct Open
    {
        juce::String identifier;
        jack_port_t* port = nullptr;
    };

    int findSlot (const juce::String& identifier) const
    {
        for (int i = 0; i < maxOpenInputs; ++i)
            if (opens[(size_t) i].has_value() && opens[(size_t) i]->identifier == identifier)
                return i;
        return -1;
    }

    // Stops delivery for the slot and waits until no process cycle reads
    // its port; returns its identifier (empty when the slot was free).
    juce::String forgetSlot (int slot)
    {
        auto& open = opens[(size_t) slot];
        if (! open.has_value())
            return {};
        const auto identifier = open->identifier;
        open.reset();
        delivery.detach (slot);
        link->ports[(size_t) slot].store (nullptr);
        // A cycle that read the port before it was cleared ends within
        // microseconds; the bound only guards against a process thread
        // libjack cancelled inside the callback (the flag would stay set).
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 250.0;
        while (link->processing.load() != 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            std::this_thread::yield();
        return identifier;
    }

    void closeSlot (int slot)
    {
        auto* port = opens[(size_t) slot]->port;
        forgetSlot (slot);
        const auto& jack = JackLibrary::get();
        JackClientLock lock;
        if (JackClientLock::clientOf (link->kept) != nullptr && jack.portUnregister != nullptr
            && ! lock.callOnClient (link->kept, [port] (jack_client_t* c) { JackLibrary::get().portUnregister (c, port); }))
            noteServerUnanswered();
    }

    void openClient()
    {
        const auto& jack = JackLibrary::get();
        if (! jack.loaded() || jack.midiGetEventCount == nullptr || jack.midiEventGet == nullptr)
            return;
        JackClientLock lock;
        auto* client = lock.open (clientName);
        if (client == nullptr)
            return;
        // The record of an abandoned client stays that client's.
        if (link->kept.abandoned.load())
            link = newLink();
        link->kept.client.store (client);
        link->processing.store (0);
        jack.setProcessCallback (client, &JackMidiInputs::processCallback, link);
        lock.keep (link->kept);
        active = false;
        haveClient = true;
        juce::Logger::writeToLog ("[midi] JACK input client \"" + juce::String::fromUTF8 (jack.getClientName (client))
                                  + "\" open");
    }

    void closeClient()
    {
        if (! haveClient)
            return;
        haveClient = false;
        JackClientLock lock;
        lock.release (link->kept);
    }

    // Cancellation is held off while it runs (see holdOffJackThreadCancel).
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        const int cancelState = holdOffJackThreadCancel();
        process (*static_cast<JackMidiInputLink*> (arg), frames);
        allowJackThreadCancel (cancelState);
        return 0;
    }

    static void process (JackMidiInputLink& link, jack_nframes_t frames) noexcept
    {
        const auto& jack = JackLibrary::get();
        auto& ports = link.ports;
        auto& processing = link.processing;
        processing.store (1);
        bool any = false;
        for (int i = 0; i < maxOpenInputs; ++i)
        {
            auto* port = ports[(size_t) i].load();
            if (port == nullptr)
                continue;
            auto& delivery = *link.delivery;
            const auto stamp = delivery.stampOf (i);
            void* buffer = jack.portGetBuffer (port, frames);
            if (buffer == nullptr)
                continue;
            const auto count = jack.midiGetEventCount (buffer);
            bool full = false;
            for (std::uint32_t e = 0; e < count && ! full; ++e)
            {
                jack_midi_event_t event {};
                if (jack.midiEventGet (&event, buffer, e) != 0 || ! isWholeChannelMessage (event.buffer, event.size))
                    continue;
                full = ! delivery.push (i, stamp, event.buffer, event.size); // full: the rest of this cycle is dropped
                any = any || ! full;
            }
        }
        processing.store (0);
        if (any)
            link.delivery->wake();
    }

    JackMidiInputLink* newLink()
    {
        auto* made = new JackMidiInputLink;
        made->kept.mayBeAbandoned = true;
        made->delivery = &delivery;
        return made;
    }

    const juce::String clientName;
    const std::function<bool()> serverInUse;
    MidiInputDelivery delivery;
    // What libjack's threads reach (see JackMidiInputLink); replaced when
    // the client opens again after one was abandoned.
    JackMidiInputLink* link = newLink();
    bool haveClient = false; // message thread
    bool active = false;     // message thread: activated since the client opened
    int portsMade = 0;
    std::array<std::optional<Open>, maxOpenInputs> opens; // message thread

};
} // namespace

std::unique_ptr<MidiInputs> makeJackMidiInputs (const juce::String& clientName, std::function<bool()> serverInUse)
{
    return std::make_unique<JackMidiInputs> (clientName, std::move (serverInUse));
}

} // namespace tarvelo::platform
