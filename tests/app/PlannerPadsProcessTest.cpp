// The real program under Xvfb on a JACK dummy server of the test's own, with
// a Set of media library pads over four Banks (the library imported into the
// program's own media.db before it starts) and the trigger probe on:
//
// - once the preloads settle, the pads of a Bank no panel shows, fired by a
//   MIDI controller, and a pad on screen, pressed by its key, start from
//   what is resident: no decode at the press, no deferred press;
// - a long library pad in multi concurrency and restart mode pressed twice
//   within two seconds restarts: the recording holds one copy of its file
//   that starts again at the second press, sample for sample, never two
//   that overlap (the second press takes the armed stream over);
// - a hot cue pad's press is logged while a second process holds media.db's
//   write lock;
// - a six-hour file on a pad never takes more memory than the cache budget
//   allows, and the pad stays ready;
// - with the deck at its defaults and nothing loaded, the deck draws no
//   frame over ten seconds;
// - with the deck at its defaults, a library pad trimmed in the cue pad
//   editor and pressed as soon as the editor closes sounds from its new
//   start in its first blocks, and a 15 kHz tone at 44.1 kHz on a library
//   pad plays at 48 kHz with nothing else above -90 dB of it.
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"
#include "CueEditorLayout.h"
#include "ui/editor/CartEditorComponent.h"
#include "ui/editor/PlaybackCuePage.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/Spectrum.h"
#include "support/TestEnvironment.h"

#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fstream>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int hiddenPadNote = 50, hiddenBedNote = 51;
constexpr double longPadSeconds = 150.0; // past the planner's 120 s full-load window: a head and a stream
constexpr double headSeconds = 3.0;      // the planner's head

// The lines of the program's log that start with `prefix`.
juce::StringArray plannerLogLines (const juce::String& log, const juce::String& prefix)
{
    juce::StringArray out;
    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.startsWith (prefix))
            out.add (line);
    return out;
}

// VmRSS of a process in bytes, 0 when it cannot be read.
std::uint64_t plannerResidentBytes (pid_t pid)
{
    std::ifstream status ("/proc/" + std::to_string (pid) + "/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return (std::uint64_t) std::stoull (line.substr (6)) * 1024;
    return 0;
}

// The first frame whose level reaches 0.01, the end when none does.
size_t plannerOnsetFrame (const std::vector<float>& samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (std::abs (samples[i]) >= 0.01f)
            return i;
    return samples.size();
}

// The planner's coverage audit has counted at least `pads` pads on screen
// that start at once, and none that would not.
bool plannerWarmOnScreen (const juce::String& log, int pads)
{
    for (const auto& line : plannerLogLines (log, "[L5a coverage] "))
        if (line.fromFirstOccurrenceOf (" instant=", false, false).getIntValue() >= pads
            && line.contains (" masked=0 exposed=0 noV10=0 "))
            return true;
    return false;
}

class PlannerPadsProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "ffmpeg" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (program.prepare());
        ASSERT_TRUE (server.start());
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        app::appDataRoot().getChildFile ("media.db").deleteFile();
    }

    // The settings every start here uses, and `more`.
    void storeSettings (const std::function<void (AppSettingsStore&)>& more = {})
    {
        storeStartSettings ("system", [&] (AppSettingsStore& store)
        {
            ASSERT_TRUE (store.setString (settings_key::processingPreset, "0"));
            ASSERT_TRUE (store.setBool (settings_key::plannerTriggerLatencyProbe, true));
            ASSERT_TRUE (store.setString (settings_key::cartWallLayout, "1"));
            if (more)
                more (store);
        });
    }

    // Starts the program on `set` and waits until it has loaded it; the
    // program's first output port.
    std::string startOn (const juce::File& set)
    {
        EXPECT_TRUE (program.start ({ set.getFullPathName().toStdString() }));
        mainWindow = program.waitForMainWindow();
        EXPECT_TRUE (mainWindow.has_value()) << program.log();
        EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Loaded"); })) << program.log();
        std::string port;
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            const auto log = program.log();
            if (! log.contains ("[instance-status] Instance "))
                return false;
            const auto number = log.fromFirstOccurrenceOf ("[instance-status] Instance ", false, false).getIntValue();
            port = "Tarvelo-" + std::to_string (number) + ":out_1";
            JackRecorder probe ("planner-probe", 1, 1.0);
            return ! probe.findOutputPorts (port).empty();
        })) << program.log();
        return port;
    }

    // The main window takes the keyboard (no window manager here: a click
    // on an empty stretch of it gives it), then the key goes to it.
    void pressKey (const std::string& key)
    {
        const auto window = std::to_string (mainWindow->id);
        program.xdotool ({ "windowfocus", "--sync", window });
        program.xdotool ({ "key", key });
    }

    // The count of "[L6a trigger] cart=<id> " lines.
    int triggersOf (int cartId) const
    {
        return plannerLogLines (program.log(), "[L6a trigger] cart=" + juce::String (cartId) + " ").size();
    }

    void stopProgram()
    {
        program.process().signal (SIGTERM);
        EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    }

    ProgramUnderTest program;
    JackServer server { JackServer::Options { .synchronous = true } };
    TempDir scratch;
    std::optional<TopLevelWindow> mainWindow;
};

