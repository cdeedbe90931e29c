// The real program under Xvfb on a JACK dummy server of the test's own, with
// the media library's workers busy:
//
// - while a second process (sqlite3) holds media.db's write lock, the deck
//   loads a track whose peaks are missing (its backfill and its tempo
//   analysis then wait for that lock) and a pad pressed by its key sounds at
//   once, every time, as the recording of the program's output shows;
// - the Refresh of a library folder holding a two-hour WAV, cancelled on the
//   progress badge while the file is copied, ends at once, the badge goes
//   and the status line says it was cancelled; nothing of the file is kept;
// - closing the program while a re-analysis decodes hour-long files: the
//   process is gone within seconds, not at the ends of the files.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "DeckScreenTargets.h"
#include "LibraryScreenTargets.h"
#include "PopupMenuDriver.h"
#include "ProgramUnderTest.h"
#include "SettingsScreenTargets.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "library/LibraryTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/JackServer.h"
#include "support/XScreen.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr double rate = 48000.0;

// The first frame after `from` whose level reaches `level`; the end when none.
size_t onsetAfter (const std::vector<float>& samples, size_t from, float level = 0.01f)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (std::abs (samples[i]) >= level)
            return i;
    return samples.size();
}
} // namespace

// Outside the anonymous namespace: the cases derive from it.
class LibraryWorkersProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "xdotool", "sqlite3" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        ASSERT_TRUE (ProgramUnderTest::freshProfile ({ { settings_key::cartWallLayout, "1" } }));
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
    }

    // Library rows for files that stay where they are (no import, no
    // analysis, no waveform rows): `ids` by `files`, the first `queued` of
    // them in the deck's run order.
    static juce::String libraryRowsSql (const juce::StringArray& ids, const juce::Array<juce::File>& files, int queued)
    {
        juce::String sql;
        for (int i = 0; i < ids.size(); ++i)
        {
            const auto path = files[i].getFullPathName();
            sql << "INSERT INTO media_assets (id, title, original_source_path, channels, sample_rate, source_path_key, "
                   "duration_ms) VALUES ('" << ids[i] << "', '" << files[i].getFileNameWithoutExtension() << "', '" << path
                << "', 2, 48000, '" << path << "', 60000);"
                << "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES ('var_" << i
                << "', '" << ids[i] << "', 'source_reference', '" << path << "', 'WAV');";
            if (i < queued)
                sql << "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES ("
                    << (i + 1) << ", " << i << ", '" << ids[i] << "', '" << files[i].getFileNameWithoutExtension()
                    << "', 60000);";
        }
        if (queued > 0)
            sql << "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '" << queued
                << "') ON CONFLICT(key) DO UPDATE SET value = excluded.value;";
        return sql;
    }

    // A Set whose first pad plays `file` on the key "A" (restart mode).
    juce::File writeShow (const juce::File& file)
    {
        const auto set = app::appDataRoot().getChildFile ("sets").getChildFile ("Workers Show.tarvelo");
        EXPECT_TRUE (set.getParentDirectory().createDirectory());
        SetModel model;
        model.resetToNewSet();
        model.displayName = "Workers Show";
        if (file != juce::File())
        {
            auto& cart = model.getOrCreateCart (0, 0);
            cart.name = "Sting";
            cart.filePath = file.getFullPathName();
            cart.hotkey = "A";
        }
        SQLiteSetStore store;
        EXPECT_TRUE (store.open (set, SQLiteSetStore::OpenMode::ReadWrite));
        EXPECT_TRUE (store.save (model));
        return set;
    }

    std::optional<juce::Rectangle<int>> startOn (const juce::File& set)
    {
        auto main = program.startOnSet (set);
        if (main.has_value())
        {
            EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[set-switch] deferred gen="); }))
                << program.log();
        }
        return main;
    }

    // The key goes to the main window, as an operator's press does.
    void pressKey (const TopLevelWindow& main, const std::string& key)
    {
        program.xdotool ({ "windowfocus", "--sync", std::to_string (main.id) });
        program.xdotool ({ "key", key });
    }

    juce::File mediaDb() const { return app::appDataRoot().getChildFile ("media.db"); }
    juce::File uploads() const { return app::appDataRoot().getChildFile ("uploads").getChildFile ("media"); }
    int assetFolders() const { return uploads().findChildFiles (juce::File::findDirectories, true, "media_*").size(); }

    ProgramUnderTest program;
    TempDir scratch;
};

