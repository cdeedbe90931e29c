// The shape of "media.db" and its upgrade ladder, on files written with
// plain SQL and checked with the sqlite3 tool.
#include "LibraryFixtures.h"
#include "LibraryTestSupport.h"

#include "support/CapturingLogger.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvelo;
using namespace tarvelo::test;

namespace
{
// The tests prepare a file, open it with the library and read the result back with sqlite3. The
// helpers are public because the lambdas in the case table get the fixture as a reference to this
// class, through which the class of a TEST_F may not reach protected members.
class MediaLibrarySchemaTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        if (! haveLibraryTools())
            GTEST_SKIP() << "needs sqlite3 and jq";
    }

    juce::File root() const { return dir.file ("Tarvelo"); }
    juce::File db() const { return root().getChildFile ("media.db"); }

    // A current file made by the library itself, then closed.
    void makeCurrentFile()
    {
        // The library is closed before the helper returns, so a test can edit the file with
        // sqlite3 while no library holds it.
        MediaLibrary library;
        ASSERT_TRUE (library.open (root())) << library.getLastError();
        ASSERT_TRUE (library.close());
    }

    // Gives each marker as id=identity in id order, so two readings can be compared as text. The
    // caller expects an answer starting with "<error" where the markers cannot be read.
    juce::String markersOnDisk() const
    {
        return sqliteAnswer (db(), "SELECT group_concat(id || '=' || cue_uid, ',') FROM (SELECT id, cue_uid FROM "
                                   "media_cue_markers ORDER BY id);");
    }

    TempDir dir;
};

// Markers sharing identities, possible only while the partial unique index
// is missing: `pairs` identities held twice, and one marker without any.
void writeDuplicatedIdentities (const juce::File& db, int pairs)
{
    // The index has to go first, since it would refuse the second marker with the same identity.
    juce::String sql = "DROP INDEX idx_media_cue_markers_cue_uid;" + assetInsertSql ("media_0000000000c1", "/m/one.wav");
    // The slot runs on over the markers, so the copies share only their identity. With one pair,
    // slots 0 and 1 hold dup-1 and slot 2 holds the marker without an identity.
    int slot = 0;
    for (int i = 1; i <= pairs; ++i)
        for (int copy = 0; copy < 2; ++copy)
            sql << "INSERT INTO media_cue_markers (media_asset_id, marker_type, position_seconds, hot_index, cue_uid)"
                   " VALUES ('media_0000000000c1', 1, 1.5, "
                << slot++ << ", 'dup-" << i << "');";
    // This marker must still be without an identity after a refusal: filling it in would count as
    // a change to the file.
    sql << "INSERT INTO media_cue_markers (media_asset_id, marker_type, position_seconds, hot_index, cue_uid)"
           " VALUES ('media_0000000000c1', 1, 2.5, "
        << slot << ", '');";
    sqliteRun (db, sql);
}

// The text starts right after the count, so a case puts "media.db holds N" before it and the list
// of identities behind it.
const juce::String duplicateRefusalText =
    " duplicated cue-marker identities and cannot be opened safely. A Set may activate one of them, and nothing stored "
    "says which cue was meant, so repairing this automatically could silently re-point a Cue Pad. Nothing has been "
    "modified. Affected identities: ";
} // namespace

