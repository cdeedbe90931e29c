// The deck view's saved playlists over the real run-order store on a real
// "media.db", checked from outside with sqlite3; the menu, questions, name
// prompts and file dialogs are answered by the test: the menu's ids and
// enablement, saving with every answer, loading (the deck unloads) and
// appending (it keeps its track), M3U import through the preview and name
// prompt, and the export worker with its file rules, overwrite question,
// missing-file text and cancellation.
#include "deck/views/SidebarDeckComponent.h"

#include "deck/DeckQueueAdapter.h"
#include "library/MediaLibrary.h"

#include "library/LibraryTestSupport.h"
#include "support/ScriptedFileChoosers.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>

using namespace tarvelo;
using namespace tarvelo::test;

namespace saved_playlists_view_test
{
// The ids differ in their last two characters, the 17th and 18th. The database helpers cut
// everything before them, so expected texts can say "b1" for this asset.
constexpr const char* spA1 = "media_0000000000b1";
constexpr const char* spA2 = "media_0000000000b2";
constexpr const char* spA3 = "media_0000000000b3";

// A deck that loads at once and records what it was asked.
class SavedPlDeckController final : public deck::NullDeckController
{
public:
    deck::DeckViewState state;
    // Lets a test tell an unload from a deck that merely kept its track, which the state alone
    // would not show.
    juce::StringArray calls;

    deck::DeckViewState viewState() override { return state; }
    // Nothing is opened or decoded, so the music files of this fixture may hold any text.
    void load (const juce::File& file) override
    {
        calls.add ("load " + file.getFileName());
        state.state = deck::DeckLoadState::Ready;
        state.title = file.getFileNameWithoutExtension();
        state.durationSeconds = 10.0;
        state.canTransport = state.canSeek = true;
    }
    void togglePlayPause() override { state.isPlaying = ! state.isPlaying; }
    void unload() override
    {
        calls.add ("unload");
        // Back to a default state, so the view sees a deck with nothing loaded.
        state = {};
    }
};

// Runs the message loop until `condition` holds; false after a minute.
bool pumpSavedPlUntil (const std::function<bool()>& condition)
{
    // Import previews and export results arrive through the message loop, so a test has to run it
    // while waiting. The condition is checked before the first slice, so one that already holds
    // returns at once; tests clear the old statuses before they wait for new ones.
    const auto until = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

// "id:text:enabled" of a menu's items, submenus' items indented by their
// menu's text.
juce::StringArray savedPlMenuLines (const juce::PopupMenu& menu, const juce::String& prefix = {})
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.add (prefix + juce::String (item.itemID) + ":" + item.text + ":" + (item.isEnabled ? "on" : "off"));
        // A submenu's parent has id 0 and is listed before its items, as in "0:Load
        // Playlist...:on" followed by "Load Playlist.../100:Alpha (1):on". Just the direct
        // parent's text is passed down, which is enough for menus one level deep.
        if (item.subMenu != nullptr)
            lines.addArray (savedPlMenuLines (*item.subMenu, item.text + "/"));
    }
    return lines;
}

