// Library folders, the deck queue's durable row ids and the watched folders,
// on a real "media.db".
#include "LibraryTestSupport.h"
#include "library/WatchedFolders.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// Exercises folders, the deck queue and watched folders through the library's own calls, then
// checks the stored tables with the outside sqlite3 tool. The tests start with the same three
// assets, inserted by SQL instead of imported, so no audio tools are needed.
class LibraryFoldersDeckQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
        ASSERT_TRUE (library.open (dir.file ("Tarvelo"))) << library.getLastError();
        // The last character of the id becomes the last digit of the day: a1 is dated 2020-01-11
        // and a3 2020-01-13. Using the id as source key as well gives each row a key of its own.
        for (const auto* id : { "media_0000000000a1", "media_0000000000a2", "media_0000000000a3" })
            ASSERT_TRUE (library.withConnection ([&] (SQLiteDatabase& db) {
                return db.exec ("INSERT INTO media_assets (id, title, date_imported, source_path_key) VALUES ('"
                                + juce::String (id) + "', 'T', '2020-01-1" + juce::String (id).getLastCharacters (1)
                                + "T10:00:00.000Z', '" + id + "');");
            }));
        // The inserts went straight to the table, so the library has to read its asset list again.
        ASSERT_TRUE (library.reloadAssets());
    }

    juce::String sql (const juce::String& query) { return sqliteAnswer (dir.file ("Tarvelo/media.db"), query); }

    // Builds queue rows from pairs of asset id and row id, where row id 0 asks for a new one. The
    // position is a deliberately wrong 99, so that a correct position in the result must come from
    // the order of the rows.
    static std::vector<MediaLibrary::DeckQueueRow> rowsOf (std::initializer_list<std::pair<const char*, std::int64_t>> rows)
    {
        std::vector<MediaLibrary::DeckQueueRow> out;
        for (const auto& [asset, id] : rows)
            out.push_back ({ 99, asset, "title", 1000, id });
        return out;
    }
    static std::vector<std::int64_t> idsOf (const std::vector<MediaLibrary::DeckQueueRow>& rows)
    {
        std::vector<std::int64_t> ids;
        for (const auto& r : rows)
            ids.push_back (r.rowId);
        return ids;
    }

    TempDir dir;
    MediaLibrary library;
};

TEST_F (LibraryFoldersDeckQueueTest, FolderNamesAreTrimmedUniqueIgnoringCaseAndPositionedAfterTheLast)
{
    const auto first = library.createLibraryFolder ("  Jingles ");
    ASSERT_TRUE (first.startsWith ("libf_"));
    EXPECT_EQ (library.listLibraryFolders()[0].folderName, "Jingles");
    EXPECT_EQ (library.listLibraryFolders()[0].position, 0);
    // Differs from the stored "Jingles" only in case. The error quotes the name as requested, not
    // as stored.
    EXPECT_TRUE (library.createLibraryFolder ("JINGLES").isEmpty());
    EXPECT_EQ (library.getLastError(), "A library folder named 'JINGLES' already exists");
    EXPECT_TRUE (library.createLibraryFolder ("   ").isEmpty());
    EXPECT_EQ (library.getLastError(), "Library folder name is empty");

    const auto beds = library.createLibraryFolder ("Beds");
    // Leaves a gap after position 0, so the next folder shows the rule: the highest position plus
    // one gives 6, whereas the number of folders would give 2.
    ASSERT_TRUE (library.setLibraryFolderPosition (beds, 5));
    const auto third = library.createLibraryFolder ("Stings");
    EXPECT_EQ (library.listLibraryFolders().back().id, third);
    EXPECT_EQ (library.listLibraryFolders().back().position, 6);

    ASSERT_FALSE (library.createLibraryFolder ("Imported Folder").isEmpty());
    ASSERT_FALSE (library.createLibraryFolder ("imported folder (1)").isEmpty());
    // A blank name falls back to "Imported Folder". That and "(1)" are taken, the latter in
    // another case, so the result is "(2)".
    const auto unique = library.createUniqueLibraryFolder ("  ");
    EXPECT_EQ (library.listLibraryFolders().back().id, unique);
    EXPECT_EQ (library.listLibraryFolders().back().folderName, "Imported Folder (2)");

    // A folder may change the case of its own name, as its own row does not count as a duplicate.
    // "beds" below collides with another folder and is refused.
    EXPECT_TRUE (library.renameLibraryFolder (first, "JINGLES"));
    EXPECT_FALSE (library.renameLibraryFolder (first, "beds"));
    EXPECT_FALSE (library.renameLibraryFolder ("libf_000000000000", "X"));
    EXPECT_EQ (library.getLastError(), "No such library folder: libf_000000000000");
}