// The show: Bank 1 (on screen) holds a 3 s tone on the key "A" and the long
// noise pad (multi concurrency, restart mode) on the key "S"; Bank 3 (no
// panel shows it) a 3 s tone on note 50 and a looped 60 s bed on note 51,
// both piano mode. Every pad plays a media library asset.
struct PlannerShow
{
    juce::File set;
    int shownId = -1, longId = -1, hiddenId = -1, bedId = -1;
    juce::File longFile; // the long pad's source, its samples the oracle
};

PlannerShow writePlannerShow (const TempDir& dir)
{
    PlannerShow show;
    MediaLibrary library;
    EXPECT_TRUE (library.openDefault()) << library.getLastError();
    const auto import = [&] (const juce::String& name, double seconds, const SampleGenerator& gen)
    {
        const auto file = dir.file (name + ".wav");
        EXPECT_TRUE (writeWav (file, deviceRate, 2, (juce::int64) (seconds * deviceRate), gen));
        const auto asset = library.importFile (file, {});
        EXPECT_TRUE (asset.isNotEmpty()) << library.getLastError();
        return std::pair { file, asset };
    };
    const auto [shownFile, shownAsset] = import ("shown", 3.0, sine (440.0, deviceRate, 0.5f));
    const auto [longFile, longAsset] = import ("long", longPadSeconds, whiteNoise (0.2f, 7));
    const auto [hiddenFile, hiddenAsset] = import ("hidden", 3.0, sine (550.0, deviceRate, 0.5f));
    const auto [bedFile, bedAsset] = import ("bed", 60.0, sine (660.0, deviceRate, 0.5f));
    show.longFile = longFile;

    SetModel model;
    model.resetToNewSet();
    model.displayName = "Planner Pads";
    model.stableSetId = juce::Uuid().toString();
    for (auto& bank : model.banks)
        bank.stableBankId = juce::Uuid().toString();
    EXPECT_GE (model.banks.size(), 4u);
    const auto pad = [&] (int bank, int slot, const juce::File& file, const juce::String& asset) -> Cart&
    {
        auto& cart = model.getOrCreateCart (bank, slot);
        cart.name = file.getFileNameWithoutExtension();
        cart.filePath = file.getFullPathName();
        cart.mediaAssetId = asset;
        return cart;
    };
    auto& shown = pad (0, 0, shownFile, shownAsset);
    shown.hotkey = "A";
    shown.playback.playModeState = InheritState::override;
    shown.playback.playModeOverride = CartPlayMode::toggle;
    auto& longPad = pad (0, 1, longFile, longAsset);
    longPad.hotkey = "S";
    longPad.playback.concurrencyState = InheritState::override;
    longPad.playback.concurrencyOverride = CartConcurrency::multi;
    auto& hidden = pad (2, 0, hiddenFile, hiddenAsset);
    hidden.midiNote = hiddenPadNote;
    auto& bed = pad (2, 1, bedFile, bedAsset);
    bed.midiNote = hiddenBedNote;
    bed.playback.behaviorState = InheritState::override;
    bed.playback.behaviorOverride = CartBehavior::looped;
    for (auto* cart : { &hidden, &bed })
    {
        cart->playback.playModeState = InheritState::override;
        cart->playback.playModeOverride = CartPlayMode::piano;
    }
    show.shownId = shown.id;
    show.longId = longPad.id;
    show.hiddenId = hidden.id;
    show.bedId = bed.id;

    show.set = dir.file ("planner-pads.tarvelo");
    SQLiteSetStore store;
    EXPECT_TRUE (store.open (show.set, SQLiteSetStore::OpenMode::ReadWrite));
    EXPECT_TRUE (store.save (model));
    return show;
}
} // namespace