// Each question, prompt, menu and file dialog of the view is replaced by a hook that records its
// text and keeps its callback. A test therefore triggers an action, compares the recorded text and
// then gives the answer itself, in whatever order it wants to check.
class SavedPlaylistsViewTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        // Every asset gets a real file, an asset row and a source variant with the same path. The
        // export test that deletes the files relies on these paths being the ones looked up.
        for (const auto* id : { spA1, spA2, spA3 })
        {
            const auto file = dir.file ("music/" + juce::String (id) + ".wav");
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText ("not really audio"));
            ASSERT_TRUE (sqliteRun (db(), assetInsertSql (id, file.getFullPathName())));
            ASSERT_TRUE (sqliteRun (db(), "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, "
                                          "codec) VALUES ('v_" + juce::String (id) + "', '" + id
                                              + "', 'source_reference', '" + file.getFullPathName() + "', 'wav');"));
        }
        // The rows were written by the sqlite3 tool behind the open library, so it has to read
        // them again. The store reads its own data after that.
        ASSERT_TRUE (library.reloadAssets());
        ASSERT_TRUE (store.readAtStartup());

        view = std::make_unique<SidebarDeckComponent>();
        view->setSize (380, 900);
        view->setController (&controller);
        view->setQueueStore (&store);
        auto scripted = std::make_unique<ScriptedFileChoosers>();
        // The view takes ownership in the next call, so this plain pointer is kept for queueing
        // answers and reading requests. It is good only while the view exists.
        choosers = scripted.get();
        view->setFileChoosers (std::move (scripted));
        view->onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        // A question is recorded as "icon|title|message|buttons". The answer is the button's
        // position, so with "Overwrite,Cancel" 0 overwrites and 1 cancels. A newer question
        // replaces the callback of an older one.
        view->showConfirm = [this] (juce::Component*, int icon, const juce::String& title, const juce::String& message,
                                    std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult)
        {
            juce::StringArray texts;
            for (const auto& b : buttons)
                texts.add (b.text);
            questions.add (juce::String (icon) + "|" + title + "|" + message + "|" + texts.joinIntoString (","));
            answerQuestion = std::move (onResult);
        };
        // The validator is kept apart from the finishing callback, so a test can try names against
        // it without closing the prompt. It can also hand in a name the validator has not seen.
        view->showNamePrompt = [this] (juce::Component*, const juce::String& title, const juce::String& confirm,
                                       const juce::String& initial, LibraryFolderNameDialog::Validator validator,
                                       std::function<void (juce::String)> onFinished, const juce::String& label,
                                       const juce::String& hint)
        {
            prompts.add (title + "|" + confirm + "|" + initial + "|" + label + "|" + hint);
            promptValidator = std::move (validator);
            answerPrompt = std::move (onFinished);
        };
        // The menu is kept whole so that its ids and enablement can be read after the call. The
        // check on the target pins the popup to the toolbar button.
        view->showSavedPlaylistsPopup = [this] (juce::PopupMenu menu, juce::Component& target,
                                                std::function<void (int)> onResult)
        {
            EXPECT_EQ (&target, &view->getPlaylistPanel().savedPlaylistsButton());
            shownMenu = std::move (menu);
            chooseMenuItem = std::move (onResult);
        };
    }

    void TearDown() override
    {
        // The view holds the store, the controller and hooks into this fixture, so it is destroyed
        // before the base class tears down.
        view.reset();
        UiTest::TearDown();
    }

    juce::File db() const { return dir.file ("Tarvelo/media.db"); }
    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }
    // "name=asset,asset" of every saved playlist, by name.
    juce::String savedInDatabase() const
    {
        // The inner query sorts each playlist's items by position before they are joined, so the
        // text shows their order too. "Warm Up=b1,b2" is a playlist holding the first two assets.
        return sql ("SELECT group_concat(entry, ' ') FROM (SELECT p.display_name || '=' || "
                    "(SELECT group_concat(substr(media_asset_id, 17), ',') FROM (SELECT media_asset_id FROM "
                    "deck_saved_playlist_items i WHERE i.playlist_id = p.id ORDER BY position)) AS entry "
                    "FROM deck_saved_playlists p ORDER BY p.display_name);");
    }
    juce::String runOrderInDatabase() const
    {
        // The same shortened ids in run order, and an empty string when the run order has no rows.
        return sql ("SELECT group_concat(substr(media_asset_id, 17), ',') FROM (SELECT media_asset_id FROM deck_queue "
                    "ORDER BY position);");
    }
    juce::String idOf (const juce::String& name) const
    {
        return sql ("SELECT id FROM deck_saved_playlists WHERE display_name = '" + name + "';");
    }

    // Opens the menu as the toolbar button does and picks `itemId`.
    void pickFromMenu (int itemId)
    {
        view->showSavedPlaylistsMenu();
        ASSERT_TRUE (chooseMenuItem != nullptr);
        // The callback is taken out before it is called, so a later pick must have opened a menu
        // of its own. One that failed to open is caught by the assertion instead of reusing the
        // old callback.
        std::exchange (chooseMenuItem, nullptr) (itemId);
    }

    void seedRunOrder (const juce::StringArray& ids)
    {
        // This writes to the store directly, past the view, which therefore has to be refreshed.
        // The ids are appended, so a test that needs exactly these rows clears the run order
        // first.
        ASSERT_TRUE (store.appendAssets (ids));
        view->refreshPlaylist();
    }

    TempDir dir;
    MediaLibrary library;
    deck::DeckQueueAdapter store { library };
    SavedPlDeckController controller;
    std::unique_ptr<SidebarDeckComponent> view;
    ScriptedFileChoosers* choosers = nullptr;

    juce::StringArray statuses, questions, prompts;
    // Tests also wait for this to become set, as the sign that a question has been asked. A
    // callback left over from an earlier question would end such a wait at once, so answers are
    // usually taken out with std::exchange.
    std::function<void (int)> answerQuestion;
    LibraryFolderNameDialog::Validator promptValidator;
    std::function<void (juce::String)> answerPrompt;
    juce::PopupMenu shownMenu;
    std::function<void (int)> chooseMenuItem;
};
} // namespace saved_playlists_view_test
using namespace saved_playlists_view_test;