TEST_F (LibraryFoldersDeckQueueTest, MembershipBatchesCountWhatChangedAndFollowTheAssetList)
{
    const auto folder = library.createLibraryFolder ("Show");
    // Only a3 and a1 count. The repeated a3, the unknown id and the empty one add nothing, yet
    // they do not make the batch fail.
    EXPECT_EQ (library.addToLibraryFolder (folder, { "media_0000000000a3", "media_0000000000a1", "media_0000000000a3",
                                                     "media_0000000000ff", "" }),
               2);
    EXPECT_EQ (library.addToLibraryFolder (folder, { "media_0000000000a1" }), 0);
    // a3 was added first but comes second, so the order is not that of adding.
    EXPECT_EQ (library.getLibraryFolderAssetIds (folder), juce::StringArray ({ "media_0000000000a1", "media_0000000000a3" }));
    EXPECT_EQ (library.getLibraryFoldersOfAsset ("media_0000000000a3"), juce::StringArray ({ folder }));
    // a2 was never a member, so one removal is counted.
    EXPECT_EQ (library.removeFromLibraryFolder (folder, { "media_0000000000a3", "media_0000000000a2" }), 1);
    ASSERT_TRUE (library.deleteLibraryFolder (folder));
    // Deleting the folder takes its memberships along, while the three assets stay.
    EXPECT_EQ (sql ("SELECT count(*) FROM library_folder_members;"), "0");
    EXPECT_EQ (library.getAssetCount(), 3u);
}

TEST_F (LibraryFoldersDeckQueueTest, DeckQueueRowIdsAreDurableAndNeverIssuedTwice)
{
    std::vector<MediaLibrary::DeckQueueRow> written;
    ASSERT_TRUE (library.replaceDeckQueue (rowsOf ({ { "media_0000000000a1", 0 }, { "media_0000000000a2", 0 },
                                                      { "media_0000000000a3", 0 } }),
                                           written));
    EXPECT_EQ (idsOf (written), (std::vector<std::int64_t> { 1, 2, 3 }));
    // The highest id issued is kept in meta, apart from the queue rows, so it survives their
    // removal.
    EXPECT_EQ (sql ("SELECT value FROM meta WHERE key = 'deck_queue_row_id_high_water';"), "3");

    // Reordered with their ids, one dropped for an empty asset id.
    ASSERT_TRUE (library.replaceDeckQueue (rowsOf ({ { "media_0000000000a3", 3 }, { "", 2 }, { "media_0000000000a1", 1 } }),
                                           written));
    EXPECT_EQ (idsOf (written), (std::vector<std::int64_t> { 3, 1 }));
    // Position 1 although 99 was passed in and a dropped row stood between: positions are numbered
    // over the rows that remain.
    EXPECT_EQ (written[1].position, 1);

    // Emptying the queue must not reset the mark, or the next rows would start again at 1.
    ASSERT_TRUE (library.replaceDeckQueue ({}, written));
    // Id 2 was issued once but is no longer in the queue, so it is not honoured. Both rows get new
    // ids after the mark of 3, namely 4 and 5.
    ASSERT_TRUE (library.replaceDeckQueue (rowsOf ({ { "media_0000000000a1", 2 }, { "media_0000000000a2", 0 } }), written));
    EXPECT_EQ (idsOf (written), (std::vector<std::int64_t> { 4, 5 }));

    // Two rows claiming id 4 reject the whole batch. Reading the queue back below shows that the
    // earlier rows 4 and 5 are untouched.
    EXPECT_FALSE (library.replaceDeckQueue (rowsOf ({ { "media_0000000000a1", 4 }, { "media_0000000000a2", 4 } }), written));
    EXPECT_EQ (library.getLastError(), "Deck queue write rejected: duplicate row identity in the batch.");
    std::vector<MediaLibrary::DeckQueueRow> stored;
    ASSERT_TRUE (library.readDeckQueue (stored));
    EXPECT_EQ (idsOf (stored), (std::vector<std::int64_t> { 4, 5 }));

    // A mark below the table's largest id is raised first.
    ASSERT_TRUE (sqliteRun (dir.file ("Tarvelo/media.db"), "UPDATE meta SET value = '1x' WHERE key = "
                                                             "'deck_queue_row_id_high_water';"));
    // Id 5 is still in the table and is kept. The mark is raised to 5 before the new row gets 6;
    // otherwise an id already issued could be given out again.
    ASSERT_TRUE (library.replaceDeckQueue (rowsOf ({ { "media_0000000000a1", 5 }, { "media_0000000000a3", 0 } }), written));
    EXPECT_EQ (idsOf (written), (std::vector<std::int64_t> { 5, 6 }));
}

