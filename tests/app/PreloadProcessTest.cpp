// The real program under Xvfb on a JACK dummy server of the test's own,
// with a Set of a dozen pads from 5 s to 10 minutes: once the Set opens
// every pad is prepared (a head first for the long ones, then the whole
// file) and every press plays from memory; after a restart with an empty
// cache, the 10-minute MP3 pressed at once plays to its end. The servers
// run faster than real time where the machine allows it, the long pad's
// with long periods, so that it is heard to its end in a few minutes.
#include "AppTestSupport.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/AppSettingsStore.h"
#include "settings/SettingsKeys.h"
#include "ui/cartwall/CartwallView.h"
#include "ui/theme/Theme.h"

#include "support/ChildProcess.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/MachineSlot.h"
#include "support/TestEnvironment.h"
#include "support/XScreen.h"
#include "support/XvfbDisplay.h"

#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Only a bound for a stalled program: on two cores shared with three other
// tests and a CPU hog, the last pad's whole 10-minute MP3 (decode, hash,
// peaks, loudness) was still being read after two minutes.
constexpr int preloadWaitMs = 300000;

// Polls at a pace that suits reading the program's log each time.
bool pollPreloadUntil (const std::function<bool()>& condition, int timeoutMs = preloadWaitMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
    return condition();
}

struct PreloadPadFile
{
    int seconds;
    int frequency;
    const char* extension;
};

// Slot i plays preloadPads[i]; the last one is the 10-minute MP3.
const PreloadPadFile preloadPads[] {
    { 5, 300, "wav" },    { 10, 350, "wav" },  { 20, 400, "flac" }, { 29, 450, "wav" },
    { 31, 500, "wav" },   { 45, 550, "flac" }, { 60, 600, "mp3" },  { 90, 650, "flac" },
    { 120, 700, "ogg" },  { 180, 750, "flac" }, { 300, 800, "mp3" }, { 600, 850, "mp3" },
};
constexpr int preloadPadCount = (int) std::size (preloadPads);
constexpr int longPreloadPad = preloadPadCount - 1;

// The centres of the connected areas of `colour` (give or take two levels)
// inside `area`, the marks drawn in it, row by row from the top left.
std::vector<juce::Point<int>> findReadinessMarks (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    area = area.getIntersection (image.getBounds());
    std::vector<char> seen ((size_t) (area.getWidth() * area.getHeight()), 0);
    const auto at = [&] (int x, int y) -> char& { return seen[(size_t) ((y - area.getY()) * area.getWidth() + (x - area.getX()))]; };
    const auto matches = [&] (int x, int y)
    {
        const auto p = image.getPixelAt (x, y);
        return std::abs (p.getRed() - colour.getRed()) <= 2 && std::abs (p.getGreen() - colour.getGreen()) <= 2
            && std::abs (p.getBlue() - colour.getBlue()) <= 2;
    };
    std::vector<juce::Point<int>> centres;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (at (x, y) || ! matches (x, y))
                continue;
            juce::Rectangle<int> extent (x, y, 1, 1);
            std::vector<juce::Point<int>> todo { { x, y } };
            at (x, y) = 1;
            while (! todo.empty())
            {
                const auto p = todo.back();
                todo.pop_back();
                extent = extent.getUnion ({ p.x, p.y, 1, 1 });
                for (const auto d : { juce::Point<int> (1, 0), juce::Point<int> (-1, 0), juce::Point<int> (0, 1), juce::Point<int> (0, -1) })
                {
                    const auto q = p + d;
                    if (area.contains (q) && ! at (q.x, q.y) && matches (q.x, q.y))
                    {
                        at (q.x, q.y) = 1;
                        todo.push_back (q);
                    }
                }
            }
            centres.push_back (extent.getCentre());
        }
    std::sort (centres.begin(), centres.end(), [] (juce::Point<int> a, juce::Point<int> b)
    {
        return std::abs (a.y - b.y) > 8 ? a.y < b.y : a.x < b.x;
    });
    return centres;
}

class PreloadProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! XvfbDisplay::available() || ! JackServer::available() || ! haveProgram ("ffmpeg")
            || ! haveProgram ("xdotool"))
            GTEST_SKIP() << "needs Xvfb, jackd, ffmpeg and xdotool";
        // The files first, beside the other tests: encoding them needs no
        // turn on the machine.
        ASSERT_NO_FATAL_FAILURE (writeShow());
        ASSERT_NO_FATAL_FAILURE (writeSettings());
        ASSERT_TRUE (programSlot.acquire());
        ASSERT_TRUE (display.start());
        ASSERT_TRUE (internWindowManagerAtoms (display.display()));
        ASSERT_TRUE (builtExecutable ("tarvelo").existsAsFile());
        server = std::make_unique<JackServer> (serverOptions());
        ASSERT_TRUE (server->start());
    }

    // The Set (or Sets) the program opens.
    virtual void writeShow() { writePadFiles(); }

    void writePadFiles()
    {
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Preload Show";
        // The files are encoded side by side: one after the other, the
        // encoders took a large part of the test's time on a busy machine.
        // Several tests here play the same files: what an earlier one made
        // is taken as it is.
        std::vector<FixtureRecipe> recipes;
        std::vector<std::unique_ptr<ChildProcess>> encoders;
        for (int i = 0; i < preloadPadCount; ++i)
        {
            const auto& p = preloadPads[i];
            const auto file = media.file ("pad-" + juce::String (i) + "." + p.extension);
            encoders.push_back (std::make_unique<ChildProcess>());
            std::vector<std::string> argv { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=" + std::to_string (p.frequency) + ":duration="
                                                + std::to_string (p.seconds) + ":sample_rate=44100",
                                            "-ac", "2", "-af", "volume=3" };
            // The fastest MP3 and FLAC encoder settings: the long MP3s took
            // the encoders most of their time.
            if (juce::String (p.extension) != "ogg" && juce::String (p.extension) != "wav")
                argv.insert (argv.end(), { "-compression_level", juce::String (p.extension) == "mp3" ? "9" : "0" });
            argv.push_back (file.getFullPathName().toStdString());
            recipes.emplace_back (argv, file);
            if (! recipes.back().takeKept())
                ASSERT_TRUE (encoders.back()->start (argv));
        }
        for (int i = 0; i < preloadPadCount; ++i)
        {
            if (encoders[(size_t) i]->pid() > 0) // not taken as kept
            {
                ASSERT_EQ (encoders[(size_t) i]->wait (5 * preloadWaitMs), 0) << "pad " << i;
                recipes[(size_t) i].keep();
            }
            const auto file = media.file ("pad-" + juce::String (i) + "." + preloadPads[i].extension);
            auto& cart = model.getOrCreateCart (0, i);
            cart.name = "Pad " + juce::String (i);
            cart.filePath = file.getFullPathName();
            // A second press stops the pad.
            cart.playback.playModeState = InheritState::override;
            cart.playback.playModeOverride = CartPlayMode::toggle;
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (setFile, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }

    virtual void writeSettings()
    {
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "JACK");
        state.setAttribute ("audioOutputDeviceName", "system");
        state.setAttribute ("audioInputDeviceName", "");
        ASSERT_TRUE (store.setString (settings_key::audioDeviceState, state.toString()));
        ASSERT_TRUE (store.setBool (settings_key::plannerTriggerLatencyProbe, true));
        // Room for every pad's whole file (the default caps the cache at 512 MiB).
        ASSERT_TRUE (store.setInt (settings_key::cacheBudgetMaxMB, 4096));
    }

    bool start() { return start (app, setFile); }

    // The program opening `set`; a second one hands it to the first and ends.
    // The deck draws on the message thread, as in the shared whole-program
    // rig: Xvfb's software GL redraws as fast as it can on loaded cores, and
    // once crashed the program in libGLX while it started.
    bool start (ChildProcess& program, const juce::File& set)
    {
        std::vector<std::string> argv { "/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>\"$TARVELO_TEST_STDERR\"",
                                        builtExecutable ("tarvelo").getFullPathName().toStdString(),
                                        set.getFullPathName().toStdString() };
        return program.start (argv, { "DISPLAY=" + display.display(),
                                      "TARVELO_TEST_STDERR=" + stderrFile.getFullPathName().toStdString(),
                                      "TARVELO_FORCE_NO_GL=1" });
    }

    juce::String programLog() const
    {
        const auto debugLog = isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log");
        return stderrFile.loadFileAsString() + debugLog.loadFileAsString();
    }

    // The index in the log of the first line that starts with `prefix` and
    // ends with the pad's path, -1 when there is none.
    int lineOf (const juce::StringArray& lines, const juce::String& prefix, int pad) const
    {
        const auto path = "path=" + media.file ("pad-" + juce::String (pad) + "." + preloadPads[pad].extension).getFullPathName();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith (prefix) && lines[i].endsWith (path))
                return i;
        return -1;
    }

    juce::StringArray logLines() const { return juce::StringArray::fromLines (programLog()); }

    // The last line of the program's log that starts with `prefix`.
    juce::String lastLineStartingWith (const juce::String& prefix) const
    {
        juce::String last;
        for (const auto& l : logLines())
            if (l.startsWith (prefix))
                last = l;
        return last;
    }

    // Recorded until a stopped pad's fade-out is over, so the next press
    // starts in silence.
    static bool waitForSilentTail (JackRecorder& recorder)
    {
        return pollPreloadUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return heard.size() > 9600 && peakOf (heard, heard.size() - 4800, heard.size()) < 0.01;
        }, 30000);
    }

    // The first frame of the recording that is not silent.
    static size_t onsetOf (const std::vector<float>& samples)
    {
        size_t onset = 0;
        while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
            ++onset;
        return onset;
    }

    // The program's Set is open and its deferred steps ran.
    bool waitForOpenSet()
    {
        return pollPreloadUntil ([&] { return programLog().contains ("[set-switch] deferred gen="); });
    }

    bool click (juce::Point<int> at)
    {
        return runCommand (xdotoolAt (at.x, at.y, { "click", "1" }), true, 20000).exitCode == 0;
    }

    juce::File screenshot (const juce::String& name)
    {
        const auto png = artifactDir ("app").getChildFile (name);
        png.deleteFile();
        EXPECT_TRUE (screenshotRoot (display.display(), png.getFullPathName().toStdString())) << name;
        return png;
    }

    // The program's output ports on the server, once its device is open.
    std::vector<std::string> programPorts (JackRecorder& recorder)
    {
        std::vector<std::string> ports;
        pollPreloadUntil ([&]
        {
            ports.clear();
            for (const auto& port : recorder.findOutputPorts (":out_"))
                if (port.rfind ("system:", 0) != 0)
                    ports.push_back (port);
            return ! ports.empty();
        }, 30000);
        std::sort (ports.begin(), ports.end());
        return ports;
    }

    // The cart wall of the program's main window on the screen.
    static juce::Rectangle<int> cartwallOnScreen()
    {
        MainLayoutInput input;
        input.deckSidebarShown = true; // the deck sits in the right sidebar
        input.bounds = { 0, 0, 1280, 800 };
        input.bankCount = 4;
        return layoutMainWindow (input).cartwall + juce::Point<int> (320, 140);
    }

    // The centre of a pad of the first Bank on the screen: the program's
    // cart wall laid out here, as the program lays it out (four panels, the
    // first showing the first Bank).
    juce::Point<int> padOnScreen (int slot)
    {
        if (gui == nullptr)
            gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        SetModel model;
        model.resetToNewSet();
        CartwallView view (model);
        view.setPanelCount (4);
        for (int p = 0; p < CartwallView::numPanels; ++p)
        {
            view.getPanel (p).setBankIndex (p);
            view.getPanel (p).setGridSize (model.banks[(size_t) p].gridRows, model.banks[(size_t) p].gridCols);
        }
        const auto area = cartwallOnScreen();
        view.setBounds (area.withZeroOrigin());
        auto* pad = view.getPanel (0).getPad (slot);
        return area.getPosition() + view.getLocalArea (pad, pad->getLocalBounds()).getCentre();
    }

    // Where each pad with a readiness mark shows it, once `count` of them
    // are on screen in `colour`.
    std::vector<juce::Point<int>> waitForMarks (juce::Colour colour, int count, const juce::String& picture)
    {
        std::vector<juce::Point<int>> marks;
        pollPreloadUntil ([&]
        {
            const auto image = juce::ImageFileFormat::loadFrom (screenshot (picture));
            marks = image.isValid() ? findReadinessMarks (image, cartwallOnScreen(), colour) : std::vector<juce::Point<int>>();
            return (int) marks.size() == count;
        }, 60000);
        return marks;
    }

    // 256-frame periods, run with a 1 ms wait between cycles.
    virtual JackServer::Options serverOptions() const { return { 48000, 256, 2, 0, 1000 }; }

    MachineSlot programSlot { "app-process", appProcessSlots() };
    XvfbDisplay display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui; // made once the display runs
    std::unique_ptr<JackServer> server;
    TempDir scratch;
    TempDir media;
    juce::File stderrFile { scratch.file ("stderr.txt") };
    juce::File setFile { app::appDataRoot().getChildFile ("sets").getChildFile ("Preload Show.tarvelo") };
    ChildProcess app;
};

