/*
 * Checks SetsRegistry against its SQLite file from both sides: rows are written with the sqlite3
 * command line and read through the registry, or written through the registry and read back with
 * the command line. This way an error shared by the registry's own reads and writes cannot hide.
 * Each test gets a fresh directory and registry from the fixture and, unless it tests a failed
 * open or an older file, calls openRegistry() first, because that creates the table the outside
 * statements need. The tests cover the schema and its upgrade, the orderings, tombstones,
 * rollback, duplicate search and the behaviour when the file cannot be opened.
 */
#include "SetsTestSupport.h"

#include "model/SetModel.h"
#include "sets/SetsRegistry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tarvelo
{
namespace
{

using test::sqliteCliQuery;
using test::sqliteCliRun;

// The order matters, since it is compared with the table's real column order. The first nine names
// are those of the older files; the other eight follow in the order in which an upgrade appends
// them.
const juce::StringArray allColumns { "stable_set_id", "file_path", "display_name", "content_fingerprint",
                                     "source_package_id", "last_opened_at", "deleted_at", "created_at",
                                     "updated_at", "original_source_path", "source_kind", "adopted_at",
                                     "last_known_exists_at", "removed_from_sidebar", "removed_from_sidebar_at",
                                     "pinned", "sidebar_order" };

class SetsRegistryTest : public testing::Test
{
protected:
    // The order of these members counts: dbFile is built from dir, and since destruction runs in
    // reverse, the registry is gone before the directory object.
    test::TempDir dir;
    juce::File dbFile = dir.file ("sets.db");
    SetsRegistry registry;

    // ASSERT_TRUE can only stand in a function returning void, and it leaves just this helper, not
    // the test that called it.
    void openRegistry() { ASSERT_TRUE (registry.open (dbFile)) << registry.lastError(); }

    // A row written from outside with the given columns (SQL literals).
    void insertRow (const juce::String& id, const juce::String& extraColumns = {}, const juce::String& extraValues = {})
    {
        // The id also serves as file name and display name: "a" gives /sets/a.tarvelo named "a".
        // Both extra strings must begin with a comma and list the same number of items. The id is
        // pasted in unescaped, so it must not contain a single quote.
        sqliteCliQuery (dbFile, "INSERT INTO sets (stable_set_id, file_path, display_name, created_at, updated_at"
                                    + extraColumns + ") VALUES ('" + id + "', '/sets/" + id + ".tarvelo', '" + id
                                    + "', '2024-01-01T10:00:00.000Z', '2024-01-01T10:00:00.000Z'" + extraValues + ");");
    }

    static juce::StringArray idsOf (const std::vector<SetsRegistry::Entry>& entries)
    {
        juce::StringArray ids;
        for (const auto& e : entries)
            ids.add (e.stableSetId);
        return ids;
    }
};

TEST_F (SetsRegistryTest, NewFileHasTheCurrentSchemaSeenFromOutside)
{
    openRegistry();
    EXPECT_EQ (registry.columnNames(), allColumns);
    registry.close();

    EXPECT_EQ (sqliteCliQuery (dbFile, "PRAGMA user_version;"), "2");
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT group_concat(name, ',') FROM pragma_table_info('sets');"),
               allColumns.joinIntoString (","));
    // SQLite makes an index of its own for the text primary key and stores no SQL for it, so the
    // IS NOT NULL test leaves just the indexes the registry created by name.
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                       "WHERE type = 'index' AND tbl_name = 'sets' AND sql IS NOT NULL ORDER BY name);"),
               "idx_sets_deleted,idx_sets_last_opened");
    // WAL mode is recorded in the database file itself, so the command line sees it although the
    // registry is closed.
    EXPECT_EQ (sqliteCliQuery (dbFile, "PRAGMA journal_mode;"), "wal");
}