TEST_F (SavedPlaylistsViewTest, MenuListsPlaylistsByNameIgnoringCaseWithFiveIdsEach)
{
    // No playlists yet and an empty run order: Save is off, each submenu says so.
    view->showSavedPlaylistsMenu();
    auto lines = savedPlMenuLines (shownMenu);
    EXPECT_EQ (lines.joinIntoString ("\n"),
               juce::StringArray ({ "1:Save Playlist...:off", "3:Create Playlist...:on", "2:Import Playlist...:on",
                                    "0:Load Playlist...:on", "Load Playlist.../-1:No saved playlists:off",
                                    "0:Append Playlist...:on", "Append Playlist.../-1:No saved playlists:off",
                                    "0:Edit Playlist...:on", "Edit Playlist.../-1:No saved playlists:off",
                                    "0:Export Playlist...:on", "Export Playlist.../-1:No saved playlists:off",
                                    "0:Delete Saved Playlist...:on",
                                    "Delete Saved Playlist.../-1:No saved playlists:off" })
                   .joinIntoString ("\n"));
    EXPECT_TRUE (statuses.isEmpty());

    seedRunOrder ({ spA1 });
    // Saved in an order that is not alphabetical and with mixed case. A sort by character code
    // would also put "Alpha" first, but the saving order would put "charlie" there.
    for (const auto* name : { "charlie", "Alpha", "bravo" })
        ASSERT_EQ (store.saveAsPlaylist (name, false), deck::SavedPlaylistSaveResult::Saved);
    ASSERT_TRUE (store.appendAsset (spA2));
    // The run order has grown to two rows by now, so overwriting "bravo" gives it the count (2)
    // while the others keep (1).
    ASSERT_EQ (store.saveAsPlaylist ("bravo", true), deck::SavedPlaylistSaveResult::Saved);
    view->showSavedPlaylistsMenu();
    lines = savedPlMenuLines (shownMenu);
    EXPECT_TRUE (lines.contains ("1:Save Playlist...:on"));
    // Each playlist has a block of five ids starting at 100: load, append, edit, export, delete.
    // "bravo" is second in the list, so its block starts at 105 and its edit is 107; "charlie"
    // starts at 110, which makes its export 113 and its delete 114.
    for (const auto& expected : { "Load Playlist.../100:Alpha (1):on", "Load Playlist.../105:bravo (2):on",
                                  "Load Playlist.../110:charlie (1):on", "Append Playlist.../101:Alpha (1):on",
                                  "Edit Playlist.../107:bravo (2):on", "Export Playlist.../113:charlie (1):on",
                                  "Delete Saved Playlist.../114:charlie (1):on", "Delete Saved Playlist.../104:Alpha (1):on" })
        EXPECT_TRUE (lines.contains (expected)) << expected << "\n" << lines.joinIntoString ("\n");
    // Three plain items, five submenu parents and, for three playlists, five actions each.
    EXPECT_EQ (lines.size(), 3 + 5 + 15);

    // Without a store: said at once, and everything is off.
    view->setQueueStore (nullptr);
    view->showSavedPlaylistsMenu();
    EXPECT_EQ (statuses.joinIntoString ("|"), "Saved playlists are unavailable.");
    lines = savedPlMenuLines (shownMenu);
    for (const auto* expected : { "1:Save Playlist...:off", "3:Create Playlist...:off", "2:Import Playlist...:off",
                                  "0:Load Playlist...:off", "Delete Saved Playlist.../-1:Unavailable:off" })
        EXPECT_TRUE (lines.contains (expected)) << expected;
}

