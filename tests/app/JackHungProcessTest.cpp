// The real program under Xvfb on a JACK dummy server of the test's own that
// stops answering under it (SIGSTOP: the server neither runs cycles nor
// answers requests, and its socket stays open), driven as an operator does:
//
// - the window keeps answering: the device is told lost (the recovery
//   banner), and a pad pressed then is refused by name on the status line;
//   once the server runs again (SIGCONT) the program plays its device again
//   under its own client name and sounds nothing of what was pressed;
// - a quit (SIGTERM) while the server is stopped ends the program, its
//   session file and Set lock gone; so does one with a MIDI controller's
//   JACK ports bound (the program's JACK MIDI clients are let go of).
//
// No JACK client of this test process is closed while the server is
// stopped: the test's own libjack calls would wait for it as the program's
// did (a controller of the test goes with the fixture, after the server
// runs again).
#include "app/shell/AppPaths.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/TestEnvironment.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "ServerOutageSteps.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
struct HungTonePad
{
    const char* name;
    const char* key;
    double frequency;
};
// "Early" is pressed as soon as the server stops, before the program can
// tell (its press may still be taken); "Late" once the loss is shown.
const HungTonePad earlyPad { "Early", "s", 550.0 };
const HungTonePad latePad { "Late", "d", 660.0 };
constexpr double hungToneSeconds = 30.0;

class JackHungProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        set = writeSetFile (scratch.file ("hung.tarvelo"), [&] (SetModel& model)
        {
            int slot = 0;
            for (const auto* pad : { &earlyPad, &latePad })
            {
                const auto file = scratch.file (juce::String (pad->name) + ".wav");
                EXPECT_TRUE (writeWav (file, deviceRate, 2, (juce::int64) (hungToneSeconds * deviceRate),
                                       sine (pad->frequency, deviceRate, 0.5f)));
                auto& cart = model.getOrCreateCart (0, slot++);
                cart.name = pad->name;
                cart.filePath = file.getFullPathName();
                cart.hotkey = juce::String (pad->key).toUpperCase();
            }
        });
        ASSERT_TRUE (program.prepareOnJack (server));
        // No processing, so that a pad reaches the ports at its own level.
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::processingPreset, "0" },
                                                       { settings_key::cartWallLayout, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
    }

    void TearDown() override
    {
        // Never leave a stopped server behind: it ends with the fixture.
        resumeServer();
    }

    void stopServer()
    {
        ASSERT_EQ (::kill (server.pid(), SIGSTOP), 0);
        serverStopped = true;
    }

    void resumeServer()
    {
        if (std::exchange (serverStopped, false))
            ::kill (server.pid(), SIGCONT);
    }

    void startAndSettle()
    {
        ASSERT_TRUE (program.start ({ set.getFullPathName().toStdString() }));
        mainWindow = program.waitForMainWindow();
        ASSERT_TRUE (mainWindow.has_value()) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Loaded"); })) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return outage::deviceWorkingAgain (program); })) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return ! JackRecorder ("hung-probe", 1, 1.0).findOutputPorts (port).empty(); }))
            << program.log();
    }

    // Keys go to the main window (no window manager here: it is given the focus first).
    void pressKey (const std::string& key)
    {
        const auto window = std::to_string (mainWindow->id);
        ASSERT_TRUE (program.xdotool ({ "windowfocus", "--sync", window }));
        ASSERT_TRUE (program.xdotool ({ "key", key }));
    }

    // The program's log from `from` (a length of it) on.
    juce::String logSince (int from) const { return program.log().substring (from); }

    // The server stops under the running program, `early` pressed at once;
    // true once the program saw its callbacks stall and began to reopen its
    // device (which closes the device first).
    ::testing::AssertionResult stopServerUntilReopenBegins (const HungTonePad& early, int& from)
    {
        from = program.log().length();
        stopServer();
        if (HasFatalFailure())
            return ::testing::AssertionFailure() << "the server could not be stopped";
        pressKey (early.key);
        if (HasFatalFailure())
            return ::testing::AssertionFailure() << "the key could not be pressed";
        if (! pollProgramUntil ([&]
            {
                const auto since = logSince (from);
                return since.contains ("audio.recovery.heartbeat_stall_detected")
                    && since.contains ("audio.recovery.heartbeat_reinit_started");
            }))
            return ::testing::AssertionFailure() << "no stall seen\n" << program.log();
        return ::testing::AssertionSuccess();
    }

    // The same, and then true once the program shows the device lost.
    ::testing::AssertionResult stopServerUntilShownLost (const HungTonePad& early)
    {
        int from = 0;
        if (auto begun = stopServerUntilReopenBegins (early, from); ! begun)
            return begun;
        if (! pollProgramUntil ([&]
            {
                const auto since = logSince (from);
                return since.contains ("audio.recovery.banner_shown Audio device lost")
                    && since.contains ("[audio.jack] server not answering");
            }, 60000))
            return ::testing::AssertionFailure() << "the device was not shown lost\n" << program.log() << program.threadStacks();
        return ::testing::AssertionSuccess();
    }

    int sessionFileCount() const
    {
        return app::appDataRoot().getChildFile ("instances").getNumberOfChildFiles (juce::File::findFiles, "*.session.json");
    }

    int setLockCount() const
    {
        int n = 0;
        for (const auto& f : app::appDataRoot().getChildFile ("instances/locks").findChildFiles (juce::File::findFiles, false, "*.lock"))
            n += f.getFileName().startsWith ("Tarvelo-") ? 0 : 1;
        return n;
    }

    // With the program settled, its session file and Set lock there: the
    // server stopped until the program begins to reopen its device, then a
    // quit, which ends the program with 0 and leaves neither behind.
    void quitWhileTheServerIsStopped()
    {
        ASSERT_EQ (sessionFileCount(), 1);
        ASSERT_EQ (setLockCount(), 1);
        int from = 0;
        ASSERT_TRUE (stopServerUntilReopenBegins (earlyPad, from));

        program.process().signal (SIGTERM);
        const int status = program.process().wait (programWaitMs);
        EXPECT_EQ (status, 0) << program.log() << (program.process().isRunning() ? program.threadStacks() : std::string());
        EXPECT_EQ (sessionFileCount(), 0);
        EXPECT_EQ (setLockCount(), 0);
    }

    ProgramUnderTest program;
    JackServer server;
    bool serverStopped = false;
    // Closed with the fixture, once the server runs again.
    std::unique_ptr<JackMidiController> controller;
    TempDir scratch;
    juce::File set;
    const std::string port = "Tarvelo-1:out_1";
    std::optional<TopLevelWindow> mainWindow;
};
} // namespace

