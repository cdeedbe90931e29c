// The real program under Xvfb on a JACK dummy server of the test's own, with
// a MIDI controller played by the test (a JACK client with a MIDI output
// port), started once for the cases below, each driven the operator's way:
// - "Save Playlist..." from the deck's "Saved playlists" menu opens its name
//   prompt with the keyboard in the name field: a name typed straight away,
//   then Return, saves the run order under that name.
// - The deck's play/pause learnt on Settings' MIDI page from the controller's
//   button pauses and resumes what the deck plays; a saved playlist loaded
//   while the deck plays leaves nothing loaded, so the button plays nothing;
//   once the operator plays the loaded playlist's first row, the button
//   pauses it and plays it on.
// - A WAV whose name is Latin-1 bytes, not UTF-8, dropped on the Media
//   Library, is imported and previewed (heard); its "Show in Folder", with
//   no file manager to answer, says so and names the folder the file is in.
#include "AppJackRig.h"
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "DeckScreenTargets.h"
#include "LibraryScreenTargets.h"
#include "ProgramUnderTest.h"
#include "RecentlyHeard.h"
#include "app/shell/AppPaths.h"
#include "library/MediaLibrary.h"
#include "midi/MidiBindings.h"
#include "settings/SettingsKeys.h"
#include "settings/views/MidiPage.h"
#include "settings/views/SettingsView.h"

#include "support/AudioFixtures.h"
#include "support/JackMidiController.h"
#include "support/JackServer.h"
#include "support/XScreen.h"
#include "support/XdndSource.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
constexpr int playPauseNote = 60;
constexpr double runOrderHz = 440.0, encoreHz = 660.0;
constexpr double seekStepHz[] = { 300.0, 400.0, 500.0, 600.0, 700.0 };
constexpr juce::int64 seekStepFrames = 48000 * 12;

// The program, its JACK server and the controller, shared by every case.
struct OperatorControlsProgram
{
    // Every press counts (a play/pause press toggles): a cycle the program's
    // MIDI client runs late in is not skipped.
    JackServer server { JackServer::Options { .synchronous = true } };
    ProgramUnderTest program;
    std::unique_ptr<JackMidiController> controller;
    std::unique_ptr<JackRecorder> recorder; // outputs 1-4: Master's pair, then the next
    std::optional<TopLevelWindow> main;
    juce::File mediaDb { app::appDataRoot().getChildFile ("media.db") };
    TempDir scratch;
    juce::String pathBefore; // PATH, when the test put a failing "xdg-open" first
    bool started = false;
};

// A library whose run order holds a 440 Hz tone and which keeps one saved
// playlist, "Encore", of a 660 Hz tone; both a minute long. It also holds
// "Seek Steps", a tone whose pitch steps every twelve seconds.
void writeOperatorControlsLibrary (const juce::File& mediaDb)
{
    for (const auto* name : { "media.db", "media.db-wal", "media.db-shm" })
        app::appDataRoot().getChildFile (name).deleteFile();
    {
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
    }
    const auto tones = app::appDataRoot().getChildFile ("tones");
    ASSERT_TRUE (tones.createDirectory());
    const struct
    {
        const char* id;
        const char* title;
        double hz;
    } assets[] = { { "media_00000000c440", "Run Tone", runOrderHz }, { "media_00000000c660", "Encore Tone", encoreHz } };
    juce::String sql;
    for (const auto& asset : assets)
    {
        const auto file = tones.getChildFile (juce::String (asset.title) + ".wav");
        ASSERT_TRUE (writeWav (file, deviceRate, 2, (juce::int64) (deviceRate * 60), sine (asset.hz, deviceRate, 0.5f)));
        const auto path = file.getFullPathName();
        sql << "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) VALUES ('"
            << asset.id << "', '" << asset.title << "', '" << path << "', 2, '" << path.toLowerCase() << "', 60000);"
            << "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES ('v_" << asset.id
            << "', '" << asset.id << "', 'source_reference', '" << path << "', 'wav');";
    }
    {
        // A minute of steady tone in five twelve-second steps of pitch, so a
        // seek shows where it landed.
        const auto file = tones.getChildFile ("Seek Steps.wav");
        ASSERT_TRUE (writeWav (file, deviceRate, 2, seekStepFrames * 5, [] (int, juce::int64 frame)
        {
            double phase = 0.0;
            const auto step = frame / seekStepFrames;
            for (juce::int64 k = 0; k < step; ++k)
                phase += juce::MathConstants<double>::twoPi * seekStepHz[k] * (double) seekStepFrames / deviceRate;
            phase += juce::MathConstants<double>::twoPi * seekStepHz[step] * (double) (frame - step * seekStepFrames) / deviceRate;
            return (float) (0.5 * std::sin (phase));
        }));
        const auto path = file.getFullPathName();
        sql << "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) VALUES "
               "('media_00000000c5e5', 'Seek Steps', '" << path << "', 2, '" << path.toLowerCase() << "', 60000);"
               "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES "
               "('v_media_00000000c5e5', 'media_00000000c5e5', 'source_reference', '" << path << "', 'wav');";
    }
    sql << "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES "
           "(1, 0, 'media_00000000c440', 'Run Tone', 60000);"
           "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '1') "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"
           "INSERT INTO deck_saved_playlists (id, display_name, normalized_name) VALUES ('pl_encore', 'Encore', 'encore');"
           "INSERT INTO deck_saved_playlist_items (playlist_id, position, media_asset_id, title_cache, duration_ms_cache) "
           "VALUES ('pl_encore', 0, 'media_00000000c660', 'Encore Tone', 60000);";
    const auto seeded = querySqlite (mediaDb, sql);
    ASSERT_FALSE (seeded.startsWith ("<error>")) << seeded;
}