TEST_F (SavedPlaylistsViewTest, SavingTrimsRefusesLongNamesAndAsksBeforeReplacingAnotherCase)
{
    seedRunOrder ({ spA1, spA2 });
    pickFromMenu (1);
    ASSERT_EQ (prompts.joinIntoString ("\n"), "Save Playlist|Save||Playlist name|Up to 80 characters.");
    // 81 characters is one more than allowed. The prompt's own check is tried here, and the same
    // limit is tested on the save itself further down.
    EXPECT_FALSE (promptValidator (juce::String::repeatedString ("x", 81)));
    EXPECT_TRUE (promptValidator ("Warm Up"));
    std::exchange (answerPrompt, nullptr) ("  Warm Up  ");
    EXPECT_EQ (statuses.joinIntoString ("|"), "Saved playlist \"Warm Up\".");
    EXPECT_EQ (savedInDatabase(), "Warm Up=b1,b2");

    statuses.clear();
    // Called directly, past the prompt and its validator. The spaces around the name are trimmed
    // first and 81 characters still remain, so the name is refused.
    EXPECT_EQ (view->saveCurrentPlaylistNamed (" " + juce::String::repeatedString ("x", 81) + " ", false),
               deck::SavedPlaylistSaveResult::InvalidName);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Enter a playlist name up to 80 characters.");

    // Another letter case is the same name: asked, and Cancel changes nothing.
    statuses.clear();
    // A third row makes the run order differ from the saved playlist. Otherwise an overwrite would
    // look the same as a cancel in the database.
    ASSERT_TRUE (store.appendAsset (spA3));
    view->refreshPlaylist();
    // NameTaken comes back at once, while the question is still open. The actual overwrite happens
    // later, inside the answer callback.
    EXPECT_EQ (view->saveCurrentPlaylistNamed ("WARM UP ", false), deck::SavedPlaylistSaveResult::NameTaken);
    ASSERT_EQ (questions.joinIntoString ("\n"), "1|Overwrite Saved Playlist|A saved playlist named \"WARM UP\" already "
                                                "exists. Replace it?|Overwrite,Cancel");
    // Called without taking the callback out, because the same question is answered a second time
    // below, first with Cancel and then with Overwrite.
    answerQuestion (1);
    EXPECT_EQ (savedInDatabase(), "Warm Up=b1,b2");
    EXPECT_TRUE (statuses.isEmpty());
    // Overwrite replaces it under the new spelling.
    std::exchange (answerQuestion, nullptr) (0);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Overwrote saved playlist \"WARM UP\".");
    EXPECT_EQ (savedInDatabase(), "WARM UP=b1,b2,b3");

    // Nothing in the run order: nothing asked from the menu, the text when called.
    ASSERT_TRUE (store.clear());
    view->refreshPlaylist();
    prompts.clear();
    statuses.clear();
    // Two guards are checked: the prompt does not open for an empty run order, and the save called
    // directly returns NothingToSave with its text.
    view->promptSaveCurrentPlaylist();
    EXPECT_TRUE (prompts.isEmpty());
    EXPECT_EQ (view->saveCurrentPlaylistNamed ("Other", false), deck::SavedPlaylistSaveResult::NothingToSave);
    EXPECT_EQ (statuses.joinIntoString ("|"), "The Deck Playlist is empty.");
}