TEST_F (JackHungProcessTest, TheWindowAnswersWhileTheServerIsStoppedAndNothingPressedThenSoundsLater)
{
    ASSERT_NO_FATAL_FAILURE (startAndSettle());
    ASSERT_TRUE (stopServerUntilShownLost (earlyPad));

    // The window answers: a pad pressed now is refused by name.
    ASSERT_NO_FATAL_FAILURE (pressKey (latePad.key));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[status] No audio device: " + juce::String (latePad.name) + " not played");
    }, 30000)) << program.log() << program.threadStacks();
    program.screenshot ("jack-hung-device-lost.png");

    // The server runs again: the program plays its device again, under
    // its own client name, and nothing pressed meanwhile sounds.
    resumeServer();
    ASSERT_TRUE (pollProgramUntil ([&] { return outage::deviceWorkingAgain (program); })) << program.log();
    JackRecorder recorder ("hung-recorder", 1, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (outage::recordWithoutABreak (recorder, port, (size_t) (4 * deviceRate))) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.01) << "a press made while the server was stopped sounded later\n"
                                                    << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

TEST_F (JackHungProcessTest, AQuitWhileTheServerIsStoppedEndsTheProgramAndReleasesItsLocks)
{
    ASSERT_NO_FATAL_FAILURE (startAndSettle());
    ASSERT_NO_FATAL_FAILURE (quitWhileTheServerIsStopped());
}

TEST_F (JackHungProcessTest, AQuitWithAMidiControllerBoundWhileTheServerIsStoppedEndsTheProgramAndReleasesItsLocks)
{
    // A controller with pads and lights: the program listens to its pads
    // through a JACK MIDI input of its own.
    controller = std::make_unique<JackMidiController> ("controller", true);
    ASSERT_TRUE (controller->isOpen());
    ASSERT_NO_FATAL_FAILURE (startAndSettle());
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi] sync: bound [controller:midi_out]"); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return controller->outputConnectionCount() == 1; })) << program.log();
    ASSERT_NO_FATAL_FAILURE (quitWhileTheServerIsStopped());

    // Running again, the clients the program let go of are closed with it,
    // and the controller of the test can go.
    resumeServer();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto ports = runCommand ({ "jack_lsp", "-s", server.name() }, false, 20000);
        return ports.exitCode == 0 && ports.output.find ("controller:midi_out") != std::string::npos
            && ports.output.find ("Tarvelo") == std::string::npos;
    })) << runCommand ({ "jack_lsp", "-s", server.name() }).output;
}