TEST_F (SetsRegistryTest, OlderNineColumnFileGainsTheLaterColumnsInOrder)
{
    // 0 is what SQLite reports when user_version was never set. A file at version 0 can therefore
    // already hold an old table, and opening it must add the columns rather than take it for a new
    // file.
    for (const int oldVersion : { 0, 1 })
    {
        SCOPED_TRACE (oldVersion);
        // The registry is closed at the end of each round, so the file can be removed and built
        // again from nothing.
        dbFile.deleteFile();
        sqliteCliQuery (dbFile, "CREATE TABLE sets (stable_set_id TEXT PRIMARY KEY, file_path TEXT NOT NULL, "
                                "display_name TEXT NOT NULL DEFAULT '', content_fingerprint TEXT NOT NULL DEFAULT '', "
                                "source_package_id TEXT NULL, last_opened_at TEXT NULL, deleted_at TEXT NULL, "
                                "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
                                "INSERT INTO sets VALUES ('old', '/sets/old.tarvelo', 'Old show', 'fp2:aa', NULL, "
                                "'2023-05-01T09:00:00.000+02:00', NULL, '2023-05-01T09:00:00.000+02:00', "
                                "'2023-05-01T09:00:00.000+02:00');"
                                "PRAGMA user_version = "
                                    + juce::String (oldVersion) + ";");
        openRegistry();
        registry.close();

        EXPECT_EQ (sqliteCliQuery (dbFile, "PRAGMA user_version;"), "2");
        EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT group_concat(name, ',') FROM pragma_table_info('sets');"),
                   allColumns.joinIntoString (","));
        // The row that was there before the upgrade gets the new columns' defaults: kind
        // opened_in_place, neither removed nor pinned. Its sidebar_order stays NULL, meaning that
        // it has no position yet.
        EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT display_name, source_kind, removed_from_sidebar, pinned, "
                                           "sidebar_order IS NULL FROM sets;"),
                   "Old show|opened_in_place|0|0|1");
    }

    // At version 2 or above no column is checked, even when some are missing.
    dbFile.deleteFile();
    sqliteCliQuery (dbFile, "CREATE TABLE sets (stable_set_id TEXT PRIMARY KEY, file_path TEXT NOT NULL, "
                            "display_name TEXT NOT NULL DEFAULT '', content_fingerprint TEXT NOT NULL DEFAULT '', "
                            "source_package_id TEXT NULL, last_opened_at TEXT NULL, deleted_at TEXT NULL, "
                            "created_at TEXT NOT NULL, updated_at TEXT NOT NULL); PRAGMA user_version = 3;");
    openRegistry();
    // The file says version 3, so the nine old columns stay as they are and the missing eight are
    // not added.
    EXPECT_EQ (registry.columnNames().size(), 9);
}