TEST_F (SavedPlaylistsViewTest, LoadingUnloadsTheDeckAndAppendingKeepsItsTrack)
{
    seedRunOrder ({ spA1, spA2 });
    ASSERT_EQ (store.saveAsPlaylist ("Two", false), deck::SavedPlaylistSaveResult::Saved);
    // The run order is emptied after saving, so that it holds the third asset alone. The playlist
    // and the run order then share no row, and the result of each action can be told apart.
    ASSERT_TRUE (store.clear());
    seedRunOrder ({ spA3 });

    // Appending: the loaded row stays loaded and current.
    view->getPlayback().loadRow (0);
    ASSERT_EQ (view->getPlayback().getCurrentRow(), 0);
    // "Two" is the one saved playlist, so its ids start at 100 and 101 is its append.
    pickFromMenu (101);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Appended saved playlist \"Two\".");
    EXPECT_EQ (runOrderInDatabase(), "b3,b1,b2");
    EXPECT_EQ (view->getPlaylistPanel().rowCount(), 3);
    // The new rows go behind the loaded one, so row 0 is still the track in the deck.
    EXPECT_EQ (view->getPlayback().getCurrentRow(), 0);
    EXPECT_EQ (view->getPlayback().getLoadedAssetId(), spA3);
    EXPECT_FALSE (controller.calls.contains ("unload"));

    // Loading: the run order is the playlist, the deck is empty, no row is current.
    statuses.clear();
    // Id 100 loads the same playlist. Its rows replace the run order, so the row that was current
    // no longer exists and the current row must become -1.
    pickFromMenu (100);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Loaded saved playlist \"Two\".");
    EXPECT_EQ (runOrderInDatabase(), "b1,b2");
    EXPECT_TRUE (controller.calls.contains ("unload"));
    EXPECT_EQ (view->getPlayback().getCurrentRow(), -1);
    EXPECT_TRUE (view->getPlayback().getLoadedAssetId().isEmpty());
    EXPECT_EQ (view->getPlaylistPanel().rowCount(), 2);

    // Deleting it leaves the run order alone.
    statuses.clear();
    // Id 104 deletes it. The run order was filled from this playlist but holds its own rows, so it
    // must survive the delete.
    pickFromMenu (104);
    ASSERT_EQ (questions.joinIntoString ("\n"), "1|Delete Saved Playlist|Delete \"Two\"? The live Deck Playlist will "
                                                "not change.|Delete,Cancel");
    std::exchange (answerQuestion, nullptr) (0);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Deleted saved playlist \"Two\".");
    EXPECT_EQ (savedInDatabase(), "");
    EXPECT_EQ (runOrderInDatabase(), "b1,b2");
}