// Two Sets whose first pad plays a media library asset (imported into the
// program's own media.db before it starts): the planner binds them, and the
// pads play from the planner's memory.
class PlannerProcessTest : public PreloadProcessTest
{
protected:
    struct Show
    {
        const char* name;
        int frequency;
        juce::File file;
    };

    void writeShow() override
    {
        const auto sets = app::appDataRoot().getChildFile ("sets");
        ASSERT_TRUE (sets.createDirectory());
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        for (auto& show : shows)
        {
            const auto tone = media.file (juce::String (show.name) + ".wav");
            const double hz = show.frequency;
            ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (toneSeconds * deviceRate), [hz] (int, juce::int64 i)
            {
                return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / deviceRate);
            }));
            const auto asset = library.importFile (tone, {});
            ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
            SetModel model;
            model.resetToNewSet();
            model.displayName = show.name;
            model.stableSetId = juce::Uuid().toString();
            for (auto& bank : model.banks)
                bank.stableBankId = juce::Uuid().toString();
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = show.name;
            cart.mediaAssetId = asset;
            cart.filePath = library.findAssetById (asset).has_value() ? tone.getFullPathName() : juce::String();
            cart.playback.playModeState = InheritState::override;
            cart.playback.playModeOverride = CartPlayMode::toggle;
            show.file = sets.getChildFile (juce::String (show.name) + ".tarvelo");
            SQLiteSetStore store;
            ASSERT_TRUE (store.open (show.file, SQLiteSetStore::OpenMode::ReadWrite));
            ASSERT_TRUE (store.save (model));
        }
        setFile = shows[0].file;
    }

    int linesStartingWith (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& l : logLines())
            n += l.startsWith (prefix) ? 1 : 0;
        return n;
    }

    // The index of the last line of `lines` that starts with `prefix`, -1
    // when there is none.
    static int lastLineIndex (const juce::StringArray& lines, const juce::String& prefix)
    {
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith (prefix))
                return i;
        return -1;
    }

    // The planner holds audio of the open Set: a grants report after the
    // `after`-th one shows resident memory.
    bool waitForPlannerResidency (int after)
    {
        return pollPreloadUntil ([&]
        {
            int seen = 0;
            for (const auto& l : logLines())
                if (l.startsWith ("[planner.grants]") && ++seen > after && ! l.contains (" residentMB=0 "))
                    return true;
            return false;
        });
    }

    // Presses the first pad, records it and checks it came from the
    // planner with the show's tone; a second press stops it on air, long
    // before the tone's own end.
    void pressAndHear (JackRecorder& recorder, const Show& show)
    {
        SCOPED_TRACE (show.name);
        const int before = linesStartingWith ("[L6a trigger]");
        const int stopsBefore = linesStartingWith ("[L6a stop] cart=1 posted=1");
        recorder.startRecording();
        ASSERT_TRUE (click (padOnScreen (0)));
        ASSERT_TRUE (pollPreloadUntil ([&] { return linesStartingWith ("[L6a trigger]") == before + 1; }, 30000)) << programLog();
        ASSERT_TRUE (pollPreloadUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; })
                >= (long) (deviceRate / 2);
        }, 30000)) << programLog();
        ASSERT_TRUE (click (padOnScreen (0)));
        ASSERT_TRUE (pollPreloadUntil ([&] { return linesStartingWith ("[L6a stop] cart=1 posted=1") == stopsBefore + 1; }, 30000))
            << "the stopping press did not reach the pad\n" << programLog();
        const bool silent = waitForSilentTail (recorder);
        recorder.stopRecording();

        // The sound ends well before the tone would have ended by itself:
        // the press stopped it.
        const auto samples = recorder.channel (0);
        const auto onset = onsetOf (samples);
        size_t lastLoud = samples.size();
        while (lastLoud > 0 && std::abs (samples[lastLoud - 1]) < 0.01f)
            --lastLoud;
        if (! silent || lastLoud >= onset + (size_t) ((toneSeconds - 2) * deviceRate))
        {
            screenshot ("planner-not-stopped.png");
            FAIL() << "still sounding after the stopping press: recorded=" << samples.size() << " onset=" << onset
                   << " lastLoud=" << lastLoud << "\n" << programLog();
        }

        const auto last = lastLineStartingWith ("[L6a trigger]");
        EXPECT_TRUE (last.contains (" tier=G-")) << last;
        EXPECT_TRUE (last.contains (" decodedNow=0 ")) << last;
        ASSERT_LT (onset + 9600, samples.size()) << "no sound";
        EXPECT_NEAR (zeroCrossingFrequency (samples, deviceRate, onset + 2400, onset + 9600), show.frequency * 1.0,
                     show.frequency * 0.03);
    }

    // Real time: a stopping press lands long before the tone's own end
    // however slow the machine is.
    JackServer::Options serverOptions() const override { return { 48000, 256, 2, 0, 0 }; }

    static constexpr int toneSeconds = 20;
    Show shows[2] { { "Planner One", 440, {} }, { "Planner Two", 660, {} } };
};

