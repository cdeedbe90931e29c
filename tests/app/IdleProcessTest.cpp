// The real program under Xvfb on a JACK dummy server of the test's own, idle:
// a Set open with a short pad and a five-minute pad, the deck in the right
// sidebar with a 10-minute track loaded and paused, nothing playing.
// - Over 10 s no thread of the program wakes more than a few times a
//   second, apart from the message thread (its 30 Hz heartbeat and the
//   framework's repaint timer), JUCE's timer thread that drives the repaint
//   timer (the heartbeat is a kernel timer the message loop waits on), JACK's
//   own threads (once per cycle) and the two threads whose period a Part
//   sets. Each window that finds a busier thread prints every thread's
//   figures; the program gets a few windows to settle after its start (the
//   deck track's analysis, the pads' decodes).
// - After 30 s without any operator action, a press of each pad sounds at
//   full level from its first block, and the long pad plays on past its
//   head without a gap.
#include "AppTestSupport.h"
#include "DeckScreenTargets.h"
#include "ProgramUnderTest.h"
#include "RecentlyHeard.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "platform/DisplayRefreshRate.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/DeckRunOrderFixture.h"
#include "support/JackServer.h"
#include "support/ProcessThreads.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double deckHz = 440.0, shortPadHz = 660.0, longPadHz = 550.0;
// Long periods: JACK's own threads wake once per cycle, about 47 times a
// second, well apart from a thread polling every few milliseconds.
constexpr int jackPeriod = 1024;
constexpr double jackCyclesPerSecond = 48000.0 / jackPeriod;
// A thread that sleeps until work arrives wakes a handful of times in ten
// seconds; one that polls wakes hundreds of times a second.
constexpr double maxWakeupsPerSecond = 5.0;
constexpr double windowSeconds = 10.0;

// The most wake-ups a second a thread may have: the message thread runs the
// 30 Hz heartbeat and the repaint clock at the display's rate (Xvfb reports
// none, so the common 60 Hz), with room for X events; JUCE's timer thread
// looks at the clock ten times a second and wakes several times for each
// firing of the few timers left to it (JUCE's GL attachments look at their
// surfaces every 400 ms, its repaint timers rest at 1 Hz); libjack's threads
// carry the process's own name and wake once per cycle; the stall watchdog
// looks every 100 ms and the ingest-analysis scheduler every 50 ms, the
// periods the program gives them. The audio endpoint watcher sleeps until a
// card node, the JACK server's socket or the server's own notice of a port
// tells of a change (the program's JACK client hears those): at most a
// wake-up or two in a window. Every other thread: a few a second. (The
// tooltip window, which looks at the pointer 18 times a second, is put away
// while the pointer rests.)
double wakeupBoundOf (const ThreadUse& thread, pid_t pid, const std::string& processName)
{
    if (thread.tid == pid)
        return 1.5 * (platform::commonDisplayRefreshHz + 30.0);
    if (thread.name == "JUCE Timer")
        return 60.0;
    if (thread.name == processName)
        return 1.5 * jackCyclesPerSecond;
    if (thread.name == "stall watchdog")
        return 1.5 * 10.0;
    if (thread.name == "ingest-analysis")
        return 1.5 * 20.0;
    if (thread.name.rfind ("Audio endpoint", 0) == 0)
        return 2.0 / windowSeconds;
    return maxWakeupsPerSecond;
}
// Whether the process holds a timerfd that repeats every `periodNs`
// (/proc/<pid>/fdinfo of each timerfd gives its interval).
bool holdsKernelTimerWithPeriod (pid_t pid, long long periodNs)
{
    namespace fs = std::filesystem;
    const auto wanted = "it_interval: (0, " + std::to_string (periodNs) + ")";
    const fs::path process = "/proc/" + std::to_string (pid);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator (process / "fd", error))
    {
        if (fs::read_symlink (entry.path(), error).string() != "anon_inode:[timerfd]")
            continue;
        const auto info = juce::File ((process / "fdinfo" / entry.path().filename()).string()).loadFileAsString();
        if (info.contains (wanted))
            return true;
    }
    return false;
}

class IdleProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "ffmpeg", "sqlite3", "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_NO_FATAL_FAILURE (writeShow());
        ASSERT_TRUE (program.prepareOnJack (server));
    }

    // A 10-minute MP3 in the deck's run order; a Set whose first pad plays a
    // 5 s WAV and whose second a five-minute MP3, both toggles.
    void writeShow()
    {
        const auto encode = [&] (const juce::File& file, double hz, int seconds)
        {
            return makeFixture ({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "sine=frequency=" + std::to_string ((int) hz) + ":duration=" + std::to_string (seconds)
                                      + ":sample_rate=48000",
                                  "-ac", "2", "-af", "volume=3", "-compression_level", "9",
                                  file.getFullPathName().toStdString() },
                                file)
                       .exitCode
                   == 0;
        };
        const auto deckTrack = media.file ("deck track.mp3");
        const auto longPad = media.file ("long pad.mp3");
        const auto shortPad = media.file ("short pad.wav");
        ASSERT_TRUE (encode (deckTrack, deckHz, 600));
        ASSERT_TRUE (encode (longPad, longPadHz, 300));
        ASSERT_TRUE (writeWav (shortPad, deviceRate, 2, (juce::int64) (deviceRate * 5), sine (shortPadHz, deviceRate, 0.5f)));

        for (const auto* name : { "media.db", "media.db-wal", "media.db-shm" })
            app::appDataRoot().getChildFile (name).deleteFile();
        {
            MediaLibrary maker;
            ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
        }
        const auto seeded = querySqlite (mediaDb, deckRunOrderSql (deckTrack, 600000));
        ASSERT_FALSE (seeded.startsWith ("<error>")) << seeded;

        ASSERT_TRUE (setFile.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Idle Show";
        for (const auto& [slot, file] : { std::pair (0, shortPad), std::pair (1, longPad) })
        {
            auto& cart = model.getOrCreateCart (0, slot);
            cart.name = file.getFileNameWithoutExtension();
            cart.filePath = file.getFullPathName();
            cart.playback.playModeState = InheritState::override;
            cart.playback.playModeOverride = CartPlayMode::toggle;
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });
    }

    // Polls until the last 0.2 s of the recording holds a tone near `hz`
    // (`hz` 0: holds nothing).
    testing::AssertionResult hears (const JackRecorder& recorder, double hz)
    {
        RecentlyHeardSound heard;
        if (pollProgramUntil ([&]
            {
                heard = recentlyHeard (recorder, 0);
                if (hz == 0.0)
                    return recorder.recordedFrames() > (size_t) deviceRate && heard.peak < 1.0e-5;
                return heard.rms > 0.1 && std::abs (heard.hz - hz) < 20.0;
            }, 60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "rms " << heard.rms << " at " << heard.hz << " Hz, wanted " << hz
                                           << " Hz\n" << program.log();
    }

    // Clicks the pad and records it until `seconds` of it are in: the
    // recording from its first loud sample on.
    std::vector<float> pressAndRecord (JackRecorder& recorder, juce::Point<int> pad, double seconds)
    {
        recorder.startRecording();
        EXPECT_TRUE (program.click (pad));
        std::vector<float> samples;
        size_t onset = 0;
        pollProgramUntil ([&]
        {
            samples = recorder.channel (0);
            onset = 0;
            while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
                ++onset;
            return onset + (size_t) (seconds * deviceRate) < samples.size();
        }, 60000);
        EXPECT_TRUE (program.click (pad)); // toggle: the second press stops it
        return onset < samples.size() ? std::vector<float> (samples.begin() + (long) onset, samples.end()) : std::vector<float>();
    }

    // The longest run of near-silent samples, in frames.
    static size_t longestSilence (const std::vector<float>& samples)
    {
        size_t longest = 0, run = 0;
        for (const auto v : samples)
        {
            run = std::abs (v) < 0.01f ? run + 1 : 0;
            longest = std::max (longest, run);
        }
        return longest;
    }

    JackServer server { JackServer::Options { .period = jackPeriod } };
    ProgramUnderTest program;
    TempDir media;
    juce::File mediaDb { app::appDataRoot().getChildFile ("media.db") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Idle Show.tarvelo") };
};
} // namespace

TEST_F (IdleProcessTest, AnIdleProgramSleepsAndAPressAfterHalfAMinuteSoundsInItsFirstBlock)
{
    program.deckAtDefaults();
    ASSERT_TRUE (program.start ({ setFile.getFullPathName().toStdString() }));
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=1"); })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); })) << program.log();
    EXPECT_TRUE (program.log().contains ("reports no refresh rate: windows on it repaint at 60 Hz")) << program.log();
    EXPECT_TRUE (program.log().contains ("[display] repaints: 60 Hz from a kernel timer while a window is on screen"))
        << program.log();
    const pid_t pid = program.process().pid();
    const auto processName = sampleThreads (pid)[pid].name;

    JackRecorder recorder ("idle-recorder", 1, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (recorder.connectFromProgramOutput (":out_", 0, 30000)) << program.log();
    recorder.startRecording();

    // The run order's first row played by a double click, then paused: the
    // deck shows its track loaded, and nothing plays.
    const auto window = ProgramUnderTest::boundsOf (*main);
    const auto deck = deckOnScreenIn (window);
    const auto row = deckFirstRowCentre (deck);
    ASSERT_TRUE (program.doubleClick (row));
    ASSERT_TRUE (hears (recorder, deckHz));
    ASSERT_TRUE (program.click (deck.at (deck.layout.play)));
    const auto lastAction = std::chrono::steady_clock::now();
    recorder.startRecording();
    ASSERT_TRUE (hears (recorder, 0.0));
    recorder.stopRecording();

    // Windows of 10 s until one finds every thread asleep.
    std::vector<ThreadUse> use;
    std::vector<ThreadUse> busy;
    for (int attempt = 0; attempt < 12; ++attempt)
    {
        const auto before = sampleThreads (pid);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (windowSeconds));
        const auto after = sampleThreads (pid);
        ASSERT_FALSE (after.empty()) << "the program ended\n" << program.log();
        use = threadUseBetween (before, after, std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count());
        busy.clear();
        for (const auto& thread : use)
            if (thread.wakeupsPerSecond > wakeupBoundOf (thread, pid, processName))
                busy.push_back (thread);
        if (busy.empty())
            break;
    }
    EXPECT_TRUE (busy.empty()) << "threads that kept waking:\n" << describeThreadUse (busy) << "every thread:\n"
                               << describeThreadUse (use);
    std::cout << "[ idle ] every thread over the last window:\n" << describeThreadUse (use);
    EXPECT_TRUE (holdsKernelTimerWithPeriod (pid, 1'000'000'000LL / 30))
        << "the heartbeat: a kernel timer at 30 Hz that the message loop waits on";

    // Half a minute after the operator's last action, each pad sounds at
    // full level from its first block.
    std::this_thread::sleep_until (lastAction + std::chrono::seconds (30));
    const auto padArea = [&] (int slot) { return padCentre (window, slot, 1); };
    for (const auto& [slot, hz] : { std::pair (0, shortPadHz), std::pair (1, longPadHz) })
    {
        SCOPED_TRACE (slot);
        const double seconds = slot == 1 ? 6.0 : 1.0;
        const auto heard = pressAndRecord (recorder, padArea (slot), seconds);
        ASSERT_GT (heard.size(), (size_t) (seconds * deviceRate)) << program.log();
        EXPECT_GT (peakOf (heard, 0, jackPeriod), 0.9 * peakOf (heard, 2400, 9600)) << "full level from its first block";
        EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, 2400, 9600), hz, hz * 0.03);
        // Past its head too: no gap of 10 ms or more.
        EXPECT_LT (longestSilence (std::vector<float> (heard.begin(), heard.begin() + (long) (seconds * deviceRate))),
                   (size_t) (deviceRate / 100))
            << program.log();
        recorder.startRecording();
        ASSERT_TRUE (hears (recorder, 0.0));
    }
    recorder.stopRecording();

    // The tooltip window put away while the pointer rests comes back when it
    // moves: the listen button's tip shows.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[tooltips] resting"); }, 60000)) << program.log();
    // The program's text fields had the desktop poll the pointer; it rests too.
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[tooltips] resting: the desktop's pointer poll stopped"); },
                                   60000))
        << program.log();
    const auto listen = deck.at (deck.layout.listen);
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (listen.x), std::to_string (listen.y) }));
    EXPECT_TRUE (pollProgramUntil ([&]
    {
        for (const auto& w : listTopLevelWindows (program.displayName(), pid))
            if (w.viewable && w.name == "tooltip")
                return true;
        return false;
    }, 60000)) << describeWindows (program.displayName(), pid) << program.log();
    EXPECT_TRUE (program.log().contains ("[tooltips] awake: the pointer moved")) << program.log();
    program.screenshot ("idle-listen-tooltip.png");

    // Minimised, the windows are not painted: the message thread wakes for
    // its heartbeat and little else, JUCE's timer thread as on screen.
    const auto padPoint = padArea (0);
    const auto padPixel = screenPixel (program.displayName(), padPoint.x, padPoint.y);
    ASSERT_GE (minimiseWindowsOf (program.displayName(), (long) pid), 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[display] no window on screen: repaints rest"); }))
        << program.log();
    std::vector<ThreadUse> minimised;
    const auto wakeupsOf = [&] (pid_t tid)
    {
        for (const auto& thread : minimised)
            if (thread.tid == tid)
                return thread.wakeupsPerSecond;
        return 0.0;
    };
    for (int attempt = 0; attempt < 6; ++attempt)
    {
        const auto before = sampleThreads (pid);
        const auto from = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (std::chrono::seconds (5));
        minimised = threadUseBetween (before, sampleThreads (pid),
                                      std::chrono::duration<double> (std::chrono::steady_clock::now() - from).count());
        if (wakeupsOf (pid) <= 1.5 * 30.0)
            break;
    }
    EXPECT_LE (wakeupsOf (pid), 1.5 * 30.0) << "the message thread while every window is minimised\n"
                                            << describeThreadUse (minimised);
    const auto minimisedPixel = screenPixel (program.displayName(), padPoint.x, padPoint.y);
    EXPECT_NE (minimisedPixel, padPixel) << "the pad is off screen";

    // Restored, the window is painted again at once and a press sounds.
    ASSERT_GE (restoreWindowsOf (program.displayName(), (long) pid), 1);
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[display] a window is on screen: repaints at 60 Hz"); }))
        << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return screenPixel (program.displayName(), padPoint.x, padPoint.y) == padPixel; }))
        << "the pad is painted again";
    program.screenshot ("idle-restored.png");
    recorder.startRecording();
    ASSERT_TRUE (program.click (padPoint));
    EXPECT_TRUE (hears (recorder, shortPadHz));
    ASSERT_TRUE (program.click (padPoint));
    ASSERT_TRUE (hears (recorder, 0.0));
    recorder.stopRecording();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
