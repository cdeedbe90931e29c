// The deck's run-order store over a real "media.db", checked from outside
// with sqlite3: dense positions and row ids never issued twice, edits that
// refuse bad arguments without touching the table, what the views see of
// rows whose asset or file is gone, the saved-playlist operations, the path
// index, a table unreadable at start-up that loses nothing, and another
// instance (a real second process) whose edit survives this one's next edit.
#include "deck/DeckQueueAdapter.h"
#include "library/MediaLibrary.h"

#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace deck_queue_adapter_test
{
// The ids share 16 leading characters and differ in the last two, so table() can cut from
// character 17 and inMemory() can take the last two characters and both get "a1" to "a4".
constexpr const char* a1 = "media_0000000000a1";
constexpr const char* a2 = "media_0000000000a2";
constexpr const char* a3 = "media_0000000000a3";
constexpr const char* a4 = "media_0000000000a4";

// GoogleTest builds a new fixture for each test, so each one starts with its own folder, its own
// "media.db" and row ids counting from 1. The helpers read the file through the sqlite3 tool, not
// through the store, so an expectation about the table doesn't rest on the code under test.
class DeckQueueAdapterTest : public ::testing::Test
{
protected:
    // The order matters: the library is opened before sqlite3 inserts into its tables, reloaded so
    // it knows the four assets added behind its back, and the store reads its stored rows last.
    // Edits are refused until that read has succeeded. A skip or a failed ASSERT here keeps the
    // test body from running.
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        for (const auto* id : { a1, a2, a3, a4 })
            ASSERT_TRUE (sqliteRun (db(), assetInsertSql (id, "/music/" + juce::String (id) + ".wav")));
        ASSERT_TRUE (library.reloadAssets());
        ASSERT_TRUE (store.readAtStartup());
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }
    juce::String sql (const juce::String& query) const { return sqliteAnswer (db(), query); }

    // "id:position:asset" of every stored row, by position.
    juce::String table() const
    {
        // Sorting by id within a position keeps the text stable even if two rows shared a
        // position, so such a fault would show up as a plain mismatch. For an empty table
        // group_concat yields NULL, which sqlite3 prints as nothing, hence "" after a clear.
        return sql ("SELECT group_concat(id || ':' || position || ':' || substr(media_asset_id, 17), ' ') FROM "
                    "(SELECT * FROM deck_queue ORDER BY position, id);");
    }
    juce::String highWater() const
    {
        // The answer is empty while the key doesn't exist, which is how a test tells that no row
        // id has been issued yet.
        return sql ("SELECT value FROM meta WHERE key = 'deck_queue_row_id_high_water';");
    }
    juce::String dump() const
    {
        // The dump holds every column, so comparing two dumps also catches changes that table()
        // doesn't print, such as the cached titles.
        const auto r = runCommand ({ "sqlite3", db().getFullPathName().toStdString(), ".dump deck_queue" }, true);
        return r.output;
    }
    // The INSERT lines of the dump (a renamed table's CREATE line is quoted anew).
    juce::String dumpedRows() const
    {
        juce::StringArray rows;
        for (const auto& line : juce::StringArray::fromLines (dump()))
            if (line.startsWith ("INSERT"))
                rows.add (line);
        return rows.joinIntoString ("\n");
    }
    // "id:position:asset" of the store's rows.
    juce::String inMemory() const
    {
        // Built in the same form as table() so the two strings can be compared directly. The rows
        // are taken in the store's own order without sorting, so a wrong order in memory fails the
        // comparison too.
        juce::StringArray parts;
        for (const auto& row : store.storedRows())
            parts.add (juce::String (row.rowId) + ":" + juce::String (row.position) + ":"
                       + row.mediaAssetId.getLastCharacters (2));
        return parts.joinIntoString (" ");
    }

    // Members are destroyed in reverse order, so the store goes before the library it was built
    // on, and the folder goes last, after the library that has its database in it.
    TempDir dir;
    MediaLibrary library;
    deck::DeckQueueAdapter store { library };
};
} // namespace deck_queue_adapter_test
using namespace deck_queue_adapter_test;