TEST_F (PlannerPadsProcessTest, LibraryPadsStartFromWhatIsResidentOnAndOffScreen)
{
    const auto show = writePlannerShow (scratch);
    ASSERT_FALSE (HasFailure());
    storeSettings ([] (AppSettingsStore& store) { ASSERT_TRUE (store.setBool (settings_key::plannerStartHeadAudit, true)); });
    JackMidiController controller ("controller");
    ASSERT_TRUE (controller.isOpen());
    const auto port = startOn (show.set);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[midi] sync: bound [controller:midi_out]"); }))
        << program.log();

    // The preloads settle: the pads no panel shows have their whole
    // buffers from the sample side, the long pad its head; the planner
    // holds both pads on screen warm.
    const auto installed = [&] (const char* what, int id)
    {
        return program.log().contains (juce::String (what) + " cartId=" + juce::String (id) + " ");
    };
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return installed ("[hotstart] head installed", show.longId) && installed ("[preload] full installed", show.hiddenId)
               && installed ("[preload] full installed", show.bedId)
               && plannerWarmOnScreen (program.log(), 2);
    })) << program.log();

    JackRecorder recorder ("planner-recorder", 1, 60.0);
    ASSERT_TRUE (recorder.connectFrom (port, 0));

    // Each pad in turn: pressed, heard with its tone, stopped.
    struct Press
    {
        const char* name;
        int cartId;
        double frequency;
        std::function<void()> start, stop;
    };
    const Press presses[] {
        { "off-screen pad by MIDI", show.hiddenId, 550.0, [&] { controller.sendNoteOn (hiddenPadNote, 1); },
          [&] { controller.sendNoteOff (hiddenPadNote, 1); } },
        { "off-screen looped bed by MIDI", show.bedId, 660.0, [&] { controller.sendNoteOn (hiddenBedNote, 1); },
          [&] { controller.sendNoteOff (hiddenBedNote, 1); } },
        { "pad on screen by key", show.shownId, 440.0, [&] { pressKey ("a"); }, [&] { pressKey ("a"); } },
    };
    for (const auto& press : presses)
    {
        SCOPED_TRACE (press.name);
        const int before = triggersOf (press.cartId);
        recorder.startRecording();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 0; }));
        press.start();
        ASSERT_TRUE (pollProgramUntil ([&] { return triggersOf (press.cartId) == before + 1; }, 30000)) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0)) >= 0.2; }, 30000))
            << "peak " << peakOf (recorder.channel (0)) << " over " << recorder.recordedFrames() << " frames\n" << program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= plannerOnsetFrame (recorder.channel (0)) + 9600; }));
        press.stop();
        const auto samples = recorder.channel (0);
        const auto onset = plannerOnsetFrame (samples);
        EXPECT_NEAR (zeroCrossingFrequency (samples, deviceRate, onset + 2400, onset + 9600), press.frequency,
                     press.frequency * 0.03);
        const auto line = plannerLogLines (program.log(), "[L6a trigger] cart=" + juce::String (press.cartId) + " ");
        EXPECT_TRUE (line[line.size() - 1].contains (" decodedNow=0 ")) << line.joinIntoString ("\n");
        ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0), recorder.recordedFrames() - 4800) < 0.01; }))
            << "still sounding after the stop";
    }
    EXPECT_FALSE (program.log().contains ("press deferred")) << program.log();
    stopProgram();
}