// Where the settings window at `window` shows the MIDI page's "DJ Deck" tab
// and the Learn button of its play/pause row, laid out here with the page's
// own code in the page area beside the window's tab column.
struct MidiPageSpots
{
    juce::Point<int> midiTab, deckTab, playPauseLearn;
};

MidiPageSpots midiPageSpotsIn (const TopLevelWindow& window)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    CcBindingsAccess access;
    access.deckStreamEnabled = true;
    MidiPage page ({}, std::move (access));
    page.setSize (900 - SettingsView::tabColumnWidth, 600 - SettingsView::footerHeight);
    const int deckTab = page.getTabBar().getTabNames().indexOf ("DJ Deck");
    page.selectTab (deckTab);
    const juce::Point<int> pageOrigin (window.x + SettingsView::tabColumnWidth, window.y);
    const auto& tabBar = page.getTabBar();
    const auto tabRect = tabBar.getTabRects()[(size_t) deckTab];
    auto* row = page.findRow (ccDeckPlayPause);
    auto& learn = row->getTile().getLearnButton();
    MidiPageSpots spots;
    // The window's tabs: Audio, Instance, Appearance, Keyboard, MIDI.
    spots.midiTab = { window.x + 80, window.y + 4 * SettingsView::TabList::rowHeight + 17 };
    spots.deckTab = pageOrigin + tabBar.getPosition() + tabRect.getCentre();
    spots.playPauseLearn = pageOrigin + page.getLocalArea (&learn, learn.getLocalBounds()).getCentre();
    return spots;
}

class OperatorControlsProcessTest : public ::testing::Test
{
protected:
    static void TearDownTestSuite()
    {
        if (shared != nullptr && shared->started)
        {
            shared->program.process().signal (SIGTERM);
            EXPECT_EQ (shared->program.process().wait (programWaitMs), 0) << shared->program.log();
        }
        if (shared != nullptr && shared->pathBefore.isNotEmpty())
            ::setenv ("PATH", shared->pathBefore.toRawUTF8(), 1);
        shared.reset();
    }

