// The Linux MIDI input layer on a real JACK server (dummy driver), with a
// controller of the test sending through a MIDI output port.
#include "midi/MidiRouter.h"
#include "platform/MidiInputs.h"

#include "support/GuiSession.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

// Each test gets a fixture object of its own, and so a server of its own. The server is a member
// and the routers and controllers are locals of the test bodies, so they are destroyed while the
// server object still exists.
class JackMidiInputsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so no server is started and the test body does not
        // run. A machine without jackd reports a skip, not a failure.
        if (! test::JackServer::available())
            GTEST_SKIP() << "jackd is not installed";
        ASSERT_TRUE (test::ensureGuiSession());
        ASSERT_TRUE (server.start());
    }

    static bool hasSource (const platform::MidiInputScan& scan, const juce::String& identifier)
    {
        for (const auto& s : scan.available)
            if (s.identifier == identifier)
                return true;
        return false;
    }

    test::JackServer server { test::JackServer::Options { .synchronous = true } }; // every note counts
};

TEST_F (JackMidiInputsTest, ANoteReachesTheRouterTaggedWithItsSourceAndOwnPortsAreNoSources)
{
    test::JackMidiController controller ("pads");
    // This client offers an output port just as "pads" does. Its name alone must keep it out of
    // the scan, or the program would hear its own ports as a controller.
    test::JackMidiController ownFeedback ("Tarvelo-2-feedback");
    ASSERT_TRUE (controller.isOpen());
    ASSERT_TRUE (ownFeedback.isOpen());
    // A source is identified by "jack:" and the full port name, here "jack:pads:midi_out", the
    // form the other tests spell out.
    const juce::String source = "jack:" + juce::String (controller.outputPortName());

    auto inputs = platform::makeJackMidiInputs ("Tarvelo-midi-in");
    const auto scan = inputs->scan();
    EXPECT_TRUE (hasSource (scan, source));
    EXPECT_FALSE (hasSource (scan, "jack:" + juce::String (ownFeedback.outputPortName())));
    // The loop checks nothing when the source is missing; the expectation on hasSource above
    // covers that case.
    for (const auto& s : scan.available)
        if (s.identifier == source)
        {
            EXPECT_EQ (s.name, juce::String (controller.outputPortName())); // no alias: "client:port"
        }

    MidiRouter router (*inputs);
    juce::StringArray seen;
    router.onNoteOn = [&] (const juce::String& id, int note, int ch, float)
    { seen.add ("on " + id + " " + juce::String (note) + " " + juce::String (ch)); };
    router.onController = [&] (const juce::String& id, int ch, int number, float)
    { seen.add ("cc " + id + " " + juce::String (ch) + " " + juce::String (number)); };
    router.start();
    ASSERT_EQ (router.getBoundInputIds(), (std::vector<juce::String> { source }));

    // SysEx and a truncated note are dropped whole; the note and the
    // controller after them arrive.
    controller.send ({ 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 });
    controller.send ({ 0x90, 36 });
    controller.sendNoteOn (36, 10);
    controller.sendController (7, 100, 1);
    // Two entries are enough to stop waiting, because the dropped messages were sent first: had
    // one got through, it would stand ahead of the note and break the exact comparison below.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return seen.size() >= 2; }, 30000));
    // sendController takes number, value, channel, while the callback records channel before
    // number, so (7, 100, 1) shows up as "1 7".
    EXPECT_EQ (seen.joinIntoString ("|"), "on " + source + " 36 10|cc " + source + " 1 7");
    router.stop();
}

TEST_F (JackMidiInputsTest, AnInputUnlinkedInTheJackGraphIsLinkedAgainAtTheNextScan)
{
    test::JackMidiController controller ("pads");
    ASSERT_TRUE (controller.isOpen());
    auto inputs = platform::makeJackMidiInputs ("Tarvelo-midi-in");
    MidiRouter router (*inputs);
    juce::StringArray seen;
    router.onNoteOn = [&] (const juce::String& id, int note, int, float) { seen.add (id + " " + juce::String (note)); };
    router.onInputUnbound = [&] (const juce::String& id) { seen.add ("unbound " + id); };
    router.start();
    ASSERT_EQ (router.getBoundInputIds().size(), 1u);
    // A bound input does not yet prove a link in the JACK graph. The disconnect below must find
    // exactly one link to undo, so the test waits for it here.
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return controller.outputConnectionCount() == 1; }, 30000));

    // A patchbay undoes the link: the input stays bound, and the next scan
    // links it again, so a note sent then is heard.
    ASSERT_EQ (controller.disconnectOutput(), 1);
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        // The scan is repeated within the condition, since it is a scan that restores the link and
        // the connection may show up only some time after it.
        router.syncInputs();
        return controller.outputConnectionCount() == 1;
    }, 30000));
    controller.sendNoteOn (41, 1);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return seen.contains ("jack:pads:midi_out 41"); }, 30000))
        << seen.joinIntoString ("|");
    // The relinking must happen without an unbind in between, so listeners never see the input go.
    EXPECT_FALSE (seen.contains ("unbound jack:pads:midi_out"));
    router.stop();
}

TEST_F (JackMidiInputsTest, AServerLossIsNoticedAtTheNextScanAndTheInputComesBack)
{
    // The same input layer and router live through the loss and the restart, so recovery has to
    // happen inside them and not by making new ones.
    auto inputs = platform::makeJackMidiInputs ("Tarvelo-midi-in");
    MidiRouter router (*inputs);
    juce::StringArray seen;
    router.onNoteOn = [&] (const juce::String& id, int note, int, float) { seen.add (id + " " + juce::String (note)); };
    router.onInputUnbound = [&] (const juce::String& id) { seen.add ("unbound " + id); };

    {
        test::JackMidiController controller ("pads");
        ASSERT_TRUE (controller.isOpen());
        router.start();
        ASSERT_EQ (router.getBoundInputIds().size(), 1u);
        // The server stops while the controller is still open; the controller is then destroyed at
        // the closing brace. Its client belonged to the stopped server, so another one is made
        // after the restart.
        server.stop();
    }
    // The loss is recorded by libjack's thread; the next scans close the
    // client and find nothing until the server is back.
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        router.syncInputs();
        return router.getBoundInputIds().empty();
    }, 30000));
    EXPECT_TRUE (seen.contains ("unbound jack:pads:midi_out"));

    ASSERT_TRUE (server.start());
    // The same client name gives the same identifier as before, "jack:pads:midi_out", so the note
    // below is expected under the old source.
    test::JackMidiController controller ("pads");
    ASSERT_TRUE (controller.isOpen());
    ASSERT_TRUE (test::runMessageLoopUntil ([&]
    {
        router.syncInputs();
        return router.getBoundInputIds().size() == 1;
    }, 30000));
    controller.sendNoteOn (40, 1);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return seen.contains ("jack:pads:midi_out 40"); }, 30000));
    router.stop();
}

} // namespace
} // namespace tarvelo
