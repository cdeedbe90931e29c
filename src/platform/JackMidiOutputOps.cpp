// The MIDI output steps over JACK: one client of ours with one MIDI output
// port, connected to the opened port alone. Sends go through a lock-free
// ring that the process callback drains into that port.
#include "platform/JackClientLock.h"
#include "platform/JackLibrary.h"
#include "platform/JackPortNames.h"
#include "platform/MidiInputs.h"
#include "platform/WatchedMidiOutputOps.h"

#include <jack/midiport.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace tarvelo::platform
{

namespace
{
constexpr int outputRingSize = 512;

class JackMidiOutputOps final : public WatchedMidiOutputOps
{
public:
    explicit JackMidiOutputOps (juce::String name) : clientName (std::move (name)) {}

    ~JackMidiOutputOps() override
    {
        releaseWatchers();
        closeClient();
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
        kept.client.store (client);
        outPort = jack.portRegister (client, "feedback_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (outPort == nullptr)
        {
            lock.keep (kept);
            lock.release (kept);
            return false;
        }
        outPortName = juce::String::fromUTF8 (jack.portName (outPort));
        jack.setProcessCallback (client, &JackMidiOutputOps::processCallback, this);
        // The lock owns the client's one registration callback and passes
        // notices on to ours.
        kept.ownerPortRegistration = &JackMidiOutputOps::registrationCallback;
        kept.ownerPortRegistrationArg = this;
        lock.keep (kept);
        if (! lock.activate (kept))
        {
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
        auto* client = JackClientLock::clientOf (kept);
        if (client == nullptr)
            return false;
        if (jack.portByName (client, name.toRawUTF8()) == nullptr)
        {
            opening = deviceGone;
            return true;
        }
        const int rc = jack.connect (client, outPortName.toRawUTF8(), name.toRawUTF8());
        opening = (rc == 0 || rc == EEXIST) ? completed : failedState;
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
        const auto scope = ring.write (1);
        if (scope.blockSize1 + scope.blockSize2 == 0)
            return sendFailed; // the process cycles fell behind: try again later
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
            const auto& jack = JackLibrary::get();
            JackClientLock lock;
            if (auto* client = JackClientLock::clientOf (kept))
                jack.disconnect (client, outPortName.toRawUTF8(), target.toRawUTF8());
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
        return haveClient && ! kept.serverLost.load() && JackClientLock::clientOf (kept) != nullptr;
    }

    bool canWatch() const override { return clientAlive(); }

    bool listOutputPorts (std::vector<MidiPortInfo>& into) override
    {
        if (! clientAlive())
            return false;
        JackClientLock lock;
        auto* client = JackClientLock::clientOf (kept);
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
        auto* client = JackClientLock::clientOf (kept);
        return client != nullptr && jack.portByName (client, target.toRawUTF8()) != nullptr;
    }

    void closeClient()
    {
        if (! haveClient)
            return;
        haveClient = false;
        hasPort = false;
        JackClientLock lock;
        lock.release (kept);
    }

    // libjack's notification thread: a port came or went anywhere.
    static void registrationCallback (jack_port_id_t, int, void* arg)
    {
        static_cast<JackMidiOutputOps*> (arg)->notifyPortsChanged();
    }

    // Cancellation is held off while it runs (see holdOffJackThreadCancel).
    static int processCallback (jack_nframes_t frames, void* arg)
    {
        const int cancelState = holdOffJackThreadCancel();
        static_cast<JackMidiOutputOps*> (arg)->process (frames);
        allowJackThreadCancel (cancelState);
        return 0;
    }

    void process (jack_nframes_t frames) noexcept
    {
        const auto& jack = JackLibrary::get();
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
    KeptJackClient kept;
    bool haveClient = false;
    jack_port_t* outPort = nullptr;
    juce::String outPortName;

    int opening = noOperation;
    juce::String pendingTarget, target;
    bool hasPort = false;
    bool targetGone = false;

    // Written by the worker, drained by the process callback.
    juce::AbstractFifo ring { outputRingSize };
    std::array<std::array<std::uint8_t, 3>, outputRingSize> events {};
};
} // namespace

std::unique_ptr<IWinRtOps> makeJackMidiOutputOps (const juce::String& clientName)
{
    return std::make_unique<JackMidiOutputOps> (clientName);
}

} // namespace tarvelo::platform