TEST_F (LibraryWorkersProcessTest, APadPressedByKeySoundsAtOnceWhileTheDeckWaitsForPeaksBehindAnotherProcessesLock)
{
    // The deck's track: silent, with no peaks stored; the pad's: a short tone.
    const auto track = scratch.file ("Deck Track.wav");
    ASSERT_TRUE (writeLongSparseWav (track, rate, 2, (juce::int64) (30 * rate), 0));
    const juce::String trackId ("media_00000000d001");
    ASSERT_FALSE (querySqlite (mediaDb(), libraryRowsSql ({ trackId }, { track }, 1)).startsWith ("<error>"));
    const auto sting = scratch.file ("sting.wav");
    ASSERT_TRUE (writeWav (sting, rate, 2, (juce::int64) (0.4 * rate), sine (880.0, rate, 0.5f)));
    const auto set = writeShow (sting);

    // Synchronous: every cycle the recorder gets is one the program ran.
    JackServer server { JackServer::Options { .synchronous = true } };
    ASSERT_TRUE (program.prepareOnJack (server));
    const auto main = startOn (set);
    ASSERT_TRUE (main.has_value());
    const auto mainWindow = program.waitForMainWindow();
    ASSERT_TRUE (mainWindow.has_value());
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=1"); })) << program.log();

    JackRecorder recorder ("workers-recorder", 1, 120.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder)) << program.log();
    recorder.startRecording();
    ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > 0; }));

    // One press before anything waits: the pad is ready and heard.
    const auto pressAndHear = [&] (const char* when) -> double
    {
        const auto from = recorder.recordedFrames();
        pressKey (*mainWindow, "a");
        size_t onset = 0;
        const bool heard = pollProgramUntil ([&]
        {
            onset = onsetAfter (recorder.channel (0), from);
            return onset + 480 < recorder.recordedFrames();
        }, 30000);
        EXPECT_TRUE (heard) << when << ": the press was never heard\n" << program.log();
        if (! heard)
            return 1.0e9;
        // The tone at its level from its first block on, then its end.
        const auto samples = recorder.channel (0);
        EXPECT_GT (peakOf (samples, onset, onset + 480), 0.3) << when;
        EXPECT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() > onset + (size_t) (0.6 * rate); }));
        return (double) (onset - from) * 1000.0 / rate;
    };
    const auto baselineMs = pressAndHear ("before the lock");
    std::cout << "before the lock a press sounded " << baselineMs << " ms after its key" << std::endl;

    // Another process takes media.db's write lock and keeps it.
    SqliteShell other (mediaDb(), scratch.path());
    ASSERT_TRUE (other.send (".timeout 60000"));
    ASSERT_TRUE (other.send ("BEGIN IMMEDIATE;"));
    ASSERT_TRUE (other.send ("UPDATE media_assets SET codec = codec;"));
    ASSERT_TRUE (pollProgramUntil ([&] { return writeLockHeldElsewhere (mediaDb()); }));

    // The deck loads its track: the peaks are missing, so the backfill
    // decodes them and waits to store them, as the tempo analysis does.
    const auto deck = deckOnScreenIn (*main);
    const auto row = deckFirstRowCentre (deck);
    ASSERT_TRUE (program.doubleClick (row));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] ready \""); })) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[waveform] backfill started asset=" + trackId); }))
        << program.log();

    // Each press while the backfill waits sounds at once: no later than a
    // second past what a press took before the lock (a wait behind the
    // lock is its busy time-out, three seconds).
    for (int press = 0; press < 5; ++press)
    {
        const auto ms = pressAndHear ("under the lock");
        EXPECT_LT (ms, baselineMs + 1000.0) << "press " << press << " sounded " << ms << " ms after its key, "
                                            << baselineMs << " ms before the lock";
        std::cout << "press " << press << " sounded " << ms << " ms after its key" << std::endl;
    }
    EXPECT_TRUE (other.isRunning()) << "the lock was let go before the presses";
    EXPECT_FALSE (program.log().contains ("[waveform] backfill stored asset=" + trackId));
    program.screenshot ("library-workers-deck-waiting.png");

    other.end();
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