// The long pad is heard to its end: periods of 1024 frames (21 ms) with a
// 2 ms wait between them.
class LongPadProcessTest : public PreloadProcessTest
{
protected:
    JackServer::Options serverOptions() const override { return { 48000, 1024, 2, 0, 2000 }; }

    // The shortest head an operator can set: the press then outlasts its head
    // long before the whole 10-minute MP3 is decoded, on a fast machine too
    // (a quiet 8-core machine decoded it within 1.8 s of the press).
    static constexpr int headMs = 200;

    void writeSettings() override
    {
        PreloadProcessTest::writeSettings();
        juce::ApplicationProperties properties;
        properties.setStorageParameters (AppSettingsStore::makeStorageOptions (app::appDataRoot()));
        AppSettingsStore store (properties);
        ASSERT_TRUE (store.setInt (settings_key::hotstartHeadMs, headMs));
    }

    // The program's debug log, where its lines go once it has started.
    juce::StringArray debugLogLines() const
    {
        return juce::StringArray::fromLines (
            isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").loadFileAsString());
    }

    // How many lines the debug log had when the recorder had heard so many
    // frames, noted at each poll while the press is recorded: a silence
    // found in the recording is then shown with the lines logged meanwhile.
    struct LogMark
    {
        size_t frames;
        int lines;
    };

    // Polls `condition`, noting where the log and the recording are.
    bool pollMarking (JackRecorder& recorder, const std::function<bool()>& condition)
    {
        return pollPreloadUntil ([&]
        {
            logMarks.push_back ({ recorder.recordedFrames(), debugLogLines().size() });
            return condition();
        });
    }

    // The debug log's lines written while the recorder heard frames
    // `from` to `to` (give or take a poll).
    juce::String logWhileRecording (size_t from, size_t to) const
    {
        const auto lines = debugLogLines();
        int first = 0;
        int last = lines.size();
        for (const auto& mark : logMarks)
        {
            if (mark.frames <= from)
                first = mark.lines;
            if (mark.frames >= to)
            {
                last = std::max (first, mark.lines);
                break;
            }
        }
        juce::String text;
        for (int i = std::max (0, first); i < std::min (last, lines.size()); ++i)
            text << lines[i] << "\n";
        return text;
    }

    // Runs of at least 10 ms below the silence threshold in [from, to): a
    // playing tone never has one, however its recording was cut.
    struct Silence
    {
        size_t from;
        size_t frames;
    };

    static std::vector<Silence> silencesIn (const std::vector<float>& samples, size_t from, size_t to)
    {
        const auto shortest = (size_t) (test::deviceRate / 100);
        std::vector<Silence> found;
        to = std::min (to, samples.size());
        for (size_t i = from; i < to;)
        {
            if (std::abs (samples[i]) >= 0.01f)
            {
                ++i;
                continue;
            }
            const auto quietFrom = i;
            while (i < to && std::abs (samples[i]) < 0.01f)
                ++i;
            if (i - quietFrom >= shortest)
                found.push_back ({ quietFrom, i - quietFrom });
        }
        return found;
    }

    std::vector<LogMark> logMarks;
};

} // namespace