    void SetUp() override
    {
        if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "xdotool" }); ! missing.empty())
            GTEST_SKIP() << "needs " << missing;
        if (shared == nullptr)
        {
            shared = std::make_unique<OperatorControlsProgram>();
            startShared();
        }
        ASSERT_TRUE (shared->started) << "the program did not start\n" << shared->program.log();
    }

    // The program with Master on the device's first pair, the deck in the
    // right sidebar and one Bank, once for the whole suite.
    static void startShared()
    {
        auto& s = *shared;
        ASSERT_TRUE (s.program.prepare());
        ASSERT_TRUE (s.server.start());
        app::appDataRoot().getChildFile ("Tarvelo.settings").deleteFile();
        isolatedHome().getChildFile ("Documents/Tarvelo-Diagnostics/tarvelo-debug.log").deleteFile();
        writeOperatorControlsLibrary (s.mediaDb);
        if (::testing::Test::HasFatalFailure())
            return;
        storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });
        // No file manager answers: where this machine has "xdg-open", one
        // that fails as it does when it finds no program for folders comes
        // first on the program's PATH.
        if (runCommand ({ "sh", "-c", "command -v xdg-open" }).exitCode == 0)
        {
            const auto bin = s.scratch.file ("bin");
            ASSERT_TRUE (bin.createDirectory());
            const auto stub = bin.getChildFile ("xdg-open");
            ASSERT_TRUE (stub.replaceWithText ("#!/bin/sh\nexit 3\n"));
            ASSERT_TRUE (stub.setExecutePermission (true));
            s.pathBefore = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            ::setenv ("PATH", (bin.getFullPathName() + ":" + s.pathBefore).toRawUTF8(), 1);
        }
        s.controller = std::make_unique<JackMidiController> ("controller");
        ASSERT_TRUE (s.controller->isOpen());

        ASSERT_TRUE (s.program.start());
        s.main = s.program.waitForMainWindow();
        ASSERT_TRUE (s.main.has_value()) << s.program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return s.program.log().contains ("[deck] run order rows=1"); })) << s.program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return s.program.log().contains ("[set-switch] deferred gen="); })) << s.program.log();
        ASSERT_TRUE (pollProgramUntil ([&] { return s.program.log().contains ("[midi] sync: bound [controller:midi_out]"); }))
            << s.program.log();
        s.recorder = std::make_unique<JackRecorder> ("operator-controls-recorder", 4, 60.0);
        ASSERT_TRUE (s.recorder->isOpen());
        ASSERT_TRUE (s.recorder->connectFromProgramOutputs (":out_", 4, 30000)) << s.program.log();
        s.recorder->startRecording();
        s.started = true;
    }

    ProgramUnderTest& program() { return shared->program; }
    juce::Rectangle<int> mainBounds() const { return ProgramUnderTest::boundsOf (*shared->main); }

    // Opens the "Saved playlists" menu and walks it with the keys: `downs`
    // items down, Right into a submenu when asked, then Return.
    void pickSavedPlaylistsItem (int downs, bool intoSubmenu)
    {
        const auto before = listTopLevelWindows (program().displayName(), program().process().pid()).size();
        ASSERT_TRUE (program().click (savedPlaylistsButtonCentre (mainBounds())));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            return listTopLevelWindows (program().displayName(), program().process().pid()).size() > before;
        })) << "no menu\n" << program().log();
        std::vector<std::string> keys { "key", "--delay", "60" };
        for (int i = 0; i < downs; ++i)
            keys.push_back ("Down");
        if (intoSubmenu)
            keys.push_back ("Right");
        keys.push_back ("Return");
        ASSERT_TRUE (program().xdotool (keys));
    }

    // Polls until the last 0.2 s of one of `outputs` (from 0) holds a tone
    // near `hz`.
    testing::AssertionResult hears (double hz, std::initializer_list<int> outputs = { 0 })
    {
        RecentlyHeardSound heard;
        if (pollProgramUntil ([&]
            {
                for (int output : outputs)
                    if (heard = recentlyHeard (*shared->recorder, output); heard.rms > 0.1 && std::abs (heard.hz - hz) < 20.0)
                        return true;
                return false;
            }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "rms " << heard.rms << " at " << heard.hz << " Hz, wanted " << hz
                                           << " Hz\n" << program().log();
    }

    // Records afresh and polls until a second of the four outputs held nothing.
    testing::AssertionResult silent()
    {
        auto& recorder = *shared->recorder;
        recorder.startRecording();
        double loudest = 0.0;
        if (pollProgramUntil ([&]
            {
                if (recorder.recordedFrames() < (size_t) deviceRate)
                    return false;
                loudest = 0.0;
                for (int output = 0; output < 4; ++output)
                    loudest = std::max (loudest, peakOf (recorder.channel (output)));
                if (loudest < 1.0e-5)
                    return true;
                recorder.startRecording();
                return false;
            }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "still heard: peak " << loudest << "\n" << program().log();
    }

    // The controller's play/pause button, pressed and released; back once
    // the program logged that the deck took it.
    void pressPlayPause()
    {
        const int before = countInLog ("[midi] deck play/pause");
        shared->controller->sendNoteOn (playPauseNote, 1);
        shared->controller->sendNoteOff (playPauseNote, 1);
        ASSERT_TRUE (pollProgramUntil ([&] { return countInLog ("[midi] deck play/pause") > before; })) << program().log();
    }

    int countInLog (const juce::String& text)
    {
        const auto log = program().log();
        int n = 0;
        for (int at = log.indexOf (text); at >= 0; at = log.indexOf (at + 1, text))
            ++n;
        return n;
    }

    juce::String savedPlaylists() const
    {
        return querySqlite (shared->mediaDb, "SELECT group_concat(entry, ' ') FROM (SELECT p.display_name || '=' || (SELECT "
                                             "group_concat(substr(media_asset_id, 15), ',') FROM (SELECT media_asset_id FROM "
                                             "deck_saved_playlist_items i WHERE i.playlist_id = p.id ORDER BY position)) AS "
                                             "entry FROM deck_saved_playlists p ORDER BY p.display_name);");
    }

    static std::unique_ptr<OperatorControlsProgram> shared;
};

std::unique_ptr<OperatorControlsProgram> OperatorControlsProcessTest::shared;

} // namespace

TEST_F (OperatorControlsProcessTest, SavePlaylistTakesANameTypedAsSoonAsItOpens)
{
    // "Save Playlist...", the menu's first item.
    ASSERT_NO_FATAL_FAILURE (pickSavedPlaylistsItem (1, false));
    const auto prompt = program().waitForWindow ([] (const TopLevelWindow& w) { return w.name == "Save Playlist"; });
    ASSERT_TRUE (prompt.has_value()) << program().log();
    // Nothing clicked: the prompt has the keyboard by itself.
    ASSERT_TRUE (pollProgramUntil ([&] { return focusedTopLevelWindow (program().displayName()) == prompt->id; }))
        << "focus on " << focusedTopLevelWindow (program().displayName()) << ", the prompt is " << prompt->id << "\n" << program().log();
    ASSERT_TRUE (program().xdotool ({ "type", "--delay", "30", "Warm Up" }));
    ASSERT_TRUE (program().xdotool ({ "key", "Return" }));
    EXPECT_TRUE (pollProgramUntil ([&] { return savedPlaylists() == "Encore=c660 Warm Up=c440"; }))
        << savedPlaylists() << "\n" << program().log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program().log().contains ("[status] Saved playlist \"Warm Up\"."); }))
        << program().log();
}

