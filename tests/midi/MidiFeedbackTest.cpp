// The feedback controller, its worker and the transport's logic over fakes of
// the output layer, with a clock the test moves.
#include "midi/MidiFeedbackController.h"
#include "platform/AlsaSeqPorts.h"
#include "platform/ThreadPriority.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace tarvelo
{
namespace
{

using Msg = std::array<std::uint8_t, 3>;

// A folder for the output claims' lock files, removed afterwards.
// A folder of this process's own: two test processes asking for a free
// name at once could be given the same one, and a parked worker's claim,
// kept until its process ends, would refuse the other process's worker.
struct FbTempFolder
{
    tarvelo::test::TempDir temp;
    // The folder lasts only as long as this object, so it must outlive each claim that is made in
    // it.
    juce::File getFile() const { return temp.path(); }
};

// The condition is checked first and the step runs between checks, on the calling thread. Tests
// use the step to drive the controller or wake the worker while the worker's thread makes
// progress. The 30 second limit is real time and has nothing to do with the clock the tests move.
bool fbWaitFor (const std::function<bool()>& condition, const std::function<void()>& step = {})
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;
        if (step)
            step();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

MidiEndpointId fbEndpoint (const juce::String& text)
{
    MidiEndpointId id;
    id.setText (text);
    return id;
}

// Builds an output as a JACK scan would present it. The container comes from the part before the
// colon, so "pads:midi_in" and "pads:b" share one, and an input "jack:pads:out" leads to the same
// one.
MidiPortEntry fbPort (const juce::String& portName)
{
    MidiPortEntry e;
    e.id = fbEndpoint (portName);
    e.containerId = platform::jackClientContainerId (portName.upToFirstOccurrenceOf (":", false, false));
    e.hasContainerId = true;
    return e;
}

// What a fake transport shares with its test (kept alive past a retained worker).
struct FbTransportLog
{
    // Guards sent, which the worker's thread appends to while the test reads it. The two atomics
    // need no lock, and ports is filled in before a worker uses it.
    std::mutex mutex;
    std::vector<Msg> sent;
    std::atomic<int> opens { 0 };
    std::atomic<bool> stopNeverEnds { false };
    MidiPortSnapshot ports;

    // Returns a copy made under the lock, so callers can loop over it while more messages arrive.
    std::vector<Msg> messages()
    {
        std::lock_guard<std::mutex> g (mutex);
        return sent;
    }
    // Lists the third byte of each message for the note, in sending order. The status byte is not
    // looked at, so the test that relies on this checks it separately. For a note sent dark and
    // then lit the result is 0, 127.
    std::vector<int> velocitiesOf (int note)
    {
        std::vector<int> out;
        for (const auto& m : messages())
            if (m[1] == note)
                out.push_back (m[2]);
        return out;
    }
};

// Each operation is finished by the first poll after it was started, so the tests depend on the
// logic of the controller and worker, not on device timing. What has to be inspected goes into the
// shared log, because a retained worker may keep the transport beyond the test's reach.
class FbFakeTransport final : public IMidiTransport
{
public:
    explicit FbFakeTransport (std::shared_ptr<FbTransportLog> l) : log (std::move (l)) {}

    bool initialise() override { return true; }
    bool shutdown() override { return true; }
    bool uninitialise() override { return true; }
    void startEnumeration() override { enumerationDue = true; }
    // One start gives one ok, and that ok makes one snapshot available. Further polls return the
    // default status, so a finished enumeration is not reported twice.
    MidiTransportStatus pollEnumeration() override
    {
        if (! enumerationDue)
            return {};
        enumerationDue = false;
        snapshotDue = true;
        return { MidiTransportStatus::ok, 0 };
    }
    // Leaves the destination untouched when no new snapshot is due.
    bool takeSnapshot (MidiPortSnapshot& destination) override
    {
        if (! snapshotDue)
            return false;
        snapshotDue = false;
        destination = log->ports;
        return true;
    }
    MidiTransportStatus startWatching() override { return { MidiTransportStatus::ok, 0 }; }
    MidiTransportStatus pollWatcher() override { return {}; }
    // The endpoint is ignored and only the call is counted, which is what lets a test prove that a
    // withheld output was not opened.
    void openOutput (const MidiEndpointId&) override
    {
        ++log->opens;
        opened = true;
    }
    MidiTransportStatus pollOpen() override { return { opened ? MidiTransportStatus::ok : MidiTransportStatus::idle, 0 }; }
    MidiTransportStatus send (std::uint8_t a, std::uint8_t b, std::uint8_t c) override
    {
        std::lock_guard<std::mutex> g (log->mutex);
        log->sent.push_back ({ a, b, c });
        return { MidiTransportStatus::ok, 0 };
    }
    void requestStop() override {}
    // Answering pending for good stands for a driver that hangs on stop: the worker can never
    // acknowledge, and the controller has to give it up.
    MidiTransportStatus pollStop() override
    {
        return { log->stopNeverEnds.load() ? MidiTransportStatus::pending : MidiTransportStatus::ok, 0 };
    }
    bool releaseClaim() override { return true; }
    void abandon() override {}

private:
    std::shared_ptr<FbTransportLog> log;
    bool enumerationDue = false, snapshotDue = false, opened = false;
};

// Builds the identity from input names, the way bound inputs would give it. An empty list means
// that no controller is active. An input whose container cannot be read is left out, while the
// identity stays active.
MidiControllerIdentity fbIdentityOf (std::initializer_list<const char*> inputs)
{
    MidiControllerIdentity identity;
    identity.active = inputs.size() > 0;
    for (const auto* input : inputs)
    {
        MidiContainerId id;
        if (queryMidiEndpointContainerId (input, id))
            identity.addContainerId (id);
    }
    return identity;
}

// The sequence is 1 because 0 means unpublished. Entries are filled without a bounds check, so the
// list must fit the snapshot's array.
MidiPortSnapshot fbSnapshotOf (std::initializer_list<const char*> ports, bool truncated = false)
{
    MidiPortSnapshot s;
    s.sequence = 1;
    for (const auto* p : ports)
        s.entries[s.count++] = fbPort (p);
    s.truncated = truncated ? 1 : 0;
    return s;
}

// Several rules can apply to one case, and the code has to come from the first of them. Each row
// breaks one condition and leaves the earlier ones satisfied.
TEST (MidiFeedbackSelectionTest, TheFirstRuleThatAppliesGivesTheCode)
{
    const auto one = fbSnapshotOf ({ "other:in", "pads:midi_in" });
    // Nine containers that all differ, with first bytes 1 to 9, so that none is merged as a
    // duplicate. That is one more than the identity is expected to handle, giving code 4.
    MidiControllerIdentity nine;
    nine.active = true;
    for (int i = 0; i < 9; ++i)
    {
        MidiContainerId id {};
        id[0] = (std::uint8_t) (i + 1);
        nine.addContainerId (id);
    }
    // Active but without a container: an input is bound and its device could not be told. This
    // differs from no input at all, which gives code 2.
    MidiControllerIdentity unidentified;
    unidentified.active = true;
    // The entries are good and only the sequence is 0, so code 5 must come from the sequence, even
    // when the caller says that the snapshot is valid.
    MidiPortSnapshot unpublished = one;
    unpublished.sequence = 0;

    struct Case
    {
        const char* what;
        int channel;
        MidiControllerIdentity identity;
        MidiPortSnapshot snapshot;
        bool valid;
        int code;
    };
    // In the truncated case the one listed port does match, but a second one could have been cut
    // off, so the choice is refused with 6. Two inputs of one device are no conflict, because they
    // share a container and leave a single output.
    const Case cases[] = {
        { "channel 0", 0, fbIdentityOf ({ "jack:pads:out" }), one, true, 1 },
        { "channel 17", 17, fbIdentityOf ({ "jack:pads:out" }), one, true, 1 },
        { "no input bound", 1, fbIdentityOf ({}), one, true, 2 },
        { "nine containers", 1, nine, one, true, 4 },
        { "no container read", 1, unidentified, one, true, 3 },
        { "no snapshot yet", 1, fbIdentityOf ({ "jack:pads:out" }), one, false, 5 },
        { "snapshot never published", 1, fbIdentityOf ({ "jack:pads:out" }), unpublished, true, 5 },
        { "two inputs of one device, one output", 1, fbIdentityOf ({ "jack:pads:out", "jack:pads:out2" }), one, true, 0 },
        { "two outputs in the container", 1, fbIdentityOf ({ "jack:pads:out" }), fbSnapshotOf ({ "pads:a", "pads:b" }), true, 8 },
        { "outputs truncated", 1, fbIdentityOf ({ "jack:pads:out" }), fbSnapshotOf ({ "pads:midi_in" }, true), true, 6 },
        { "no output of the device", 1, fbIdentityOf ({ "jack:keys:out" }), one, true, 7 },
    };
    for (const auto& c : cases)
    {
        const auto s = selectFeedbackOutput (c.channel, c.snapshot, c.valid, c.identity);
        EXPECT_EQ (s.reason, c.code) << c.what;
        // The found flag and the code must agree: an output is given exactly when the code is 0.
        EXPECT_EQ (s.found, c.code == 0) << c.what;
        if (c.code == 0)
        {
            EXPECT_TRUE (s.output == fbEndpoint ("pads:midi_in")) << c.what;
        }
    }
    // Both inputs belong to the client "pads", so the second container is a duplicate and is not
    // counted again.
    EXPECT_EQ (fbIdentityOf ({ "jack:pads:out", "jack:pads:out2" }).count, 1);
    EXPECT_EQ (feedbackAvailabilityText (8), "The active MIDI controller has more than one output");
    EXPECT_EQ (feedbackWorkerReasonText (4), "That MIDI output is in use by another application");
    // A code without a message gives an empty text, not a made-up one.
    EXPECT_TRUE (feedbackWorkerReasonText (16).isEmpty());
}

// A controller heard through the ALSA sequencer gets its lights on the
// writable port of its own sequencer client.
TEST (MidiFeedbackSelectionTest, ASequencerControllersInputFindsItsOwnOutput)
{
    // The ports can be both read and written, with subscription allowed each way, so the same port
    // serves as input and output.
    constexpr unsigned both = platform::AlsaSeqPort::canRead | platform::AlsaSeqPort::canSubscribeRead
                              | platform::AlsaSeqPort::canWrite | platform::AlsaSeqPort::canSubscribeWrite;
    const auto outputs = platform::alsaSeqOutputPorts ({ { 20, 0, "nanoKONTROL2", "nanoKONTROL2 MIDI 1", both },
                                                         { 24, 0, "APC Key 25", "APC Key 25 MIDI 1", both } },
                                                       130);
    // The ports are copied in field by field, so the selection runs on the containers that the
    // sequencer layer itself worked out.
    MidiPortSnapshot snapshot;
    snapshot.sequence = 1;
    for (const auto& output : outputs)
    {
        auto& entry = snapshot.entries[snapshot.count++];
        entry.id = output.id;
        entry.containerId = output.containerId;
        entry.hasContainerId = output.hasContainerId;
    }
    // Client 24 is listed second, so picking the first output would fail here. The input
    // "alsa:24:0" must lead to the port of its own client.
    const auto selection = selectFeedbackOutput (1, snapshot, true, fbIdentityOf ({ "alsa:24:0" }));
    ASSERT_EQ (selection.reason, 0);
    EXPECT_EQ (selection.output.toString(), "alsa:24:0");
    // Client 99 has no output in the list, so the answer is code 7, not another device's port.
    EXPECT_EQ (selectFeedbackOutput (1, snapshot, true, fbIdentityOf ({ "alsa:99:0" })).reason, 7);
}

// A Set with a pad on note 36 and a Bank on note 40 (with a pad on 40 too).
struct FbSet
{
    std::vector<Bank> banks;
    std::vector<std::unique_ptr<Cart>> carts;

    FbSet()
    {
        Bank bank;
        bank.id = 1;
        bank.midiNote = 40;
        banks.push_back (bank);
        // Makes pad 7 in slot 0 on note 36 and pad 8 in slot 1 on note 40. The second collides
        // with the Bank's note on purpose, to show that such a note stays dark even while its pad
        // plays.
        for (auto [id, note] : { std::pair { 7, 36 }, std::pair { 8, 40 } })
        {
            auto cart = std::make_unique<Cart>();
            cart->id = id;
            cart->bankId = 1;
            cart->slot = id - 7;
            cart->filePath = "/media/cue.wav";
            cart->midiNote = note;
            cart->colour = 0xFF112233;
            carts.push_back (std::move (cart));
        }
    }
};

class MidiFeedbackControllerTest : public testing::Test
{
protected:
    // The order of calls matters: the first log made goes to the first transport the controller
    // creates, the second to the next.
    std::shared_ptr<FbTransportLog> newLog()
    {
        auto l = std::make_shared<FbTransportLog>();
        l->ports = fbSnapshotOf ({ "pads:midi_in" });
        logs.push_back (l);
        return l;
    }

    // The three callbacks capture the fixture and use its members, so the controller must not
    // outlive it. The tests keep it as a local for that reason.
    MidiFeedbackController makeController()
    {
        return MidiFeedbackController (
            [this] (FeedbackWakeEvent*) -> std::unique_ptr<IMidiTransport>
            {
                // Counts the transports made and hands out the logs in step. A transport beyond
                // the prepared logs gets a fresh one, so the index never runs past the end.
                const auto index = made++;
                return std::make_unique<FbFakeTransport> (index < logs.size() ? logs[index] : newLog());
            },
            [this] { return now.load(); },
            [this] (const juce::String& line)
            {
                // The lock lets lines be added from one thread while a test looks through them on
                // another.
                std::lock_guard<std::mutex> g (linesMutex);
                lines.add (line);
            });
    }

    // Each call is one round of the controller with the test's Set. With no pads given, nothing is
    // playing.
    void update (MidiFeedbackController& c, std::vector<FeedbackPlayingPad> playing = {})
    {
        c.update (set.banks, set.carts, {}, playing);
    }

    // Matches a whole line exactly, so a changed word or count in a message fails the test.
    bool logged (const juce::String& text)
    {
        std::lock_guard<std::mutex> g (linesMutex);
        return lines.contains (text);
    }

    FbSet set;
    // The controller's only notion of time in these tests. It starts at 1000 and moves only when a
    // test changes it, so a timeout cannot run out by itself.
    std::atomic<std::uint64_t> now { 1000 };
    std::vector<std::shared_ptr<FbTransportLog>> logs;
    size_t made = 0;
    std::mutex linesMutex;
    juce::StringArray lines;
};

TEST_F (MidiFeedbackControllerTest, APadThatStartsFlashesThenStaysLitAndABankNoteStaysDark)
{
    auto log = newLog();
    auto controller = makeController();
    controller.setControllerIdentity (fbIdentityOf ({ "jack:pads:midi_out" }));
    ASSERT_TRUE (controller.isActive());

    // Ready: every note is sent dark once.
    ASSERT_TRUE (fbWaitFor ([&] { return log->messages().size() >= 128; }, [&] { update (controller); }));
    // The many rounds needed to get ready must not open the output again.
    EXPECT_EQ (log->opens.load(), 1);
    EXPECT_TRUE (logged ("[midi-fb] opening endpoint id#" + platform::midiEndpointKey (fbEndpoint ("pads:midi_in")) + " ch=1"));
    // The count after the first dark pass is the base for the exact total at the end.
    const auto dark = log->messages().size();

    // Pad 8 plays along so that the test has a reason to light note 40, which it must not do.
    const std::vector<FeedbackPlayingPad> playing { { 7, true, 1 }, { 8, true, 1 } };
    // Moves the clock, runs one round and waits until note 36 has been sent the given number of
    // times. Waiting before the next step makes sure that each change has gone out before another
    // one can replace it.
    auto stepTo = [&] (std::uint64_t t, std::vector<FeedbackPlayingPad> p, size_t count)
    {
        now = t;
        update (controller, p);
        return fbWaitFor ([&] { return log->velocitiesOf (36).size() >= count; });
    };
    ASSERT_TRUE (stepTo (1000, playing, 2));  // lit for 40 ms
    ASSERT_TRUE (stepTo (1040, playing, 3));  // dark until 200 ms
    // 100 ms after the start lies between the flash's end at 40 and the steady light at 200. There
    // is nothing to wait for; a needless message would show up in the exact list below.
    now = 1100;
    update (controller, playing);             // still dark: nothing new
    ASSERT_TRUE (stepTo (1200, playing, 4));  // lit while it plays
    now = 1500;
    update (controller, playing);
    ASSERT_TRUE (stepTo (1600, {}, 5));       // stopped: dark
    // The first 0 is the dark pass, then come the flash, the gap, the steady light and the stop.
    // The rounds at 1100 and 1500 add nothing.
    EXPECT_EQ (log->velocitiesOf (36), (std::vector<int> { 0, 127, 0, 127, 0 }));
    EXPECT_EQ (log->velocitiesOf (40), (std::vector<int> { 0 })); // a Bank's note is never lit
    // Only the four changes of note 36 were added, so no other note was touched, and unchanged
    // lights are not sent again.
    EXPECT_EQ (log->messages().size(), dark + 4);
    // Dark is sent as a note-on with velocity 0, so the status byte stays 0x90 on channel 1 even
    // when a light goes out.
    for (const auto& m : log->messages())
        EXPECT_EQ (m[0], 0x90);

    // Shutdown answers true here because the worker stops and none had to be retained.
    EXPECT_TRUE (controller.shutdown());
    EXPECT_TRUE (logged ("[midi-fb] shutdown clean"));
}

TEST_F (MidiFeedbackControllerTest, AWorkerThatNeverAcknowledgesIsRetainedAndItsOutputWithheld)
{
    // Both logs are made before the controller, so the hanging transport is the first one used and
    // the second belongs to the replacement worker.
    auto first = newLog();
    first->stopNeverEnds = true;
    auto second = newLog();
    auto controller = makeController();
    const auto pads = fbIdentityOf ({ "jack:pads:midi_out" });
    controller.setControllerIdentity (pads);
    ASSERT_TRUE (fbWaitFor ([&] { return first->messages().size() >= 128; }, [&] { update (controller); }));

    // The controller goes away: lights off, then a stop that never ends.
    controller.setControllerIdentity (fbIdentityOf ({}));
    update (controller);
    EXPECT_TRUE (logged ("[midi-fb] No MIDI controller input is active"));
    // The clock stands still during this wait, so the worker gets to apply the lights-off request
    // before any time limit can cut it short.
    ASSERT_TRUE (fbWaitFor ([&] { return controller.isRetiring() && controller.currentWorker()->appliedSequence() >= 2; }));
    // The retire runs in two timed steps: at 1300 the stop is requested, and at 2900, 1600 ms
    // later, the wait for its acknowledgement is over. One big jump would not show the steps
    // apart.
    now += 300;
    update (controller); // stop requested
    now += 1600;
    update (controller); // no acknowledgement in time
    // Giving up ends the retire, so the controller is free to start again, but the worker is kept
    // and not destroyed, as its thread may still be using the output.
    EXPECT_FALSE (controller.isRetiring());
    EXPECT_EQ (controller.retainedCount(), 1);
    EXPECT_EQ (controller.lastWorkerReason(), 12);
    EXPECT_TRUE (logged ("[midi-fb] worker RETAINED (unresponsive, endpoint withheld); retained=1"));

    // It comes back: a new worker finds the same output but may not open it.
    controller.setControllerIdentity (pads);
    // Availability 0 says that the output was found, and reason 12 that it still may not be used.
    // Both must hold in the same round.
    ASSERT_TRUE (fbWaitFor ([&] { return controller.availability() == 0 && controller.lastWorkerReason() == 12; },
                            [&] { update (controller); }));
    // More rounds give a wrong retry the chance to show itself before the opens are counted.
    for (int i = 0; i < 5; ++i)
        update (controller);
    EXPECT_EQ (second->opens.load(), 0);
    EXPECT_TRUE (second->messages().empty());

    // False tells the caller that a worker is still stuck. The test must not wait for it, since
    // its stop never ends.
    EXPECT_FALSE (controller.shutdown());
    EXPECT_TRUE (logged ("[midi-fb] shutdown with retained worker(s): 1 wedged, 0 unreturned"));
}

TEST_F (MidiFeedbackControllerTest, AnInvalidChannelStartsNothingAndRetiresARunningWorker)
{
    auto log = newLog();
    auto controller = makeController();
    // Identity and output would both fit, so the channel alone is what keeps a worker from
    // starting.
    controller.setChannel (0);
    controller.setControllerIdentity (fbIdentityOf ({ "jack:pads:midi_out" }));
    update (controller);
    EXPECT_FALSE (controller.isActive());
    EXPECT_FALSE (controller.hasWorker());
    EXPECT_EQ (controller.availability(), 1);

    controller.setChannel (1);
    // The same controller recovers once the channel is valid; the earlier refusal leaves nothing
    // behind that blocks it.
    ASSERT_TRUE (fbWaitFor ([&] { return log->messages().size() >= 128; }, [&] { update (controller); }));
    controller.setChannel (17);
    update (controller);
    EXPECT_TRUE (logged ("[midi-fb] The saved MIDI feedback channel is not valid"));
    // The clock stands still: every step of the retire ends on the worker's
    // own progress, however slow its thread (a clock moved on meanwhile
    // would time the retire out and retain a worker that stops cleanly).
    ASSERT_TRUE (fbWaitFor ([&] { return ! controller.hasWorker(); }, [&] { update (controller); }));
    // The worker stopped by itself and was let go, so no output is withheld.
    EXPECT_EQ (controller.retainedCount(), 0);
}

// A scripted output layer for the worker and the transport.
class FbFakeOps final : public IWinRtOps
{
public:
    // The number of coming sends that fail. Each failure counts it down, and sends succeed again
    // at 0.
    std::atomic<int> failuresLeft { 0 };
    // Counts failed sends as well as good ones, so a test can tell a retry from a single success.
    std::atomic<int> sendAttempts { 0 };
    std::atomic<bool> closeAlwaysFails { false };
    std::mutex mutex;
    std::vector<Msg> sent;
    // Tests that change the list do so before the transport is initialised.
    std::vector<juce::String> ports { "pads:midi_in" };

    std::vector<Msg> messages()
    {
        std::lock_guard<std::mutex> g (mutex);
        return sent;
    }

    // The calling thread's nice value where the output layer starts its own
    // threads, and where it sends.
    std::atomic<int> niceAtInit { -100 }, niceAtSend { -100 };

    bool apartmentInit() override
    {
        // Records the priority of whichever thread makes the call. The starting value of -100 lies
        // outside the range of nice values, so a call that never came cannot pass for a match.
        niceAtInit = platform::currentThreadNiceValue();
        return true;
    }
    void apartmentUninit() override {}
    // The callback is dropped, so this layer never reports a device change.
    CreateResult watcherCreateAndStart (int, WatcherCallback, void*) override { return started; }
    bool watcherIsRunning (int) override { return true; }
    void watcherStop (int) override {}
    bool watcherWaitStopped (int, int) override { return true; }
    bool watcherRelease (int) override { return true; }
    bool enumerationStart() override { return true; }
    int enumerationStatus() override { return completed; }
    std::uint32_t enumerationCount() override { return (std::uint32_t) ports.size(); }
    bool enumerationSucceeded() override { return true; }
    // An id text that is too long makes setText fail, which is passed on as idValid. The entry
    // itself still counts as read, so the transport has to skip it.
    bool enumerationEntry (std::uint32_t index, MidiPortInfo& info) override
    {
        info = {};
        info.idValid = info.id.setText (ports[index]);
        info.hasContainerId = true;
        return true;
    }
    void enumerationRelease() override {}
    bool outputOpenStart (const MidiEndpointId&) override { return true; }
    // Reports a finished open until it is taken or discarded, and no operation afterwards.
    int outputOpenStatus() override { return opening ? completed : noOperation; }
    // The exchange makes this work once: the first call clears opening, sets open and returns
    // true; later calls return false and leave open as it is.
    bool outputOpenTake() override { return std::exchange (opening, false) ? (open = true) : false; }
    void outputOpenDiscard() override { opening = false; }
    bool outputIsOpen() override { return open; }
    int outputSend (std::uint8_t a, std::uint8_t b, std::uint8_t c) override
    {
        niceAtSend = platform::currentThreadNiceValue();
        // Counted before the outcome is decided. With one failure left, the first call fails and
        // the second sends, which makes two attempts and one message.
        ++sendAttempts;
        if (failuresLeft.load() > 0)
        {
            --failuresLeft;
            return sendFailed;
        }
        std::lock_guard<std::mutex> g (mutex);
        sent.push_back ({ a, b, c });
        // The qualifier is needed because the member vector named sent hides the result value of
        // the same name.
        return IWinRtOps::sent;
    }
    int outputClose() override
    {
        // A failed close leaves the output open, so each new attempt meets the same state.
        if (closeAlwaysFails)
            return closeFailed;
        open = false;
        return closed;
    }
    void releaseAll() override {}

    // True from the beginning, as starting an open does not set it. One open therefore succeeds
    // per object.
    bool opening = true;
    bool open = false;
};

// Members are destroyed in reverse order, so the transport goes before the worker whose thread
// uses it. That is why TearDown must have joined the thread first.
class MidiFeedbackWorkerTest : public testing::Test
{
protected:
    void startReadyWorker()
    {
        auto o = std::make_unique<FbFakeOps>();
        // The pointer is taken before ownership moves to the transport, and is valid only as long
        // as the transport lives.
        ops = o.get();
        transport = std::make_unique<WinRtMidiTransport> (worker->wakeEvent(), std::move (o),
                                                          std::make_unique<MidiOutputClaim> (folder.getFile()));
        ASSERT_TRUE (worker->start (*transport));
        ASSERT_TRUE (worker->postOpenRequest (fbEndpoint ("pads:midi_in"), 3, 127));
        // A second request right after the first is refused, so a worker cannot be pointed at
        // another output.
        EXPECT_FALSE (worker->postOpenRequest (fbEndpoint ("pads:midi_in"), 3, 127));
        ASSERT_TRUE (fbWaitFor ([&] { return worker->state() == MidiFeedbackWorker::ready; }));
    }

    void TearDown() override
    {
        // Tests that end or give up their worker leave the pointer null, and there is nothing left
        // to join.
        if (worker != nullptr)
        {
            worker->requestStop();
            ASSERT_TRUE (worker->join (600000));
        }
    }

    FbTempFolder folder;
    std::unique_ptr<MidiFeedbackWorker> worker = std::make_unique<MidiFeedbackWorker>();
    std::unique_ptr<WinRtMidiTransport> transport;
    FbFakeOps* ops = nullptr;
};

TEST_F (MidiFeedbackWorkerTest, AFailedSendStaysUnsentAndTheNextWakeSendsIt)
{
    startReadyWorker();
    ops->failuresLeft = 1;
    worker->setLed (36, 2, 0x112233);
    worker->wake();
    // The failed send is tried again on a wake, so the wait keeps waking the worker.
    ASSERT_TRUE (fbWaitFor ([&] { return ! ops->messages().empty(); }, [&] { worker->wake(); }));
    // Channel 3 gives the status byte 0x92, which is 0x90 plus 3 minus 1, and 127 is the velocity
    // passed with the open request.
    EXPECT_EQ (ops->messages(), (std::vector<Msg> { { 0x92, 36, 127 } }));
    // One failure and one success. The extra wakes send nothing more, as the light is then up to
    // date.
    EXPECT_EQ (ops->sendAttempts.load(), 2);
    EXPECT_EQ (worker->state(), MidiFeedbackWorker::ready);
}

// The output layer's own threads (a JACK client's process thread, in the
// server's cycle) start at the priority of the thread that made the worker;
// only the worker's own work runs lowered.
TEST_F (MidiFeedbackWorkerTest, TheOutputStartsAtTheStartersPriorityAndTheWorkerThenRunsLowered)
{
    // Read on the test's thread, which also starts the worker, so it is the priority that the
    // output layer should begin with.
    const int starter = platform::currentThreadNiceValue();
    startReadyWorker();
    worker->setLed (36, 2, 0);
    worker->wake();
    ASSERT_TRUE (fbWaitFor ([&] { return ! ops->messages().empty(); }, [&] { worker->wake(); }));
    EXPECT_EQ (ops->niceAtInit.load(), starter);
    // A higher nice value means a lower priority. The larger of the two is expected because a
    // starter that already runs below the background level is not raised to it.
    EXPECT_EQ (ops->niceAtSend.load(), std::max (starter, platform::backgroundNiceValue));
}

TEST_F (MidiFeedbackWorkerTest, EightFailedSendsInARowEndThePort)
{
    startReadyWorker();
    // Far more failures than the limit, so the worker has to stop by its own count and not because
    // sends recover.
    ops->failuresLeft = 1000;
    worker->setLed (36, 2, 0);
    worker->wake();
    ASSERT_TRUE (fbWaitFor ([&] { return worker->state() == MidiFeedbackWorker::stopping; }, [&] { worker->wake(); }));
    EXPECT_EQ (worker->reason(), 8);
    // Exactly eight attempts: the port is given up on the eighth failure, and later wakes do not
    // send to it.
    EXPECT_EQ (ops->sendAttempts.load(), 8);
    EXPECT_TRUE (worker->join (600000));
    EXPECT_TRUE (worker->claimReleased());
    // The thread has already been joined, so the worker can be destroyed here, and TearDown finds
    // nothing to do.
    worker.reset();
}

TEST_F (MidiFeedbackWorkerTest, JoinWithNoTimeOnAParkedThreadAnswersAtOnce)
{
    startReadyWorker();
    ops->closeAlwaysFails = true;
    worker->requestStop();
    // Three failed closes wedge the stop: the thread parks for good.
    ASSERT_TRUE (fbWaitFor ([&] { return worker->reason() == 10; }));
    // A parked thread has not finished, so its worker and transport may not be freed.
    EXPECT_FALSE (worker->hasFinished());
    // With no time allowed, join has to answer false at once. It also marks the worker dead and
    // replaces reason 10, the failed close, with 12.
    EXPECT_FALSE (worker->join (0));
    EXPECT_EQ (worker->state(), MidiFeedbackWorker::dead);
    EXPECT_EQ (worker->reason(), 12);
    // A dead worker takes no more requests, since no one would carry them out.
    EXPECT_FALSE (worker->postAllOffRequest());
    // Never freed: its thread still runs.
    worker->detachThread();
    (void) worker.release();
    (void) transport.release();
}

TEST (MidiTransportLogicTest, SendFailuresCountInARowAndTheTargetIsFoundPastTheSixtyFourthPort)
{
    FbTempFolder folder;
    auto o = std::make_unique<FbFakeOps>();
    auto* ops = o.get();
    ops->ports.clear();
    // Makes dev0 to dev69, six more than a snapshot holds, with the port opened below as the last
    // of them.
    for (int i = 0; i < 70; ++i)
        ops->ports.push_back ("dev" + juce::String (i) + ":in");
    // A name of 600 characters does not fit an id, so this entry must be counted as skipped.
    ops->ports.push_back (juce::String::repeatedString ("x", 600));
    // There is no wake event, because the test calls the transport directly and no worker sleeps
    // on it.
    WinRtMidiTransport transport (nullptr, std::move (o), std::make_unique<MidiOutputClaim> (folder.getFile()));
    ASSERT_TRUE (transport.initialise());

    // An invalid id takes no claim.
    transport.openOutput (MidiEndpointId {});
    EXPECT_EQ (transport.pollOpen(), (MidiTransportStatus { MidiTransportStatus::failed, MidiTransportStatus::invalidEndpoint }));
    EXPECT_TRUE (transport.releaseClaim());

    transport.openOutput (fbEndpoint ("dev69:in"));
    EXPECT_EQ (transport.pollOpen().state, MidiTransportStatus::ok);
    // Opening again while the output is held is refused with its own reason. The first open stays
    // in force, as the sends below show.
    transport.openOutput (fbEndpoint ("dev69:in"));
    EXPECT_EQ (transport.pollOpen(), (MidiTransportStatus { MidiTransportStatus::failed, MidiTransportStatus::alreadyClaimed }));

    transport.startEnumeration();
    EXPECT_EQ (transport.pollEnumeration().state, MidiTransportStatus::ok);
    MidiPortSnapshot snapshot;
    ASSERT_TRUE (transport.takeSnapshot (snapshot));
    // The first 64 of the 70 usable ports are kept. The long name comes after them and is still
    // counted, so the enumeration runs to the end of the list even when the snapshot is full.
    EXPECT_EQ (snapshot.count, 64u);
    EXPECT_EQ (snapshot.truncated, 1u);
    EXPECT_EQ (snapshot.skipped, 1u);
    // The opened port is number 69, past the kept entries, so it is reported in a place of its
    // own. Otherwise a long port list would make an open output look as if it had gone.
    EXPECT_EQ (snapshot.targetFound, 1u);
    EXPECT_TRUE (snapshot.target.id == fbEndpoint ("dev69:in"));

    // Seven failures stay one short of the limit, and the success that follows clears the count.
    ops->failuresLeft = 7;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (transport.send (0x90, 1, 1).state, MidiTransportStatus::failed);
    EXPECT_EQ (transport.send (0x90, 1, 1).state, MidiTransportStatus::ok); // the count starts again
    // Without that reset, the first failure here would be the eighth and already say lost. Seven
    // more must be plain failures before the eighth ends the connection.
    ops->failuresLeft = 8;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (transport.send (0x90, 1, 1).state, MidiTransportStatus::failed);
    EXPECT_EQ (transport.send (0x90, 1, 1), (MidiTransportStatus { MidiTransportStatus::lost, MidiTransportStatus::disconnected }));

    // The claim is given back only after the stop sequence.
    EXPECT_FALSE (transport.releaseClaim());
    // Even after a loss the full order applies: stop, shutdown, uninitialise, then the claim. Only
    // then may the output layer be freed.
    transport.requestStop();
    EXPECT_EQ (transport.pollStop().state, MidiTransportStatus::ok);
    EXPECT_TRUE (transport.shutdown());
    EXPECT_TRUE (transport.uninitialise());
    EXPECT_TRUE (transport.releaseClaim());
    EXPECT_TRUE (transport.canFreeOperations());
}

} // namespace
} // namespace tarvelo