TEST_F (LibraryFoldersDeckQueueTest, WatchedFoldersKeepOnePerPathAndListAudioFilesByName)
{
    const auto music = dir.file ("a/Music"), lower = dir.file ("a/music");
    ASSERT_TRUE (music.createDirectory() && lower.createDirectory());
    for (const auto* name : { "b-second.WAV", "notes.txt", "a-first.m4b", "Bravo.mp3" })
        music.getChildFile (name).replaceWithText ("x");
    music.getChildFile ("sub").createDirectory();
    // An audio file one level down, which must be missing from the list: only files directly in
    // the folder count.
    music.getChildFile ("sub/inner.wav").replaceWithText ("x");

    WatchedFolders watched;
    EXPECT_EQ (watched.addFolder (music), -1) << "no database yet";
    watched.setDatabase (&library);
    EXPECT_EQ (watched.addFolder (music), 0);
    // The same path with a trailing slash returns the existing index and adds no second entry.
    EXPECT_EQ (watched.addFolder (juce::File (music.getFullPathName() + "/")), 0);
    EXPECT_EQ (watched.addFolder (lower), 1) << "Linux names differing in case are two folders";
    EXPECT_EQ (watched.addFolder (music.getChildFile ("notes.txt")), -1);
    EXPECT_EQ (watched.addFolder (dir.file ("missing")), -1);
    juce::StringArray names;
    for (const auto& f : watched.getFolders()[0].files)
        names.add (f.getFileName());
    // Sorted without regard to case, since byte order would put "Bravo.mp3" first. The upper-case
    // extension is accepted and the text file left out.
    EXPECT_EQ (names, juce::StringArray ({ "a-first.m4b", "b-second.WAV", "Bravo.mp3" }));
    EXPECT_EQ (watched.getTotalFileCount(), 3);

    // With two folders the valid indexes are 0 and 1, so both calls must change nothing.
    watched.removeFolder (-1);
    watched.removeFolder (2);
    EXPECT_EQ (watched.getFolders().size(), 2u);
    // A second object on the same database must find both folders from their stored rows alone.
    WatchedFolders again;
    again.setDatabase (&library);
    ASSERT_EQ (again.getFolders().size(), 2u);
    // Folders added in the same millisecond come back in id order, so
    // either may be first.
    EXPECT_TRUE (again.getFolders()[0].folder == music || again.getFolders()[1].folder == music);
    EXPECT_NE (sql ("SELECT last_scan_at FROM watched_folders LIMIT 1;"), "");
    // Removal also deletes the stored row, so the folder would not come back on the next load.
    again.removeFolder (0);
    EXPECT_EQ (sql ("SELECT count(*) FROM watched_folders;"), "1");
}

} // namespace
