// The real program under Xvfb on a JACK dummy server of the test's own, over
// a media library whose deck run order holds a 440 Hz WAV made here: the deck
// sits in the right sidebar from start-up, a double click on the run order's
// first row loads and plays it, and the tone is heard on the program's
// output; the screenshot shows the deck with its title.
#include "AppTestSupport.h"
#include "ProgramUnderTest.h"
#include "app/AppPaths.h"
#include "app/support/MainLayout.h"
#include "deck/views/PlaylistPanel.h"
#include "deck/views/SidebarDeckComponent.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Where the program draws the first row of the deck's playlist, laid out
// here as the program lays out its window, sidebar and deck.
juce::Point<int> deckFirstRowCentre (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = { 0, 0, mainWindow.getWidth(), mainWindow.getHeight() };
    input.deckSidebarShown = true;
    input.bankCount = 1;
    const auto sidebar = layoutMainWindow (input).deckSidebar;
    const juce::Rectangle<int> deck (sidebar.getX(), sidebar.getY() + 31, sidebar.getWidth(),
                                     juce::jmax (0, sidebar.getHeight() - 31));
    const auto deckLayout = SidebarDeckLayout::compute (deck.getWidth(), deck.getHeight(), 60, 16);
    const auto panel = PlaylistPanelLayout::compute (deckLayout.playlist.withZeroOrigin(), 0);
    const int rowHeight = 10 + 8;
    return mainWindow.getPosition() + deck.getPosition() + deckLayout.playlist.getPosition()
           + juce::Point<int> (panel.list.getX() + panel.list.getWidth() / 3, panel.list.getY() + rowHeight / 2);
}
} // namespace

TEST (DeckSidebarProcessTest, DoubleClickedRunOrderRowPlaysOnTheDeck)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "xdotool" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    JackServer server;
    ASSERT_TRUE (server.start()); // JACK_DEFAULT_SERVER, inherited by the program

    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });
    const auto tone = app::appDataRoot().getChildFile ("tones").getChildFile ("deck tone.wav");
    ASSERT_TRUE (tone.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav (tone, deviceRate, 2, (juce::int64) (deviceRate * 30), sine (440.0, deviceRate, 0.5f)));
    const auto mediaDb = app::appDataRoot().getChildFile ("media.db");
    {
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
    }
    const auto path = tone.getFullPathName();
    const auto seed = querySqlite (
        mediaDb, "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) "
                 "VALUES ('media_00000000d440', 'Deck Tone', '" + path + "', 2, '" + path.toLowerCase() + "', 30000);"
                 "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES "
                 "('variant_d440', 'media_00000000d440', 'source_reference', '" + path + "', 'wav');"
                 "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES "
                 "(3, 0, 'media_00000000d440', 'Deck Tone', 30000);"
                 "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '3') "
                 "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
    ASSERT_FALSE (seed.startsWith ("<error>")) << seed;

    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=1"); })) << program.log();
    EXPECT_TRUE (program.log().contains ("[deckgl] TARVELO_FORCE_NO_GL set")) << program.log();

    JackRecorder recorder ("deck-recorder", 1, 90.0);
    ASSERT_TRUE (recorder.isOpen());
    ASSERT_TRUE (connectToProgramOutput (recorder));
    recorder.startRecording();

    const auto row = deckFirstRowCentre (ProgramUnderTest::boundsOf (*main));
    ASSERT_TRUE (program.xdotool ({ "mousemove", "--sync", std::to_string (row.x), std::to_string (row.y), "click",
                                    "--repeat", "2", "--delay", "60", "1" }));
    // Heard once the tone rose and enough of it followed the onset to be
    // measured (a loaded machine may start it just before a poll).
    double heard = 0.0;
    ASSERT_TRUE (pollProgramUntil ([&]
    {
        const auto samples = recorder.channel (0);
        heard = peakOf (samples) > 0.2 ? frequencyAfterOnset (samples, deviceRate) : 0.0;
        return heard > 0.0;
    })) << program.log();
    recorder.stopRecording();
    EXPECT_NEAR (heard, 440.0, 20.0);
    program.screenshot ("deck-sidebar-playing.png");

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
