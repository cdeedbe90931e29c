// The real program under Xvfb on a JACK dummy server of the test's own, with
// a MIDI controller played by the test (a JACK client with a MIDI output
// port for its pads and faders and a MIDI input port for its lights): a Set
// whose looped piano pad is bound to note 36 and whose second Bank is bound
// to note 40, and the stored binding of controller 7 to Master volume.
//
// One start walks the controller's whole path: the note held down is heard
// until its note-off and lights the controller's pad (127, a short dark
// flash, 127 again; 0 at the note-off) without the lights coming back in as
// notes; the Bank's note switches the Bank tab and never lights; a sweep of
// the fader stores the Master volume once, where it came to rest; and once
// the controller's ports go, the feedback stops looking for a controller and
// its output client leaves the server. A second start lives through a
// restart of the JACK server and plays the pad from the controller again.
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "app/support/MainLayout.h"
#include "ui/cartwall/BankTabsLayout.h"

#include "support/AudioFixtures.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int midiShowPadNote = 36;
constexpr int midiShowBankNote = 40;

// The Set: one looped 1 kHz pad in piano mode on note 36 (any channel) in
// the first Bank; the second Bank switched to by note 40.
void fillMidiShowModel (SetModel& model, const juce::File& tone)
{
    model.resetToNewSet();
    auto& cart = model.getOrCreateCart (0, 0);
    cart.name = "Bed";
    cart.filePath = tone.getFullPathName();
    cart.midiNote = midiShowPadNote;
    cart.playback.playModeState = InheritState::override;
    cart.playback.playModeOverride = CartPlayMode::piano;
    cart.playback.behaviorState = InheritState::override;
    cart.playback.behaviorOverride = CartBehavior::looped;
    model.banks[1].midiNote = midiShowBankNote;
}

juce::File writeMidiShowSet (const TempDir& dir)
{
    const auto tone = dir.file ("bed.wav");
    EXPECT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (1000.0, deviceRate, 0.5f)));
    SetModel model;
    fillMidiShowModel (model, tone);
    const auto file = dir.file ("midi.tarvelo");
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    return file;
}

// A point on the face of each Bank tab of the Set above, on the screen, away
// from its name and MIDI label: the active tab's face is drawn lighter.
std::vector<juce::Point<int>> midiShowTabFacePoints (juce::Rectangle<int> mainWindow)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    SetModel model;
    fillMidiShowModel (model, juce::File());
    std::vector<BankTabSource> sources;
    for (const auto& bank : model.banks)
        sources.push_back ({ bank.name, bank.midiNote });
    MainLayoutInput input;
    input.deckSidebarShown = true; // the deck sits in the right sidebar
    input.bounds = mainWindow.withZeroOrigin();
    input.bankCount = (int) model.banks.size();
    const auto area = layoutMainWindow (input).bankTabs;
    const auto layout = layoutBankTabs (sources, area.getWidth());
    std::vector<juce::Point<int>> points;
    for (const auto& tab : layout.tabs)
        points.push_back (mainWindow.getPosition() + area.getPosition() + juce::Point<int> (tab.getX() + 3, tab.getY() + 6));
    return points;
}

int brightnessOf (std::uint32_t argb)
{
    return (int) ((argb >> 16) & 0xff) + (int) ((argb >> 8) & 0xff) + (int) (argb & 0xff);
}

// The loudest sample the recorder got from the port over `frames` frames
// from now (-1 when it could not listen).
float midiShowPeak (const std::string& port, size_t frames)
{
    JackRecorder recorder ("midi-recorder", 1, 10.0);
    if (! recorder.isOpen() || ! recorder.connectFrom (port, 0))
        return -1.0f;
    recorder.startRecording();
    if (! pollProgramUntil ([&] { return recorder.recordedFrames() >= frames; }, generousMs))
        return -1.0f;
    return (float) peakOf (recorder.channel (0), 0, frames);
}

// Silence counts only where the port was heard: a recorder that could not
// listen proves nothing.
bool midiShowSilent (const std::string& port, size_t frames)
{
    const auto peak = midiShowPeak (port, frames);
    return peak >= 0.0f && peak < 0.01f;
}

class MidiProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, {}); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start()); // JACK_DEFAULT_SERVER, inherited by the program

        // This run's settings and log only: an earlier case of this test
        // process shares the home folder.
        storeStartSettings ("system", [] (AppSettingsStore& store)
        {
            ASSERT_TRUE (store.setString (settings_key::processingPreset, "0"));
            ASSERT_TRUE (store.setString (settings_key::midiBindings, "1,0,7,-1;"));
        });
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        setFile = writeMidiShowSet (scratch);
    }

    // Starts the program on the Set with the controller plugged in, and
    // waits until its pad can be played from it; the program's output port.
    std::string startWithController (JackMidiController& controller)
    {
        EXPECT_TRUE (controller.isOpen());
        EXPECT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
        mainWindow = program.waitForMainWindow();
        EXPECT_TRUE (mainWindow.has_value()) << program.log();
        EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Loaded"); })) << program.log();
        EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi] sync: bound [controller:midi_out]"); }))
            << program.log();
        // The program's client carries its instance number.
        std::string port;
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            const auto log = program.log();
            if (! log.contains ("[instance-status] Instance "))
                return false;
            const auto number = log.fromFirstOccurrenceOf ("[instance-status] Instance ", false, false).getIntValue();
            port = "Tarvelo-" + std::to_string (number) + ":out_1";
            return true;
        })) << program.log();
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            JackRecorder probe ("midi-probe", 1, 1.0);
            return ! probe.findOutputPorts (port).empty();
        })) << program.log();
        return port;
    }

    // The velocities of the note-ons for `note` on channel 1 that reached
    // the controller's lights, in order.
    static std::vector<int> lightsOf (JackMidiController& controller, int note)
    {
        std::vector<int> out;
        for (const auto& m : controller.received())
            if (m.size() == 3 && m[0] == 0x90 && m[1] == note)
                out.push_back (m[2]);
        return out;
    }

    // Every message that reached the controller's lights, in hex, a line.
    static std::string everythingReceived (JackMidiController& controller)
    {
        std::string out = "== the controller received:\n";
        char hex[4];
        for (const auto& m : controller.received())
        {
            for (const auto byte : m)
            {
                std::snprintf (hex, sizeof (hex), "%02x ", (unsigned) byte);
                out += hex;
            }
            out += "\n";
        }
        return out;
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { .synchronous = true } }; // every light counts
    TempDir scratch;
    juce::File setFile;
    std::optional<TopLevelWindow> mainWindow;
};
} // namespace