TEST_F (SetsRegistryTest, SidebarOrderIsPinnedThenPositionThenCreationInstantThenName)
{
    openRegistry();
    // order and deletedAt go into the statement as they stand, so they carry their own quotes or
    // the word NULL. The other strings are quoted by the statement.
    struct RowCase
    {
        const char* id;
        int pinned;
        const char* order;     // SQL literal
        const char* createdAt;
        const char* name;
        int removed;
        const char* deletedAt; // SQL literal
    };
    // 00:30Z written in summer time sorts before 00:45Z written in winter time,
    // although its text is the larger one.
    const RowCase rows[] = {
        { "late-text-early-instant", 0, "NULL", "2024-03-31T02:30:00.000+02:00", "Zulu", 0, "NULL" },
        { "early-text-late-instant", 0, "NULL", "2024-03-31T01:45:00.000+01:00", "Alpha", 0, "NULL" },
        { "same-time-b", 0, "NULL", "2024-04-01T08:00:00.000Z", "bravo", 0, "NULL" },
        { "same-time-a", 0, "NULL", "2024-04-01T08:00:00.000Z", "Alpha two", 0, "NULL" },
        { "placed-1", 0, "1", "2024-06-01T08:00:00.000Z", "Placed one", 0, "NULL" },
        { "placed-0", 0, "0", "2024-07-01T08:00:00.000Z", "Placed zero", 0, "NULL" },
        { "pinned-late", 1, "5", "2024-09-01T08:00:00.000Z", "Pinned", 0, "NULL" },
        { "pinned-early", 1, "2", "2024-09-01T08:00:00.000Z", "Pinned", 0, "NULL" },
        { "hidden", 1, "0", "2020-01-01T08:00:00.000Z", "Hidden", 1, "NULL" },
        { "deleted", 1, "0", "2020-01-01T08:00:00.000Z", "Deleted", 0, "'2024-01-01T00:00:00.000Z'" },
    };
    for (const auto& r : rows)
        sqliteCliQuery (dbFile, juce::String ("INSERT INTO sets (stable_set_id, file_path, display_name, created_at, "
                                              "updated_at, pinned, sidebar_order, removed_from_sidebar, deleted_at) "
                                              "VALUES ('")
                                    + r.id + "', '/sets/" + r.id + ".tarvelo', '" + r.name + "', '" + r.createdAt
                                    + "', '" + r.createdAt + "', " + juce::String (r.pinned) + ", " + r.order + ", "
                                    + juce::String (r.removed) + ", " + r.deletedAt + ");");

    const auto listed = registry.listForSidebar();
    // Pinned rows come first, by position 2 and then 5. Next come the placed rows: placed-0 leads
    // although it was created a month after placed-1. Rows without a position follow, although a
    // plain ascending sort in SQLite would put NULL first. The two created at the same instant
    // fall back on the name, "Alpha two" before "bravo".
    EXPECT_EQ (idsOf (listed), juce::StringArray ({ "pinned-early", "pinned-late", "placed-0", "placed-1",
                                                    "late-text-early-instant", "early-text-late-instant",
                                                    "same-time-a", "same-time-b" }));
    // Ten rows went in. "hidden" and "deleted" are pinned at position 0 and would head the list if
    // they were not left out.
    ASSERT_EQ (listed.size(), 8u);
    EXPECT_TRUE (listed[0].pinned);
    EXPECT_FALSE (listed[2].pinned);
    EXPECT_EQ (listed[0].file.getFullPathName(), "/sets/pinned-early.tarvelo");

    // A reorder writes each id's position; the list follows it.
    ASSERT_TRUE (registry.setSidebarOrder ({ "same-time-b", "", "placed-1" }));
    // The empty id in the middle is skipped but still uses up its index, so the third entry gets
    // 2, not 1.
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT stable_set_id || '=' || sidebar_order FROM sets WHERE stable_set_id "
                                       "IN ('same-time-b', 'placed-1') ORDER BY sidebar_order;"),
               "same-time-b=0\nplaced-1=2");
}

TEST_F (SetsRegistryTest, TimeOrderingsFollowTheInstantAcrossOffsets)
{
    openRegistry();
    // "a" happened first (07:30Z) but its local text is the larger one.
    insertRow ("a", ", last_opened_at, deleted_at", ", '2024-10-27T09:30:00.000+02:00', '2024-10-27T09:30:00.000+02:00'");
    // 07:45Z, a quarter of an hour after "a", although its local text is the smaller one.
    insertRow ("b", ", last_opened_at, deleted_at", ", '2024-10-27T08:45:00.000+01:00', '2024-10-27T08:45:00.000+01:00'");
    insertRow ("c", ", last_opened_at", ", '2024-10-27T08:00:00.000Z'");
    insertRow ("d", ", last_opened_at", ", '2024-10-27T09:15:00.000+02:00'"); // 07:15Z
    insertRow ("never");

    // Latest deletion first: "b" at 07:45Z, then "a" at 07:30Z. Comparing the stored text would
    // turn them round.
    EXPECT_EQ (idsOf (registry.listDeleted()), juce::StringArray ({ "b", "a" }));
    // Latest opening first, and a row that was never opened goes to the end. "c" at 08:00Z
    // precedes "d" at 07:15Z, although the text of "d" is larger.
    EXPECT_EQ (idsOf (registry.listActive()), juce::StringArray ({ "c", "d", "never" }));
    const auto recent = registry.recentlyOpenedFiles();
    // "a" and "b" were opened later than "d" but are deleted, and "never" has no opening time, so
    // two files remain.
    ASSERT_EQ (recent.size(), 2u);
    EXPECT_EQ (recent[0].getFileName(), "c.tarvelo");
    EXPECT_EQ (recent[1].getFileName(), "d.tarvelo");
}