TEST_F (SavedPlaylistsViewTest, ImportShowsThePreviewAndSavesTheMatchedItemsUnderTheTypedName)
{
    const auto playlist = dir.file ("lists/Friday Set.m3u8");
    ASSERT_TRUE (playlist.getParentDirectory().createDirectory());
    // One absolute path and one relative to the playlist's own folder, "lists", which lies beside
    // "music". The second asset comes first, so the saved "b2,b1" shows that the file's order is
    // kept.
    ASSERT_TRUE (playlist.replaceWithText ("#EXTM3U\n" + dir.file ("music/" + juce::String (spA2) + ".wav").getFullPathName()
                                           + "\n../music/" + spA1 + ".wav\n"));
    // The dialog's answer has to be queued before the menu pick, because the pick is what asks for
    // a file.
    choosers->answers.push_back (playlist);
    pickFromMenu (2);
    ASSERT_EQ (choosers->requests.size(), 1u);
    EXPECT_EQ (choosers->requests[0].title, "Import M3U Playlist");
    EXPECT_EQ (choosers->requests[0].patterns, "*.m3u;*.m3u8");
    EXPECT_FALSE (choosers->requests[0].saveMode);
    // The question may come after the pick has returned, so the loop is run until its callback is
    // set. If it does not come, the statuses are printed to show what happened instead.
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return answerQuestion != nullptr; })) << statuses.joinIntoString ("|");
    EXPECT_EQ (questions.joinIntoString ("\n"), "2|Import Playlist|Paths: 2\nMatched: 2\nUnmatched: 0\nUnsupported: 0\n"
                                                "Ambiguous: 0\nDuplicates: 0|Continue,Cancel");
    std::exchange (answerQuestion, nullptr) (0);
    // The suggested name is the file name without its extension, "Friday Set". The test then types
    // another one to show that the typed name is what gets saved.
    ASSERT_EQ (prompts.joinIntoString ("\n"), "Import Playlist|Save|Friday Set|Playlist name|Up to 80 characters. "
                                              "Saved definitions do not change the live queue.");
    std::exchange (answerPrompt, nullptr) (" Friday ");
    EXPECT_EQ (statuses.joinIntoString ("|"), "Imported saved playlist \"Friday\" with 2 items.");
    EXPECT_EQ (savedInDatabase(), "Friday=b2,b1");
    EXPECT_EQ (runOrderInDatabase(), "") << "an import never touches the run order";

    // The same name again: asked, and Overwrite replaces the definition.
    statuses.clear();
    questions.clear();
    // A preview made by hand goes straight to the saving step, without a file or dialog. Its
    // single item differs from the stored ones, so the replacement is visible.
    deck::PlaylistImportPreview preview;
    preview.canImport = true;
    preview.items = { { spA3, "t", 1 } };
    // "FRIDAY" clashes with the saved "Friday", so this call saves nothing and returns false. The
    // import is done when Overwrite is answered.
    EXPECT_FALSE (view->performSavedPlaylistImportSave ("FRIDAY", preview, false));
    ASSERT_EQ (questions.joinIntoString ("\n"), "1|Overwrite Saved Playlist|A saved playlist named \"FRIDAY\" already "
                                                "exists. Replace it with the imported definition?|Overwrite,Cancel");
    std::exchange (answerQuestion, nullptr) (0);
    EXPECT_EQ (statuses.joinIntoString ("|"), "Imported saved playlist \"FRIDAY\" with 1 items.");
    EXPECT_EQ (savedInDatabase(), "FRIDAY=b3");

    // Nothing matched: refused, and the dialog only closes.
    statuses.clear();
    questions.clear();
    ASSERT_TRUE (playlist.replaceWithText ("/nowhere/a.mp3\n"));
    choosers->answers.push_back (playlist);
    pickFromMenu (2);
    // The refusal is reported without waiting for the dialog to be closed, so the status is what
    // to wait for. The question offers nothing but Close, since there is nothing to continue with.
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Import refused: No playlist paths resolved to Media Library assets.");
    EXPECT_TRUE (questions[0].startsWith ("1|Import Playlist|Paths: 1\nMatched: 0\nUnmatched: 1")) << questions[0];
    EXPECT_TRUE (questions[0].endsWith ("\n\nUnresolved entries:\nLine 1: unmatched|Close")) << questions[0];

    // A file the parser refuses.
    statuses.clear();
    // The length is given because these are raw bytes rather than text. 0xFF cannot occur anywhere
    // in UTF-8, so the parser must reject the file before any path is looked up.
    ASSERT_TRUE (playlist.replaceWithData ("\xff\xfe", 2));
    choosers->answers.push_back (playlist);
    pickFromMenu (2);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Couldn't parse playlist: M3U8 playlist is not valid UTF-8.");
}

TEST (SavedPlaylistsPreviewTextTest, ThirteenUnresolvedEntriesListTwelveThenCountTheRest)
{
    deck::PlaylistImportPreview preview;
    // The counts are set by hand and have to agree with the entries below: 1 matched, 1
    // unsupported, 1 ambiguous and 11 unmatched make 14.
    preview.pathEntryCount = 14;
    preview.matchedCount = 1;
    preview.unmatchedCount = 11;
    preview.unsupportedCount = 1;
    preview.ambiguousCount = 1;
    for (int line = 1; line <= 14; ++line)
    {
        deck::PlaylistImportEntry entry;
        entry.lineNumber = line + 1;
        entry.status = line == 1   ? deck::PlaylistEntryStatus::Matched
                       : line == 2 ? deck::PlaylistEntryStatus::Unsupported
                       : line == 3 ? deck::PlaylistEntryStatus::Ambiguous
                                   : deck::PlaylistEntryStatus::Unmatched;
        preview.entries.push_back (entry);
    }
    juce::String expected = "Paths: 14\nMatched: 1\nUnmatched: 11\nUnsupported: 1\nAmbiguous: 1\nDuplicates: 0"
                            "\n\nUnresolved entries:\nLine 3: unsupported\nLine 4: ambiguous";
    for (int line = 5; line <= 14; ++line)
        expected << "\nLine " << line << ": unmatched";
    expected << "\n... and 1 more unresolved entries.";
    EXPECT_EQ (SidebarDeckSavedPlaylists::importPreviewText (preview), expected);
}

