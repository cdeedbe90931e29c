// The real program under Xvfb, playing through a JACK server of the test's
// own (dummy driver) that is ended and started again under a playing pad,
// five or twenty times in one run: the program lives through every loss, and
// the pad sounds again after each return, on a client named after the
// program and its instance number. How soon it returns is printed (the
// target is within 3 s of the server's return; a loaded machine may take
// longer, so the test waits for the sound rather than timing it).
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/ChildProcess.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XvfbDisplay.h"

#include "AppTestSupport.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// How long to wait for the pad after the server answers again: while the
// home device is gone, the watchdog looks for it at every check (about once
// a second) and opens it at the first that lists it.
constexpr int soundsAgainWithinMs = generousMs;

// Waits on the program and the JACK server at a gentle pace: each look
// reads the program's log or asks the server for its ports.
bool pollUntil (const std::function<bool()>& condition, int timeoutMs = generousMs)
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

class JackLossProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("xdotool"))
            GTEST_SKIP() << "needs Xvfb, jackd and xdotool";
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        ASSERT_TRUE (server.start());   // JACK_DEFAULT_SERVER, inherited by the program
    }

    bool start (ChildProcess& process, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString() };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        return process.start (argv, { "DISPLAY=" + display.display(),
                                      "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString() });
    }

    static juce::File debugLog()
    {
        return isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
    }

    juce::String programLog() const { return stderrFile.loadFileAsString() + debugLog().loadFileAsString(); }

    std::optional<TopLevelWindow> waitForMainWindow (ChildProcess& process)
    {
        std::optional<TopLevelWindow> found;
        pollUntil ([&]
        {
            for (const auto& w : listTopLevelWindows (display.display(), process.pid()))
                if (w.name == "Tarvelo" && w.width == 1280 && w.height == 800)
                    found = w;
            return process.isRunning() && found.has_value();
        });
        return found;
    }

    void playThroughServerRestarts (int restarts);

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    JackServer server;
    TempDir scratch;
    juce::File stderrFile { scratch.file ("stderr.txt") };
};

// The settings the program starts with: the JACK server's "system" device,
// and no processing, so that the pad reaches the ports at its own level.
void storeLossStartSettings()
{
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "JACK");
    state.setAttribute ("audioOutputDeviceName", "system");
    state.setAttribute ("audioInputDeviceName", "");
    storeSettings ({ { settings_key::audioDeviceState, state.toString() }, { settings_key::processingPreset, "0" } });
}

// A Set with one looped 1 kHz pad in toggle mode on the key "A".
juce::File writeLoopedPadSet (const TempDir& dir)
{
    const auto tone = dir.file ("bed.wav");
    EXPECT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (2 * deviceRate), sine (1000.0, deviceRate, 0.5f)));
    const auto setFile = dir.file ("loss.tarvelo");
    SetModel model;
    model.resetToNewSet();
    auto& cart = model.getOrCreateCart (0, 0);
    cart.name = "Bed";
    cart.filePath = tone.getFullPathName();
    cart.hotkey = "A";
    cart.playback.playModeState = InheritState::override;
    cart.playback.playModeOverride = CartPlayMode::toggle;
    cart.playback.behaviorState = InheritState::override;
    cart.playback.behaviorOverride = CartBehavior::looped;
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    return setFile;
}

// Records the program's first output port until the pad is heard (a peak
// of at least 0.2 in what arrived), or the deadline passes. Empty when it
// was heard, else what was missing; `heardAtMs` gets the moment it was
// heard (the recorder's own close comes after it). The program's client may
// be replaced while its watchdog reopens the device, also between two looks
// here (its port gone and back under the same name): the recorder follows it.
std::string padHeardBefore (const std::string& port, double deadline, double* heardAtMs = nullptr)
{
    const auto remaining = [&] { return (int) juce::jmax (0.0, deadline - juce::Time::getMillisecondCounterHiRes()); };
    JackRecorder recorder ("loss-recorder", 1, 10.0);
    if (! recorder.isOpen())
        return "the recorder could not open";
    std::string missing = "no port " + port;
    const bool heard = pollUntil ([&]
    {
        if (recorder.recordedFrames() >= 2400 && peakOf (recorder.channel (0)) >= 0.2)
        {
            if (heardAtMs != nullptr)
                *heardAtMs = juce::Time::getMillisecondCounterHiRes();
            return true;
        }
        if (recorder.findOutputPorts (port).empty())
        {
            missing = "no port " + port;
            return false;
        }
        if (missing.rfind ("no port", 0) == 0 || ! recorder.isConnectedFrom (port, 0))
        {
            if (missing == "silence")
                std::cout << "the recorder's connection went with a replaced client: connecting again" << std::endl;
            if (! recorder.connectFrom (port, 0))
                return false;
            recorder.startRecording();
            missing = "silence";
        }
        return false;
    }, remaining());
    if (heard)
        return {};
    if (missing == "silence")
        missing += " (" + std::to_string (recorder.recordedFrames()) + " frames recorded, peak "
                 + std::to_string (peakOf (recorder.channel (0))) + ")";
    return missing;
}
} // namespace