TEST_F (MediaLibrarySchemaTest, EachFileEndsWhereTheLadderSays)
{
    // prepare runs on an empty root folder, before the open. error must match the whole last error
    // and is empty where the open succeeds, stampAfter is read from the file, and an empty check
    // means no further test.
    struct Case
    {
        const char* name;
        std::function<void (MediaLibrarySchemaTest&)> prepare;
        bool opens;
        juce::String error;
        juce::String stampAfter;
        std::function<void (MediaLibrarySchemaTest&, const CapturingLogger&)> check;
    };
    const Case cases[] = {
        { "new file", [] (auto&) {}, true, "", "15", {} },
        { "version 3 whose keys collide once backslashes are slashes",
          [] (auto& t)
          {
              // Both paths turn into the key C:/Music/a.wav. Two rows are involved, but the
              // message counts 1.
              sqliteRun (t.db(), juce::String (version3MediaDbSql) + version3AssetsSql ("C:\\Music\\a.wav", "C:/Music/a.wav"));
          },
          false,
          "Schema migration -> v4 aborted: 1 existing rows would collide on source_path_key. Run cleanup before relaunching.",
          "3",
          [] (auto& t, auto&)
          {
              // The column stays, filled; no unique index and no stamp.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT group_concat(source_path_key, '|') FROM media_assets;"),
                         "C:/Music/a.wav|C:/Music/a.wav");
              // The step stops before the index, and the stamp stays at 3, so the next open meets
              // the same step again.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT count(*) FROM sqlite_master WHERE name = "
                                               "'idx_media_assets_source_path_key';"),
                         "0");
          } },
        { "version 3 whose paths differ only in case",
          [] (auto& t) { sqliteRun (t.db(), juce::String (version3MediaDbSql) + version3AssetsSql ("/music/A.wav", "/music/a.wav")); },
          true, "", "15",
          [] (auto& t, auto&)
          {
              // Two files on Linux: the keys keep their case. Added columns
              // stand at the end in the order they were added.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT group_concat(source_path_key, '|') FROM (SELECT source_path_key "
                                               "FROM media_assets ORDER BY id);"),
                         "/music/A.wav|/music/a.wav");
              // A new file has the loudness columns before date_imported, an upgraded one has them
              // last. Code that reads this table must go by column name, not by position.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT group_concat(name, ',') FROM pragma_table_info('media_assets');"),
                         "id,title,original_filename,original_source_path,duration_ms,sample_rate,channels,codec,"
                         "date_imported,parent_folder_path,source_path_key,lufs_db,true_peak_db,"
                         "loudness_unverified_reason");
              // The pattern matches the two tables deck_saved_playlists and
              // deck_saved_playlist_items.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT count(*) FROM sqlite_master WHERE name LIKE 'deck_saved_playlist%';"),
                         "2");
          } },
        { "one duplicated cue identity",
          [] (auto& t)
          {
              // The current file has to exist first, because the next call drops one of its
              // indexes and inserts into its tables.
              t.makeCurrentFile();
              writeDuplicatedIdentities (t.db(), 1);
          },
          false, "media.db holds 1" + duplicateRefusalText + "dup-1 (x2)", "15",
          [] (auto&, const CapturingLogger& log)
          {
              // The log carries the same text as the last error, behind its own prefix.
              EXPECT_TRUE (log.contains ("MediaLibrary: REFUSING to open -- media.db holds 1" + duplicateRefusalText
                                         + "dup-1 (x2)"));
          } },
        { "seven duplicated cue identities",
          [] (auto& t)
          {
              t.makeCurrentFile();
              // Seven identities are counted, but only the first five are named before the dots.
              writeDuplicatedIdentities (t.db(), 7);
          },
          false,
          "media.db holds 7" + duplicateRefusalText + "dup-1 (x2), dup-2 (x2), dup-3 (x2), dup-4 (x2), dup-5 (x2), ...",
          "15", {} },
        { "an identity index of another form",
          [] (auto& t)
          {
              t.makeCurrentFile();
              // The index keeps its name but loses the WHERE part, so a check by name alone would
              // accept it. In this form a second marker with an empty identity would be refused,
              // which the partial index allows.
              sqliteRun (t.db(), "DROP INDEX idx_media_cue_markers_cue_uid;"
                                 "CREATE UNIQUE INDEX idx_media_cue_markers_cue_uid ON media_cue_markers(cue_uid);"
                                 + assetInsertSql ("media_0000000000d1", "/m/two.wav")
                                 + "INSERT INTO media_cue_markers (media_asset_id, marker_type, position_seconds, "
                                   "hot_index) VALUES ('media_0000000000d1', 1, 3.0, 0);");
          },
          true, "", "15",
          [] (auto& t, const CapturingLogger& log)
          {
              EXPECT_TRUE (log.contains ("MediaLibrary: replacing a non-canonical idx_media_cue_markers_cue_uid"));
              // SQLite keeps the text of the CREATE statement, so this compares the exact form of
              // the new index.
              EXPECT_EQ (sqliteAnswer (t.db(), "SELECT sql FROM sqlite_master WHERE name = 'idx_media_cue_markers_cue_uid';"),
                         "CREATE UNIQUE INDEX idx_media_cue_markers_cue_uid ON media_cue_markers(cue_uid) WHERE cue_uid <> ''");
              // The marker that had no identity has a fresh dashed UUID.
              const auto uid = sqliteAnswer (t.db(), "SELECT cue_uid FROM media_cue_markers;");
              // A dashed UUID has 32 hex digits and 4 dashes, 36 characters. Position 14, after 8
              // digits, a dash, 4 digits and a dash, holds the version, which is 4 for a random
              // one.
              EXPECT_EQ (uid.length(), 36) << uid;
              EXPECT_TRUE (uid.containsOnly ("0123456789abcdef-")) << uid;
              EXPECT_EQ (uid.substring (14, 15), "4") << uid;
          } },
        { "stamp 16",
          [] (auto& t)
          {
              t.makeCurrentFile();
              // A stamp above the current 15 is accepted, and the open does not lower it.
              sqliteRun (t.db(), "UPDATE meta SET value = '16' WHERE key = 'schema_version';");
          },
          true, "", "16", {} },
        { "stamp abc over a file that holds the playlist tables",
          [] (auto& t)
          {
              t.makeCurrentFile();
              // The stamp is not a number, so the ladder runs although the file is complete. It
              // gets as far as v14, whose CREATE meets a table that exists, and the stamp on disk
              // is still "abc" afterwards.
              sqliteRun (t.db(), "UPDATE meta SET value = 'abc' WHERE key = 'schema_version';");
          },
          false, "Schema migration -> v14 saved-playlist install failed: table deck_saved_playlists already exists",
          "abc", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cases share one fixture, so each starts from an empty directory. The root is made
        // again at once because sqlite3 does not create missing folders for the file that prepare
        // writes.
        dir.path().deleteRecursively();
        root().createDirectory();
        c.prepare (*this);
        // Read before the open, to have something to compare after a refusal. A new file does not
        // exist yet, so it is not queried.
        const auto markersBefore = db().existsAsFile() ? markersOnDisk() : juce::String();

        // The logger must be in place before the open, since the checks look for lines written
        // during it.
        CapturingLogger log;
        MediaLibrary library;
        EXPECT_EQ (library.open (root()), c.opens);
        EXPECT_EQ (library.getLastError(), c.error);
        // A library that did not open fully is closed.
        EXPECT_EQ (library.isOpen(), c.opens);
        // Where the markers could not be read before the open, there is nothing to compare.
        if (! c.opens && ! markersBefore.startsWith ("<error"))
        {
            EXPECT_EQ (markersOnDisk(), markersBefore) << "a refusal changes no marker";
        }
        EXPECT_EQ (schemaStamp (db()), c.stampAfter);
        // An empty std::function throws when called, hence the test. The check runs while the
        // library is still in scope, so in the cases that succeed sqlite3 reads beside the open
        // library.
        if (c.check)
            c.check (*this, log);
    }
}

