#include "midi/MidiRouter.h"

#include "support/CapturingLogger.h"
#include "support/GuiSession.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace tarvelo
{
namespace
{

// The input layer the router test drives: sources set by the test, messages
// delivered from a thread of the test as the real layer's thread would.
class RouterTestInputs final : public platform::MidiInputs
{
public:
    std::vector<platform::MidiInputSource> sources;
    std::vector<juce::String> dropped;
    std::vector<juce::String> closed;

    platform::MidiInputScan scan() override { return { sources, std::exchange (dropped, {}) }; }

    bool openInput (const juce::String& id, Receiver receiver) override
    {
        std::lock_guard<std::mutex> g (mutex);
        open[id] = std::move (receiver);
        return true;
    }

    void closeInput (const juce::String& id) override
    {
        std::lock_guard<std::mutex> g (mutex);
        open.erase (id);
        closed.push_back (id);
    }

    bool isOpen (const juce::String& id)
    {
        std::lock_guard<std::mutex> g (mutex);
        return open.count (id) > 0;
    }

    // Hands the bytes to the input's receiver on another thread.
    void deliver (const juce::String& id, std::vector<std::uint8_t> bytes)
    {
        std::thread ([this, id, bytes]
        {
            std::lock_guard<std::mutex> g (mutex);
            if (const auto it = open.find (id); it != open.end())
                it->second (juce::MidiMessage (bytes.data(), (int) bytes.size()));
        }).join();
    }

    // The receiver as it is now (to send through it after a rebind).
    Receiver receiverOf (const juce::String& id)
    {
        std::lock_guard<std::mutex> g (mutex);
        return open[id];
    }

private:
    std::mutex mutex;
    std::map<juce::String, Receiver> open;
};

struct RouterEvents
{
    juce::StringArray seen;

    void attach (MidiRouter& router)
    {
        router.onNoteOn = [this] (const juce::String& id, int note, int ch, float vel)
        { seen.add ("on " + id + " " + juce::String (note) + " " + juce::String (ch) + " " + juce::String (vel, 3)); };
        router.onNoteOff = [this] (const juce::String& id, int note, int ch)
        { seen.add ("off " + id + " " + juce::String (note) + " " + juce::String (ch)); };
        router.onController = [this] (const juce::String& id, int ch, int number, float value)
        { seen.add ("cc " + id + " " + juce::String (ch) + " " + juce::String (number) + " " + juce::String (value, 3)); };
        router.onActivity = [this] { seen.add ("activity"); };
        router.onInputUnbound = [this] (const juce::String& id) { seen.add ("unbound " + id); };
    }
};

class MidiRouterTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (test::ensureGuiSession()); }

    // Runs posted calls until the events hold `count` lines.
    bool waitForEvents (int count)
    {
        return test::runMessageLoopUntil ([&] { return events.seen.size() >= count; }, 30000);
    }

    RouterTestInputs inputs;
    RouterEvents events;
};

TEST_F (MidiRouterTest, MessageKindsReachTheirCallbacks)
{
    inputs.sources = { { "jack:pad:out", "Pad" } };
    MidiRouter router (inputs);
    events.attach (router);
    router.start();
    ASSERT_TRUE (inputs.isOpen ("jack:pad:out"));

    // Pitch bend, program change, aftertouch and clock reach nothing; a
    // note-on of velocity 0 is a note-off (no activity before a note-off).
    inputs.deliver ("jack:pad:out", { 0xE0, 0, 64 });
    inputs.deliver ("jack:pad:out", { 0xC0, 5 });
    inputs.deliver ("jack:pad:out", { 0xD0, 5 });
    inputs.deliver ("jack:pad:out", { 0xF8 });
    inputs.deliver ("jack:pad:out", { 0x92, 36, 127 });
    inputs.deliver ("jack:pad:out", { 0x92, 36, 0 });
    inputs.deliver ("jack:pad:out", { 0x81, 37, 10 });
    inputs.deliver ("jack:pad:out", { 0xB0, 7, 64 });
    // Posted calls run in order: once this one arrived, so did the others.
    ASSERT_TRUE (waitForEvents (6));
    EXPECT_EQ (events.seen.joinIntoString ("|"),
               "activity|on jack:pad:out 36 3 1.000|off jack:pad:out 36 3|off jack:pad:out 37 2|"
               "activity|cc jack:pad:out 1 7 0.504");
}

TEST_F (MidiRouterTest, DisabledNamesUnboundInputsAndStaleMessages)
{
    inputs.sources = { { "jack:a:out", "Same" }, { "jack:b:out", "Same" }, { "jack:c:out", "Other" } };
    test::CapturingLogger log;
    MidiRouter router (inputs);
    events.attach (router);
    router.start();
    EXPECT_EQ (router.getBoundInputIds(), (std::vector<juce::String> { "jack:a:out", "jack:b:out", "jack:c:out" }));
    EXPECT_TRUE (log.contains ("[midi] sync: bound [Same, Same, Other], unbound 0 (3 active input(s))"));

    // A message sent before its input was rebound carries the old generation.
    const auto oldReceiver = inputs.receiverOf ("jack:c:out");
    // One entry switches off every input of that name, at once.
    router.setDisabledInputs ({ "Same" });
    EXPECT_EQ (router.getBoundInputIds(), (std::vector<juce::String> { "jack:c:out" }));
    EXPECT_EQ (events.seen.joinIntoString ("|"), "unbound jack:a:out|unbound jack:b:out");
    events.seen.clear();

    // The layer lost the input (its server went): unbound, then bound anew.
    inputs.dropped = { "jack:c:out" };
    router.syncInputs();
    EXPECT_EQ (events.seen.joinIntoString ("|"), "unbound jack:c:out");
    ASSERT_TRUE (inputs.isOpen ("jack:c:out"));
    events.seen.clear();
    std::thread ([&] { oldReceiver (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)); }).join();
    inputs.deliver ("jack:c:out", { 0x90, 61, 100 });
    ASSERT_TRUE (waitForEvents (2));
    EXPECT_EQ (events.seen.joinIntoString ("|"), "activity|on jack:c:out 61 1 0.787");

    // Unplugged: gone at the next synchronisation, its unbound call once.
    events.seen.clear();
    inputs.sources.pop_back();
    router.syncInputs();
    router.syncInputs();
    EXPECT_EQ (events.seen.joinIntoString ("|"), "unbound jack:c:out");

    // Start and stop twice do nothing more.
    router.setDisabledInputs ({});
    router.start();
    events.seen.clear();
    router.stop();
    router.stop();
    EXPECT_EQ (events.seen.joinIntoString ("|"), "unbound jack:a:out|unbound jack:b:out");
}

TEST_F (MidiRouterTest, MessagesPostedBeforeTheRouterWentAreDropped)
{
    inputs.sources = { { "jack:a:out", "A" } };
    auto router = std::make_unique<MidiRouter> (inputs);
    events.attach (*router);
    router->start();
    inputs.deliver ("jack:a:out", { 0x90, 60, 100 });
    router.reset();
    bool sentinel = false;
    juce::MessageManager::callAsync ([&] { sentinel = true; });
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return sentinel; }, 30000));
    EXPECT_EQ (events.seen.joinIntoString ("|"), "unbound jack:a:out");
}

} // namespace
} // namespace tarvelo