TEST_F (PreloadProcessTest, EveryPadOfAnOpenedSetIsPreparedAndEveryPressPlaysFromMemory)
{
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForOpenSet()) << programLog();
    screenshot ("preload-preparing.png");

    // Every pad's whole file comes into memory; a pad long enough for a
    // hot-start head has its head first. The badges follow: queued, head,
    // full.
    ASSERT_TRUE (pollPreloadUntil ([&]
    {
        const auto lines = logLines();
        for (int i = 0; i < preloadPadCount; ++i)
            if (lineOf (lines, "[preload] full installed", i) < 0)
                return false;
        return true;
    })) << programLog();
    const auto lines = logLines();
    for (int i = 0; i < preloadPadCount; ++i)
    {
        SCOPED_TRACE (preloadPads[i].seconds);
        const auto queued = lineOf (lines, "[hotstart] head job scheduled", i);
        const auto head = lineOf (lines, "[hotstart] head installed", i);
        const auto full = lineOf (lines, "[preload] full installed", i);
        ASSERT_GE (queued, 0);
        if (preloadPads[i].seconds >= 30)
        {
            ASSERT_GE (head, 0) << programLog();
            EXPECT_LT (queued, head);
            // The head's job is queued before the whole file's; both share
            // one pool, so on a starved machine a short pad's whole file may
            // land before its head, which is then simply not needed.
            EXPECT_LT (queued, full);
        }
        else
        {
            EXPECT_EQ (head, -1) << "too short for a head";
        }
    }

    // On screen: each of the twelve pads shows the mark of a whole file
    // in memory, at its top right.
    const auto marks = waitForMarks (builtInDarkTheme().success, preloadPadCount, "preload-ready.png");
    ASSERT_EQ ((int) marks.size(), preloadPadCount);

    // Each press plays from memory: no decode on the message thread, the
    // resident full sample chosen; the recording carries each pad's tone.
    JackRecorder recorder ("preload-recorder", 1, 60.0);
    ASSERT_TRUE (recorder.isOpen());
    const auto ports = programPorts (recorder);
    ASSERT_FALSE (ports.empty());
    ASSERT_TRUE (recorder.connectFrom (ports.front(), 0));
    for (int i = 0; i < preloadPadCount; ++i)
    {
        SCOPED_TRACE (preloadPads[i].seconds);
        const auto triggers = [&]
        {
            int n = 0;
            for (const auto& l : logLines())
                n += l.startsWith ("[L6a trigger]") ? 1 : 0;
            return n;
        };
        const int before = triggers();
        recorder.startRecording();
        ASSERT_TRUE (click (padOnScreen (i)));
        ASSERT_TRUE (pollPreloadUntil ([&] { return triggers() == before + 1; }, 30000)) << programLog();
        // A quarter of a second of the tone is in.
        ASSERT_TRUE (pollPreloadUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return std::count_if (heard.begin(), heard.end(), [] (float v) { return std::abs (v) >= 0.01f; })
                >= (long) (test::deviceRate / 4);
        }, 30000));
        ASSERT_TRUE (click (padOnScreen (i))); // toggle: the second press stops it
        ASSERT_TRUE (waitForSilentTail (recorder));
        recorder.stopRecording();

        const auto last = lastLineStartingWith ("[L6a trigger]");
        EXPECT_TRUE (last.contains (" decodedNow=0 ")) << last;
        const auto samples = recorder.channel (0);
        const auto onset = onsetOf (samples);
        ASSERT_LT (onset + 9600, samples.size()) << "no sound for pad " << i;
        EXPECT_GT (peakOf (samples, onset, onset + 256), 0.9 * peakOf (samples, onset + 2400, onset + 9600))
            << "full level from its first block";
        EXPECT_NEAR (zeroCrossingFrequency (samples, test::deviceRate, onset + 2400, onset + 9600), preloadPads[i].frequency * 1.0,
                     preloadPads[i].frequency * 0.03);
    }
    EXPECT_FALSE (programLog().contains ("[hotstart] cold-press head")) << programLog();
    EXPECT_FALSE (programLog().contains ("press deferred")) << programLog();

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (preloadWaitMs), 0) << programLog();
}