TEST_F (MediaLibrarySchemaTest, ANewFileHoldsEveryTableAndIndexInItsOrder)
{
    makeCurrentFile();

    // Names starting with sqlite_ belong to SQLite itself and are left out. The 17 matches the
    // number of tables listed below, so a new table needs a change in both places.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%';"), "17");
    EXPECT_EQ (sqliteAnswer (db(), "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%';"), "16");
    // WAL mode is stored in the file, so a separate sqlite3 process sees it as well.
    EXPECT_EQ (sqliteAnswer (db(), "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ (sqliteAnswer (db(), "PRAGMA integrity_check;"), "ok");
    // The check gives one row for each broken reference, so an empty answer means there is none.
    EXPECT_EQ (sqliteAnswer (db(), "PRAGMA foreign_key_check;"), "");
    EXPECT_EQ (schemaStamp (db()), "15");

    // The order of the names counts as well as the set. It holds for a file created new; an
    // upgraded file may have the same columns in another order.
    const std::pair<const char*, const char*> columns[] = {
        { "meta", "key,value" },
        { "media_assets", "id,title,original_filename,original_source_path,duration_ms,sample_rate,channels,codec,lufs_db,"
                          "true_peak_db,loudness_unverified_reason,date_imported,parent_folder_path,source_path_key" },
        { "media_variants", "id,media_asset_id,variant_type,file_path,codec,sample_rate,channels,file_size,created_at" },
        { "watched_folders", "id,folder_path,folder_path_key,display_name,enabled,recursive,last_scan_at,created_at,updated_at" },
        { "media_waveforms", "id,media_asset_id,fingerprint,format_version,resolution,bin_count,channels,sample_rate,"
                             "duration_ms,payload,generated_at" },
        { "media_cue_markers", "id,media_asset_id,marker_type,position_seconds,hot_index,label,color,created_at,cue_uid" },
        { "deck_queue", "id,position,media_asset_id,title_cache,duration_ms_cache" },
        { "cue_meta", "media_key,status,media_asset_id,src_frames,src_rate,channels,lufs,auto_trim_start,auto_trim_end,"
                      "seek_safe,peaks_lo,peaks_hi,mini,thumb,meta_version,updated_at" },
        { "media_analysis", "media_asset_id,producer_id,producer_version,status,output_class,scalar_json,error,updated_at" },
        { "media_analysis_regions", "media_asset_id,producer_id,producer_version,status,regions_json,error,updated_at" },
        { "media_artifacts", "media_asset_id,producer_id,producer_version,status,artifact_path,error,updated_at" },
        { "library_folders", "id,parent_folder_id,folder_name,position,created_at,updated_at" },
        { "library_folder_members", "library_folder_id,media_asset_id,added_at" },
        { "set_media_usage", "id,media_asset_id,stable_set_id,set_name,set_path,stable_bank_id,bank_name,slot,updated_at" },
        { "removed_media_assets", "media_asset_id,asset_dir,removed_at" },
        { "deck_saved_playlists", "id,display_name,normalized_name,created_at,updated_at" },
        { "deck_saved_playlist_items", "playlist_id,position,media_asset_id,title_cache,duration_ms_cache" },
    };
    for (const auto& [table, names] : columns)
        EXPECT_EQ (sqliteAnswer (db(), juce::String ("SELECT group_concat(name, ',') FROM pragma_table_info('") + table + "');"),
                   names)
            << table;

    // A second open changes nothing.
    const auto schemaText = sqliteAnswer (db(), "SELECT group_concat(sql, ';') FROM sqlite_master;");
    MediaLibrary again;
    ASSERT_TRUE (again.open (root())) << again.getLastError();
    ASSERT_TRUE (again.close());
    // The statements are compared as text and in stored order. The indexes SQLite makes by itself
    // have no SQL text, and group_concat passes over them.
    EXPECT_EQ (sqliteAnswer (db(), "SELECT group_concat(sql, ';') FROM sqlite_master;"), schemaText);
}
