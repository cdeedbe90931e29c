// The ALSA sequencer layer's choices over a listing of ports the test makes
// (these machines have no sequencer), and what the layer does without one.
#include "platform/AlsaSeqPorts.h"
#include "platform/MidiInputs.h"
#include "platform/MidiOutputOps.h"

#include <gtest/gtest.h>

using namespace tarvelo::platform;

namespace
{
// Listing a port as an input takes both bits: row 24:1 holds canRead alone and is missing from the
// inputs expected below.
constexpr unsigned readable = AlsaSeqPort::canRead | AlsaSeqPort::canSubscribeRead;
constexpr unsigned writable = AlsaSeqPort::canWrite | AlsaSeqPort::canSubscribeWrite;
constexpr int ownClient = 130;

// A machine's sequencer as `aconnect -l` would show it.
std::vector<AlsaSeqPort> sequencerListing()
{
    // Each row gives client number, port number, client name, port name and capability bits. The
    // rows cover distinct reasons to drop a port: the System client, a missing subscription bit, a
    // client name starting with Tarvelo, the caller's own client number, and notExported. Changing
    // a row changes the expected lists of both tests that use it, and their order follows the
    // order here.
    return {
        { 0, 0, "System", "Timer", readable | writable },
        { 0, 1, "System", "Announce", readable },
        { 14, 0, "Midi Through", "Midi Through Port-0", readable | writable },
        { 20, 0, "nanoKONTROL2", "nanoKONTROL2 MIDI 1", readable | writable },
        { 24, 0, "APC Key 25", "APC Key 25 MIDI 1", readable | writable },
        { 24, 1, "APC Key 25", "APC Key 25 MIDI 2", AlsaSeqPort::canRead }, // not open to subscription
        { 128, 0, "Sequencer", "out", readable },
        { 128, 1, "Sequencer", "in", writable },
        { 129, 0, "Tarvelo MIDI out", "feedback_out", readable },
        { 131, 0, "Tarvelo-midi-in", "in", writable },
        { ownClient, 0, "Someone", "private", readable | writable | AlsaSeqPort::notExported },
        { 132, 0, "Looper", "private", readable | writable | AlsaSeqPort::notExported },
    };
}

std::string nameOf (const MidiPortInfo& info)
{
    // Reads UTF-16 units up to a terminating zero, so info.name has to be zero-terminated;
    // nameLength is not consulted here and is checked separately.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.name.data())))
        .toStdString();
}
} // namespace

TEST (AlsaSeqPortsTest, InputsAreOtherClientsReadablePortsUnderTheirShownNames)
{
    // Pairs kept in sequence make the comparison catch a missing port, an extra one and a changed
    // order alike.
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& source : alsaSeqInputSources (sequencerListing(), ownClient))
        found.emplace_back (source.identifier.toStdString(), source.name.toStdString());
    // Four of the twelve rows remain. 128:1 and 131:0 are writable only, 129:0 is readable but
    // carries the program's own name, and 128:0 gets its client name in front because "out" alone
    // would not tell the device.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "alsa:14:0", "Midi Through Port-0" },
        { "alsa:20:0", "nanoKONTROL2 MIDI 1" },
        { "alsa:24:0", "APC Key 25 MIDI 1" },
        { "alsa:128:0", "Sequencer: out" },
    };
    EXPECT_EQ (found, expected);
}

TEST (AlsaSeqPortsTest, LightsGoToWritablePortsOfOtherDevicesNeverBackThroughMidiThrough)
{
    const auto outputs = alsaSeqOutputPorts (sequencerListing(), ownClient);
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& info : outputs)
    {
        EXPECT_TRUE (info.idValid);
        EXPECT_TRUE (info.hasContainerId);
        // The left side counts UTF-16 units and the right side UTF-8 bytes. They agree because
        // every listed name is ASCII; a row with an accented name would need another way to count.
        EXPECT_EQ (info.nameLength, (std::uint16_t) nameOf (info).size());
        found.emplace_back (info.id.toString().toStdString(), nameOf (info));
    }
    // 14:0 is writable and appears among the inputs, yet is absent here: Midi Through hands
    // whatever is written to it back to its readers, so lights sent there would return as input.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "alsa:20:0", "nanoKONTROL2 MIDI 1" },
        { "alsa:24:0", "APC Key 25 MIDI 1" },
        { "alsa:128:1", "Sequencer: in" },
    };
    EXPECT_EQ (found, expected);

    // A device's input and output ports share its container; another
    // device's differs; an input's identifier leads to the same container.
    ASSERT_EQ (outputs.size(), 3u);
    // Entry 0 is client 20 and entry 1 is client 24, so these two lines show the container
    // following the client number.
    EXPECT_EQ (outputs[0].containerId, alsaSeqClientContainerId (20));
    EXPECT_NE (outputs[0].containerId, outputs[1].containerId);
    // The same digits under ALSA and JACK must not give one container, or devices of the two
    // systems would be taken for each other.
    EXPECT_NE (alsaSeqClientContainerId (20), jackClientContainerId ("20"));
}