TEST_F (PlannerProcessTest, APadPlaysFromThePlannerAndASetSwitchReseedsThePlannerForTheNewSet)
{
    ASSERT_TRUE (start());
    ASSERT_TRUE (waitForOpenSet()) << programLog();
    ASSERT_TRUE (waitForPlannerResidency (0)) << programLog();

    JackRecorder recorder ("planner-recorder", 1, 3.0 * toneSeconds);
    ASSERT_TRUE (recorder.isOpen());
    const auto ports = programPorts (recorder);
    ASSERT_FALSE (ports.empty());
    ASSERT_TRUE (recorder.connectFrom (ports.front(), 0));
    pressAndHear (recorder, shows[0]);
    screenshot ("planner-first-set.png");

    // The spare host the next switch takes is built off the message thread
    // after each rotation.
    ASSERT_TRUE (pollPreloadUntil ([&]
    {
        const auto lines = logLines();
        return lastLineIndex (lines, "[planner-spare] built off-MT")
             > std::max (lastLineIndex (lines, "[planner-spare] hit gen="), lastLineIndex (lines, "[planner-spare] miss "));
    })) << programLog();

    // A second launch hands the other Set to the running program, which
    // reads it in the background and applies it later. The switch rotates
    // the planner host (taking the spare) and binds the new Set's pad, whose
    // cart id is the same as the old one's. Other rotations (a device rate
    // the host was not built for) may come before it, so the switch is
    // known by its own lines: its begin, then its rotation and its deferred
    // steps.
    const int timeouts = linesStartingWith ("[planner.park] TIMEOUT");
    ChildProcess second;
    ASSERT_TRUE (start (second, shows[1].file));
    EXPECT_EQ (second.wait (preloadWaitMs), 0) << programLog();
    const auto switchBegin = "phase=begin file=" + shows[1].file.getFullPathName();
    juce::String rotation;
    ASSERT_TRUE (pollPreloadUntil ([&]
    {
        const auto lines = logLines();
        int begin = -1;
        for (int i = 0; i < lines.size() && begin < 0; ++i)
            if (lines[i].startsWith ("[set-switch] gen=") && lines[i].endsWith (switchBegin))
                begin = i;
        if (begin < 0)
            return false;
        rotation = {};
        bool deferred = false;
        for (int i = begin + 1; i < lines.size(); ++i)
        {
            if (rotation.isEmpty() && (lines[i].startsWith ("[planner-spare] hit gen=") || lines[i].startsWith ("[planner-spare] miss ")))
                rotation = lines[i];
            deferred = deferred || lines[i].startsWith ("[set-switch] deferred gen=");
        }
        return rotation.isNotEmpty() && deferred;
    })) << programLog();
    EXPECT_TRUE (rotation.startsWith ("[planner-spare] hit gen=")) << rotation << "\n" << programLog();
    EXPECT_EQ (linesStartingWith ("[planner.park] TIMEOUT"), timeouts) << programLog();
    ASSERT_TRUE (waitForPlannerResidency (linesStartingWith ("[planner.grants]"))) << programLog();
    pressAndHear (recorder, shows[1]);
    screenshot ("planner-second-set.png");

    // The hosts the switches parked go once their voices have ended.
    EXPECT_TRUE (pollPreloadUntil ([&] { return programLog().contains ("[planner-graveyard] destroyed host off-MT"); }))
        << programLog();

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (preloadWaitMs), 0) << programLog();
}