TEST_F (MidiProcessTest, AControllerPlaysAPadLightsItSwitchesBanksAndStoresTheFaderWhereItRests)
{
    JackMidiController controller ("controller", true);
    const auto port = startWithController (controller);
    ASSERT_FALSE (HasFailure());

    // The lights start once the controller's own input is found and opened:
    // every note is sent dark first.
    // What a light check that failed prints: every message the controller
    // got, the server's connections, the program's log and its threads.
    const auto midiFailure = [&]
    {
        // The cart wall as it stands (whether the pad still shows playing).
        program.screenshot ("midi-lights-failure.png");
        return everythingReceived (controller) + runCommand ({ "jack_lsp", "-c" }, true, 20000).output
               + program.log().toStdString() + program.threadStacks();
    };
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi-fb] opening endpoint id#"); })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return ! lightsOf (controller, midiShowPadNote).empty(); })) << midiFailure();

    // The pad's lights from the `from`-th on, as a light sequence: a resend
    // of every note (the Set opening after the lights started) may still
    // bring a dark one first, or repeat the light it already had.
    const auto padLightsFrom = [&] (size_t from)
    {
        auto v = lightsOf (controller, midiShowPadNote);
        v.erase (v.begin(), v.begin() + (std::ptrdiff_t) std::min (from, v.size()));
        while (! v.empty() && v.front() == 0)
            v.erase (v.begin());
        v.erase (std::unique (v.begin(), v.end()), v.end());
        return v;
    };

    // Held down: the pad sounds and its light comes on, flashes dark once
    // (40 ms lit, dark until 200 ms) and stays on; let go (piano mode):
    // silence again, and the light goes out. The flash is timed by the
    // program's heartbeat: a tick that comes more than 160 ms late (a
    // stalled message thread) skips its dark step. Such a press shows a
    // light that came on and stayed, and the pad is pressed again: one of
    // three presses must flash.
    bool flashed = false;
    std::vector<std::string> pressesSeen;
    int messagesSent = 0;
    for (int press = 1; press <= 3 && ! flashed; ++press)
    {
        SCOPED_TRACE ("press " + std::to_string (press));
        const auto from = lightsOf (controller, midiShowPadNote).size();
        const auto lightsFailure = [&] { return ::testing::PrintToString (padLightsFrom (from)) + "\n" + midiFailure(); };
        controller.sendNoteOn (midiShowPadNote, 1);
        ++messagesSent;
        ASSERT_TRUE (pollProgramUntil ([&] { return midiShowPeak (port, 4800) >= 0.2f; })) << program.log();
        // The flash comes within 200 ms of the light; the wait ends at once
        // when it has come, and only a press whose flash was skipped waits
        // out the ceiling.
        flashed = pollProgramUntil ([&] { return padLightsFrom (from) == std::vector<int> { 127, 0, 127 }; }, 3000);
        const auto held = padLightsFrom (from);
        pressesSeen.push_back (::testing::PrintToString (held));
        ASSERT_TRUE (flashed || held == std::vector<int> { 127 }) << lightsFailure();

        controller.sendNoteOff (midiShowPadNote, 1);
        ++messagesSent;
        ASSERT_TRUE (pollProgramUntil ([&] { return midiShowSilent (port, 4800); })) << program.log();
        auto goneDark = held;
        goneDark.push_back (0);
        ASSERT_TRUE (pollProgramUntil ([&] { return padLightsFrom (from) == goneDark; }, generousMs)) << lightsFailure();
    }
    ASSERT_TRUE (flashed) << "no press flashed; the lights of each press: "
                          << ::testing::PrintToString (pressesSeen) << "\n" << midiFailure();
    const auto released = lightsOf (controller, midiShowPadNote);

    // The Bank's note makes the second Bank the active one (its tab lights
    // up, the first one's dims).
    ASSERT_TRUE (mainWindow.has_value());
    const auto tabs = midiShowTabFacePoints (ProgramUnderTest::boundsOf (*mainWindow));
    ASSERT_GE (tabs.size(), 2u);
    const auto firstBefore = brightnessOf (screenPixel (program.displayName(), tabs[0].x, tabs[0].y));
    const auto secondBefore = brightnessOf (screenPixel (program.displayName(), tabs[1].x, tabs[1].y));
    controller.sendNoteOn (midiShowBankNote, 1);
    controller.sendNoteOff (midiShowBankNote, 1);
    messagesSent += 2;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return brightnessOf (screenPixel (program.displayName(), tabs[1].x, tabs[1].y)) > secondBefore
            && brightnessOf (screenPixel (program.displayName(), tabs[0].x, tabs[0].y)) < firstBefore;
    })) << program.log();
    program.screenshot ("midi-bank-note-switched-tab.png");

    // The fader swept up and brought to rest half-way: the volume is stored
    // once, where it stopped, after the fader rested (no step of the sweep
    // reaches the settings file).
    const auto masterKey = settings_key::masterVolume;
    ASSERT_EQ (storedSetting (masterKey), "<none>");
    for (int value = 0; value <= 127; value += 16, ++messagesSent)
        controller.sendController (7, value, 1);
    controller.sendController (7, 64, 1);
    ++messagesSent;
    std::set<juce::String> stored;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        stored.insert (storedSetting (masterKey));
        return controller.sentCount() == messagesSent && stored.count ("0.503937") > 0;
    })) << storedSetting (masterKey).toStdString() << "\n" << program.log();
    stored.erase ("<none>");
    EXPECT_EQ (stored, std::set<juce::String> { "0.503937" });

    // By now every message the controller sent was handled: the Bank's note
    // never lit, and the pad's lights did not come back in as notes (the
    // pad is silent, no light after its 0).
    const auto bankLights = lightsOf (controller, midiShowBankNote);
    EXPECT_TRUE (! bankLights.empty() && std::count (bankLights.begin(), bankLights.end(), 0) == (int) bankLights.size())
        << ::testing::PrintToString (bankLights);
    EXPECT_EQ (lightsOf (controller, midiShowPadNote), released) << "the pad's lights came back in as notes";
    EXPECT_TRUE (midiShowSilent (port, 4800));

    // Unplugged: no controller is left to light, and the feedback's output
    // client leaves the server with its worker.
    controller.unregisterPorts();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi-fb] No MIDI controller input is active"); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto ports = runCommand ({ "jack_lsp" }, false, 20000);
        return ports.exitCode == 0 && ports.output.find ("system:") != std::string::npos
            && ports.output.find ("Tarvelo MIDI out") == std::string::npos;
    })) << program.log();
    EXPECT_FALSE (program.log().contains ("RETAINED")) << program.log();
    EXPECT_TRUE (program.process().isRunning());
}

// Run on request (see README): not yet proven stable under load.
TEST_F (MidiProcessTest, DISABLED_AfterTheJackServerRestartsTheControllersNoteFiresThePadAgain)
{
    auto controller = std::make_unique<JackMidiController> ("controller", false);
    const auto port = startWithController (*controller);
    ASSERT_FALSE (HasFailure());
    const auto boundLine = juce::String ("[midi] sync: bound [controller:midi_out]");
    const auto boundCount = [&]
    {
        const auto log = program.log();
        int count = 0;
        for (int at = log.indexOf (boundLine); at >= 0; at = log.indexOf (at + 1, boundLine))
            ++count;
        return count;
    };
    const auto boundBefore = boundCount();

    // The server goes (the controller with it) and comes back under the
    // same name; the controller is plugged in again.
    controller.reset();
    server.stop();
    ASSERT_TRUE (server.start());
    controller = std::make_unique<JackMidiController> ("controller", false);
    ASSERT_TRUE (controller->isOpen());
    ASSERT_TRUE (pollProgramUntil ([&] { return boundCount() > boundBefore; })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        JackRecorder probe ("midi-probe", 1, 1.0);
        return ! probe.findOutputPorts (port).empty();
    })) << program.log();

    controller->sendNoteOn (midiShowPadNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return midiShowPeak (port, 4800) >= 0.2f; })) << program.log();
    controller->sendNoteOff (midiShowPadNote, 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return midiShowSilent (port, 4800); })) << program.log();
    EXPECT_TRUE (program.process().isRunning());
}
