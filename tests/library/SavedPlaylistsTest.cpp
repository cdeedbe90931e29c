// Saved playlists on a real "media.db": names, overwrite, the edit checked
// against the stored rows, load and append through the deck queue writer,
// and the export read with its malformed-position text.
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
using Row = MediaLibrary::DeckQueueRow;
using Update = MediaLibrary::SavedPlaylistUpdateStatus;

// Each test gets its own temporary directory with a new database holding three assets, a1 to a3.
// The tests change playlists through the library and often read the tables back with the sqlite3
// tool, so a wrong row can't hide behind the library's own reading code.
class SavedPlaylistsTest : public ::testing::Test
{
protected:
    // The skip and a failed ASSERT_TRUE both return from here, and GoogleTest then doesn't run the
    // test body, so a test can rely on an open library with its three assets.
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        // The title ends in the last character of the id: media_0000000000a1 becomes "Title 1".
        // items() builds the same titles, so its rows agree with the assets.
        for (const auto* id : { "media_0000000000a1", "media_0000000000a2", "media_0000000000a3" })
            ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db) {
                return db.exec ("INSERT INTO media_assets (id, title, duration_ms, date_imported, source_path_key) VALUES ('"
                                + juce::String (id) + "', 'Title " + juce::String (id).getLastCharacters (1) + "', 1000, "
                                "'2020-01-01T10:00:00.000Z', '" + id + "');");
            }));
        // The assets went in as plain SQL, past the library's own import, so it has to read them
        // again.
        ASSERT_TRUE (library.reloadAssets());
    }

    juce::File db() const { return dir.file ("Tarvelo/media.db"); }

    // Every row gets position 0, because a save numbers the rows by their order in the vector. An
    // empty id makes a row without an asset, which the tests use for entries that a save drops.
    static std::vector<Row> items (std::initializer_list<const char*> ids)
    {
        std::vector<Row> rows;
        for (const auto* id : ids)
            rows.push_back ({ 0, id, juce::String ("Title ") + juce::String (id).getLastCharacters (1), 1000, 0 });
        return rows;
    }

    // Declared before the library, so it is destroyed after it: the database is closed before its
    // directory goes.
    TempDir dir;
    MediaLibrary library;
};