// The hand-over from a long pad's head to its whole file: with an empty
// cache the 10-minute MP3 is pressed as soon as its Set is open, long before
// its whole file is decoded. It sounds on past its head until the whole file
// takes over, and on after that, without a gap.
TEST_F (LongPadProcessTest, WithAnEmptyCacheALongMp3PressedAtOnceSoundsPastItsHeadUntilItsWholeFileTakesOver)
{
    app::appDataRoot().getChildFile ("cache").deleteRecursively();
    ASSERT_TRUE (start());
    JackRecorder recorder ("handover-recorder", 1, preloadPads[longPreloadPad].seconds + 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (waitForOpenSet()) << programLog();
    const auto ports = programPorts (recorder);
    ASSERT_FALSE (ports.empty());
    ASSERT_TRUE (recorder.connectFrom (ports.front(), 0));
    // The click lands only once the main window is on screen where the
    // cart wall is looked for.
    const auto window = cartwallOnScreen();
    ASSERT_TRUE (pollPreloadUntil ([&]
    {
        for (const auto& w : listTopLevelWindows (display.display(), app.pid()))
            if (w.viewable && juce::Rectangle<int> (w.x, w.y, w.width, w.height).contains (window))
                return true;
        return false;
    }, 60000)) << "the main window is not on screen";
    recorder.startRecording();
    ASSERT_TRUE (click (padOnScreen (longPreloadPad)));
    ASSERT_TRUE (pollPreloadUntil ([&] { return programLog().contains ("[L6a trigger] cart=12 "); }, 30000))
        << "the press did not reach the pad\n" << programLog();
    ASSERT_TRUE (pollMarking (recorder, [&] { return programLog().contains ("[hotstart] full buffer ready, handoff posted"); }))
        << programLog();

    // Five more seconds of the pad once the whole file took over.
    const auto takenOver = recorder.recordedFrames();
    const auto afterwards = (size_t) (5 * test::deviceRate);
    ASSERT_TRUE (pollMarking (recorder, [&] { return recorder.recordedFrames() >= takenOver + afterwards; }))
        << recorder.recordedFrames();
    recorder.stopRecording();
    const auto samples = recorder.channel (0);
    const auto onset = onsetOf (samples);
    ASSERT_LT (onset, (size_t) (10 * test::deviceRate)) << "the press was not heard";
    ASSERT_GT (takenOver, onset + (size_t) (headMs * test::deviceRate / 1000)) << "the whole file was there before the head ended";
    EXPECT_TRUE (programLog().contains ("[hotstart] policy loaded enabled=true thresholdSeconds=30 headMs=" + juce::String (headMs)))
        << programLog();

    // No gap from the first block on, over the head's end and the
    // hand-over: where there is one, the log written around it.
    const auto seconds = [&] (size_t frame) { return juce::String ((double) (frame - onset) / test::deviceRate, 3) + " s"; };
    const auto gaps = silencesIn (samples, onset, takenOver + afterwards);
    if (! gaps.empty())
    {
        juce::String where;
        for (const auto& gap : gaps)
            where << "silent from " << seconds (gap.from) << " for " << (int) (gap.frames * 1000 / (size_t) test::deviceRate)
                  << " ms\n";
        const auto margin = (size_t) test::deviceRate;
        const auto& first = gaps.front();
        FAIL() << where << "the hand-over was posted at about " << seconds (takenOver)
               << "\nlogged while the first gap was recorded (give or take a second):\n"
               << logWhileRecording (first.from > margin ? first.from - margin : 0, first.from + first.frames + margin)
               << "\nthe whole log:\n" << programLog();
    }
    // And at the tone's level in every half second.
    const auto half = (size_t) (test::deviceRate / 2);
    for (size_t from = onset; from + half <= takenOver + afterwards; from += half)
        ASSERT_GT (rmsOf (samples, from, from + half), 0.1) << "quiet at " << seconds (from) << "\n" << programLog();
    EXPECT_FALSE (programLog().contains ("handoff dropped")) << programLog();
    RecordProperty ("handOverSeconds", seconds (takenOver).toStdString());
    RecordProperty ("continuation", lastLineStartingWith ("[hotstart] head continuation closed").toStdString());

    ASSERT_TRUE (click (padOnScreen (longPreloadPad))); // toggle: the second press stops it
    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (preloadWaitMs), 0) << programLog();
}