TEST_F (SavedPlaylistsViewTest, ExportAddsM3u8RefusesOtherExtensionsAndAsksBeforeReplacing)
{
    seedRunOrder ({ spA1, spA2 });
    // The colon is there for the suggested file name, which has to go through createLegalFileName,
    // while the playlist itself keeps its name.
    ASSERT_EQ (store.saveAsPlaylist ("Late: Show", false), deck::SavedPlaylistSaveResult::Saved);

    // A name typed without an extension.
    const auto typed = dir.file ("out/late");
    ASSERT_TRUE (typed.getParentDirectory().createDirectory());
    choosers->answers.push_back (typed);
    pickFromMenu (103);
    ASSERT_EQ (choosers->requests.size(), 1u);
    EXPECT_EQ (choosers->requests[0].title, "Export M3U Playlist");
    EXPECT_EQ (choosers->requests[0].patterns, "*.m3u8;*.m3u");
    EXPECT_TRUE (choosers->requests[0].saveMode);
    // The dialog's own overwrite warning is off, since it would check the name as typed. For
    // "late" the file written is "late.m3u8", so the view asks by itself once the extension is
    // settled.
    EXPECT_FALSE (choosers->requests[0].warnAboutOverwrite);
    EXPECT_EQ (choosers->requests[0].initialLocation,
               juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                   .getChildFile (juce::File::createLegalFileName ("Late: Show") + ".m3u8"));
    const auto written = dir.file ("out/late.m3u8");
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Exported playlist to \"late.m3u8\".");
    // Byte for byte, so a byte order mark would show (reading it as text
    // would drop one unseen).
    const juce::String expected = "#EXTM3U\n#EXTINF:10,Title " + juce::String (spA1) + "\n"
                                + dir.file ("music/" + juce::String (spA1) + ".wav").getFullPathName()
                                + "\n#EXTINF:10,Title " + spA2 + "\n"
                                + dir.file ("music/" + juce::String (spA2) + ".wav").getFullPathName() + "\n";
    const auto bytesOf = [] (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
    };
    EXPECT_EQ (bytesOf (written), expected.toStdString());

    // Another extension is refused before anything is written.
    statuses.clear();
    choosers->answers.push_back (dir.file ("out/late.txt"));
    pickFromMenu (103);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Export file must use .m3u or .m3u8.");
    EXPECT_FALSE (dir.file ("out/late.txt").exists());

    // Onto the existing file: asked; Cancel keeps it, Overwrite replaces it.
    statuses.clear();
    // Different content from what an export writes, so that a kept file and a replaced one can be
    // told apart.
    ASSERT_TRUE (written.replaceWithText ("keep me"));
    choosers->answers.push_back (written);
    pickFromMenu (103);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return answerQuestion != nullptr; }));
    EXPECT_EQ (questions.joinIntoString ("\n"),
               "1|Overwrite Playlist File|Replace the existing file \"late.m3u8\"?|Overwrite,Cancel");
    // The callback is kept for the second answer. Cancel must also leave the statuses empty, or
    // the wait after Overwrite would end too early.
    answerQuestion (1);
    EXPECT_EQ (written.loadFileAsString(), "keep me");
    std::exchange (answerQuestion, nullptr) (0);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    EXPECT_EQ (statuses.joinIntoString ("|"), "Exported playlist to \"late.m3u8\".");
    EXPECT_EQ (bytesOf (written), expected.toStdString());
    // One visible entry means that neither the refused "late.txt" nor a stray copy was left beside
    // the export. Hidden files are not counted here, so the dotted temporary files are searched
    // for separately below.
    EXPECT_EQ (written.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                   | juce::File::ignoreHiddenFiles, "*"),
               1);
    EXPECT_EQ (written.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*.tmp").size(), 0);
}

