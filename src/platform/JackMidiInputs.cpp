// The Linux MIDI inputs over JACK: one client of ours on the audio device's
// server, one input port per source listened to, connected to that source
// alone. The process callback copies whole channel messages into a
// lock-free ring, tagged with the slot of their port; the thread
// "Tarvelo MIDI in" hands each to its receiver under the lock that closing
// an input takes, so no message reaches a receiver after its input closed.
#include "platform/MidiInputs.h"

#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/ThreadNames.h"

#include <jack/midiport.h>
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvelo::platform
{

bool isOwnJackClientName (const juce::String& clientName)
{
    return clientName.startsWithIgnoreCase ("tarvelo");
}

namespace
{
constexpr int maxOpenInputs = 64;
constexpr int ringSize = 2048;
constexpr const char* sourcePrefix = "jack:";

// A note, controller or other channel message, complete: its status byte,
// then one or two data bytes as its kind asks.
bool isWholeChannelMessage (const jack_midi_data_t* data, size_t size) noexcept
{
    if (size < 1 || size > 3)
        return false;
    const auto status = data[0];
    if (status < 0x80 || status >= 0xF0)
        return false;
    const auto kind = status & 0xF0;
    const size_t expected = (kind == 0xC0 || kind == 0xD0) ? 2 : 3;
    if (size != expected)
        return false;
    for (size_t i = 1; i < size; ++i)
        if (data[i] >= 0x80)
            return false;
    return true;
}

class JackMidiInputs final : public MidiInputs
{
public:
    JackMidiInputs (const juce::String& name, std::function<bool()> inUse)
        : clientName (name), serverInUse (std::move (inUse))
    {
        ::sem_init (&wake, 0, 0);
        delivery = std::thread ([this] { deliverMessages(); });
    }

    ~JackMidiInputs() override
    {
        for (int i = 0; i < maxOpenInputs; ++i)
            if (opens[(size_t) i].has_value())
                closeSlot (i);
        closeClient();
        quit.store (true);
        ::sem_post (&wake);
        delivery.join();
        ::sem_destroy (&wake);
    }

    MidiInputScan scan() override
    {
        MidiInputScan result;
        if (haveClient && (kept.serverLost.load() || JackClientLock::clientOf (kept) == nullptr))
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

        const auto& jack = JackLibrary::get();
        JackClientLock lock;
        auto* client = JackClientLock::clientOf (kept);
        if (client == nullptr)
            return result;
        const char** ports = jack.getPorts (client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        if (ports == nullptr)
            return result;
        for (auto** p = ports; *p != nullptr; ++p)
        {
            const juce::String portName = juce::String::fromUTF8 (*p);
            if (isOwnJackClientName (portName.upToFirstOccurrenceOf (":", false, false)))
                continue;
            result.available.push_back ({ sourcePrefix + portName, displayNameOf (client, *p, portName) });
        }
        jack.freeMemory (ports);
        return result;
    }

    bool openInput (const juce::String& identifier, Receiver receiver) override
    {
        const auto& jack = JackLibrary::get();
        if (! haveClient || ! identifier.startsWith (sourcePrefix) || findSlot (identifier) >= 0)
            return false;
        int slot = -1;
        for (int i = 0; i < maxOpenInputs && slot < 0; ++i)
            if (! opens[(size_t) i].has_value())
                slot = i;
        if (slot < 0)
            return false;

        JackClientLock lock;
        auto* client = JackClientLock::clientOf (kept);
        if (client == nullptr)
            return false;
        const auto portName = "midi_in_" + juce::String (++portsMade);
        auto* port = jack.portRegister (client, portName.toRawUTF8(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        if (port == nullptr)
            return false;
        {
            std::lock_guard<std::mutex> g (deliveryMutex);
            opens[(size_t) slot] = Open { identifier, std::move (receiver), ++stampsMade, port };
            stamps[(size_t) slot].store (stampsMade);
        }
        ports[(size_t) slot].store (port);
        const auto source = identifier.fromFirstOccurrenceOf (sourcePrefix, false, false);
        const int rc = jack.connect (client, source.toRawUTF8(), jack.portName (port));
        if (rc != 0 && rc != EEXIST)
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
    struct Open
    {
        juce::String identifier;
        Receiver receiver;
        std::uint32_t stamp = 0;
        jack_port_t* port = nullptr;
    };

    struct Event
    {
        std::uint16_t slot = 0;
        std::uint32_t stamp = 0;
        std::uint8_t size = 0;
        std::uint8_t bytes[3] {};
    };

    static juce::String displayNameOf (jack_client_t* client, const char* fullName, const juce::String& portName)
    {
        const auto& jack = JackLibrary::get();
        if (jack.portByName != nullptr && jack.portGetAliases != nullptr && jack.portNameSize != nullptr)
            if (auto* port = jack.portByName (client, fullName))
            {
                const auto size = (size_t) jack.portNameSize();
                std::vector<char> first (size + 1, 0), second (size + 1, 0);
                char* aliases[2] = { first.data(), second.data() };
                if (jack.portGetAliases (port, aliases) > 0 && first[0] != 0)
                    return juce::String::fromUTF8 (first.data());
            }
        return portName;
    }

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
        juce::String identifier;
        {
            std::lock_guard<std::mutex> g (deliveryMutex);
            auto& open = opens[(size_t) slot];
            if (! open.has_value())
                return {};
            identifier = open->identifier;
            open.reset();
        }
        ports[(size_t) slot].store (nullptr);
        // A cycle that read the port before it was cleared ends within
        // microseconds; the bound only guards against a process thread
        // libjack cancelled inside the callback (the flag would stay set).
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 250.0;
        while (processing.load() != 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            std::this_thread::yield();
        return identifier;
    }

    void closeSlot (int slot)
    {
        auto* port = opens[(size_t) slot]->port;
        forgetSlot (slot);
        const auto& jack = JackLibrary::get();
        JackClientLock lock;
        if (auto* client = JackClientLock::clientOf (kept); client != nullptr && jack.portUnregister != nullptr)
            jack.portUnregister (client, port);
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
        kept.client.store (client);
        processing.store (0);
        jack.setProcessCallback (client, &JackMidiInputs::processCallback, this);
        lock.keep (kept);
        if (jack.activate (client) != 0)
        {
            lock.release (kept);
            return;
        }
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
        lock.release (kept);
    }

    // Cancellation is held off while it runs (see holdOffJackThreadCancel).
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        const int cancelState = holdOffJackThreadCancel();
        static_cast<JackMidiInputs*> (arg)->process (frames);
        allowJackThreadCancel (cancelState);
        return 0;
    }

    void process (jack_nframes_t frames) noexcept
    {
        const auto& jack = JackLibrary::get();
        processing.store (1);
        bool any = false;
        for (int i = 0; i < maxOpenInputs; ++i)
        {
            auto* port = ports[(size_t) i].load();
            if (port == nullptr)
                continue;
            const auto stamp = stamps[(size_t) i].load();
            void* buffer = jack.portGetBuffer (port, frames);
            if (buffer == nullptr)
                continue;
            const auto count = jack.midiGetEventCount (buffer);
            for (std::uint32_t e = 0; e < count; ++e)
            {
                jack_midi_event_t event {};
                if (jack.midiEventGet (&event, buffer, e) != 0 || ! isWholeChannelMessage (event.buffer, event.size))
                    continue;
                Event out;
                out.slot = (std::uint16_t) i;
                out.stamp = stamp;
                out.size = (std::uint8_t) event.size;
                std::copy (event.buffer, event.buffer + event.size, out.bytes);
                const auto scope = ring.write (1);
                if (scope.blockSize1 + scope.blockSize2 == 0)
                    break; // full: the rest of this cycle is dropped
                (scope.blockSize1 > 0 ? events[(size_t) scope.startIndex1] : events[(size_t) scope.startIndex2]) = out;
                any = true;
            }
        }
        processing.store (0);
        if (any)
            ::sem_post (&wake);
    }

    void deliverMessages()
    {
        setCurrentThreadOsName ("Tarvelo MIDI in");
        for (;;)
        {
            while (::sem_wait (&wake) != 0 && errno == EINTR)
            {
            }
            if (quit.load())
                return;
            for (;;)
            {
                Event event;
                {
                    const auto scope = ring.read (1);
                    if (scope.blockSize1 + scope.blockSize2 == 0)
                        break;
                    event = scope.blockSize1 > 0 ? events[(size_t) scope.startIndex1] : events[(size_t) scope.startIndex2];
                }
                std::lock_guard<std::mutex> g (deliveryMutex);
                const auto& open = opens[event.slot];
                if (open.has_value() && open->stamp == event.stamp && open->receiver)
                    open->receiver (juce::MidiMessage (event.bytes, (int) event.size));
            }
        }
    }

    const juce::String clientName;
    const std::function<bool()> serverInUse;
    KeptJackClient kept;
    bool haveClient = false; // message thread
    int portsMade = 0;
    std::uint32_t stampsMade = 0;

    // Read by the process callback.
    std::array<std::atomic<jack_port_t*>, maxOpenInputs> ports {};
    std::array<std::atomic<std::uint32_t>, maxOpenInputs> stamps {};
    std::atomic<int> processing { 0 };
    juce::AbstractFifo ring { ringSize };
    std::array<Event, ringSize> events {};

    // Written on the message thread under the lock, read by the delivery
    // thread under it.
    std::mutex deliveryMutex;
    std::array<std::optional<Open>, maxOpenInputs> opens;

    sem_t wake {};
    std::atomic<bool> quit { false };
    std::thread delivery;
};
} // namespace

std::unique_ptr<MidiInputs> makeJackMidiInputs (const juce::String& clientName, std::function<bool()> serverInUse)
{
    return std::make_unique<JackMidiInputs> (clientName, std::move (serverInUse));
}

} // namespace tarvelo::platform
