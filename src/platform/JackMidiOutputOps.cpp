// The MIDI output steps over JACK: one client of ours with one MIDI output
// port, connected to the opened port alone. Sends go through a lock-free
// ring that the process callback drains into that port. Its libjack calls
// that wait for the server are bounded (see JackClientLock): a server that
// stops answering leaves the client let go of, as after a server loss.
#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/JackPortNames.h"
#include "platform/MidiInputs.h"
#include "platform/WatchedMidiOutputOps.h"

#include <jack/midiport.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo::platform
{

namespace
{
constexpr int outputRingSize = 512;

class JackMidiOutputOps;

// What libjack's threads of the output client reach: the client's record,
// the port and ring that the process callback drains, and the owner told of
// port registrations while it lives. Owned by the output steps, and left to
// libjack, never freed, once the client was abandoned (its server did not
// answer in time, see JackClientLock): libjack may then run its callbacks at
// any time.
struct JackMidiOutputLink
{
    KeptJackClient kept;
    jack_port_t* outPort = nullptr; // set before the client is activated
    // Written by the worker, drained by the process callback.
    juce::AbstractFifo ring { outputRingSize };
    std::array<std::array<std::uint8_t, 3>, outputRingSize> events {};
    // Cleared when the owner goes; `notifying` counts the notification
    // threads that may still be telling it.
    std::atomic<JackMidiOutputOps*> owner { nullptr };
    std::atomic<int> notifying { 0 };
};

class JackMidiOutputOps final : public WatchedMidiOutputOps
{
public:
    explicit JackMidiOutputOps (juce::String name) : clientName (std::move (name)) {}

    ~JackMidiOutputOps() override
    {
        releaseWatchers();
        closeClient();
        letGoOfLink();
    }

    bool apartmentInit() override
    {
        if (haveClient)
            return true;
        const auto& jack = JackLibrary::get();
        if (! jack.loaded() || jack.midiClearBuffer == nullptr || jack.midiEventWrite == nullptr
            || jack.setPortRegistrationCallback == nullptr || jack.portByName == nullptr || jack.disconnect == nullptr)
            return false;
        JackClientLock lock;
        auto* client = lock.open (clientName);
        if (client == nullptr)
            return false;
        // The record of an abandoned client stays that client's.
        if (link->kept.abandoned.load())
        {
            letGoOfLink();
            link = newLink();
        }
        auto& kept = link->kept;
        kept.client.store (client);
        // The lock owns the client's one registration callback and passes
        // notices on to ours.
        kept.ownerPortRegistration = &JackMidiOutputOps::registrationCallback;
        kept.ownerPortRegistrationArg = link;
        // Kept before its first call that waits for the server: a client let
        // go of in that call is closed once it returns, with libjack's
        // notification thread held where the close finds it holding nothing
        // (see JackClientLock).
        lock.keep (kept);
        const auto registered = std::make_shared<jack_port_t*> (nullptr);
        if (! lock.callOnClient (kept, [registered] (jack_client_t* c)
            {
                *registered = JackLibrary::get().portRegister (c, "feedback_out", JACK_DEFAULT_MIDI_TYPE,
                                                               JackPortIsOutput, 0);
            }))
        {
            noteServerUnanswered();
            return false;
        }
        link->outPort = *registered;
        if (link->outPort == nullptr)
        {
            lock.release (kept);
            return false;
        }
        outPortName = juce::String::fromUTF8 (jack.portName (link->outPort));
        jack.setProcessCallback (client, &JackMidiOutputOps::processCallback, link);
        if (! lock.activate (kept))
        {
            if (kept.abandoned.load())
                noteServerUnanswered();
            lock.release (kept);
            return false;
        }
        haveClient = true;
        return true;
    }

    void apartmentUninit() override { closeClient(); }

    bool outputOpenStart (const MidiEndpointId& id) override
    {
        if (! clientAlive() || ! id.isValid())
            return false;
        const auto& jack = JackLibrary::get();
        const auto name = id.toString();
        JackClientLock lock;
        auto* client = JackClientLock::clientOf (link->kept);
        if (client == nullptr)
            return false;
        if (jack.portByName (client, name.toRawUTF8()) == nullptr)
        {
            opening = deviceGone;
            return true;
        }
        const auto rc = std::make_shared<int> (-1);
        if (! lock.callOnClient (link->kept, [rc, from = outPortName.toStdString(), to = name.toStdString()] (jack_client_t* c)
            {
                *rc = JackLibrary::get().connect (c, from.c_str(), to.c_str());
            }))
        {
            noteServerUnanswered();
            return false;
        }
        opening = (*rc == 0 || *rc == EEXIST) ? completed : failedState;
        if (opening == completed)
            pendingTarget = name;
        return true;
    }

    int outputOpenStatus() override { return opening; }

    bool outputOpenTake() override
    {
        if (opening != completed)
            return false;
        opening = noOperation;
        target = pendingTarget;
        targetGone = false;
        forgetPortsChanged();
        hasPort = true;
        return true;
    }

    void outputOpenDiscard() override { opening = noOperation; }
    bool outputIsOpen() override { return hasPort; }

    int outputSend (std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) override
    {
        if (! hasPort)
            return sendNoPort;
        if (! clientAlive())
            return sendDeviceGone;
        if (takePortsChanged())
            targetGone = ! targetStillThere();
        if (targetGone)
            return sendDeviceGone;
        const auto scope = link->ring.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return sendFailed; // the process cycles fell behind: try again later
        auto& events = link->events;
        auto& slot = scope.blockSize1 > 0 ? events[(size_t) scope.startIndex1] : events[(size_t) scope.startIndex2];
        slot = { b0, b1, b2 };
        return sent;
    }

    int outputClose() override
    {
        if (! hasPort)
            return closeNoPort;
        if (clientAlive())
        {
            JackClientLock lock;
            if (JackClientLock::clientOf (link->kept) != nullptr
                && ! lock.callOnClient (link->kept, [from = outPortName.toStdString(), to = target.toStdString()] (jack_client_t* c)
                    {
                        JackLibrary::get().disconnect (c, from.c_str(), to.c_str());
                    }))
                noteServerUnanswered();
        }
        hasPort = false;
        return closed;
    }

    void releaseAll() override
    {
        hasPort = false;
        opening = noOperation;
        releaseListAndWatchers();
    }

private:
    bool clientAlive() const noexcept
    {
        return haveClient && ! link->kept.serverLost.load() && JackClientLock::clientOf (link->kept) != nullptr;
    }

    bool canWatch() const override { return clientAlive(); }

    bool listOutputPorts (std::vector<MidiPortInfo>& into) override
    {
        if (! clientAlive())
            return false;
        JackClientLock lock;
        auto* client = JackClientLock::clientOf (link->kept);
        if (client == nullptr)
            return false;
        for (const auto& portName : jackPortNames (client, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput))
        {
            const auto owner = portName.upToFirstOccurrenceOf (":", false, false);
            if (isOwnJackClientName (owner))
                continue;
            MidiPortInfo info;
            info.idValid = info.id.setText (portName);
            info.containerId = jackClientContainerId (owner);
            info.hasContainerId = true;
            info.setName (jackPortDisplayName (client, portName));
            into.push_back (info);
        }
        return true;
    }

    bool targetStillThere()
    {
        const auto& jack = JackLibrary::get();
        JackClientLock lock;
        auto* client = JackClientLock::clientOf (link->kept);
        return client != nullptr && jack.portByName (client, target.toRawUTF8()) != nullptr;
    }

    void closeClient()
    {
        if (! haveClient)
            return;
        haveClient = false;
        hasPort = false;
        JackClientLock lock;
        lock.release (link->kept);
    }

    // The server did not answer a call on the client in time (stopped or
    // hung): the client was abandoned, and the steps go on as after a
    // server loss.
    static void noteServerUnanswered()
    {
        juce::Logger::writeToLog ("[midi] JACK server not answering: the output client is let go");
    }

    JackMidiOutputLink* newLink()
    {
        auto* made = new JackMidiOutputLink;
        made->kept.mayBeAbandoned = true;
        made->owner.store (this);
        return made;
    }

    // The link tells this object nothing more once this returns; it is
    // freed unless its client was abandoned. A notice under way ends within
    // microseconds; the bound only guards against a thread cancelled inside
    // it.
    void letGoOfLink()
    {
        link->owner.store (nullptr);
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 250.0;
        while (link->notifying.load() != 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
            std::this_thread::yield();
        if (! link->kept.abandoned.load())
            delete link;
        link = nullptr;
    }

    // libjack's notification thread: a port came or went anywhere.
    static void registrationCallback (jack_port_id_t, int, void* arg)
    {
        auto* const link = static_cast<JackMidiOutputLink*> (arg);
        const int cancelState = holdOffJackThreadCancel();
        link->notifying.fetch_add (1);
        if (auto* owner = link->owner.load())
            owner->notifyPortsChanged();
        link->notifying.fetch_sub (1);
        allowJackThreadCancel (cancelState);
    }

    // Cancellation is held off while it runs (see holdOffJackThreadCancel).
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        const int cancelState = holdOffJackThreadCancel();
        process (*static_cast<JackMidiOutputLink*> (arg), frames);
        allowJackThreadCancel (cancelState);
        return 0;
    }

    static void process (JackMidiOutputLink& link, jack_nframes_t frames) noexcept
    {
        const auto& jack = JackLibrary::get();
        auto* const outPort = link.outPort;
        auto& ring = link.ring;
        const auto& events = link.events;
        void* buffer = jack.portGetBuffer (outPort, frames);
        if (buffer == nullptr)
            return;
        jack.midiClearBuffer (buffer);
        // A connection made by the open reaches the server's graph some
        // cycles later; bytes written before it would go nowhere, so they
        // wait in the ring until the port is connected.
        if (jack.portConnected (outPort) <= 0)
            return;
        for (;;)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            ring.prepareToRead (1, start1, size1, start2, size2);
            if (size1 + size2 == 0)
                break;
            const auto& e = events[(size_t) (size1 > 0 ? start1 : start2)];
            // Written in order at the cycle's first frame; when the buffer is
            // full the rest waits for the next cycle.
            if (jack.midiEventWrite (buffer, 0, e.data(), 3) != 0)
                break;
            ring.finishedRead (1);
        }
    }

    const juce::String clientName;
    // What libjack's threads reach (see JackMidiOutputLink); replaced when
    // the client opens again after one was abandoned.
    JackMidiOutputLink* link = newLink();
    bool haveClient = false;
    juce::String outPortName;

    int opening = noOperation;
    juce::String pendingTarget, target;
    bool hasPort = false;
    bool targetGone = false;
};
} // namespace

std::unique_ptr<IWinRtOps> makeJackMidiOutputOps (const juce::String& clientName)
{
    return std::make_unique<JackMidiOutputOps> (clientName);
}

} // namespace tarvelo::platform
