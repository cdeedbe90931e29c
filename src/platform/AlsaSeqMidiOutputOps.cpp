// The MIDI output steps over the ALSA sequencer: one client of ours with one
// private output port, subscribed to the opened port alone, so that every
// event sent to its subscribers reaches that port. A second handle of the
// same client name listens to the system's announcements on the thread
// "Tarvelo MIDI seq watch": a port or client coming or going there is the
// watcher's notice.
#include "platform/AlsaSeqClient.h"
#include "platform/WatchedMidiOutputOps.h"
#include "platform/ThreadNames.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo::platform
{

namespace
{
// Opening, sending and closing work on the output handle, while the watch thread has a handle of
// its own and shares the announcing flag and the wake pipe with this side. The subscription is
// made within outputOpenStart, so its status is already final when the caller first asks for it.
class AlsaSeqMidiOutputOps final : public WatchedMidiOutputOps
{
public:
    explicit AlsaSeqMidiOutputOps (juce::String name) : clientName (std::move (name)) {}

    ~AlsaSeqMidiOutputOps() override
    {
        // Released here and not left to the base destructor, by which time calls to canWatch and
        // listOutputPorts no longer reach this class.
        releaseWatchers();
        closeClient();
    }

    bool apartmentInit() override
    {
        if (seq != nullptr)
            return true;
        // Kept in a local until its port exists, so a non-null seq means that outPort is valid; on
        // failure the client closes itself and a later call can try again.
        auto opened = std::make_unique<AlsaSeqClient> (clientName, SND_SEQ_OPEN_OUTPUT);
        if (! opened->isOpen())
            return false;
        outPort = opened->makePrivatePort ("feedback_out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
        if (outPort < 0)
            return false;
        seq = std::move (opened);
        // Failure to start the announcements does not fail the init: output works without them,
        // and canWatch then says no.
        startAnnouncements();
        return true;
    }

    void apartmentUninit() override { closeClient(); }

    bool outputOpenStart (const MidiEndpointId& id) override
    {
        int client = 0, port = 0;
        if (seq == nullptr || ! id.isValid() || ! parseAlsaSeqIdentifier (id.toString(), client, port))
            return false;
        // A missing port still counts as a started open, and the status carries the outcome. False
        // is kept for a call that could not start at all: no client, or an identifier that does
        // not parse.
        if (! portExists (client, port))
        {
            opening = deviceGone;
            return true;
        }
        opening = snd_seq_connect_to (seq->handle(), outPort, client, port) >= 0 ? completed : failedState;
        // Held apart from target, which sends and close use, until outputOpenTake accepts the
        // open.
        if (opening == completed)
            pendingTarget = { client, port };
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
        if (seq == nullptr)
            return sendDeviceGone;
        // The sequencer is asked about the port only after a change notice, not for every message;
        // the answer stays in targetGone for the sends that follow.
        if (takePortsChanged())
            targetGone = ! portExists (target.client, target.port);
        if (targetGone)
            return sendDeviceGone;
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        const auto channel = (unsigned char) (b0 & 0x0f);
        // The high half of the status picks the kind and the low half is the channel: 91 3c 7f in
        // hex is a note on at channel index 1, note 60, velocity 127. Other kinds are refused
        // before anything is sent.
        switch (b0 & 0xf0)
        {
            case 0x90: snd_seq_ev_set_noteon (&event, channel, b1, b2); break;
            case 0x80: snd_seq_ev_set_noteoff (&event, channel, b1, b2); break;
            case 0xb0: snd_seq_ev_set_controller (&event, channel, b1, b2); break;
            default: return sendFailed;
        }
        snd_seq_ev_set_source (&event, (unsigned char) outPort);
        // Addressed to the subscribers of outPort rather than to a port number, so it is the
        // subscription made on opening that decides where the event goes.
        snd_seq_ev_set_subs (&event);
        snd_seq_ev_set_direct (&event);
        // Direct events skip the sequencer's queues, and this call skips libasound's output
        // buffer, so no drain is needed afterwards.
        return snd_seq_event_output_direct (seq->handle(), &event) >= 0 ? sent : sendFailed;
    }

    int outputClose() override
    {
        if (! hasPort)
            return closeNoPort;
        if (seq != nullptr)
            snd_seq_disconnect_to (seq->handle(), outPort, target.client, target.port);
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
    struct Address
    {
        int client = 0;
        int port = 0;
    };

    // Turns false when the watch thread ends for whatever reason, since the thread clears the flag
    // on its way out.
    bool canWatch() const override { return seq != nullptr && announcing.load(); }

    bool listOutputPorts (std::vector<MidiPortInfo>& into) override
    {
        if (seq == nullptr)
            return false;
        into = alsaSeqOutputPorts (seq->listPorts(), seq->clientId());
        return true;
    }

    // Asks the sequencer about this one address, without walking the whole listing.
    bool portExists (int client, int port) const
    {
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca (&info);
        return snd_seq_get_any_port_info (seq->handle(), client, port, info) >= 0;
    }

    void startAnnouncements()
    {
        announcements = std::make_unique<AlsaSeqClient> (clientName, SND_SEQ_OPEN_INPUT);
        const int port = announcements->makePrivatePort ("announce_in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
        // The pipe is made last, so if any of these steps fails there are no descriptors to close.
        // makePrivatePort gives -1 on a handle that did not open, which covers that case too.
        if (port < 0 || snd_seq_connect_from (announcements->handle(), port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) < 0
            || ::pipe (wakePipe) != 0)
        {
            announcements.reset();
            return;
        }
        // Set before the thread starts, because its loop runs only while this is true.
        announcing.store (true);
        watchThread = std::thread ([this] { readAnnouncements(); });
    }

    // The thread "Tarvelo MIDI seq watch".
    void readAnnouncements()
    {
        setCurrentThreadOsName ("Tarvelo MIDI seq watch");
        auto* handle = announcements->handle();
        const int count = std::max (snd_seq_poll_descriptors_count (handle, POLLIN), 0);
        std::vector<pollfd> fds ((size_t) count + 1);
        snd_seq_poll_descriptors (handle, fds.data(), (unsigned) count, POLLIN);
        fds.back() = { wakePipe[0], POLLIN, 0 };
        while (announcing.load())
        {
            if (::poll (fds.data(), (nfds_t) fds.size(), 1000) < 0 && errno != EINTR)
                break;
            bool changed = false;
            for (;;)
            {
                snd_seq_event_t* event = nullptr;
                const int rc = snd_seq_event_input (handle, &event);
                if (rc == -ENOSPC)
                {
                    // The dropped events may have included a port coming or going, so an overrun
                    // counts as a change.
                    changed = true;
                    continue;
                }
                if (rc < 0 || event == nullptr)
                    break;
                // The sequencer numbers client start, exit and change and port start, exit and
                // change in one run, so a range test covers all six.
                changed = changed || (event->type >= SND_SEQ_EVENT_CLIENT_START && event->type <= SND_SEQ_EVENT_PORT_CHANGE);
            }
            // The queue has been drained by now, so a device that brings several ports at once
            // gives one notice for the batch.
            if (! changed)
                continue;
            notifyPortsChanged();
        }
        announcing.store (false);
    }

    // Can run twice, as when apartmentUninit is followed by the destructor: the thread is then no
    // longer joinable, the descriptors are -1 and the pointers are null.
    void closeClient()
    {
        if (watchThread.joinable())
        {
            // Cleared before the byte is written, so the woken thread sees it and leaves. The join
            // has to come before the pipe and the announcement handle go, as the thread polls
            // both.
            announcing.store (false);
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (wakePipe[1], &byte, 1);
            watchThread.join();
        }
        for (int& fd : wakePipe)
            if (fd >= 0)
            {
                ::close (fd);
                fd = -1;
            }
        announcements.reset();
        hasPort = false;
        seq.reset();
    }

    const juce::String clientName;
    std::unique_ptr<AlsaSeqClient> seq;
    int outPort = -1;

    std::unique_ptr<AlsaSeqClient> announcements;
    std::thread watchThread;
    int wakePipe[2] { -1, -1 };
    std::atomic<bool> announcing { false };
    int opening = noOperation;
    Address pendingTarget, target;
    bool hasPort = false;
    bool targetGone = false;
};
} // namespace

std::unique_ptr<IWinRtOps> makeAlsaSeqMidiOutputOps (const juce::String& clientName)
{
    return std::make_unique<AlsaSeqMidiOutputOps> (clientName);
}

// The probe only tests whether the sequencer opens; the returned object opens its own client
// later, in apartmentInit.
std::unique_ptr<IWinRtOps> makeLinuxMidiOutputOps (const juce::String& clientName)
{
    if (AlsaSeqClient probe (clientName, SND_SEQ_OPEN_OUTPUT); probe.isOpen())
        return makeAlsaSeqMidiOutputOps (clientName);
    return makeJackMidiOutputOps (clientName);
}

} // namespace tarvelo::platform