TEST_F (DeckQueueAdapterTest, EditsKeepPositionsDenseAndNeverReuseARowId)
{
    // A single empty id is refused, while a list of nothing but empty ids succeeds as a no-op.
    // Neither may create a row or the high-water entry.
    EXPECT_FALSE (store.appendAsset ({}));
    EXPECT_TRUE (store.appendAssets ({ "", "" })) << "nothing to add is no failure";
    EXPECT_EQ (sql ("SELECT count(*) FROM deck_queue;"), "0");
    EXPECT_EQ (highWater(), "") << "nothing was written";

    // The empty id in the middle is skipped without leaving a gap: a1 gets position 0 and a2
    // position 1, not 2.
    ASSERT_TRUE (store.appendAssets ({ a1, "", a2 }));
    ASSERT_TRUE (store.appendAsset (a3));
    EXPECT_EQ (table(), "1:0:a1 2:1:a2 3:2:a3");
    EXPECT_EQ (inMemory(), table());
    // The caches are filled from the library when a row is appended; the duration is in
    // milliseconds.
    EXPECT_EQ (sql ("SELECT title_cache || '/' || duration_ms_cache FROM deck_queue WHERE id = 3;"),
               "Title media_0000000000a3/10000");

    // One edit with its expected return value and the table text expected afterwards.
    struct Step
    {
        const char* what;
        std::function<bool()> edit;
        bool result;
        const char* after;
    };
    // The steps build on each other, so inserting or moving one changes what the later ones
    // expect. A row keeps its id when it moves. reorder lists old indexes in their new order: with
    // a2, a3, a1 stored, { 2, 0, 1 } takes a1, then a2, then a3. After the clear the next row gets
    // id 4, although the table is empty, because ids 1 to 3 were already issued.
    const Step steps[] = {
        { "move 0 to 2", [&] { return store.move (0, 2); }, true, "2:0:a2 3:1:a3 1:2:a1" },
        { "move 1 to 1 rewrites unchanged", [&] { return store.move (1, 1); }, true, "2:0:a2 3:1:a3 1:2:a1" },
        { "move out of range", [&] { return store.move (0, 3); }, false, "2:0:a2 3:1:a3 1:2:a1" },
        { "reorder with a repeat", [&] { return store.reorder ({ 0, 0, 1 }); }, false, "2:0:a2 3:1:a3 1:2:a1" },
        { "reorder of the wrong length", [&] { return store.reorder ({ 1, 0 }); }, false, "2:0:a2 3:1:a3 1:2:a1" },
        { "reorder out of range", [&] { return store.reorder ({ 0, 1, 3 }); }, false, "2:0:a2 3:1:a3 1:2:a1" },
        { "reorder", [&] { return store.reorder ({ 2, 0, 1 }); }, true, "1:0:a1 2:1:a2 3:2:a3" },
        { "remove out of range", [&] { return store.removeAt (3); }, false, "1:0:a1 2:1:a2 3:2:a3" },
        { "remove the middle row", [&] { return store.removeAt (1); }, true, "1:0:a1 3:1:a3" },
        { "clear", [&] { return store.clear(); }, true, "" },
        { "a new row after deleted ones", [&] { return store.appendAsset (a2); }, true, "4:0:a2" },
        { "the same asset twice", [&] { return store.appendAssets ({ a2, a4 }); }, true, "4:0:a2 5:1:a2 6:2:a4" },
    };
    for (const auto& step : steps)
    {
        // Taken before each step because the refusal check further down compares against the state
        // just before that edit, not against the start of the test.
        const auto before = dump();
        EXPECT_EQ (step.edit(), step.result) << step.what;
        EXPECT_EQ (table(), juce::String (step.after)) << step.what;
        EXPECT_EQ (inMemory(), table()) << step.what;
        if (! step.result)
        {
            EXPECT_EQ (dump(), before) << step.what << ": a refused edit leaves the table as it was";
        }
    }
    // The last two steps issued 4, then 5 and 6; the refused edits, moves and removals in between
    // used up no id.
    EXPECT_EQ (highWater(), "6");
}