TEST (AlsaSeqPortsTest, IdentifiersReadBackOnlyInTheirOwnForm)
{
    struct Case
    {
        const char* text;
        bool valid;
        int client, port;
    };
    // Each rejected row breaks the form in one way: no port, an empty client, letters for a
    // number, a negative port, four client digits, another system's prefix, no text at all. Their
    // zeros are placeholders that are never compared.
    const Case cases[] {
        { "alsa:20:0", true, 20, 0 },
        { "alsa:128:15", true, 128, 15 },
        { "alsa:20", false, 0, 0 },
        { "alsa::0", false, 0, 0 },
        { "alsa:x:0", false, 0, 0 },
        { "alsa:20:-1", false, 0, 0 },
        { "alsa:1234:0", false, 0, 0 },
        { "jack:system:midi_capture_1", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // Fresh zeros for each row keep numbers parsed from an earlier row from satisfying a later
        // one.
        int client = 0, port = 0;
        EXPECT_EQ (parseAlsaSeqIdentifier (c.text, client, port), c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ (client, c.client) << c.text;
            EXPECT_EQ (port, c.port) << c.text;
            // The way back must give the same text: "alsa:20:0" parses to 20 and 0, which format
            // to "alsa:20:0" again.
            EXPECT_EQ (alsaSeqIdentifier (client, port), juce::String (c.text));
        }
    }
}

TEST (AlsaSeqPortsTest, ShownNamesSayTheDeviceOnce)
{
    struct Case
    {
        const char* client;
        const char* port;
        const char* shown;
    };
    // A port name that already starts with the client name stands alone; otherwise both are joined
    // with a colon. When either name is empty the other is shown without a separator.
    const Case cases[] {
        { "nanoKONTROL2", "nanoKONTROL2 MIDI 1", "nanoKONTROL2 MIDI 1" },
        { "Sequencer", "out", "Sequencer: out" },
        { "", "out", "out" },
        { "Lonely", "", "Lonely" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (alsaSeqDisplayName ({ 20, 0, c.client, c.port, readable }), juce::String (c.shown)) << c.port;
}

// Without /dev/snd/seq no sequencer opens: the layer says why, and the
// program's inputs fall back to JACK MIDI (which opens nothing here while
// no JACK audio device is in use).
TEST (AlsaSeqPortsTest, WithoutASequencerTheLayerSaysWhyAndTheInputsFallBackToJack)
{
    // Where the device node exists a sequencer may open, and the null result expected below would
    // not hold.
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer";
    juce::String whyNot;
    EXPECT_EQ (makeAlsaSeqMidiInputs ("Tarvelo-test", &whyNot), nullptr);
    EXPECT_TRUE (whyNot.isNotEmpty());
    // The output factory still hands back an object, which is dereferenced here; the lack of a
    // sequencer shows only when apartmentInit returns false.
    EXPECT_FALSE (makeAlsaSeqMidiOutputOps ("Tarvelo-test")->apartmentInit());

    auto inputs = makeLinuxMidiInputs ("Tarvelo-test", [] { return false; });
    ASSERT_NE (inputs, nullptr);
    const auto scan = inputs->scan();
    EXPECT_TRUE (scan.available.empty());
    // The identifier is well formed, so the refusal comes from there being nothing to open and not
    // from its spelling.
    EXPECT_FALSE (inputs->openInput ("alsa:20:0", [] (const juce::MidiMessage&) {}));
}