TEST_F (SavedPlaylistsTest, NamesAreTrimmedUniqueAndOverwriteKeepsThePlaylist)
{
    // 80 characters is the longest name allowed. A name of blanks and tabs alone is refused too.
    EXPECT_TRUE (isValidSavedPlaylistName (juce::String::repeatedString ("x", 80)));
    EXPECT_FALSE (isValidSavedPlaylistName (juce::String::repeatedString ("x", 81)));
    EXPECT_FALSE (isValidSavedPlaylistName ("  \t "));

    juce::String id, again;
    // The row with the empty id is dropped and the gap closed, so a2 is stored at position 1, not
    // 2.
    ASSERT_EQ (library.saveSavedPlaylist ("  Morning Show ", items ({ "media_0000000000a1", "", "media_0000000000a2" }),
                                          false, id, false),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    EXPECT_EQ (sqliteAnswer (db(), "SELECT display_name || '|' || normalized_name FROM deck_saved_playlists;"),
               "Morning Show|morning show");
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(position || media_asset_id, ',') FROM deck_saved_playlist_items;"),
               "0media_0000000000a1,1media_0000000000a2");
    const auto created = sqliteAnswer (db(), "SELECT created_at FROM deck_saved_playlists;");

    // Names are compared in their normalized form, "morning show", so other capitals still make a
    // duplicate unless overwriting is allowed. An overwrite keeps the id and the creation time and
    // replaces the items.
    EXPECT_EQ (library.saveSavedPlaylist ("MORNING SHOW", items ({ "media_0000000000a3" }), false, again, false),
               MediaLibrary::SavedPlaylistSaveStatus::DuplicateName);
    ASSERT_EQ (library.saveSavedPlaylist ("MORNING SHOW", items ({ "media_0000000000a3" }), true, again, false),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    EXPECT_EQ (again, id);
    EXPECT_EQ (sqliteAnswer (db(), "SELECT created_at FROM deck_saved_playlists;"), created);
    // The only row has no asset, so nothing is left to store. That is refused unless the last
    // argument allows an empty playlist.
    EXPECT_EQ (library.saveSavedPlaylist ("Empty", items ({ "" }), false, again, false),
               MediaLibrary::SavedPlaylistSaveStatus::Empty);
    EXPECT_EQ (library.saveSavedPlaylist ("Empty", items ({ "" }), false, again, true),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    // The new name normalizes to the playlist's own, which is no duplicate. "empty" on the next
    // line collides with another playlist, "Empty".
    EXPECT_EQ (library.renameSavedPlaylist (id, "morning SHOW"), MediaLibrary::SavedPlaylistRenameStatus::Ok);
    EXPECT_EQ (library.renameSavedPlaylist (id, "empty"), MediaLibrary::SavedPlaylistRenameStatus::DuplicateName);
    std::vector<MediaLibrary::SavedPlaylistSummary> list;
    ASSERT_TRUE (library.listSavedPlaylists (list));
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[1].displayName, "morning SHOW");
    EXPECT_EQ (list[1].itemCount, 1);
}

TEST_F (SavedPlaylistsTest, AnEditIsCheckedAgainstTheStoredRows)
{
    juce::String id;
    ASSERT_EQ (library.saveSavedPlaylist ("Show", items ({ "media_0000000000a1", "media_0000000000a2" }), false, id, false),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    // Builds a row as the database holds it, unless a title is given. Position -1 marks a row that
    // is new in the edit.
    const auto stored = [] (int position, const char* asset, const juce::String& title = {}) {
        return Row { position, asset, title.isNotEmpty() ? title : juce::String ("Title ") + juce::String (asset).getLastCharacters (1), 1000, 0 };
    };
    // Each stored position must turn up exactly once, either kept in the edit or in the removed
    // list. The cases share one playlist, so their order matters: the four refused edits must
    // leave it unchanged, and the accepted one comes last because it rewrites the rows.
    const struct
    {
        std::vector<Row> edited;
        std::vector<int> removed;
        Update expected;
    } cases[] = {
        { { stored (0, "media_0000000000a1") }, {}, Update::PositionsChanged },                        // item 1 left out
        { { stored (0, "media_0000000000a1") }, { 1, 1 }, Update::PositionsChanged },                  // removed twice
        { { stored (0, "media_0000000000a1"), stored (1, "media_0000000000a2", "Changed") }, {}, Update::ItemMismatch },
        { { stored (0, "media_0000000000a1"), stored (-1, "media_0000000000ff") }, { 1 }, Update::ItemMismatch },
        { { stored (1, "media_0000000000a2"), stored (-1, "media_0000000000a3", "ignored") }, { 0 }, Update::Ok },
    };
    for (const auto& c : cases)
        EXPECT_EQ (library.updateSavedPlaylistDefinition (id, "Show", c.edited, c.removed), c.expected);
    std::vector<Row> now;
    ASSERT_TRUE (library.readSavedPlaylistItems (id, now));
    ASSERT_EQ (now.size(), 2u);
    EXPECT_EQ (now[0].mediaAssetId, "media_0000000000a2");
    // The new row was passed with the title "ignored"; the stored title comes from the asset.
    EXPECT_EQ (now[1].titleCache, "Title 3");
}

TEST_F (SavedPlaylistsTest, LoadAndAppendGoThroughTheDeckQueueWriter)
{
    juce::String id;
    ASSERT_EQ (library.saveSavedPlaylist ("Three", items ({ "media_0000000000a1", "media_0000000000a2", "media_0000000000a3" }),
                                          false, id, false),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    std::vector<Row> live;
    ASSERT_TRUE (library.replaceDeckQueue (items ({ "media_0000000000a3", "media_0000000000a1" }), live));
    std::vector<Row> queue;
    // The two live rows keep their ids and places, and the three playlist items follow as new rows
    // with higher ids: 2 + 3 = 5.
    ASSERT_TRUE (library.appendSavedPlaylistToDeckQueue (id, queue));
    ASSERT_EQ (queue.size(), 5u);
    EXPECT_EQ (queue[0].rowId, live[0].rowId);
    EXPECT_EQ (queue[1].rowId, live[1].rowId);
    EXPECT_EQ (queue[1].position, 1);
    EXPECT_GT (queue[2].rowId, live[1].rowId);

    ASSERT_TRUE (library.loadSavedPlaylistIntoDeckQueue (id, queue));
    ASSERT_EQ (queue.size(), 3u);
    // Five queue rows were written before this load, so an id above 5 shows that it inserts new
    // rows and doesn't reuse old ids.
    EXPECT_GT (queue[0].rowId, 5);
    EXPECT_FALSE (library.loadSavedPlaylistIntoDeckQueue ("dpl_000000000000", queue));
    // The load puts its own prefix before the message of the read that failed inside it.
    EXPECT_EQ (library.getLastError(), "Saved playlist replace read failed: Saved playlist read failed: playlist was not found.");
    ASSERT_TRUE (library.deleteSavedPlaylist (id));
    EXPECT_FALSE (library.deleteSavedPlaylist (id));
    EXPECT_EQ (library.getLastError(), "Saved playlist delete failed: playlist was not found.");
}

TEST_F (SavedPlaylistsTest, TheExportListsCopiesFirstAndRefusesAGapInThePositions)
{
    // The source reference comes first by both id and insertion, so finding the library copy first
    // below shows that the variant type decides the order.
    ASSERT_TRUE (library.withConnection ([] (SQLiteDatabase& db) {
        return db.exec ("INSERT INTO media_variants (id, media_asset_id, variant_type, file_path) VALUES "
                        "('var_1', 'media_0000000000a1', 'source_reference', '/src/a.wav'),"
                        "('var_2', 'media_0000000000a1', 'original_copy', '/lib/a.wav');");
    }));
    juce::String id;
    ASSERT_EQ (library.saveSavedPlaylist ("Export", items ({ "media_0000000000a1", "media_0000000000a2" }), false, id, false),
               MediaLibrary::SavedPlaylistSaveStatus::Ok);
    std::vector<MediaLibrary::SavedPlaylistExportRow> rows;
    ASSERT_TRUE (library.readSavedPlaylistForExport (id, rows));
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].filePaths, (std::vector<juce::String> { "/lib/a.wav", "/src/a.wav" }));
    // An asset without variants still gets its export row, with an empty path list.
    EXPECT_TRUE (rows[1].filePaths.empty());

    // Positions 0 and 1 become 0 and 2. The read expects an unbroken count from 0, so it fails at
    // the second row and also empties the vector, which still held two rows from the first read.
    ASSERT_TRUE (sqliteRun (db(), "UPDATE deck_saved_playlist_items SET position = 2 WHERE position = 1;"));
    EXPECT_FALSE (library.readSavedPlaylistForExport (id, rows));
    EXPECT_TRUE (rows.empty());
    EXPECT_EQ (library.getLastError(), "Saved playlist export definition malformed: position 2 found, expected 1.");
}

} // namespace