TEST_F (DeckQueueAdapterTest, ViewsSeeTheLibrarysTitlesAndDimRowsWhoseAssetOrFileIsGone)
{
    TempDir files;
    // Each asset stands for one case: a1 has a file that exists, a2 has a variant whose file
    // doesn't, and a3 will lose its library entry altogether.
    const auto present = files.file ("present.wav");
    ASSERT_TRUE (present.replaceWithText ("RIFF"));
    ASSERT_TRUE (sqliteRun (db(), "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES "
                                  "('v1', '" + juce::String (a1) + "', 'original_copy', '" + present.getFullPathName()
                                      + "'), ('v2', '" + a2 + "', 'original_copy', '/gone/a2.wav');"));
    ASSERT_TRUE (sqliteRun (db(), "UPDATE media_assets SET codec = 'MP3' WHERE id = '" + juce::String (a1) + "';"));
    ASSERT_TRUE (library.reloadAssets());
    ASSERT_TRUE (store.appendAssets ({ a1, a2, a3 }));

    // a3 leaves the library; its row stays with its caches.
    ASSERT_TRUE (sqliteRun (db(), "DELETE FROM media_assets WHERE id = '" + juce::String (a3) + "';"));
    // Until this reload the library would still answer for a3 from what it had read before the
    // delete.
    ASSERT_TRUE (library.reloadAssets());
    const auto rows = store.rows();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_TRUE (rows[0].available);
    EXPECT_EQ (rows[0].format, "MP3");
    EXPECT_EQ (rows[0].title, "Title media_0000000000a1");
    EXPECT_DOUBLE_EQ (rows[0].durationSeconds, 10.0);
    EXPECT_FALSE (rows[1].available) << "its only file is gone";
    EXPECT_FALSE (rows[2].available);
    // The codec isn't available once the asset is gone, so the format is empty, while title and
    // duration fall back on the row's caches: 10000 ms becomes 10.0 seconds.
    EXPECT_EQ (rows[2].format, "");
    EXPECT_EQ (rows[2].title, "Title media_0000000000a3");
    EXPECT_DOUBLE_EQ (rows[2].durationSeconds, 10.0);
    EXPECT_EQ (rows[2].rowId, 3);

    EXPECT_EQ (store.playableFileFor (a1), present.getFullPathName());
    EXPECT_EQ (store.playableFileFor (a2), "");
    // The cache belongs to the queue row, so a lookup by asset id finds no title here even though
    // rows() still shows one for a3.
    EXPECT_EQ (store.assetTitle (a3), "");

    // With the database gone, an edit fails and the rows stay as they were.
    ASSERT_TRUE (library.close());
    EXPECT_FALSE (store.clear());
    EXPECT_EQ (store.rows().size(), 3u);
    EXPECT_FALSE (store.appendAsset (a4));
    EXPECT_EQ (inMemory(), "1:0:a1 2:1:a2 3:2:a3");
}