TEST_F (SetsRegistryTest, TouchRevivesATombstoneOnlyWhenOpened)
{
    openRegistry();
    SetModel model;
    model.stableSetId = "show";
    model.contentFingerprint = "fp2:1234";
    model.sourcePackageId = "";
    const auto setFile = dir.file ("Evening Show.tarvelo");

    // The same deleted row is set up afresh for both rounds. Path, name and fingerprint are
    // updated each time; only with opened set to true may last_opened_at move and deleted_at be
    // cleared.
    for (const bool opened : { false, true })
    {
        SCOPED_TRACE (opened);
        sqliteCliQuery (dbFile, "DELETE FROM sets; INSERT INTO sets (stable_set_id, file_path, created_at, updated_at, "
                                "last_opened_at, deleted_at) VALUES ('show', '/old/place.tarvelo', "
                                "'2024-01-01T10:00:00.000Z', '2024-01-01T10:00:00.000Z', "
                                "'2024-01-02T10:00:00.000Z', '2024-01-03T10:00:00.000Z');");
        ASSERT_TRUE (registry.touch (model, setFile, opened));

        const auto row = sqliteCliQuery (dbFile, "SELECT file_path, display_name, content_fingerprint, "
                                                 "source_package_id IS NULL, last_opened_at, deleted_at, "
                                                 "updated_at = last_opened_at FROM sets;");
        // The command line prints NULL as an empty field, and the split keeps empty fields, so
        // there are seven even when deleted_at is NULL.
        const auto fields = juce::StringArray::fromTokens (row, "|", "");
        ASSERT_EQ (fields.size(), 7) << row;
        EXPECT_EQ (fields[0], setFile.getFullPathName());
        EXPECT_EQ (fields[1], "Evening Show"); // the file name stands in for an empty model name
        EXPECT_EQ (fields[2], "fp2:1234");
        EXPECT_EQ (fields[3], "0");            // '' rather than NULL once touched
        if (opened)
        {
            EXPECT_NE (fields[4], "2024-01-02T10:00:00.000Z");
            EXPECT_EQ (fields[5], "");
            // Both times come from the same touch and must be equal, so they cannot be two
            // separate readings of the clock.
            EXPECT_EQ (fields[6], "1");
        }
        else
        {
            EXPECT_EQ (fields[4], "2024-01-02T10:00:00.000Z");
            EXPECT_EQ (fields[5], "2024-01-03T10:00:00.000Z");
        }
    }

    // This model was never given a stableSetId. The touch counts as a success but writes nothing,
    // so the count stays at the one row left by the loop.
    SetModel unsaved;
    EXPECT_TRUE (registry.touch (unsaved, dir.file ("x.tarvelo"), true));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT count(*) FROM sets;"), "1");
}