TEST_F (PlannerPadsProcessTest, ALongLibraryPadPressedTwiceInMultiConcurrencyRestartsAsOneCleanCopy)
{
    const auto show = writePlannerShow (scratch);
    ASSERT_FALSE (HasFailure());
    storeSettings();
    const auto port = startOn (show.set);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[hotstart] head installed cartId=" + juce::String (show.longId) + " ");
    })) << program.log();

    // The long pad twice, 1.2 s apart.
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[planner.grants]"); }));
    JackRecorder twice ("planner-twice", 1, 30.0);
    ASSERT_TRUE (twice.connectFrom (port, 0));
    twice.startRecording();
    ASSERT_TRUE (pollProgramUntil ([&] { return twice.recordedFrames() > 0; }));
    const int longBefore = triggersOf (show.longId);
    pressKey ("s");
    ASSERT_TRUE (pollProgramUntil ([&] { return twice.recordedFrames() >= plannerOnsetFrame (twice.channel (0)) + 57600; }));
    pressKey ("s");
    ASSERT_TRUE (pollProgramUntil ([&] { return triggersOf (show.longId) == longBefore + 2; }, 30000)) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return twice.recordedFrames() >= (size_t) (14 * deviceRate); }, 60000));
    twice.stopRecording();

    const auto recorded = twice.channel (0);
    // The file's left channel, the oracle.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (show.longFile));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> file (2, (int) (20 * deviceRate));
    ASSERT_TRUE (reader->read (&file, 0, file.getNumSamples(), 0, true, true));
    const auto source = [&] (std::int64_t frame) { return frame >= 0 && frame < file.getNumSamples() ? file.getSample (0, (int) frame) : 0.0f; };

    // The first run: its onset, and its level against the file's.
    const auto first = (std::int64_t) plannerOnsetFrame (recorded);
    ASSERT_LT (first + (std::int64_t) deviceRate, (std::int64_t) recorded.size());
    double dot = 0.0, norm = 0.0;
    for (std::int64_t i = 0; i < (std::int64_t) deviceRate; ++i)
    {
        dot += (double) recorded[(size_t) (first + i)] * source (i);
        norm += (double) source (i) * source (i);
    }
    const double gain = norm > 0.0 ? dot / norm : 0.0;
    ASSERT_GT (gain, 0.5) << "the first run is not the file";
    // Where the restart begins: the first frame the first run alone does
    // not explain.
    std::int64_t second = first;
    while (second < (std::int64_t) recorded.size()
           && std::abs (recorded[(size_t) second] - gain * source (second - first)) < 1.0e-3)
        ++second;
    // Its first frames may match the first run's by chance (white noise,
    // within 1e-3: seen here when the restart fell 58880 frames in), so it
    // can begin a few frames before that: where 64 frames are the file's
    // first 64.
    const auto restartsAt = [&] (std::int64_t s)
    {
        for (std::int64_t j = 0; j < 64; ++j)
            if (s + j >= (std::int64_t) recorded.size() || std::abs (recorded[(size_t) (s + j)] - gain * source (j)) >= 1.0e-3)
                return false;
        return true;
    };
    const auto unexplained = second;
    for (std::int64_t s = unexplained - 1; s > first && s >= unexplained - 16; --s)
        if (restartsAt (s))
            second = s;
    ASSERT_GT (second - first, (std::int64_t) deviceRate) << "the second press came too soon";
    ASSERT_LT (second - first, (std::int64_t) (2 * deviceRate)) << "the second press came too late";

    // From there on one copy of the file from its start, sample for sample,
    // through the head and on into the stream (the few frames where the
    // voice joins its stream aside); never the first run beside it.
    const auto headEnd = second + (std::int64_t) (headSeconds * deviceRate);
    const auto joining = [&] (std::int64_t i) { return i >= headEnd - 4800 && i < headEnd + 4800; };
    const auto to = std::min<std::int64_t> ((std::int64_t) recorded.size(), second + (std::int64_t) (10 * deviceRate));
    ASSERT_LT (headEnd + (std::int64_t) (4 * deviceRate), to);
    std::int64_t firstBad = -1, bad = 0, bothCopies = 0;
    double worst = 0.0;
    for (auto i = second; i < to; ++i)
    {
        if (joining (i))
            continue;
        const double r = recorded[(size_t) i];
        const double error = std::abs (r - gain * source (i - second));
        worst = std::max (worst, error);
        if (error < 2.0e-3)
            continue;
        if (firstBad < 0)
            firstBad = i;
        ++bad;
        bothCopies += std::abs (r - gain * (source (i - first) + source (i - second))) < 2.0e-3 ? 1 : 0;
    }
    EXPECT_LT (worst, 2.0e-3) << "restart at " << second - first << " frames after the first run; " << bad
                              << " frames wrong from " << firstBad << ", " << bothCopies
                              << " of them two overlapping copies\n"
                              << plannerLogLines (program.log(), "[L6a trigger]").joinIntoString ("\n") << "\n"
                              << plannerLogLines (program.log(), "[planner.grants]").strings.getLast();
    stopProgram();
}