TEST_F (OperatorControlsProcessTest, LearntPlayPausePlaysAndPausesOnlyWhatTheLoadedPlaylistHasLoaded)
{
    // Settings' MIDI page, its DJ Deck tab, Learn on play/pause, then the
    // controller's button.
    const auto frame = mainBounds();
    ASSERT_TRUE (program().click ({ frame.getRight() - 4 * 38 + 19, frame.getY() + 15 }));
    const auto isSettings = [] (const TopLevelWindow& w) { return w.name == "Application Settings"; };
    const auto settings = program().waitForWindow (isSettings);
    ASSERT_TRUE (settings.has_value()) << program().log();
    const auto spots = midiPageSpotsIn (*settings);
    ASSERT_TRUE (program().click (spots.midiTab));
    ASSERT_TRUE (program().click (spots.deckTab));
    program().screenshot ("operator-controls-midi-page.png");
    ASSERT_TRUE (program().click (spots.playPauseLearn));
    const auto wanted = juce::String (ccDeckPlayPause) + ",1,-1," + juce::String (playPauseNote) + ";";
    // The Learn click may land before the tab shows: the note is sent until
    // the binding is stored.
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        if (storedSetting (settings_key::midiBindings).contains (wanted))
            return true;
        shared->controller->sendNoteOn (playPauseNote, 1);
        shared->controller->sendNoteOff (playPauseNote, 1);
        return false;
    })) << storedSetting (settings_key::midiBindings) << "\n" << program().log();
    program().screenshot ("operator-controls-play-pause-learnt.png");
    // Close (left of Save) puts the window away.
    const int footerMiddle = 600 - SettingsView::footerHeight + 10 + 16;
    ASSERT_TRUE (program().click ({ settings->x + 900 - 16 - 96 - 8 - 48, settings->y + footerMiddle }));
    ASSERT_TRUE (pollProgramUntil ([&] { return ! program().findWindow (isSettings).has_value(); })) << program().log();

    // The run order's first row plays; the learnt button pauses and resumes it.
    const auto deck = deckOnScreenIn (frame);
    const auto row = deckFirstRowCentre (deck);
    ASSERT_TRUE (program().doubleClick (row));
    ASSERT_TRUE (hears (runOrderHz));
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (silent());
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (hears (runOrderHz));

    // "Load Playlist..." (the fourth item) with "Encore" while it plays: the
    // deck has nothing loaded, and the button plays nothing.
    ASSERT_NO_FATAL_FAILURE (pickSavedPlaylistsItem (4, true));
    ASSERT_TRUE (pollProgramUntil ([&] { return program().log().contains ("[status] Loaded saved playlist \"Encore\"."); }))
        << program().log();
    ASSERT_TRUE (silent());
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (silent());
    program().screenshot ("operator-controls-encore-loaded.png");

    // Encore's first row, played by the operator; the button pauses it and
    // plays it on.
    ASSERT_TRUE (program().doubleClick (row));
    ASSERT_TRUE (hears (encoreHz));
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (silent());
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (hears (encoreHz));
    ASSERT_NO_FATAL_FAILURE (pressPlayPause());
    ASSERT_TRUE (silent());
}