TEST_F (SetsRegistryTest, FailedReorderRollsBackAndLeavesTheFileWritableAtOnce)
{
    openRegistry();
    for (auto id : { "a", "b", "c" })
        insertRow (id);
    // Another program's trigger makes the third UPDATE of the batch fail.
    sqliteCliQuery (dbFile, "CREATE TRIGGER refuse_c BEFORE UPDATE OF sidebar_order ON sets "
                            "WHEN NEW.stable_set_id = 'c' BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // "b" and "a" have already received 0 and 1 when "c" is refused. RAISE(ABORT) undoes just the
    // failing statement and leaves the transaction open, so the registry has to roll back by
    // itself to undo the first two and let go of the write lock.
    EXPECT_FALSE (registry.setSidebarOrder ({ "b", "a", "c" }));

    // A second process writes at once: sqlite3's busy time-out is 0, so a
    // write lock left behind would fail this with "database is locked".
    const auto write = sqliteCliRun (dbFile, "UPDATE sets SET pinned = 1 WHERE stable_set_id = 'a';");
    EXPECT_EQ (write.exitCode, 0) << write.output;
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT count(*) FROM sets WHERE sidebar_order IS NOT NULL;"), "0");

    // And the registry itself goes on writing.
    sqliteCliQuery (dbFile, "DROP TRIGGER refuse_c;");
    EXPECT_TRUE (registry.setSidebarOrder ({ "b", "a", "c" }));
    // The positions are b = 0, a = 1, c = 2, but the outside write above pinned "a", and pinned
    // rows come before any position.
    EXPECT_EQ (idsOf (registry.listForSidebar()), juce::StringArray ({ "a", "b", "c" })); // "a" is pinned now
}

TEST_F (SetsRegistryTest, RemoveFromSidebarMatchesPathsExactly)
{
    openRegistry();
    insertRow ("show");
    insertRow ("other");

    // ok says whether the request could be carried out, found whether a row matched. An unknown
    // path is therefore ok but not found, while a call with neither path nor id is not ok.
    struct Case
    {
        const char* path;
        const char* id;
        bool ok, found;
    };
    const Case cases[] = {
        { "/sets/show.tarvelo", "", true, true },
        { "/sets/show.tarvelo", "show", true, true },
        { "/sets/show.tarvelo", "other", true, false }, // id and path disagree
        { "/SETS/Show.tarvelo", "", true, false },      // letter case matters on Linux
        { "\\sets\\show.tarvelo", "", true, false },    // a backslash is part of a name
        { "", "", false, false },
        { "/sets/unknown.tarvelo", "", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.path) + " / " + c.id);
        // Every row is put back in the sidebar first, so the count below shows what this one call
        // did.
        sqliteCliQuery (dbFile, "UPDATE sets SET removed_from_sidebar = 0;");
        // An empty path is passed as a default-constructed juce::File, which stands for no file.
        const auto result = registry.removeFromSidebar (c.path[0] != 0 ? juce::File (c.path) : juce::File(), c.id);
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.found, c.found);
        EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT count(*) FROM sets WHERE removed_from_sidebar = 1;"),
                   c.found ? "1" : "0");
        if (c.found)
        {
            EXPECT_EQ (result.stableSetId, "show");
            EXPECT_EQ (result.displayName, "show");
        }
    }

    ASSERT_TRUE (registry.showInSidebar ("show"));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT count(*) FROM sets WHERE removed_from_sidebar = 1;"), "0");
}