TEST_F (SavedPlaylistsViewTest, ExportOfRowsWithoutFilesNamesTheFirstTwelve)
{
    juce::StringArray ids;
    // Fourteen rows from two assets, which a run order may repeat. Every row is to be reported by
    // its own number, not once for each asset.
    for (int i = 0; i < 14; ++i)
        ids.add (i % 2 == 0 ? spA1 : spA2);
    seedRunOrder (ids);
    ASSERT_EQ (store.saveAsPlaylist ("Gone", false), deck::SavedPlaylistSaveResult::Saved);
    // The files go after the playlist has been saved. The library rows still name their paths, so
    // the export has to look at the disk to find them missing.
    ASSERT_TRUE (dir.file ("music/" + juce::String (spA1) + ".wav").deleteFile());
    ASSERT_TRUE (dir.file ("music/" + juce::String (spA2) + ".wav").deleteFile());

    const auto target = dir.file ("gone.m3u");
    choosers->answers.push_back (target);
    pickFromMenu (103);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    // Rows are numbered from one. Twelve of the fourteen are named and the other two are counted.
    EXPECT_EQ (statuses.joinIntoString ("|"),
               "Couldn't export playlist: One or more saved playlist rows have no current local path. Missing saved "
               "rows: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 (and 2 more).");
    EXPECT_FALSE (target.exists());
}

TEST_F (SavedPlaylistsViewTest, ASecondExportCancelsTheFirstWhichReportsNothing)
{
    // The first export's write waits, inside the writer, until its cancel
    // flag is raised; later exports write at once.
    std::atomic<int> exportsStarted { 0 };
    // Tells the test thread that the first export has reached its write. A promise can be
    // fulfilled just once, so the first export must open its stream a single time.
    std::promise<void> firstWaiting;
    // Asked for the file operations of an export and given that export's own cancel flag.
    // Operations that are not replaced here keep their defaults.
    view->playlistExportFileOps = [&] (std::shared_ptr<std::atomic<bool>> cancelled)
    {
        deck::PlaylistAtomicFileOps ops;
        // fetch_add returns the value before the increment, so the first export alone sees 0, even
        // if both workers got here close together.
        const bool first = exportsStarted.fetch_add (1) == 0;
        // The flag and the marker are captured by value because this function runs after the
        // factory has returned. The promise is captured by reference and lives until the test
        // ends.
        ops.createOutputStream = [&, cancelled, first] (const juce::File& file) -> std::unique_ptr<juce::OutputStream>
        {
            if (first)
            {
                firstWaiting.set_value();
                // Blocks the worker while the flag is false. An atomic wait wakes on a
                // notification, so whoever raises the flag must also notify, or this export would
                // hang.
                cancelled->wait (false);
            }
            return std::make_unique<juce::FileOutputStream> (file);
        };
        return ops;
    };
    std::vector<deck::SavedPlaylistExportItem> items { { spA1, "One", 1000,
                                                         { dir.file ("music/" + juce::String (spA1) + ".wav").getFullPathName() } } };
    const auto first = dir.file ("first.m3u8"), second = dir.file ("second.m3u8");
    view->runPlaylistExportWorker (first, items, false);
    // Makes sure the first export is inside its write before the second one starts. The message
    // loop does not run during this wait, so the worker has to get that far without it.
    firstWaiting.get_future().wait();
    // Starting this export is what cancels the first and lets its blocked write go on.
    view->runPlaylistExportWorker (second, items, false);
    ASSERT_TRUE (pumpSavedPlUntil ([&] { return ! statuses.isEmpty(); }));
    // Whatever the first had posted would have arrived before the second's result.
    EXPECT_EQ (statuses.joinIntoString ("|"), "Exported playlist to \"second.m3u8\".");
    EXPECT_FALSE (first.exists());
    // The cancelled export did get a stream and so may have created its temporary file. None may
    // be left behind, and the first target must not appear either.
    EXPECT_EQ (dir.path().findChildFiles (juce::File::findFiles, false, ".*.tmp").size(), 0);
    EXPECT_TRUE (second.existsAsFile());
}