TEST_F (OperatorControlsProcessTest, ALatinOneNamedWavDroppedOnTheLibraryIsImportedPreviewedAndShownInItsFolder)
{
    // "Café Bed.wav" with its name in Latin-1 bytes, not UTF-8.
    const auto folder = shared->scratch.file ("Latin Beds");
    ASSERT_TRUE (folder.createDirectory());
    const auto made = folder.getChildFile ("made.wav");
    ASSERT_TRUE (writeWav (made, deviceRate, 2, (juce::int64) (deviceRate * 60), sine (550.0, deviceRate, 0.5f)));
    const auto nameBytes = folder.getFullPathName().toStdString() + "/Caf\xe9 Bed.wav";
    ASSERT_EQ (std::rename (made.getFullPathName().toRawUTF8(), nameBytes.c_str()), 0);

    const auto panel = libraryPanelOnScreen (mainBounds());
    ASSERT_TRUE (program().click (panel.libraryTab()));
    const auto assets = [&] { return querySqlite (shared->mediaDb, "SELECT count(*) FROM media_assets;"); };
    const auto before = assets();
    XdndSource source (program().displayName());
    ASSERT_TRUE (source.isOpen());
    ASSERT_TRUE (source.dropFiles (shared->main->id, panel.dropSpot().x, panel.dropSpot().y, { nameBytes }))
        << source.lastError() << "\n" << program().log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program().log().contains ("[status] Library drop: 1 imported"); }))
        << program().log();
    EXPECT_EQ (assets(), juce::String (before.getIntValue() + 1));
    EXPECT_FALSE (program().findWindow ([] (const TopLevelWindow& w) { return w.name == "Some media couldn't be imported"; }))
        << program().log();

    // Found by typing part of its name, then the row menu's "Preview"
    // (second item): heard on Master or on the next pair (the cue bus).
    ASSERT_TRUE (program().click (panel.searchBox()));
    ASSERT_TRUE (program().xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program().xdotool ({ "type", "--delay", "30", "Caf" }));
    const auto rowMenuItem = [&] (std::vector<std::string> keys)
    {
        const auto windows = listTopLevelWindows (program().displayName(), program().process().pid()).size();
        ASSERT_TRUE (program().moveThen (panel.fileRow (0), { "click", "3" }));
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            return listTopLevelWindows (program().displayName(), program().process().pid()).size() > windows;
        })) << "no menu\n" << program().log();
        keys.insert (keys.begin(), { "key", "--delay", "60" });
        keys.push_back ("Return");
        ASSERT_TRUE (program().xdotool (keys));
    };
    // The filter has run once the list shows one row: something drawn on
    // the first, nothing on the second.
    const auto rowDrawn = [&] (int row)
    {
        const auto centre = panel.fileRow (row);
        int width = 0, height = 0;
        std::vector<std::uint32_t> screen;
        if (! screenPixels (program().displayName(), width, height, screen))
            return false;
        const auto first = screen[(size_t) (centre.y * width + panel.sidebar.getX() + 8)];
        for (int y = centre.y - 10; y < centre.y + 10; ++y)
            for (int x = panel.sidebar.getX() + 8; x < panel.sidebar.getRight() - 8; ++x)
                if (screen[(size_t) (y * width + x)] != first)
                    return true;
        return false;
    };
    ASSERT_TRUE (pollProgramUntil ([&] { return rowDrawn (0) && ! rowDrawn (1); })) << program().log();
    program().screenshot ("operator-controls-latin-row.png");
    ASSERT_NO_FATAL_FAILURE (rowMenuItem ({ "Down", "Down" }));
    ASSERT_TRUE (hears (550.0, { 0, 2 }));
    ASSERT_TRUE (program().xdotool ({ "key", "Escape" }));
    ASSERT_TRUE (silent());

    // "Show in Folder" (first item): no file manager answers, and the
    // program says so, naming the folder the file is in.
    ASSERT_NO_FATAL_FAILURE (rowMenuItem ({ "Down" }));
    const auto said = waitForWindowTitled (program().displayName(), program().process().pid(), "Show in Folder");
    ASSERT_TRUE (said.has_value()) << program().log();
    program().screenshot ("operator-controls-no-file-manager.png");
    EXPECT_TRUE (program().log().contains ("[library] no file manager answered for \"" + folder.getFullPathName() + "\""))
        << program().log();
    const QuestionDialog noFileManager { CustomConfirmDialog::information, "Show in Folder",
                                         "No file manager answered, so the folder could not be shown. It is:\n"
                                             + folder.getFullPathName(),
                                         { { "OK", {} } } };
    ASSERT_TRUE (answerQuestion (program().displayName(), program().process().pid(), *said, noFileManager, 0))
        << program().log();
}