TEST_F (PlannerPadsProcessTest, AHotCuePadsPressIsLoggedWhileAnotherProcessHoldsTheLibrarysWriteLock)
{
    // One pad on the key "A" launching from a hot cue at 1 s.
    const auto tone = scratch.file ("cue.wav");
    ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (5 * deviceRate), sine (440.0, deviceRate, 0.5f)));
    juce::File set = scratch.file ("hotcue.tarvelo");
    juce::String asset;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        asset = library.importFile (tone, {});
        ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
        MediaCueMarkerRow cue { 0, {}, asset, MediaCueMarkerRow::hotCueType, 1.0, 0, "One", 0 };
        ASSERT_TRUE (library.insertCueMarkerIfFree (cue));
        SetModel model;
        model.resetToNewSet();
        auto& cart = model.getOrCreateCart (0, 0);
        cart.name = "Cue";
        cart.filePath = tone.getFullPathName();
        cart.mediaAssetId = asset;
        cart.activeHotCueUid = cue.uid;
        cart.hotkey = "A";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    storeSettings();
    startOn (set);
    ASSERT_FALSE (HasFailure());

    // A second process takes media.db's write lock and keeps it.
    const auto db = app::appDataRoot().getChildFile ("media.db");
    SqliteShell other (db, scratch.path());
    ASSERT_TRUE (other.send (".timeout 60000"));
    ASSERT_TRUE (other.send ("BEGIN IMMEDIATE;"));
    ASSERT_TRUE (other.send ("UPDATE media_assets SET codec = codec;"));
    ASSERT_TRUE (pollProgramUntil ([&] { return other.holdsConnection(); }));
    const auto lockedAt = juce::Time::getMillisecondCounterHiRes();

    // The press reads its hot cue from memory: it is logged while the lock
    // is still held.
    const int before = plannerLogLines (program.log(), "[L6a trigger] cart=").size();
    pressKey ("a");
    ASSERT_TRUE (pollProgramUntil ([&] { return plannerLogLines (program.log(), "[L6a trigger] cart=").size() == before + 1; },
                                   30000))
        << program.log();
    const auto loggedAfterMs = juce::Time::getMillisecondCounterHiRes() - lockedAt;
    EXPECT_TRUE (other.isRunning()) << "the lock was let go before the press was logged";
    EXPECT_FALSE (program.log().contains ("reason=marker-read-failed")) << program.log();
    EXPECT_TRUE (program.log().contains ("(activated hot cue wins; planner grant bypassed for this press)"));
    std::cout << "press logged " << loggedAfterMs << " ms after the lock was taken" << std::endl;
    other.end();
    stopProgram();
}

