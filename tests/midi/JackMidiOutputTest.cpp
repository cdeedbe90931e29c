// The MIDI output layer for real: a JACK server (dummy driver) with a
// controller of the test, output claims taken by two processes, and the
// endpoint keys against an independent FNV-1a.
#include "midi/MidiFeedbackController.h"
#include "midi/MidiTransport.h"

#include "support/GuiSession.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tarvelo
{
namespace
{

// Checks the condition before the deadline, so it is tested at least once, then polls every 2 ms
// for up to 30 seconds. It sleeps on the calling thread and runs no message loop, so the condition
// must be one that other threads or processes bring about.
bool outWaitFor (const std::function<bool()>& condition)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

// A folder of this process's own: two test processes asking for a free
// name at once could be given the same one, and share their claims.
struct OutTempFolder
{
    // The folder object must be declared before dir, which is initialised from it.
    tarvelo::test::TempDir temp;
    juce::File dir = temp.path();
};

MidiEndpointId outEndpoint (const juce::String& text)
{
    MidiEndpointId id;
    id.setText (text);
    return id;
}

TEST (MidiEndpointKeyTest, KeysMatchAnIndependentFnv1aOverTheUtf16Bytes)
{
    EXPECT_EQ (platform::midiEndpointKey (outEndpoint ("abc")), "cec64e155111225d");
    // With no bytes to fold in, the hash stays at its starting value, the same constant the script
    // below starts from.
    EXPECT_EQ (platform::midiEndpointKey (MidiEndpointId {}), "cbf29ce484222325");
    EXPECT_EQ (platform::midiOutputMutexName (outEndpoint ("abc")), "Tarvelo-MidiOut-cec64e155111225d");
    // An empty id still has a key but gets no mutex name, so it cannot be claimed.
    EXPECT_TRUE (platform::midiOutputMutexName (MidiEndpointId {}).isEmpty());

    // The names tell apart hashes that plain ASCII would not: two that differ only in case, one
    // with a letter of two UTF-8 bytes but one UTF-16 unit and a symbol that needs a surrogate
    // pair, and a long one of 511 characters, 1022 bytes when hashed.
    const juce::StringArray ids { "pads:midi_in", "PADS:midi_in", juce::CharPointer_UTF8 ("Ger\xc3\xa4t:Ausgang \xf0\x9f\x8e\xb9"),
                                  juce::String::repeatedString ("z", 511) };
    juce::ChildProcess python;
    const juce::String script =
        "import sys\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    h = 0xcbf29ce484222325\n"
        "    for b in line.encode('utf-16-le'):\n"
        "        h = ((h ^ b) * 0x100000001b3) % (1 << 64)\n"
        "    print('%016x' % h)\n";
    const auto input = juce::File::createTempFile (".txt");
    // Written as UTF-8 without a byte order mark and with plain newlines, since a mark or a
    // carriage return would be hashed as part of a name. The last newline leaves an empty line,
    // which the script skips.
    input.replaceWithText (ids.joinIntoString ("\n") + "\n", false, false, "\n");
    // The shell receives the script as $0 and the path as $1, so neither needs quoting inside the
    // command itself.
    ASSERT_TRUE (python.start (juce::StringArray { "/bin/sh", "-c", "python3 -c \"$0\" < \"$1\"", script, input.getFullPathName() }));
    // The output is read to its end before the input file is deleted, as the script reads that
    // file while it runs.
    const auto expected = juce::StringArray::fromLines (python.readAllProcessOutput().trim());
    input.deleteFile();
    ASSERT_EQ (expected.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i)
        EXPECT_EQ (platform::midiEndpointKey (outEndpoint (ids[i])), expected[i]) << ids[i];
}

TEST (MidiOutputClaimTest, TwoProcessesClaimOneOutputAndTheClaimFreesWhenItsOwnerDies)
{
    OutTempFolder folder;
    const auto id = outEndpoint ("pads:midi_in");
    int toParent[2] {};
    ASSERT_EQ (::pipe (toParent), 0);
    // Each process builds its claim object after the fork, so the parent inherits nothing from the
    // child's claim and the two really compete.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);
    // The child must never leave this block, or it would run the rest of the test a second time.
    if (child == 0)
    {
        platform::MidiOutputClaim claim (folder.dir);
        // The result travels as one digit character, so the parent can compare it with '0' without
        // sharing memory.
        const char result = (char) ('0' + claim.tryAcquire (id));
        (void) ::write (toParent[1], &result, 1);
        // pause returns after a handled signal, hence the loop. The child keeps its claim until it
        // is killed, and no destructor gets to release it.
        for (;;)
            ::pause();
    }
    ::close (toParent[1]);
    char first = 0;
    // The read blocks until the child has tried, so the parent's attempt below surely comes
    // second. The parent's own write end is already closed, so a child that dies early gives end
    // of file, not an endless wait.
    ASSERT_EQ (::read (toParent[0], &first, 1), 1);
    ::close (toParent[0]);
    EXPECT_EQ (first, '0');

    platform::MidiOutputClaim claim (folder.dir);
    EXPECT_EQ (claim.tryAcquire (id), platform::MidiOutputClaim::busy);
    EXPECT_FALSE (claim.isHeld());
    ::kill (child, SIGKILL);
    // Killing only sends the signal. Waiting for the child makes sure that the process has ended
    // before the claim is tried again.
    int status = 0;
    ::waitpid (child, &status, 0);
    EXPECT_EQ (claim.tryAcquire (id), platform::MidiOutputClaim::acquired);

    // Not re-entrant: a second claim here is busy; a held claim refuses to
    // claim again; only the owner thread gives it back.
    platform::MidiOutputClaim second (folder.dir);
    EXPECT_EQ (second.tryAcquire (id), platform::MidiOutputClaim::busy);
    // Refusing with error, not busy, tells misuse of one claim object apart from an output held by
    // someone else.
    EXPECT_EQ (claim.tryAcquire (id), platform::MidiOutputClaim::error);
    EXPECT_EQ (second.tryAcquire (MidiEndpointId {}), platform::MidiOutputClaim::error);
    // Starts as true so that the expectation below passes only if the other thread really stored a
    // refusal. The join makes the value readable here.
    bool releasedElsewhere = true;
    std::thread other ([&] { releasedElsewhere = claim.release(); });
    other.join();
    EXPECT_FALSE (releasedElsewhere);
    EXPECT_TRUE (claim.isHeld());
    EXPECT_TRUE (claim.release());
    // The object that was refused before can still acquire once the holder has released; a busy
    // answer does not spoil it.
    EXPECT_EQ (second.tryAcquire (id), platform::MidiOutputClaim::acquired);
    EXPECT_TRUE (second.release());
}

// Each test has its own server and its own claim folder, so neither ports nor claims carry over
// from one test to the next.
class JackMidiOutputTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! test::JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (test::ensureGuiSession());
        ASSERT_TRUE (server.start());
    }

    test::JackServer server { test::JackServer::Options { .synchronous = true } }; // every byte counts
    OutTempFolder folder;
};