TEST_F (OperatorControlsProcessTest, FiveSeeksOnTheDeckOverviewLeaveNoGapLongerThanOnePeriod)
{
    // "Across", a saved playlist of the stepped tone, whose name comes first
    // in the "Load Playlist..." submenu.
    const auto seeded = querySqlite (
        shared->mediaDb,
        "INSERT INTO deck_saved_playlists (id, display_name, normalized_name) VALUES ('pl_across', 'Across', 'across');"
        "INSERT INTO deck_saved_playlist_items (playlist_id, position, media_asset_id, title_cache, duration_ms_cache) "
        "VALUES ('pl_across', 0, 'media_00000000c5e5', 'Seek Steps', 60000);");
    ASSERT_FALSE (seeded.startsWith ("<error>")) << seeded;

    ASSERT_NO_FATAL_FAILURE (pickSavedPlaylistsItem (4, true));
    ASSERT_TRUE (pollProgramUntil ([&] { return program().log().contains ("[status] Loaded saved playlist \"Across\"."); }))
        << program().log();
    program().screenshot ("operator-controls-across-loaded.png");
    const auto deck = deckOnScreenIn (mainBounds());
    const auto row = deckFirstRowCentre (deck);
    ASSERT_TRUE (program().doubleClick (row));
    ASSERT_TRUE (hears (seekStepHz[0]));

    // Each click lands in a different step; from just before it until the
    // new step is heard, Master never falls quiet for more than a period.
    auto& recorder = *shared->recorder;
    const auto strip = deck.layout.waveform;
    for (const int step : { 3, 1, 4, 0, 2 })
    {
        recorder.startRecording();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= (size_t) deviceRate / 2; }));
        const double fraction = (step + 0.5) / 5.0;
        const juce::Point<int> spot (deck.origin.x + strip.getX() + 3 + juce::roundToInt (fraction * (strip.getWidth() - 6)),
                                     deck.origin.y + strip.getCentreY());
        ASSERT_TRUE (program().click (spot));
        ASSERT_TRUE (hears (seekStepHz[step])) << "after the click at step " << step;
        const auto from = recorder.recordedFrames();
        ASSERT_TRUE (pollProgramUntil ([&] { return recorder.recordedFrames() >= from + (size_t) deviceRate / 2; }));
        const auto heard = recorder.channel (0);
        size_t quietRun = 0, longestQuietRun = 0;
        for (const float sample : heard)
        {
            quietRun = std::abs (sample) < 1.0e-3f ? quietRun + 1 : 0;
            longestQuietRun = std::max (longestQuietRun, quietRun);
        }
        EXPECT_LE (longestQuietRun, (size_t) 256) << "a gap of " << longestQuietRun << " frames around the seek to step "
                                                  << step << " of " << heard.size() << " frames recorded";
    }
    program().screenshot ("operator-controls-after-seeks.png");
    // The deck's play button pauses it.
    ASSERT_TRUE (program().click (deck.at (deck.layout.play)));
    ASSERT_TRUE (silent());
}
