// The real program under Xvfb on a JACK dummy server of the test's own that
// is ended under it and started again, driven as an operator does:
//
// - while the server is gone, three pads pressed on their keys, the master
//   knob dragged for two seconds and the toolbar's Stop pressed: every press
//   is refused on the status line, and once the server is back the program
//   plays nothing of them; a pad pressed then sounds at once;
// - fifty presses of a 25-minute pad (a hot-start head and the file behind
//   it, its whole decode past the cache budget) during the outage, and fifty
//   more with the server up: the program's threads and resident memory come
//   back to where they were once the pad stops;
// - the deck's Play pressed while the server is gone, its track paused:
//   refused on the status line, the track does not start by itself once the
//   server is back, and Play then starts it.
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "settings/SettingsKeys.h"
#include "ui/chrome/ToolbarComponent.h"

#include "support/AudioFixtures.h"
#include "support/DeckRunOrderFixture.h"
#include "support/JackServer.h"
#include "support/ProcessMemory.h"
#include "support/TestEnvironment.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "DeckScreenTargets.h"
#include "ProgramUnderTest.h"
#include "ServerOutageSteps.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// What the three short pads play, one tone each.
struct TonePad
{
    const char* name;
    const char* key;
    double frequency;
};
const TonePad tonePads[] { { "Tone A", "a", 440.0 }, { "Tone S", "s", 550.0 }, { "Tone D", "d", 660.0 } };
constexpr double toneSeconds = 20.0;    // long enough to be heard whenever a left-over press would start
constexpr int longPadSeconds = 25 * 60;
constexpr int pressesOfTheLongPad = 50;
constexpr int spareThreads = 3;          // a pool thread or two may come and go meanwhile
constexpr std::int64_t spareKiB = 4 * 1024;

// The lines of `log` that contain `text`.
int linesContaining (const juce::String& log, const juce::String& text)
{
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (log))
        n += line.contains (text) ? 1 : 0;
    return n;
}


class AudioOutageProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "ffmpeg" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        // The files first: encoding them needs no turn on the machine.
        ASSERT_NO_FATAL_FAILURE (writeShow());
        ASSERT_TRUE (program.prepareOnJack (server));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        // No processing, so the pads reach the ports at their own level; the
        // smallest cache budget, so the long pad's whole file is never
        // decoded and each of its presses plays a head and the file after it.
        storeStartSettings ("system", [] (AppSettingsStore& store)
        {
            ASSERT_TRUE (store.setString (settings_key::processingPreset, "0"));
            ASSERT_TRUE (store.setString (settings_key::cacheBudgetMaxMB, "1"));
            ASSERT_TRUE (store.setString (settings_key::cartWallLayout, "1"));
        });
    }

    void writeShow()
    {
        const auto longFile = scratch.file ("long.mp3");
        ASSERT_EQ (makeFixture ({ "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=330:sample_rate=48000:duration=" + std::to_string (longPadSeconds),
                                  "-ac", "1", "-b:a", "32k", longFile.getFullPathName().toStdString() },
                                longFile).exitCode, 0);
        set = writeSetFile (scratch.file ("outage.tarvelo"), [&] (SetModel& model)
        {
            int slot = 0;
            for (const auto& pad : tonePads)
            {
                const auto file = scratch.file (juce::String (pad.name).replace (" ", "-") + ".wav");
                EXPECT_TRUE (writeWav (file, deviceRate, 2, (juce::int64) (toneSeconds * deviceRate),
                                       sine (pad.frequency, deviceRate, 0.5f)));
                auto& cart = model.getOrCreateCart (0, slot++);
                cart.name = pad.name;
                cart.filePath = file.getFullPathName();
                cart.hotkey = juce::String (pad.key).toUpperCase();
                toneIds.push_back (cart.id);
            }
            auto& longPad = model.getOrCreateCart (0, slot);
            longPad.name = "Long";
            longPad.filePath = longFile.getFullPathName();
            longPad.hotkey = "F";
            longId = longPad.id;
        });
    }

    // The program on the show, its Set loaded, its pads prepared: the tones
    // decoded whole, the long pad's head in memory and its whole decode refused.
    void startAndSettle()
    {
        ASSERT_TRUE (program.start ({ set.getFullPathName().toStdString() }));
        mainWindow = program.waitForMainWindow();
        ASSERT_TRUE (mainWindow.has_value()) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Loaded"); })) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto log = program.log();
            for (const auto id : toneIds)
                if (! log.contains ("[preload] full installed cartId=" + juce::String (id) + " "))
                    return false;
            return log.contains ("[hotstart] head installed cartId=" + juce::String (longId) + " ")
                && log.contains ("reason=longer-than-budget cartId=" + juce::String (longId) + " ");
        })) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return ! JackRecorder ("outage-probe", 1, 1.0).findOutputPorts (port).empty(); }))
            << program.log();
    }

    // Keys go to the main window (no window manager here: it is given the focus first).
    void pressKey (const std::string& key, int times = 1)
    {
        const auto window = std::to_string (mainWindow->id);
        ASSERT_TRUE (program.xdotool ({ "windowfocus", "--sync", window }));
        ASSERT_TRUE (program.xdotool ({ "key", "--repeat", std::to_string (times), "--delay", "40", key }));
    }

    juce::Rectangle<int> mainBounds() const { return ProgramUnderTest::boundsOf (*mainWindow); }

    // The master knob held and moved up and down for two seconds.
    void dragMasterKnob()
    {
        const auto knob = toolbarPartOnScreen (mainBounds(), [] (ToolbarComponent& t) -> juce::Component& { return t.getMasterKnob(); });
        ASSERT_TRUE (program.moveThen (knob.getCentre(), { "mousedown", "1" }));
        const auto until = juce::Time::getMillisecondCounterHiRes() + 2000.0;
        for (int step = 0; juce::Time::getMillisecondCounterHiRes() < until; ++step)
            ASSERT_TRUE (program.xdotool ({ "mousemove_relative", "--", "0", step % 20 < 10 ? "-4" : "4" }));
        ASSERT_TRUE (program.xdotool ({ "mouseup", "1" }));
    }

    int threads() { return processThreadCount (program.process().pid()); }
    std::int64_t residentKiB() { return processStatusKiBOf (program.process().pid(), "VmRSS:"); }

    // Threads and memory come back within the spare margins of `threadsBefore`
    // and `kibBefore`; the figures when they do not.
    std::string comesBack (int threadsBefore, std::int64_t kibBefore)
    {
        if (pollProgramUntil ([&] { return threads() <= threadsBefore + spareThreads && residentKiB() <= kibBefore + spareKiB; }, 60000))
            return {};
        return "threads " + std::to_string (threadsBefore) + " -> " + std::to_string (threads()) + ", VmRSS "
             + std::to_string (kibBefore) + " KiB -> " + std::to_string (residentKiB()) + " KiB";
    }

    ProgramUnderTest program;
    JackServer server;
    TempDir scratch;
    juce::File set;
    std::vector<int> toneIds;
    int longId = -1;
    const std::string port = "Tarvelo-1:out_1";
    std::optional<TopLevelWindow> mainWindow;
};

// A fresh profile whose deck run order holds one minute of a 440 Hz tone.
class DeckOutageProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepareOnJack (server));
        ASSERT_TRUE (program.freshProfile ({ { settings_key::cartWallLayout, "1" } }));
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        const auto track = media.file ("deck track.wav");
        ASSERT_TRUE (writeWav (track, deviceRate, 2, (juce::int64) (60 * deviceRate), sine (deckHz, deviceRate, 0.5f)));
        {
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
        }
        const auto seeded = querySqlite (app::appDataRoot().getChildFile ("media.db"), deckRunOrderSql (track, 60000));
        ASSERT_FALSE (seeded.startsWith ("<error>")) << seeded;
    }

    static constexpr double deckHz = 440.0;
    const std::string port = "Tarvelo-1:out_1";
    ProgramUnderTest program;
    JackServer server;
    TempDir media;
};
} // namespace