TEST_F (DeckQueueAdapterTest, SavedPlaylistsAreSavedLoadedAndAppendedThroughTheStore)
{
    EXPECT_EQ (store.saveAsPlaylist ("Empty", false), deck::SavedPlaylistSaveResult::NothingToSave);
    ASSERT_TRUE (store.appendAssets ({ a1, a2 }));
    EXPECT_EQ (store.saveAsPlaylist ("   ", false), deck::SavedPlaylistSaveResult::InvalidName);
    EXPECT_FALSE (store.isValidPlaylistName (juce::String::repeatedString ("x", 81)));
    // The 80-character limit applies after trimming: this name is 83 characters long as typed and
    // still valid.
    EXPECT_TRUE (store.isValidPlaylistName ("  " + juce::String::repeatedString ("x", 80) + " "));
    ASSERT_EQ (store.saveAsPlaylist ("Warm Up", false), deck::SavedPlaylistSaveResult::Saved);
    // Names are compared without regard to case, so "warm up" collides with "Warm Up" unless
    // overwriting is allowed.
    EXPECT_EQ (store.saveAsPlaylist ("warm up", false), deck::SavedPlaylistSaveResult::NameTaken);
    auto inventory = store.savedPlaylists();
    ASSERT_TRUE (inventory.ok);
    ASSERT_EQ (inventory.playlists.size(), 1u);
    const auto id = inventory.playlists[0].id;
    EXPECT_EQ (inventory.playlists[0].itemCount, 2);

    // Overwrite keeps the playlist's id.
    ASSERT_TRUE (store.appendAsset (a3));
    EXPECT_EQ (store.saveAsPlaylist ("warm up", true), deck::SavedPlaylistSaveResult::Saved);
    inventory = store.savedPlaylists();
    ASSERT_EQ (inventory.playlists.size(), 1u);
    EXPECT_EQ (inventory.playlists[0].id, id);
    EXPECT_EQ (inventory.playlists[0].displayName, "warm up");
    EXPECT_EQ (inventory.playlists[0].itemCount, 3);

    const auto definition = store.readPlaylistDefinition (id);
    ASSERT_TRUE (definition.ok);
    ASSERT_EQ (definition.items.size(), 3u);
    EXPECT_EQ (definition.items[2].mediaAssetId, a3);
    EXPECT_EQ (definition.items[2].position, 2);
    EXPECT_FALSE (store.readPlaylistDefinition ("dpl_nothere").ok);

    // Load replaces the run order, append extends it; both adopt the rows written.
    ASSERT_TRUE (store.clear());
    ASSERT_TRUE (store.appendAsset (a4));
    ASSERT_TRUE (store.appendPlaylist (id));
    EXPECT_EQ (table(), "4:0:a4 5:1:a1 6:2:a2 7:3:a3");
    EXPECT_EQ (inMemory(), table());
    ASSERT_TRUE (store.loadPlaylist (id));
    EXPECT_EQ (table(), "8:0:a1 9:1:a2 10:2:a3");
    EXPECT_EQ (inMemory(), table());
    EXPECT_FALSE (store.loadPlaylist ("dpl_nothere"));
    EXPECT_EQ (inMemory(), table());

    // Editing: items taken from the library, unknown assets refused whole.
    deck::SavedPlaylistDefinitionItem item;
    EXPECT_FALSE (store.definitionItemForAsset ("media_00000000dead", item));
    ASSERT_TRUE (store.definitionItemForAsset (a4, item));
    // A position of -1 marks an item that has no place in the stored playlist yet; items read from
    // a definition carry their stored position instead.
    EXPECT_EQ (item.position, -1);
    EXPECT_EQ (item.durationMs, 10000);
    // The refusal is complete: the next call can still create "Encore", so neither the name nor
    // the valid item was kept. For createPlaylist and renamePlaylist 0 is success and 2 a taken
    // name; 3 means an unknown asset here but an empty id in the rename.
    EXPECT_EQ (store.createPlaylist ("Encore", { item, { -1, "media_00000000dead", "x", 1 } }), 3);
    EXPECT_EQ (store.createPlaylist ("Encore", {}), 0) << "an empty playlist may be created";
    EXPECT_EQ (store.createPlaylist ("ENCORE", { item }), 2);
    EXPECT_EQ (store.renamePlaylist (id, "Encore"), 2);
    EXPECT_EQ (store.renamePlaylist ("", "Other"), 3);
    EXPECT_EQ (store.renamePlaylist (id, "Opener"), 0);
    auto items = definition.items;
    items.erase (items.begin());
    items.push_back (item);
    // The items are a2 and a3 with their old positions 1 and 2 plus the new a4 at -1, and { 0 }
    // matches the erased a1. Repeating the call describes contents the first one has already
    // replaced, so it gets 5 and the three items stay.
    EXPECT_EQ (store.updatePlaylistDefinition (id, "Opener", items, { 0 }), 0);
    EXPECT_EQ (store.updatePlaylistDefinition (id, "Opener", items, { 0 }), 5) << "what was read is gone";
    EXPECT_EQ (store.readPlaylistDefinition (id).items.size(), 3u);

    // The codes differ from createPlaylist: no items is 1, a taken name 3 and an unknown asset 4.
    // The same asset may appear twice in one playlist.
    EXPECT_EQ (store.saveAssetsAsPlaylist ("Imported", {}, false), 1);
    EXPECT_EQ (store.saveAssetsAsPlaylist ("Imported", { { a1, "t", 1 }, { "media_00000000dead", "t", 1 } }, false), 4);
    EXPECT_EQ (store.saveAssetsAsPlaylist ("Imported", { { a1, "t", 1 }, { a1, "t", 1 } }, false), 0);
    EXPECT_EQ (store.saveAssetsAsPlaylist ("imported", { { a2, "t", 1 } }, false), 3);
    EXPECT_EQ (sql ("SELECT group_concat(title_cache, '|') FROM deck_saved_playlist_items i JOIN deck_saved_playlists p ON "
                    "p.id = i.playlist_id WHERE p.display_name = 'Imported';"),
               "Title media_0000000000a1|Title media_0000000000a1")
        << "titles come from the library, not the playlist file";

    std::vector<deck::SavedPlaylistExportItem> exported;
    juce::String error;
    EXPECT_FALSE (store.readPlaylistForExport ("dpl_nothere", exported, error));
    EXPECT_EQ (error, store.lastError());
    EXPECT_TRUE (error.isNotEmpty());
    ASSERT_TRUE (store.readPlaylistForExport (id, exported, error));
    EXPECT_EQ (exported.size(), 3u);
    EXPECT_TRUE (store.deletePlaylist (id));
    EXPECT_FALSE (store.deletePlaylist (id));
}