// The program plays the looped pad, and the server is ended (politely and
// killed in turn) and started again `restarts` times under it.
void JackLossProcessTest::playThroughServerRestarts (int restarts)
{
    storeLossStartSettings();
    const auto setFile = writeLoopedPadSet (scratch);

    ChildProcess app;
    ASSERT_TRUE (start (app, { setFile.getFullPathName().toStdString() }));
    const auto main = waitForMainWindow (app);
    ASSERT_TRUE (main.has_value()) << programLog();
    ASSERT_TRUE (pollUntil ([&] { return programLog().contains ("[status] Loaded"); })) << programLog();

    // The client carries the program's name and its instance number.
    const std::string port = "Tarvelo-1:out_1";
    {
        JackRecorder probe ("loss-probe", 1, 1.0);
        ASSERT_TRUE (pollUntil ([&] { return ! probe.findOutputPorts (port).empty(); })) << programLog();
    }

    // The pad starts on its key, once the window has the keyboard: without
    // a window manager, a click on an empty stretch of the window gives it.
    bool started = false;
    const auto window = std::to_string (main->id);
    for (int attempt = 0; attempt < 5 && ! started; ++attempt)
    {
        ASSERT_EQ (runCommand ({ "xdotool", "windowfocus", "--sync", window }).exitCode, 0);
        ASSERT_EQ (runCommand ({ "xdotool", "mousemove", "--window", window, "100", "100", "click", "1" }).exitCode, 0);
        ASSERT_EQ (runCommand ({ "xdotool", "key", "a" }).exitCode, 0);
        started = padHeardBefore (port, juce::Time::getMillisecondCounterHiRes() + 10000).empty();
    }
    ASSERT_TRUE (started) << programLog();

    double slowestReturnMs = 0.0;
    for (int cycle = 1; cycle <= restarts; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        const auto stderrBefore = stderrFile.loadFileAsString().length();
        const auto debugLogBefore = debugLog().loadFileAsString().length();
        ::kill (server.pid(), cycle % 2 == 0 ? SIGKILL : SIGTERM);
        server.stop();   // reaps it
        // The program notices the loss either from JACK's notice or, on a
        // busy machine where its watchdog looks first, from callbacks that
        // stopped coming; the server returns only after that.
        ASSERT_TRUE (pollUntil ([&]
        {
            const auto since = stderrFile.loadFileAsString().substring (stderrBefore)
                               + debugLog().loadFileAsString().substring (debugLogBefore);
            return since.contains ("[audio.jack] server lost")
                || since.contains ("audio.recovery.heartbeat_stall_detected");
        })) << (app.isRunning() ? "the program runs" : "the program ended") << "\n" << programLog()
            << (app.isRunning() ? threadStacksOf (app.pid()) : std::string());
        ASSERT_TRUE (app.isRunning()) << "exit status " << app.wait (0) << "\n" << programLog();

        ASSERT_TRUE (server.start());
        const auto back = juce::Time::getMillisecondCounterHiRes();
        double heardAt = 0.0;
        const auto missing = padHeardBefore (port, back + soundsAgainWithinMs, &heardAt);
        const auto tookMs = (missing.empty() ? heardAt : juce::Time::getMillisecondCounterHiRes()) - back;
        slowestReturnMs = juce::jmax (slowestReturnMs, tookMs);
        std::cout << "cycle " << cycle << ": sounding again " << tookMs << " ms after the server's return" << std::endl;
        ASSERT_EQ (missing, "") << tookMs << " ms after the server came back\n" << programLog()
                                << (app.isRunning() ? threadStacksOf (app.pid()) : std::string());
        ASSERT_TRUE (app.isRunning()) << "exit status " << app.wait (0) << "\n" << programLog();
    }
    std::cout << "slowest return: " << slowestReturnMs << " ms" << std::endl;

    // It ends as it always does.
    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (generousMs), 0) << programLog();
}

// Twenty restarts (about a minute and a half on a busy machine); five, a
// shorter look at the same path, on request (see README).
TEST_F (JackLossProcessTest, APlayingPadSoundsAgainAfterEachOfTwentyServerRestarts)
{
    playThroughServerRestarts (20);
}

TEST_F (JackLossProcessTest, DISABLED_APlayingPadSoundsAgainAfterEachOfFiveServerRestarts)
{
    playThroughServerRestarts (5);
}