TEST_F (JackMidiOutputTest, TheControllersInputIsFoundUnderItsContainerGetsTheBytesAndIsLostForGood)
{
    // Held by pointer so that the test can take this controller away halfway through while the
    // other client stays.
    auto controller = std::make_unique<test::JackMidiController> ("pads", true);
    test::JackMidiController ownLights ("Tarvelo-2-feedback", true);
    ASSERT_TRUE (controller->isOpen());
    ASSERT_TRUE (ownLights.isOpen());

    // Declared before the transport, which keeps its address, so that it is destroyed after it.
    FeedbackWakeEvent wake;
    WinRtMidiTransport transport (&wake, platform::makeJackMidiOutputOps ("Tarvelo MIDI out"),
                                  std::make_unique<MidiOutputClaim> (folder.dir));
    ASSERT_TRUE (transport.initialise());
    EXPECT_EQ (transport.startWatching().state, MidiTransportStatus::ok);
    transport.startEnumeration();
    ASSERT_EQ (transport.pollEnumeration().state, MidiTransportStatus::ok);
    auto snapshot = std::make_unique<MidiPortSnapshot>();
    ASSERT_TRUE (transport.takeSnapshot (*snapshot));

    MidiContainerId inputContainer;
    // The identity is read from the port the controller sends on, yet it must lead to the port it
    // receives on. Both belong to the client "pads", and that shared container is what joins them.
    ASSERT_TRUE (queryMidiEndpointContainerId ("jack:" + juce::String (controller->outputPortName()), inputContainer));
    MidiControllerIdentity identity;
    identity.active = true;
    identity.addContainerId (inputContainer);
    // A snapshot with sequence 0 counts as never published and would be refused with reason 5, so
    // it is numbered before the selection.
    snapshot->sequence = 1;
    const auto selection = selectFeedbackOutput (1, *snapshot, true, identity);
    ASSERT_EQ (selection.reason, 0);
    EXPECT_EQ (selection.output.toString(), juce::String (controller->inputPortName()));
    for (std::uint32_t i = 0; i < snapshot->count; ++i)
        EXPECT_FALSE (snapshot->entries[i].id.toString().startsWithIgnoreCase ("tarvelo")) << snapshot->entries[i].id.toString();

    transport.openOutput (selection.output);
    ASSERT_EQ (transport.pollOpen().state, MidiTransportStatus::ok);
    EXPECT_EQ (transport.send (0x90, 36, 127).state, MidiTransportStatus::ok);
    EXPECT_EQ (transport.send (0x90, 36, 0).state, MidiTransportStatus::ok);
    ASSERT_TRUE (outWaitFor ([&] { return controller->received().size() >= 2; }));
    EXPECT_EQ (controller->received(), (std::vector<std::vector<std::uint8_t>> { { 0x90, 36, 127 }, { 0x90, 36, 0 } }));
    EXPECT_TRUE (ownLights.received().empty());

    // The controller goes: the watcher tells, sends and enumerations say Lost from then on.
    while (transport.pollWatcher().reason == MidiTransportStatus::devicesChanged) {}
    // The loop above has used up older change notices, so the next one seen must come from the
    // controller leaving.
    controller.reset();
    ASSERT_TRUE (outWaitFor ([&] { return transport.pollWatcher().reason == MidiTransportStatus::devicesChanged; }));
    // Sends may still succeed until the loss is noticed, so the first lost answer is waited for.
    // The send after it must then give the full status at once.
    ASSERT_TRUE (outWaitFor ([&] { return transport.send (0x90, 36, 127).state == MidiTransportStatus::lost; }));
    EXPECT_EQ (transport.send (0x90, 36, 127), (MidiTransportStatus { MidiTransportStatus::lost, MidiTransportStatus::disconnected }));
    transport.startEnumeration();
    EXPECT_EQ (transport.pollEnumeration().state, MidiTransportStatus::lost);
    // Asked a second time to show that the loss lasts and is not reported just once.
    transport.startEnumeration();
    EXPECT_EQ (transport.pollEnumeration().state, MidiTransportStatus::lost);

    // The claim goes back last, after the output has been stopped and the layer shut down; it is
    // refused while the output is still in use.
    transport.requestStop();
    EXPECT_EQ (transport.pollStop().state, MidiTransportStatus::ok);
    EXPECT_TRUE (transport.shutdown());
    EXPECT_TRUE (transport.uninitialise());
    EXPECT_TRUE (transport.releaseClaim());
}

} // namespace
} // namespace tarvelo