TEST_F (SetsRegistryTest, FindDuplicateKindsInOrder)
{
    openRegistry();
    const auto existing = dir.file ("existing.tarvelo");
    const auto deletedFile = dir.file ("deleted.tarvelo");
    existing.replaceWithText ("x");
    deletedFile.replaceWithText ("x");
    auto add = [this] (const juce::String& id, const juce::File& file, const juce::String& name, const juce::String& fp,
                       bool deleted)
    {
        // 'now' and 'then' are plain words, not times. The search only needs to know whether
        // deleted_at is NULL.
        sqliteCliQuery (dbFile, "INSERT INTO sets (stable_set_id, file_path, display_name, content_fingerprint, "
                                "created_at, updated_at, deleted_at) VALUES ('" + id + "', '" + file.getFullPathName()
                                    + "', '" + name + "', '" + fp + "', 'now', 'now', "
                                    + (deleted ? "'then'" : "NULL") + ");");
    };
    // This path is never written to disk, unlike the two files above. The cases below depend on
    // the difference: a row whose file is gone still matches by path, but not by id.
    add ("gone", dir.file ("Gone.tarvelo"), "Gone show", "fp2:gone", false);
    add ("live", existing, "My Show (2)", "fp2:live", false);
    add ("dead", deletedFile, "Dead show", "fp2:dead", true);

    struct Case
    {
        juce::File file;
        const char* id;
        const char* fp;
        const char* name;
        SetsRegistry::DuplicateKind kind;
        const char* rowId;
    };
    using K = SetsRegistry::DuplicateKind;
    // The file is compared first, then the id, the fingerprint and last the name. So id "live"
    // together with fingerprint "fp2:live" reports sameStableId, not sameContent. Names are
    // compared loosely: "my_show 2" matches "My Show (2)", so letter case, the underscore and the
    // brackets do not count.
    const Case cases[] = {
        { dir.file ("Gone.tarvelo"), "", "", "", K::sameFile, "gone" }, // file need not exist
        { dir.file ("gone.tarvelo"), "", "", "", K::none, "" },         // letter case matters
        { dir.file ("new.tarvelo"), "live", "", "", K::sameStableId, "live" },
        { dir.file ("new.tarvelo"), "dead", "", "", K::sameStableIdDeleted, "dead" },
        { dir.file ("new.tarvelo"), "gone", "", "", K::none, "" },      // its file is gone
        { dir.file ("new.tarvelo"), "other", "fp2:live", "", K::sameContent, "live" },
        { dir.file ("new.tarvelo"), "live", "fp2:live", "", K::sameStableId, "live" },
        { dir.file ("new.tarvelo"), "other", "fp2:dead", "", K::sameContentDeleted, "dead" },
        { dir.file ("new.tarvelo"), "", "", "my_show 2", K::sameName, "live" },
        { dir.file ("new.tarvelo"), "", "", "Dead-Show", K::none, "" }, // a deleted row's name does not count
        { dir.file ("new.tarvelo"), "x", "fp2:none", "Nothing alike", K::none, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName() + " " + c.id + " " + c.fp + " " + c.name);
        const auto match = registry.findDuplicate (c.file, c.id, c.fp, c.name);
        EXPECT_EQ ((int) match.kind, (int) c.kind);
        // When nothing matches, the returned row has an empty id, which equals the empty rowId of
        // those cases.
        EXPECT_EQ (match.row.stableSetId, juce::String (c.rowId));
    }
}

TEST_F (SetsRegistryTest, ClosedRegistryDegradesGracefully)
{
    // A directory at the path makes the open fail, because SQLite cannot use it as a database
    // file.
    dir.file ("folder-in-the-way").createDirectory();
    EXPECT_FALSE (registry.open (dir.file ("folder-in-the-way")));
    EXPECT_FALSE (registry.isOpen());
    EXPECT_TRUE (registry.lastError().isNotEmpty());

    SetModel model;
    model.stableSetId = "s";
    // After a failed open, reads give empty results and writes return false, so callers need not
    // ask isOpen() before each call.
    EXPECT_TRUE (registry.listAll().empty());
    EXPECT_TRUE (registry.listForSidebar().empty());
    EXPECT_TRUE (registry.recentlyOpenedFiles().empty());
    EXPECT_FALSE (registry.findById ("s").found);
    EXPECT_EQ (registry.findDuplicate (dir.file ("a.tarvelo"), "s", "fp", "n").kind, SetsRegistry::DuplicateKind::none);
    EXPECT_FALSE (registry.touch (model, dir.file ("a.tarvelo"), true));
    EXPECT_FALSE (registry.setDisplayName ("s", "n"));
    EXPECT_FALSE (registry.undelete ("s"));
    EXPECT_FALSE (registry.setSidebarOrder ({ "s" }));
    EXPECT_FALSE (registry.removeFromSidebar (dir.file ("a.tarvelo"), "s").ok);
    // The result is true even here, with the registry closed: the empty id is dealt with before
    // the connection is looked at.
    EXPECT_TRUE (registry.setDisplayName ("", "n")); // an empty id succeeds at once
}

