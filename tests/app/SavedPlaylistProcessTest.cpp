// The real program under Xvfb on a JACK dummy server of the test's own, with
// two tones in the deck's run order: the deck's "Saved playlists" menu saves
// the run order under a typed name (sqlite3 finds the playlist and both
// items), exports it through the framework's own file chooser to an M3U8
// file that mpv plays through, and imports that file again as a second
// saved playlist with the same items.
#include "AppTestSupport.h"
#include "ConfirmDialogDriver.h"
#include "DeckScreenTargets.h"
#include "ProgramUnderTest.h"
#include "app/shell/AppPaths.h"
#include "app/support/MainLayout.h"
#include "library/MediaLibrary.h"
#include "settings/SettingsKeys.h"

#include "support/AudioFixtures.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The saved-playlist editor's Save button in the right sidebar's drawer:
// the footer's first button, right-aligned with Cancel beside it.
juce::Point<int> savedPlaylistEditorSaveCentre (juce::Rectangle<int> mainWindow)
{
    MainLayoutInput input;
    input.bounds = { 0, 0, mainWindow.getWidth(), mainWindow.getHeight() };
    input.deckSidebarShown = true;
    input.bankCount = 1;
    const auto sidebar = layoutMainWindow (input).deckSidebar;
    return mainWindow.getPosition() + juce::Point<int> (sidebar.getRight() - 169, sidebar.getBottom() - 34);
}

} // namespace