TEST_F (LibraryWorkersProcessTest, CancellingTheRefreshOfAFolderWithATwoHourFileEndsItAtOnceAndSaysSo)
{
    // A folder the library knows, which has since gained a two-hour WAV.
    const auto folder = scratch.file ("Archive");
    ASSERT_TRUE (folder.createDirectory());
    {
        MediaLibrary library;
        ASSERT_TRUE (library.open (app::appDataRoot())) << library.getLastError();
        const auto known = folder.getChildFile ("Known.wav");
        ASSERT_TRUE (writeWav (known, rate, 2, (juce::int64) rate, sine (440.0, rate, 0.5f)));
        ASSERT_TRUE (library.importFolder (folder).added == 1) << library.getLastError();
    }
    const auto hours = folder.getChildFile ("Two hours.wav");
    ASSERT_TRUE (writeLongSparseWav (hours, rate, 2, (juce::int64) (2 * 3600 * rate), (juce::int64) rate));
    const auto set = writeShow ({});

    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));
    const auto main = startOn (set);
    ASSERT_TRUE (main.has_value());
    const auto panel = libraryPanelOnScreen (*main);
    ASSERT_TRUE (program.click (panel.libraryTab()));
    const juce::Rectangle<int> badgeArea (main->getRight() - 354, main->getBottom() - 194, 340, 158);
    const auto away = main->getCentre();
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (away.x), std::to_string (away.y) }));
    int width = 0, height = 0;
    std::vector<std::uint32_t> before, now;
    ASSERT_TRUE (screenPixels (program.displayName(), width, height, before));
    // The badge's card covers most of its area; what lies under it may
    // differ a little once it is gone (a hover fade of a control).
    const auto badgeShows = [&] (const std::vector<std::uint32_t>& screen)
    {
        int differing = 0;
        for (int y = badgeArea.getY(); y < badgeArea.getBottom(); ++y)
            for (int x = badgeArea.getX(); x < badgeArea.getRight(); ++x)
                differing += screen[(size_t) (y * width + x)] != before[(size_t) (y * width + x)] ? 1 : 0;
        return differing > badgeArea.getWidth() * badgeArea.getHeight() / 4;
    };

    // The header's add button, then the folder's "Refresh" in its submenu
    // under "Imported folders" (the three add items come first).
    ASSERT_TRUE (openPopupMenu (program.displayName(), program.process().pid(), [&]
    { return program.click ({ panel.sidebar.getRight() - 39, panel.sidebar.getY() + 31 + 16 }); }).has_value())
        << program.log();
    ASSERT_TRUE (program.xdotool ({ "key", "--delay", "80", "Down", "Down", "Down", "Down", "Right", "Return" }));

    // The two-hour file's copy has begun: Cancel on the badge.
    ASSERT_TRUE (pollProgramUntil ([&] { return assetFolders() == 2; })) << program.log();
    ASSERT_TRUE (screenPixels (program.displayName(), width, height, now));
    EXPECT_TRUE (badgeShows (now)) << "no progress badge";
    program.screenshot ("library-workers-refreshing.png");
    const auto cancelAt = badgeArea.getPosition() + juce::Point<int> (340 - 86 + 36, 158 - 38 + 12);
    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (program.click (cancelAt));
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (away.x), std::to_string (away.y) }));

    const juce::String cancelledText ("[status] Refresh of Archive cancelled: 0 new files imported");
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains (cancelledText); })) << program.log();
    const auto endedMs = juce::Time::getMillisecondCounterHiRes() - cancelledAt;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        return screenPixels (program.displayName(), width, height, now) && ! badgeShows (now);
    })) << "the badge stays";
    EXPECT_LT (endedMs, 1000.0) << "the refresh ended " << endedMs << " ms after Cancel";
    std::cout << "the refresh ended " << endedMs << " ms after Cancel" << std::endl;
    EXPECT_TRUE (program.log().contains ("[status] Canceling import...")) << program.log();
    EXPECT_FALSE (program.log().contains ("[status] Refreshed Archive")) << program.log();

    // Nothing of the file is kept: no row, no copy, nothing set aside.
    EXPECT_EQ (querySqlite (mediaDb(), "SELECT count(*) FROM media_assets;"), "1");
    EXPECT_EQ (assetFolders(), 1);
    EXPECT_FALSE (uploads().getChildFile ("bad media").exists());
    program.screenshot ("library-workers-refresh-cancelled.png");
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}