// Plays a 10-minute file in real time, holding the machine's turn for
// whole-program tests all along, so it is left out of the default run. Run it
// alone: build/tests/app/app_tests --gtest_also_run_disabled_tests
//   --gtest_filter='LongPadProcessTest.*PlaysToItsEnd'
TEST_F (LongPadProcessTest, DISABLED_WithAnEmptyCacheALongMp3PressedAtOncePlaysToItsEnd)
{
    // A start with an empty cache; the long pad is pressed as soon as the
    // Set is open, long before its whole file is decoded.
    app::appDataRoot().getChildFile ("cache").deleteRecursively();
    ASSERT_TRUE (start());
    JackRecorder recorder ("long-recorder", 1, preloadPads[longPreloadPad].seconds + 30.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (waitForOpenSet()) << programLog();
    const auto ports = programPorts (recorder);
    ASSERT_FALSE (ports.empty());
    ASSERT_TRUE (recorder.connectFrom (ports.front(), 0));
    recorder.startRecording();
    ASSERT_TRUE (click (padOnScreen (longPreloadPad)));
    screenshot ("preload-long-press.png");
    EXPECT_TRUE (pollPreloadUntil ([&] { return lineOf (logLines(), "[preload] full installed", longPreloadPad) >= 0; }));

    // Recorded until well past its end.
    const auto length = (size_t) (preloadPads[longPreloadPad].seconds * test::deviceRate);
    const auto endFrames = length + (size_t) (20 * test::deviceRate);
    ASSERT_TRUE (pollPreloadUntil ([&] { return recorder.recordedFrames() >= endFrames; }, 1800000)) << recorder.recordedFrames();
    recorder.stopRecording();
    const auto samples = recorder.channel (0);
    size_t onset = 0;
    while (onset < samples.size() && std::abs (samples[onset]) < 0.01f)
        ++onset;
    ASSERT_LT (onset, (size_t) (10 * test::deviceRate)) << "the press was not heard";
    size_t last = samples.size();
    while (last > onset && std::abs (samples[last - 1]) < 0.01f)
        --last;

    // It sounds to its end. The recorder, a client of its own, may miss a
    // cycle now and then on a busy machine (the server then runs it without
    // this client), so what it heard can come out a little shorter than
    // what was played, never longer; the head alone is 2 s.
    const double heardSeconds = (double) (last - onset) / test::deviceRate;
    RecordProperty ("heardSeconds", juce::String (heardSeconds, 2).toStdString());
    EXPECT_GT (heardSeconds, preloadPads[longPreloadPad].seconds * 0.9);
    EXPECT_LT (heardSeconds, preloadPads[longPreloadPad].seconds + 1.0);

    // Sound in every half second from the onset to its end; silence after it.
    const auto half = (size_t) (test::deviceRate / 2);
    for (size_t from = onset; from + 2 * half <= last; from += half)
        ASSERT_GT (rmsOf (samples, from, from + half), 0.1) << "silent at " << (double) (from - onset) / test::deviceRate << " s";
    EXPECT_LT (last + (size_t) (5 * test::deviceRate), samples.size()) << "it ended";

    const auto log = programLog();
    EXPECT_FALSE (log.contains ("handoff dropped reason=no-active-head-instance")) << log;
    EXPECT_TRUE (log.contains ("[hotstart] full buffer ready, handoff posted")) << log;

    app.signal (SIGTERM);
    EXPECT_EQ (app.wait (preloadWaitMs), 0) << log;
}