TEST_F (AudioOutageProcessTest, PressesWhileTheServerIsGoneAreRefusedNeverPlayedLaterAndLeaveNothingBehind)
{
    ASSERT_NO_FATAL_FAILURE (startAndSettle());

    // The server goes; the program notices.
    ASSERT_TRUE (outage::endServerUntilNoticed (server, program)) << program.log();

    // Three pads, the master knob, Stop: each press is refused by name.
    for (const auto& pad : tonePads)
    {
        ASSERT_NO_FATAL_FAILURE (pressKey (pad.key));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            return program.log().contains ("[status] No audio device: " + juce::String (pad.name) + " not played");
        }, 30000)) << pad.name << "\n" << program.log();
    }
    ASSERT_NO_FATAL_FAILURE (dragMasterKnob());
    const auto stop = toolbarPartOnScreen (mainBounds(), [] (ToolbarComponent& t) -> juce::Component& { return t.getStopButton(); });
    ASSERT_TRUE (program.click (stop.getCentre()));

    // Fifty presses of the long pad: refused, and nothing is made for them.
    const auto refusedLong = "[cue.launch] cartId=" + juce::String (longId) + " not played (no audio device running)";
    const int threadsBefore = threads();
    const auto kibBefore = residentKiB();
    ASSERT_NO_FATAL_FAILURE (pressKey ("f", pressesOfTheLongPad));
    ASSERT_TRUE (pollProgramUntil ([&] { return linesContaining (program.log(), refusedLong) == pressesOfTheLongPad; }, 60000))
        << linesContaining (program.log(), refusedLong) << " refused\n" << program.log();
    EXPECT_EQ (comesBack (threadsBefore, kibBefore), "") << "during the outage";

    // The server is back. Nothing the program was asked meanwhile sounds.
    ASSERT_TRUE (server.start());
    // The program's client may be replaced while its watchdog reopens the
    // device: the recorder follows it, and a quiet stretch counts only when
    // the recorder stayed connected all through it.
    JackRecorder recorder ("outage-recorder", 1, 180.0);
    ASSERT_TRUE (recorder.isOpen());
    const auto connected = [&] { return outage::linkedToProgram (recorder, port); };
    ASSERT_TRUE (outage::recordWithoutABreak (recorder, port, (size_t) (4 * deviceRate))) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.01) << "something of the outage sounded after the return\n" << program.log();

    // A pad pressed now sounds at once, its own tone alone.
    const auto heardFrom = recorder.recordedFrames();
    const int refusedBefore = linesContaining (program.log(), "[status] No audio device: Tone A not played");
    ASSERT_NO_FATAL_FAILURE (pressKey ("a"));
    ASSERT_TRUE (pollProgramUntil ([&] { return connected() && peakOf (recorder.channel (0), heardFrom) >= 0.2; }, 30000))
        << (linesContaining (program.log(), "[status] No audio device: Tone A not played") > refusedBefore
                ? "refused: the device was not back yet\n" : "")
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= heardFrom + (size_t) (2 * deviceRate); }));
    const auto samples = recorder.channel (0);
    size_t onset = heardFrom;
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset + (size_t) deviceRate, samples.size());
    EXPECT_NEAR (zeroCrossingFrequency (samples, deviceRate, onset + 2400, onset + (size_t) deviceRate), 440.0, 440.0 * 0.03);
    EXPECT_EQ (linesContaining (program.log(), "[status] No audio device: Tone A not played"), refusedBefore);
    ASSERT_NO_FATAL_FAILURE (pressKey ("space"));

    // Fifty presses of the long pad with the server up: each restarts it
    // on a head and the file after it; once it stops, what they took is back.
    // It is pressed once first, so that what a first bridge sets up for good
    // (the decoder's tables, a thread's heap) is in the figures before.
    ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0), recorder.recordedFrames() - 4800) < 0.01; }));
    const auto startedLong = "[hotstart] trigger used head buffer cartId=" + juce::String (longId) + " ";
    ASSERT_NO_FATAL_FAILURE (pressKey ("f"));
    ASSERT_TRUE (pollProgramUntil ([&] { return linesContaining (program.log(), startedLong) == 1; }, 30000)) << program.log();
    ASSERT_NO_FATAL_FAILURE (pressKey ("space"));
    const int threadsUp = threads();
    const auto kibUp = residentKiB();
    ASSERT_NO_FATAL_FAILURE (pressKey ("f", pressesOfTheLongPad));
    ASSERT_TRUE (pollProgramUntil ([&] { return linesContaining (program.log(), startedLong) == 1 + pressesOfTheLongPad; }, 60000))
        << linesContaining (program.log(), startedLong) << " started\n" << program.log();
    // (ffmpeg's sine source plays at an eighth of full scale)
    ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0), recorder.recordedFrames() - 4800) >= 0.05; }))
        << "the long pad is heard\n" << program.log();
    ASSERT_NO_FATAL_FAILURE (pressKey ("space"));
    EXPECT_EQ (comesBack (threadsUp, kibUp), "") << "with the server up";
    std::cout << "threads " << threadsBefore << " / " << threadsUp << " -> " << threads() << ", VmRSS " << kibBefore
              << " / " << kibUp << " -> " << residentKiB() << " KiB" << std::endl;

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