TEST_F (LibraryWorkersProcessTest, ClosingDuringAReanalysisOfHourLongFilesEndsTheProcessWithinSeconds)
{
    // Hour-long files, each one far longer to decode than the close may take.
    juce::StringArray ids;
    juce::Array<juce::File> files;
    for (int i = 0; i < 4; ++i)
    {
        files.add (scratch.file ("Hour " + juce::String (i + 1) + ".wav"));
        ASSERT_TRUE (writeLongSparseWav (files.getReference (i), rate, 2, (juce::int64) (3600 * rate), (juce::int64) rate));
        ids.add ("media_00000000e00" + juce::String (i));
    }
    ASSERT_FALSE (querySqlite (mediaDb(), libraryRowsSql (ids, files, 0)).startsWith ("<error>"));
    const auto set = writeShow ({});

    JackServer server;
    ASSERT_TRUE (program.prepareOnJack (server));
    const auto main = startOn (set);
    ASSERT_TRUE (main.has_value());

    // Settings, the Library tab, its Database tab, "Re-analyze media files",
    // then "Re-analyze" in the question (clicks repeated until it shows: a
    // loaded machine may lay the window out after the first ones).
    ASSERT_TRUE (program.click (settingsButtonOnScreen (*main)));
    const auto isSettingsWindow = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    ASSERT_TRUE (program.waitForWindow (isSettingsWindow).has_value()) << program.log();
    const QuestionDialog question { CustomConfirmDialog::warning, "Re-analyze all media files?",
                                    "This refreshes stored loudness, trim and waveform data for your whole library. "
                                    "Playback levels may change slightly. Your audio files are not modified.",
                                    { { "Re-analyze", std::nullopt }, { "Cancel", std::nullopt } } };
    const auto isQuestion = [&] (const TopLevelWindow& w) { return w.name == question.title.toStdString(); };
    std::optional<TopLevelWindow> shown;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (const auto settings = program.findWindow (isSettingsWindow); settings && ! program.findWindow (isQuestion))
        {
            const juce::Point<int> origin (settings->x, settings->y);
            program.click (origin + settingsTabRow ("Library"));
            program.click (origin + libraryPageTab (2));
            program.click (origin + libraryReanalyzeButton());
        }
        shown = program.waitForWindow (isQuestion, 3000);
        return shown.has_value();
    })) << program.log();
    ASSERT_TRUE (answerQuestion (program.displayName(), program.process().pid(), *shown, question, 0)) << program.log();

    // The workers are reading the files.
    const auto pid = program.process().pid();
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        int reading = 0;
        for (const auto& f : files)
            reading += processHasFileOpen (pid, f) ? 1 : 0;
        return reading >= std::min (2, files.size());
    })) << program.log();
    program.screenshot ("library-workers-reanalyzing.png");

    const auto closedAt = juce::Time::getMillisecondCounterHiRes();
    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
    const auto goneMs = juce::Time::getMillisecondCounterHiRes() - closedAt;
    EXPECT_LT (goneMs, 5000.0) << "the process was gone " << goneMs << " ms after the close";
    std::cout << "the process was gone " << goneMs << " ms after the close" << std::endl;
    EXPECT_FALSE (program.log().contains ("[reanalyze-perf]")) << "the run finished before the close";
}