// Keys are lower-cased paths with forward slashes, and each key holds a list of candidates, so a
// path that fits two assets yields both instead of silently picking one.
TEST_F (DeckQueueAdapterTest, ThePathIndexIgnoresSeparatorsAndCaseSoCaseTwinsAreAmbiguous)
{
    // a1 and a2 are two Linux files whose paths differ only in case; a3 was
    // imported from a Windows path and has a copy of its own.
    ASSERT_TRUE (sqliteRun (db(), "UPDATE media_assets SET original_source_path = '/Music/Song.wav' WHERE id = '"
                                      + juce::String (a1) + "'; UPDATE media_assets SET original_source_path = "
                                      "'/music/song.wav' WHERE id = '" + a2 + "'; UPDATE media_assets SET "
                                      "original_source_path = 'D:\\Show\\Intro.WAV' WHERE id = '" + a3 + "';"
                                      "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES "
                                      "('v3', '" + a3 + "', 'original_copy', '/up/media_0000000000a3/original.wav'),"
                                      "('v3b', '" + a3 + "', 'source_reference', 'D:/show/intro.wav');"));
    // a3's source path and its 'source_reference' variant differ in case and separators but give
    // the same key, "d:/show/intro.wav", so they test that a3 is listed once there. Its copy under
    // "/up" adds a second key for the same asset. a4 is left with the path from SetUp.
    deck::PlaylistPathIndex index;
    index["stale"] = {};
    ASSERT_TRUE (store.playlistPathIdentities (index));
    EXPECT_EQ (index.count ("stale"), 0u) << "the index is filled afresh";

    const auto idsAt = [&index] (const juce::String& key)
    {
        juce::StringArray ids;
        // Uses find because operator[] would add an empty entry for a key that isn't there; a
        // missing key gives "".
        if (const auto it = index.find (key); it != index.end())
            for (const auto& c : it->second)
                ids.add (c.mediaAssetId.getLastCharacters (2));
        return ids.joinIntoString (",");
    };
    EXPECT_EQ (idsAt ("/music/song.wav"), "a1,a2");
    EXPECT_EQ (idsAt ("d:/show/intro.wav"), "a3") << "one asset once per key";
    EXPECT_EQ (idsAt ("/up/media_0000000000a3/original.wav"), "a3");
    EXPECT_EQ (idsAt ("/music/media_0000000000a4.wav"), "a4");
    EXPECT_EQ (index["d:/show/intro.wav"][0].durationMs, 10000);
    EXPECT_EQ (index["d:/show/intro.wav"][0].title, "Title media_0000000000a3");
    EXPECT_EQ (deck::normalisePlaylistPathKey ("C:\\Music\\A.MP3"), "c:/music/a.mp3");
}

