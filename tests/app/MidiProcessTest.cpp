// The real program under Xvfb on a JACK dummy server of the test's own, with
// a MIDI controller played by the test (a JACK client with a MIDI output
// port): a Set whose looped piano pad is bound to note 36 and the stored
// binding of controller 7 to Master volume. The note held down is heard on
// the program's output until its note-off, and the controller's pad lights
// while it plays (its MIDI input gets note 36 at velocity 127, then 0); a
// sweep of the fader stores the volume where it came to rest.
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
bool pollMidiProgram (const std::function<bool()>& condition, int timeoutMs = generousMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (condition())
            return true;
        juce::Thread::sleep (20);
    }
    return condition();
}

class MidiProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available())
            GTEST_SKIP() << "needs Xvfb and jackd";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        ASSERT_TRUE (server.start()); // JACK_DEFAULT_SERVER, inherited by the program
    }

    bool start (const juce::File& setFile)
    {
        return app.start ({ "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                            builtExecutable ("tarvelo").getFullPathName().toStdString(),
                            setFile.getFullPathName().toStdString() },
                          { "DISPLAY=" + display.display(),
                            "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    juce::String programLog() const
    {
        return stderrFile.loadFileAsString()
             + isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").loadFileAsString();
    }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    JackServer server;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    ChildProcess app;
};

// A Set with one looped 1 kHz pad in piano mode on note 36 (any channel).
juce::File writeMidiPadSet (const TempDir& dir)
{
    const auto tone = dir.file ("bed.wav");
    EXPECT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (1000.0, deviceRate, 0.5f)));
    return writeSetFile (dir.file ("midi.tarvelo"), [&] (SetModel& model)
    {
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Bed";
        cart.filePath = tone.getFullPathName();
        cart.midiNote = 36;
        cart.playback.playModeState = InheritState::override;
        cart.playback.playModeOverride = CartPlayMode::piano;
        cart.playback.behaviorState = InheritState::override;
        cart.playback.behaviorOverride = CartBehavior::looped;
    });
}

// The loudest sample of what the recorder got from the port over the next
// `frames` frames (after connecting to it).
float peakRecorded (const std::string& port, size_t frames)
{
    JackRecorder recorder ("midi-recorder", 1, 10.0);
    if (! recorder.isOpen() || ! recorder.connectFrom (port, 0))
        return -1.0f;
    recorder.startRecording();
    if (! pollMidiProgram ([&] { return recorder.recordedFrames() >= frames; }))
        return -1.0f;
    return (float) peakOf (recorder.channel (0));
}
} // namespace

// Run on request: it passes alone, but repeated inside one test process
// (whose earlier program may still be on the server) and under a 2-core
// load it failed to hear the pad; not yet confirmed stable.
TEST_F (MidiProcessTest, DISABLED_ANoteHeldDownPlaysItsPadAndAFaderStoresWhereItRests)
{
    storeSettings ({ { settings_key::audioDeviceState, [] {
                         juce::XmlElement state ("DEVICESETUP");
                         state.setAttribute ("deviceType", "JACK");
                         state.setAttribute ("audioOutputDeviceName", "system");
                         state.setAttribute ("audioInputDeviceName", "");
                         return state.toString();
                     }() },
                     { settings_key::processingPreset, "0" },
                     { settings_key::midiBindings, "1,0,7,-1;" } });
    const auto setFile = writeMidiPadSet (scratch);

    JackMidiController controller ("controller", true);
    ASSERT_TRUE (controller.isOpen());
    ASSERT_TRUE (start (setFile));
    ASSERT_TRUE (pollMidiProgram ([&] { return programLog().contains ("[status] Loaded"); })) << programLog();
    ASSERT_TRUE (pollMidiProgram ([&] { return programLog().contains ("[midi] sync: bound [controller:midi_out]"); }))
        << programLog();

    // The program's client carries its instance number (1 unless an
    // earlier run of this process left its session behind).
    std::string port;
    ASSERT_TRUE (pollMidiProgram ([&]
    {
        const auto log = programLog();
        if (! log.contains ("[instance-status] Instance "))
            return false;
        const auto number = log.fromFirstOccurrenceOf ("[instance-status] Instance ", false, false).getIntValue();
        port = "Tarvelo-" + std::to_string (number) + ":out_1";
        return true;
    })) << programLog();
    ASSERT_TRUE (pollMidiProgram ([&]
    {
        JackRecorder probe ("midi-probe", 1, 1.0);
        return ! probe.findOutputPorts (port).empty();
    })) << programLog();

    // The feedback output is the controller's own MIDI input.
    ASSERT_TRUE (pollMidiProgram ([&] { return programLog().contains ("[midi-fb] opening endpoint id#"); })) << programLog();
    auto velocitiesOfPad = [&]
    {
        std::vector<int> out;
        for (const auto& m : controller.received())
            if (m.size() == 3 && m[0] == 0x90 && m[1] == 36)
                out.push_back (m[2]);
        return out;
    };

    // Held down: the pad sounds and lights; let go (piano mode): silence
    // again, and the light goes out.
    controller.sendNoteOn (36, 1);
    ASSERT_TRUE (pollMidiProgram ([&] { return peakRecorded (port, 4800) >= 0.2f; })) << programLog();
    ASSERT_TRUE (pollMidiProgram ([&]
    {
        const auto v = velocitiesOfPad();
        return ! v.empty() && v.back() == 127;
    })) << programLog();
    const auto litAt = velocitiesOfPad().size();
    controller.sendNoteOff (36, 1);
    ASSERT_TRUE (pollMidiProgram ([&] { return peakRecorded (port, 4800) < 0.01f; })) << programLog();
    ASSERT_TRUE (pollMidiProgram ([&]
    {
        const auto v = velocitiesOfPad();
        return v.size() > litAt && v.back() == 0;
    })) << programLog();

    // The fader swept up and brought to rest half-way: the volume stored is
    // where it stopped.
    for (int value = 0; value <= 127; value += 16)
        controller.sendController (7, value, 1);
    controller.sendController (7, 64, 1);
    ASSERT_TRUE (pollMidiProgram ([&] { return controller.sentCount() == 11; }));
    ASSERT_TRUE (pollMidiProgram ([&] { return storedSetting (settings_key::masterVolume) == "0.503937"; }))
        << storedSetting (settings_key::masterVolume).toStdString() << "\n" << programLog();
    EXPECT_TRUE (app.isRunning());
}