// A "sets.db" holding text is refused with SQLite's own reason, read before
// the refused connection closed, and is left byte for byte as it was.
TEST_F (SetsRegistryTest, AFileThatIsNotADatabaseIsRefusedWithSQLitesReasonAndLeftAsItIs)
{
    const juce::String text ("this is not a database, only some text in its place");
    ASSERT_TRUE (dbFile.replaceWithText (text));
    EXPECT_TRUE (registry.openFailure().isEmpty());
    // SQLite does not read a file's header until the first real access, so text in place of a
    // database shows up only when the registry starts to use the new connection.
    EXPECT_FALSE (registry.open (dbFile));
    EXPECT_FALSE (registry.isOpen());
    EXPECT_EQ (registry.lastError(), "file is not a database");
    EXPECT_EQ (registry.openFailure(), "file is not a database");
    // The path is kept after the refusal, so a message to the user can still name the file.
    EXPECT_EQ (registry.file(), dbFile);
    EXPECT_TRUE (registry.listForSidebar().empty());
    EXPECT_EQ (registry.openFailure(), "file is not a database") << "a later call forgot why the open failed";
    EXPECT_EQ (dbFile.loadFileAsString(), text);
    // No write-ahead log may appear beside the file, which shows that the attempt left nothing
    // behind there either.
    EXPECT_FALSE (dbFile.getSiblingFile ("sets.db-wal").exists());

    // Once the file can be read, the failure is gone.
    ASSERT_TRUE (dbFile.deleteFile());
    // The same registry object opens again without a reset in between, and the success clears the
    // stored reason.
    openRegistry();
    EXPECT_TRUE (registry.openFailure().isEmpty());
}

TEST_F (SetsRegistryTest, WritesKeepOtherColumnsAndReportSuccessWithoutAMatch)
{
    openRegistry();
    const auto setFile = dir.file ("found.tarvelo");
    registry.registerOpenedInPlace (setFile, "found", "Found", "fp2:f");
    // A second registration under a known id changes nothing: the first path and the name "Found"
    // stay. Registering is not opening either, so last_opened_at is still NULL.
    registry.registerOpenedInPlace (dir.file ("moved.tarvelo"), "found", "Renamed", "fp2:g");
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT file_path, display_name, source_kind, last_opened_at IS NULL FROM sets;"),
               setFile.getFullPathName() + "|Found|opened_in_place|1");

    // True means that the statement ran, not that a row matched: no row has the id "nobody".
    EXPECT_TRUE (registry.setDisplayName ("nobody", "Name"));
    EXPECT_TRUE (registry.undelete ("nobody"));
    ASSERT_TRUE (registry.markDeleted ("found"));
    const auto firstDeletion = sqliteCliQuery (dbFile, "SELECT deleted_at FROM sets;");
    ASSERT_TRUE (registry.markDeleted ("found"));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT deleted_at FROM sets;"), firstDeletion); // the first time stays
    EXPECT_TRUE (registry.findById ("found").deleted);
    ASSERT_TRUE (registry.undelete ("found"));
    EXPECT_FALSE (registry.findById ("found").deleted);

    ASSERT_TRUE (registry.setPinned ("found", true));
    // Unlike registerOpenedInPlace(), this replaces the path and the source kind of the existing
    // row. The pin set just before must survive, so the row is updated and not written anew.
    ASSERT_TRUE (registry.registerAdoptedCopy (dir.file ("copy.tarvelo"), "found", "Copy", "fp2:c", setFile));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT file_path, source_kind, original_source_path, pinned, "
                                       "adopted_at = updated_at FROM sets;"),
               dir.file ("copy.tarvelo").getFullPathName() + "|adopted_copy|" + setFile.getFullPathName() + "|1|1");
    ASSERT_TRUE (registry.markDeleted ("found"));
    // Restoring brings a deleted row back and counts as an opening: deleted_at is cleared, and
    // last_opened_at gets the same time as updated_at.
    ASSERT_TRUE (registry.registerRestoredFromBackup (setFile, "found", "Restored", "fp2:r"));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT source_kind, deleted_at IS NULL, last_opened_at = updated_at FROM sets;"),
               "backup_restore|1|1");
    // A value with quotes goes in as data, never as SQL.
    ASSERT_TRUE (registry.setDisplayName ("found", "Bob's \"show\"); DROP TABLE sets; --"));
    EXPECT_EQ (sqliteCliQuery (dbFile, "SELECT display_name FROM sets;"), "Bob's \"show\"); DROP TABLE sets; --");
}

} // namespace
} // namespace tarvelo