TEST_F (DeckOutageProcessTest, APlayWhileTheServerIsGoneIsRefusedAndTheTrackDoesNotStartByItselfLater)
{
    program.deckAtDefaults();
    ASSERT_TRUE (program.start ({}));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=1"); })) << program.log();
    const auto deck = deckOnScreenIn (ProgramUnderTest::boundsOf (*main));

    // The run order's row played by a double click and heard, then paused.
    {
        JackRecorder before ("deck-outage-before", 1, 60.0);
        ASSERT_TRUE (before.isOpen());
        ASSERT_TRUE (pollProgramUntil ([&] { return outage::linkedToProgram (before, port); })) << program.log();
        before.startRecording();
        ASSERT_TRUE (program.doubleClick (deckFirstRowCentre (deck)));
        ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (before.channel (0)) >= 0.2; })) << program.log();
        ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto frames = before.recordedFrames();
            return frames > 4800 && peakOf (before.channel (0), frames - 4800) < 0.01;
        })) << "the deck paused\n" << program.log();
    }

    // The server goes; Play is refused by name.
    ASSERT_TRUE (outage::endServerUntilNoticed (server, program)) << program.log();
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains ("[deck] play refused (no audio device running) title=")
            && log.contains ("[status] No audio device: ") && log.contains (" not played");
    }, 30000)) << program.log();

    // The server is back and the program's device works again: the deck
    // stays quiet through four seconds heard without a break.
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (pollProgramUntil ([&] { return outage::deviceWorkingAgain (program); })) << program.log();
    JackRecorder recorder ("deck-outage-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (outage::recordWithoutABreak (recorder, port, (size_t) (4 * deviceRate))) << program.log();
    EXPECT_LT (peakOf (recorder.channel (0)), 0.01) << "the refused Play sounded after the return\n" << program.log();

    // Play now starts the track.
    const auto heardFrom = recorder.recordedFrames();
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    ASSERT_TRUE (pollProgramUntil ([&] { return outage::linkedToProgram (recorder, port) && peakOf (recorder.channel (0), heardFrom) >= 0.2; },
                                   30000))
        << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