// The table cannot be read at start-up (here: it is away under another
// name). No edit may replace what it holds: every edit is refused while it
// stays unreadable, the first one after it is back adopts the stored rows,
// and only the next one writes.
TEST_F (DeckQueueAdapterTest, ATableUnreadableAtStartLosesNothing)
{
    ASSERT_TRUE (store.appendAssets ({ a1, a2, a3 }));
    // Only the INSERT lines are kept, because the table is renamed away and back before they are
    // compared again.
    const auto stored = dumpedRows();
    ASSERT_EQ (juce::StringArray::fromLines (stored).size(), 3);

    ASSERT_TRUE (sqliteRun (db(), "ALTER TABLE deck_queue RENAME TO deck_queue_away;"));
    // A second adapter on the same library plays the restarted program, since the fixture's store
    // has already read its rows.
    deck::DeckQueueAdapter restarted { library };
    EXPECT_FALSE (restarted.readAtStartup());
    EXPECT_TRUE (library.getLastError().startsWith ("Deck queue read failed: ")) << library.getLastError();
    EXPECT_TRUE (restarted.rows().empty());
    // An empty rows() looks the same for an empty table and an unread one; this flag tells them
    // apart.
    EXPECT_FALSE (restarted.hasReadStoredRows());

    EXPECT_FALSE (restarted.appendAsset (a4));
    EXPECT_FALSE (restarted.clear());
    EXPECT_FALSE (restarted.loadPlaylist ("dpl_any"));
    EXPECT_TRUE (restarted.rows().empty());
    EXPECT_EQ (sql ("SELECT count(*) FROM deck_queue_away;"), "3");

    ASSERT_TRUE (sqliteRun (db(), "ALTER TABLE deck_queue_away RENAME TO deck_queue;"));
    EXPECT_FALSE (restarted.appendAsset (a4)) << "the list it was asked to extend was never the stored one";
    EXPECT_EQ (dumpedRows(), stored);
    // The refused append reserved no id, so the one that succeeds below gets id 4.
    EXPECT_EQ (highWater(), "3");
    EXPECT_TRUE (restarted.hasReadStoredRows());
    ASSERT_EQ (restarted.rows().size(), 3u) << "the stored rows are adopted for the view to show";

    ASSERT_TRUE (restarted.appendAsset (a4));
    EXPECT_EQ (table(), "1:0:a1 2:1:a2 3:2:a3 4:3:a4");
}

// Another instance shares "media.db": a second process appends a row. This
// store's next edit is refused and adopts the stored rows, so that row
// survives; the edit after that goes through on top of it.
TEST_F (DeckQueueAdapterTest, AnotherInstancesEditSurvivesThisOnesNextEdit)
{
    const auto peer = builtExecutable ("deck_queue_peer");
    ASSERT_TRUE (peer.existsAsFile());
    ASSERT_TRUE (store.appendAssets ({ a1, a2 }));

    // The peer gets the library folder and the asset to append. Its printed rows show that it read
    // ids 1 and 2 from the shared file before adding 3.
    const auto other = runCommand ({ peer.getFullPathName().toStdString(), root().getFullPathName().toStdString(), a3 }, true);
    ASSERT_EQ (other.exitCode, 0) << other.output;
    EXPECT_EQ (juce::String (other.output).trim(), "appended=1 rows=1,2,3 error=");

    // Writing from the old list of a1 and a2 would have left a2 alone and lost the peer's a3.
    EXPECT_FALSE (store.removeAt (0)) << "this instance still had the old list";
    EXPECT_EQ (table(), "1:0:a1 2:1:a2 3:2:a3");
    EXPECT_EQ (inMemory(), table()) << "the stored rows are adopted";
    EXPECT_TRUE (store.lastError().contains ("another instance")) << store.lastError();

    // The same call now works on the adopted list: a1 goes and a3 moves from position 2 to 1.
    ASSERT_TRUE (store.removeAt (0));
    EXPECT_EQ (table(), "2:0:a2 3:1:a3");

    // A peer that starts now reads what this store wrote and extends it.
    ASSERT_TRUE (store.appendAsset (a4));
    // The high-water mark lives in the shared database, so ids stay unique across processes: this
    // store issued 4 for a4 and the peer continues with 5.
    const auto again = runCommand ({ peer.getFullPathName().toStdString(), root().getFullPathName().toStdString(), a1 }, true);
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_EQ (table(), "2:0:a2 3:1:a3 4:2:a4 5:3:a1");
    EXPECT_EQ (highWater(), "5");
}