TEST_F (PlannerPadsProcessTest, ASixHourFileTakesNoMoreThanTheCacheBudgetAndItsPadStaysReady)
{
    // Six hours of stereo silence in FLAC: tiny on disk, 8 GB decoded. The
    // source hands the encoder whole FLAC blocks (4608 frames), a quarter
    // less of ffmpeg's time than its default 1024-frame pieces.
    const auto flac = scratch.file ("six-hours.flac");
    const auto encoded = makeFixture ({ "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                        "anullsrc=r=48000:cl=stereo:nb_samples=4608", "-t", "21600", "-c:a", "flac",
                                        flac.getFullPathName().toStdString() },
                                      flac);
    ASSERT_EQ (encoded.exitCode, 0) << encoded.output;
    const auto empty = scratch.file ("empty.tarvelo");
    const auto long6 = scratch.file ("six.tarvelo");
    for (const auto& [file, withPad] : { std::pair { empty, false }, std::pair { long6, true } })
    {
        SetModel model;
        model.resetToNewSet();
        if (withPad)
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Six hours";
            cart.filePath = flac.getFullPathName();
        }
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (file, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    constexpr std::uint64_t budget = 512ull << 20;
    storeSettings ([] (AppSettingsStore& store) { ASSERT_TRUE (store.setString (settings_key::cacheBudgetMaxMB, "512")); });

    // The idle program, for comparison.
    startOn (empty);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[preload.mode]"); })) << program.log();
    const auto idle = plannerResidentBytes (program.process().pid());
    ASSERT_GT (idle, 0u);
    stopProgram();

    startOn (long6);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[hotstart] head installed cartId="); }))
        << program.log();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return program.log().contains ("[preload.budget] full decode skipped reason=longer-than-budget");
    })) << program.log();
    // A few heartbeats later, nothing has grown.
    const auto settledAt = plannerLogLines (program.log(), "").size();
    pollProgramUntil ([&] { return plannerLogLines (program.log(), "").size() > settledAt + 20; }, 10000);
    const auto resident = plannerResidentBytes (program.process().pid());
    EXPECT_LE (resident, idle + budget) << "idle " << (idle >> 20) << " MB, with the pad " << (resident >> 20) << " MB";
    EXPECT_FALSE (program.log().contains ("full-decode-failed")) << program.log();
    EXPECT_FALSE (program.log().contains ("reason=insufficient-memory")) << program.log();
    stopProgram();
}

TEST_F (PlannerPadsProcessTest, TheDeckAtItsDefaultsDrawsNothingWhileNothingMoves)
{
    const auto set = scratch.file ("deck.tarvelo");
    {
        SetModel model;
        model.resetToNewSet();
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    storeSettings();
    program.deckAtDefaults();
    startOn (set);
    ASSERT_FALSE (HasFailure());

    // Mesa's software renderer: the deck paints on the message thread.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto log = program.log();
        return log.contains ("[deckgl] SOFTWARE GL RENDERER") || log.contains ("[deckgl] NO GL CONTEXT")
               || log.contains ("[deckgl] GL CONTEXT UNUSABLE");
    })) << program.log();
    // Once the window has settled, ten seconds with nothing moving: no frame
    // report (one is written at most every 5 s, only when frames were drawn).
    ASSERT_TRUE (pollProgramUntil ([&] { return plannerLogLines (program.log(), "[deck.frames]").size() >= 1; })) << program.log();
    const auto quietFrom = juce::Time::getMillisecondCounterHiRes();
    auto reports = plannerLogLines (program.log(), "[deck.frames]").size();
    // The first report may still count the window's first paints.
    pollProgramUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - quietFrom > 6000; }, 7000);
    reports = plannerLogLines (program.log(), "[deck.frames]").size();
    const auto from = juce::Time::getMillisecondCounterHiRes();
    pollProgramUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - from > 10500; }, 11000);
    EXPECT_EQ (plannerLogLines (program.log(), "[deck.frames]").size(), reports)
        << plannerLogLines (program.log(), "[deck.frames]").joinIntoString ("\n");
    stopProgram();
}