TEST (SavedPlaylistProcessTest, SaveExportAndImportThroughTheSavedPlaylistsMenu)
{
    if (const auto missing = ProgramUnderTest::missingTools (true, { "sqlite3", "xdotool", "mpv" }); ! missing.empty())
        GTEST_SKIP() << "needs " << missing;
    ProgramUnderTest program;
    ASSERT_TRUE (program.prepare());
    JackServer server;
    ASSERT_TRUE (server.start());

    storeSettings ({ { settings_key::audioDeviceState, jackDeviceState() }, { settings_key::cartWallLayout, "1" } });
    const auto tones = app::appDataRoot().getChildFile ("tones");
    ASSERT_TRUE (tones.createDirectory());
    const juce::File toneFiles[] = { tones.getChildFile ("first tone.wav"), tones.getChildFile ("second tone.wav") };
    const auto mediaDb = app::appDataRoot().getChildFile ("media.db");
    // A fresh library, also when a repeated run left one behind.
    for (const auto* name : { "media.db", "media.db-wal", "media.db-shm" })
        app::appDataRoot().getChildFile (name).deleteFile();
    app::appDataRoot().getChildFile ("exports").deleteRecursively();
    {
        MediaLibrary maker;
        ASSERT_TRUE (maker.open (app::appDataRoot())) << maker.getLastError();
    }
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (writeWav (toneFiles[i], deviceRate, 2, (juce::int64) deviceRate, sine (440.0 * (i + 1), deviceRate, 0.5f)));
        const auto path = toneFiles[i].getFullPathName();
        const juce::String id = i == 0 ? "media_00000000e001" : "media_00000000e002";
        const auto seeded = querySqlite (
            mediaDb, "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) "
                     "VALUES ('" + id + "', 'Tone " + juce::String (i + 1) + "', '" + path + "', 2, '" + path.toLowerCase()
                         + "', 1000);"
                           "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES ('v_"
                         + id + "', '" + id + "', 'source_reference', '" + path + "', 'wav');"
                           "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES ("
                         + juce::String (i + 1) + ", " + juce::String (i) + ", '" + id + "', 'Tone', 1000);"
                           "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '2') "
                           "ON CONFLICT(key) DO UPDATE SET value = excluded.value;");
        ASSERT_FALSE (seeded.startsWith ("<error>")) << seeded;
    }
    const auto savedPlaylists = [&]
    {
        return querySqlite (mediaDb, "SELECT group_concat(entry, ' ') FROM (SELECT p.display_name || '=' || (SELECT "
                                     "group_concat(substr(media_asset_id, 15), ',') FROM (SELECT media_asset_id FROM "
                                     "deck_saved_playlist_items i WHERE i.playlist_id = p.id ORDER BY position)) AS entry "
                                     "FROM deck_saved_playlists p ORDER BY p.display_name);");
    };

    ASSERT_TRUE (program.start());
    const auto main = program.waitForMainWindow();
    ASSERT_TRUE (main.has_value()) << program.log();
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck] run order rows=2"); })) << program.log();
    const auto pid = program.process().pid();
    const auto& display = program.displayName();

    // Opens the menu and walks it with the keys: `downs` items down, Right
    // into a submenu when asked, then Return.
    const auto pickFromMenu = [&] (int downs, bool intoSubmenu)
    {
        const auto before = listTopLevelWindows (display, pid).size();
        ASSERT_TRUE (program.click (savedPlaylistsButtonCentre (ProgramUnderTest::boundsOf (*main))));
        ASSERT_TRUE (pollProgramUntil ([&] { return listTopLevelWindows (display, pid).size() > before; }))
            << "no menu\n" << program.log();
        std::vector<std::string> keys { "key", "--delay", "60" };
        for (int i = 0; i < downs; ++i)
            keys.push_back ("Down");
        if (intoSubmenu)
            keys.push_back ("Right");
        keys.push_back ("Return");
        ASSERT_TRUE (program.xdotool (keys));
    };
    // A path typed into the framework's chooser titled `title`: its name box
    // clicked, emptied, the path typed; the first Return goes to the file's
    // folder, the second takes the file.
    const auto chooseInChooser = [&] (const std::string& title, const juce::File& file)
    {
        const auto chooser = waitForWindowTitled (display, pid, title);
        ASSERT_TRUE (chooser.has_value()) << program.log();
        ASSERT_TRUE (program.typeIntoChooser (*chooser, file));
        ASSERT_TRUE (pollProgramUntil ([&] { return ! waitForWindowTitled (display, pid, title, 0).has_value(); }))
            << program.log();
    };
    // A name typed into the name prompt titled `title`, then Return.
    const auto typeName = [&] (const std::string& title, unsigned long notWindow, const std::string& name)
    {
        std::optional<TopLevelWindow> prompt;
        ASSERT_TRUE (pollProgramUntil ([&]
        {
            prompt = waitForWindowTitled (display, pid, title, 0);
            return prompt.has_value() && prompt->id != notWindow;
        })) << program.log();
        ASSERT_TRUE (program.click (namePromptField (*prompt)));
        ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
        ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", name }));
        ASSERT_TRUE (program.xdotool ({ "key", "Return" }));
    };

    // "Save Playlist...", the first item.
    ASSERT_NO_FATAL_FAILURE (pickFromMenu (1, false));
    ASSERT_NO_FATAL_FAILURE (typeName ("Save Playlist", 0, "Warm Up"));
    ASSERT_TRUE (pollProgramUntil ([&] { return savedPlaylists() == "Warm Up=e001,e002"; }))
        << savedPlaylists() << "\n" << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Saved playlist \"Warm Up\"."); }))
        << program.log();

    // "Export Playlist...", the seventh item, and its only playlist.
    const auto exported = app::appDataRoot().getChildFile ("exports").getChildFile ("show order.m3u8");
    ASSERT_TRUE (exported.getParentDirectory().createDirectory());
    ASSERT_NO_FATAL_FAILURE (pickFromMenu (7, true));
    ASSERT_NO_FATAL_FAILURE (chooseInChooser ("Export M3U Playlist", exported));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Exported playlist to \"show order.m3u8\"."); }))
        << program.log();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (exported.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("#EXTM3U\n")) << text;
    EXPECT_FALSE (text.containsChar ('\r')) << text;
    EXPECT_TRUE (text.contains (toneFiles[0].getFullPathName()) && text.contains (toneFiles[1].getFullPathName())) << text;
    const auto played = runCommand ({ "mpv", "--no-config", "--ao=null", "--vo=null",
                                      "--playlist=" + exported.getFullPathName().toStdString() });
    EXPECT_EQ (played.exitCode, 0) << played.output;
    for (const auto& tone : toneFiles)
        EXPECT_TRUE (juce::String (played.output).contains ("Playing: " + tone.getFullPathName())) << played.output;

    // "Import Playlist...", the third item: the preview, then a name.
    ASSERT_NO_FATAL_FAILURE (pickFromMenu (3, false));
    ASSERT_NO_FATAL_FAILURE (chooseInChooser ("Import M3U Playlist", exported));
    const auto preview = waitForWindowTitled (display, pid, "Import Playlist");
    ASSERT_TRUE (preview.has_value()) << program.log();
    const QuestionDialog question { CustomConfirmDialog::information, "Import Playlist",
                                    "Paths: 2\nMatched: 2\nUnmatched: 0\nUnsupported: 0\nAmbiguous: 0\nDuplicates: 0",
                                    { { "Continue", {} }, { "Cancel", {} } } };
    program.screenshot ("saved-playlist-import-preview.png");
    ASSERT_TRUE (answerQuestion (display, pid, *preview, question, 0)) << program.log();
    ASSERT_NO_FATAL_FAILURE (typeName ("Import Playlist", preview->id, "Encore"));
    ASSERT_TRUE (pollProgramUntil ([&] { return savedPlaylists() == "Encore=e001,e002 Warm Up=e001,e002"; }))
        << savedPlaylists() << "\n" << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Imported saved playlist \"Encore\" with 2 items."); }))
        << program.log();

    // "Edit Playlist...", the sixth item, and its first playlist: the editor
    // opens in the right sidebar's drawer.
    ASSERT_NO_FATAL_FAILURE (pickFromMenu (6, true));
    ASSERT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck.drawer] open \"Manage Saved Playlists\""); }))
        << program.log();
    program.screenshot ("saved-playlist-drawer.png");
    // A new name typed into its focused name field, then its Save button
    // (the footer's, left of Cancel, at the sidebar's bottom right).
    ASSERT_TRUE (program.xdotool ({ "key", "ctrl+a" }));
    ASSERT_TRUE (program.xdotool ({ "type", "--delay", "30", "Finale" }));
    ASSERT_TRUE (program.click (savedPlaylistEditorSaveCentre (ProgramUnderTest::boundsOf (*main))));
    ASSERT_TRUE (pollProgramUntil ([&] { return savedPlaylists() == "Finale=e001,e002 Warm Up=e001,e002"; }))
        << savedPlaylists() << "\n" << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[status] Updated saved playlist \"Finale\"."); }))
        << program.log();
    EXPECT_TRUE (pollProgramUntil ([&] { return program.log().contains ("[deck.drawer] closed"); })) << program.log();

    program.process().signal (SIGTERM);
    EXPECT_EQ (program.process().wait (programWaitMs), 0) << program.log();
}