// Two library pads in Bank 1, the only panel: "Trimmed" (30 s: a 300 Hz tone
// for its first 12 s, 2 kHz after) and "Tone" (a 15 kHz sine at 44.1 kHz, on
// the key "T"). One program start serves both cases.
TEST_F (PlannerPadsProcessTest, ATrimmedPadSoundsFromItsNewStartAtOnceAndA44kToneHasNoImages)
{
    constexpr double trimmedSeconds = 30.0, lowSeconds = 12.0, lowHz = 300.0, highHz = 2000.0;
    constexpr double toneRate = 44100.0, toneHz = 15000.0;
    const auto trimmedFile = scratch.file ("trimmed.wav");
    const auto toneFile = scratch.file ("tone15k.wav");
    ASSERT_TRUE (writeWav (trimmedFile, deviceRate, 2, (juce::int64) (trimmedSeconds * deviceRate),
                           concat (sine (lowHz, deviceRate, 0.5f), (juce::int64) (lowSeconds * deviceRate),
                                   sine (highHz, deviceRate, 0.5f))));
    ASSERT_TRUE (writeWav (toneFile, toneRate, 2, (juce::int64) (6.0 * toneRate), sine (toneHz, toneRate, 0.25f), 32, true));
    const auto set = scratch.file ("edited.tarvelo");
    int trimmedId = -1, toneId = -1;
    {
        MediaLibrary library;
        ASSERT_TRUE (library.openDefault()) << library.getLastError();
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Edited Pads";
        int slot = 0;
        for (const auto& file : { trimmedFile, toneFile })
        {
            const auto asset = library.importFile (file, {});
            ASSERT_TRUE (asset.isNotEmpty()) << library.getLastError();
            auto& cart = model.getOrCreateCart (0, slot++);
            cart.name = file == trimmedFile ? "Trimmed" : "Tone";
            cart.filePath = file.getFullPathName();
            cart.mediaAssetId = asset;
            (file == trimmedFile ? trimmedId : toneId) = cart.id;
        }
        model.findCart (0, 1)->hotkey = "T";
        SQLiteSetStore store;
        ASSERT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
        ASSERT_TRUE (store.save (model));
    }
    storeSettings ([] (AppSettingsStore& store) { ASSERT_TRUE (store.setBool (settings_key::plannerStartHeadAudit, true)); });
    program.deckAtDefaults();
    const auto port = startOn (set);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (pollProgramUntil ([&] { return plannerWarmOnScreen (program.log(), 2); })) << program.log();
    const auto window = ProgramUnderTest::boundsOf (*mainWindow);
    JackRecorder recorder ("planner-edited", 1, 30.0);
    ASSERT_TRUE (recorder.connectFrom (port, 0));

    {
        SCOPED_TRACE ("a pad trimmed in the editor, pressed at once");
        // Alt+click opens the editor; on its Trim page the start handle is
        // dragged from the file's start to the middle of its waveform, about
        // 15 s in: well into the 2 kHz tone.
        const auto editor = program.openCueEditor (padCentre (window, 0, 1), "alt");
        ASSERT_TRUE (editor.has_value()) << program.log();
        const juce::ScopedJuceInitialiser_GUI gui;
        CartEditorContext context; // laid out here as the program lays it out
        context.cart.name = "Trimmed";
        context.cart.filePath = trimmedFile.getFullPathName();
        context.mediaAssetId = "laid-out";
        context.mediaDurationMs = (int) (trimmedSeconds * 1000);
        CartEditorComponent layout (context);
        const juce::Point<int> origin (editor->x, editor->y);
        const int trimTab = layout.getTabNames().indexOf ("Trim");
        ASSERT_GE (trimTab, 0);
        ASSERT_TRUE (program.click (origin + cueEditorTabCentre (trimTab)));
        layout.selectPage (trimTab);
        auto* trim = layout.findPlaybackPage();
        ASSERT_NE (trim, nullptr);
        const auto wave = layout.getLocalArea (&trim->getWaveformView(), trim->getWaveformView().getLocalBounds());
        const auto from = origin + juce::Point<int> (wave.getX() + 1, wave.getCentreY());
        const auto to = origin + juce::Point<int> (wave.getX() + wave.getWidth() / 2, wave.getCentreY());
        ASSERT_TRUE (program.moveThen (from, { "mousedown", "1" }));
        for (int i = 1; i <= 4; ++i)
            ASSERT_TRUE (program.moveThen (from + (to - from) * i / 4, {}));
        ASSERT_TRUE (program.xdotool ({ "mouseup", "1" }));
        program.screenshot ("planner-trimmed-in-editor.png");

        // Save, and the pad pressed the moment the editor is gone.
        recorder.startRecording();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 0; }));
        const int before = triggersOf (trimmedId);
        ASSERT_TRUE (program.click (origin + layout.getSaveButton().getBounds().getCentre()));
        const auto savedAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (pollProgramUntil ([&] { return ! program.findCueEditor().has_value(); }, 30000));
        ASSERT_TRUE (program.click (padCentre (window, 0, 1)));
        std::cout << "pressed " << juce::Time::getMillisecondCounterHiRes() - savedAt << " ms after Save" << std::endl;
        ASSERT_TRUE (pollProgramUntil ([&] { return triggersOf (trimmedId) == before + 1; }, 30000)) << program.log();
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return heard.size() >= plannerOnsetFrame (heard) + 9600;
        }, 30000)) << "silent: peak " << peakOf (recorder.channel (0)) << "\n" << program.log();
        const auto heard = recorder.channel (0);
        const auto onset = plannerOnsetFrame (heard);
        // The first blocks are the new start's tone at full level.
        EXPECT_GT (peakOf (heard, onset, onset + 512), 0.3);
        EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, onset, onset + 1024), highHz, highHz * 0.05)
            << "the first blocks are not from the new trim start";
        EXPECT_NEAR (zeroCrossingFrequency (heard, deviceRate, onset, onset + 9600), highHz, highHz * 0.02);
        juce::String trimStart;
        EXPECT_TRUE (pollProgramUntil ([&]
        {
            trimStart = querySqlite (set, "SELECT trim_start_ms FROM carts WHERE name = 'Trimmed';");
            return std::abs (trimStart.getIntValue() - 15000) <= 1500;
        }, 30000)) << "the Set file's trim start: " << trimStart;
        pressKey ("Escape");
        ASSERT_TRUE (pollProgramUntil ([&] { return peakOf (recorder.channel (0), recorder.recordedFrames() - 4800) < 0.01; }))
            << "still sounding after Escape";
    }

    {
        SCOPED_TRACE ("a 15 kHz tone at 44.1 kHz, played at 48 kHz");
        recorder.startRecording();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 0; }));
        const int before = triggersOf (toneId);
        pressKey ("t");
        ASSERT_TRUE (pollProgramUntil ([&] { return triggersOf (toneId) == before + 1; }, 30000)) << program.log();
        // Half a second after the onset, a steady stretch.
        const auto settle = (size_t) (deviceRate / 2);
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            const auto heard = recorder.channel (0);
            return heard.size() >= plannerOnsetFrame (heard) + settle + (size_t) spectrumFrames;
        }, 30000)) << "silent: peak " << peakOf (recorder.channel (0)) << "\n" << program.log();
        const auto heard = recorder.channel (0);
        const auto from = plannerOnsetFrame (heard) + settle;
        const double amplitude = rmsOf (heard, from, from + (size_t) spectrumFrames) * std::sqrt (2.0);
        ASSERT_GT (amplitude, 0.01);
        const auto strongestOther = strongestOtherComponentDb (heard.data() + from, deviceRate, toneHz, amplitude);
        EXPECT_LT (strongestOther, -90.0) << "tone amplitude " << amplitude;
        std::cout << "beside the 15 kHz tone, the strongest component is at " << strongestOther << " dB" << std::endl;
    }
    stopProgram();
}
