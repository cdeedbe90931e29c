/*
 * Checks the SQLite wrapper against real files in a temporary directory. A database hands out
 * statements, and these must be gone before it can close or move to another file; a transaction
 * guard rolls back unless told that the commit was done. Failures come back as false or as an
 * empty statement, so much of the code is about telling similar answers apart: end of rows from
 * error, a refused open from an open connection. The last test damages a file on disk to see the
 * hardened open refuse it.
 */
#include "model/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using tarvelo::SQLiteDatabase;
using tarvelo::SQLiteStatement;
using tarvelo::SQLiteTransaction;
using tarvelo::test::TempDir;

namespace
{
// The name is pasted into the SQL, so pass fixed table names only. A table that does not exist
// gives an empty statement and hence -1, which differs from an empty table's 0. The statement ends
// with the function and does not hold up a later close().
juce::int64 countRows (SQLiteDatabase& db, const juce::String& table)
{
    auto s = db.prepare ("SELECT COUNT(*) FROM " + table + ";");
    return s.step() ? s.columnInt64 (0) : -1;
}

// A database of one table with enough rows to span many pages, left as one
// self-contained file (no WAL) so that its pages can be damaged on disk.
void writeManyRows (const juce::File& file)
{
    // The ASSERT macros return from this helper only; the calling test goes on.
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.exec ("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT NOT NULL);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                          " INSERT INTO t(id, v) SELECT i, printf('row %08d padding padding padding', i) FROM n;"
                          "PRAGMA wal_checkpoint(TRUNCATE);"
                          "PRAGMA journal_mode = DELETE;"));
    ASSERT_TRUE (db.close());
}
} // namespace

TEST (SQLiteDatabaseTest, EmptyStatementIsHarmless)
{
    SQLiteDatabase closed;
    TempDir dir;
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (dir.file ("a.db")));

    SQLiteStatement fromClosed = closed.prepare ("SELECT 1;");
    SQLiteStatement invalid = db.prepare ("SELEC nonsense;");
    for (auto* s : { &fromClosed, &invalid })
    {
        EXPECT_FALSE (s->isValid());
        EXPECT_FALSE (s->bindInt (1, 3));
        EXPECT_FALSE (s->bindText (1, "x"));
        EXPECT_FALSE (s->step());
        // An empty statement reports no error, so failed() cannot reveal SQL that did not compile.
        // Check isValid() before a reading loop, or bad SQL looks like a query without rows.
        EXPECT_EQ (s->lastResultCode(), 0);
        EXPECT_FALSE (s->failed());
        EXPECT_EQ (s->columnInt (0), 0);
        EXPECT_EQ (s->columnText (0), juce::String());
        // The type codes are one below SQLite's own: 0 integer, 1 real, 2 text, 3 blob, 4 NULL. 5
        // means that there is no statement to ask.
        EXPECT_EQ (s->columnType (0), 5);
        s->reset();
    }
    EXPECT_FALSE (closed.exec ("SELECT 1;"));
    EXPECT_FALSE (closed.beginImmediate());
    EXPECT_FALSE (closed.rollbackNoThrow());
    EXPECT_EQ (closed.lastInsertRowId(), 0);
    EXPECT_EQ (closed.lastError(), "database not open");
}

TEST (SQLiteDatabaseTest, ReadingLoopTellsErrorsFromTheEndOfRows)
{
    TempDir dir;
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (dir.file ("a.db")));
    // The literal is split before the e because e is a hex digit and would be read as part of the
    // \x9f escape.
    const auto name = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e");
    ASSERT_TRUE (db.exec ("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB, x REAL);"
                          "INSERT INTO t(id, name, data, x) VALUES (1, NULL, x'', 1.5), (2, '" + name + "', x'00ff10', NULL);"));

    auto s = db.prepare ("SELECT id, name, data, x FROM t ORDER BY id;");
    ASSERT_TRUE (s.isValid());
    ASSERT_TRUE (s.step());
    // NULL reads as an empty string, so only the column type tells it from stored empty text.
    EXPECT_EQ (s.columnText (1), juce::String());
    EXPECT_EQ (s.columnType (1), 4);
    EXPECT_EQ (s.columnType (2), 3);
    EXPECT_EQ (s.columnBlob (2).getSize(), 0u);
    EXPECT_EQ (s.columnType (3), 1);
    EXPECT_DOUBLE_EQ (s.columnDouble (3), 1.5);
    EXPECT_EQ (s.columnType (0), 0);
    ASSERT_TRUE (s.step());
    EXPECT_EQ (s.columnText (1), name);
    EXPECT_EQ (s.columnType (1), 2);
    const auto blob = s.columnBlob (2);
    ASSERT_EQ (blob.getSize(), 3u);
    EXPECT_EQ ((unsigned char) blob[1], 0xffu);
    // step() is false both at the end and on an error; failed() decides which it was.
    EXPECT_FALSE (s.step());
    EXPECT_FALSE (s.failed());

    // A reused insert: reset between rows; a constraint violation ends in failed().
    auto insert = db.prepare ("INSERT INTO t(id, name, data) VALUES (?1, ?2, ?3);");
    const unsigned char bytes[] = { 1, 2, 3 };
    ASSERT_TRUE (insert.bindInt64 (1, 3));
    ASSERT_TRUE (insert.bindText (2, "three"));
    // Length 0 with a valid pointer has to store an empty blob and not NULL; the typeof query
    // below confirms it.
    ASSERT_TRUE (insert.bindBlob (3, bytes, 0));
    // An insert yields no rows, so false is the normal result here.
    EXPECT_FALSE (insert.step());
    EXPECT_FALSE (insert.failed());
    EXPECT_EQ (db.lastInsertRowId(), 3);
    insert.reset();
    EXPECT_EQ (insert.lastResultCode(), 0);
    // Id 1 is already in the table, which breaks the primary key.
    ASSERT_TRUE (insert.bindInt (1, 1));
    ASSERT_TRUE (insert.bindBlob (3, bytes, sizeof (bytes)));
    EXPECT_FALSE (insert.step());
    EXPECT_TRUE (insert.failed());
    EXPECT_TRUE (db.lastError().containsIgnoreCase ("constraint"));

    auto empty = db.prepare ("SELECT typeof(data), length(data) FROM t WHERE id = 3;");
    ASSERT_TRUE (empty.step());
    EXPECT_EQ (empty.columnText (0), "blob");
    EXPECT_EQ (empty.columnInt (1), 0);

    // Moving takes the statement and leaves the source empty.
    auto moved = std::move (empty);
    EXPECT_FALSE (empty.isValid());
    EXPECT_TRUE (moved.isValid());
}

TEST (SQLiteDatabaseTest, OpenModesAndTheirConnectionSettings)
{
    TempDir dir;
    const auto file = dir.file ("sub/new.db");
    SQLiteDatabase db;

    // A read-only open must not create the file.
    EXPECT_FALSE (db.openReadOnly (file));
    EXPECT_EQ (db.lastError(), "database not open");
    EXPECT_FALSE (file.exists());

    // SQLite creates a missing file but not the folder around it.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (db.open (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (db.isReadOnly());
    for (auto [sql, expected] : { std::pair { "PRAGMA foreign_keys;", "1" }, { "PRAGMA journal_mode;", "wal" },
                                  { "PRAGMA synchronous;", "1" } })
    {
        auto s = db.prepare (sql);
        ASSERT_TRUE (s.step()) << sql;
        EXPECT_EQ (s.columnText (0), expected) << sql;
    }
    // Double-quoted identifiers that name nothing are errors, not strings.
    ASSERT_TRUE (db.exec ("CREATE TABLE p(id INTEGER PRIMARY KEY);"
                          "CREATE TABLE c(id INTEGER PRIMARY KEY, p INTEGER NOT NULL REFERENCES p(id) ON DELETE CASCADE);"
                          "INSERT INTO p(id) VALUES (1); INSERT INTO c(id, p) VALUES (1, 1);"));
    // Stock SQLite may read an unknown double-quoted name as a string, so a misspelt column would
    // quietly return its own name for each row.
    EXPECT_FALSE (db.prepare ("SELECT \"no_such_column\" FROM p;").isValid());
    EXPECT_FALSE (db.exec ("CREATE TABLE q(v TEXT DEFAULT \"x\" CHECK (v != \"y\"));"));
    EXPECT_FALSE (db.exec ("INSERT INTO c(id, p) VALUES (2, 42);"));
    // The row in c goes with its parent, which happens only while foreign keys are enforced on
    // this connection.
    ASSERT_TRUE (db.exec ("DELETE FROM p;"));
    EXPECT_EQ (countRows (db, "c"), 0);
    ASSERT_TRUE (db.close());

    // The read-only connection: no PRAGMAs set, but the same per-connection rules.
    ASSERT_TRUE (db.openReadOnly (file));
    EXPECT_TRUE (db.isReadOnly());
    EXPECT_FALSE (db.applyConnectionPragmas());
    EXPECT_FALSE (db.exec ("INSERT INTO p(id) VALUES (5);"));
    EXPECT_TRUE (db.lastError().containsIgnoreCase ("readonly"));
    EXPECT_FALSE (db.prepare ("SELECT \"no_such_column\" FROM p;").isValid());
    // Foreign key enforcement belongs to the connection and not to the file, so it has to be in
    // force here too.
    auto fk = db.prepare ("PRAGMA foreign_keys;");
    ASSERT_TRUE (fk.step());
    EXPECT_EQ (fk.columnInt (0), 1);

    // Reopening on another file closes the first; a failed open leaves it closed.
    fk = {};
    ASSERT_TRUE (db.open (dir.file ("other.db")));
    EXPECT_FALSE (db.isReadOnly());
    // other.db is closed before the new open is tried, so after the failure neither file is open.
    EXPECT_FALSE (db.openReadOnly (dir.file ("missing.db")));
    EXPECT_FALSE (db.isOpen());
    EXPECT_EQ (db.lastError(), "database not open");
}

TEST (SQLiteDatabaseTest, CloseFailsWhileAStatementLivesAndKeepsTheConnection)
{
    TempDir dir;
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (dir.file ("a.db")));
    ASSERT_TRUE (db.exec ("CREATE TABLE t(v INTEGER);"));
    {
        auto s = db.prepare ("SELECT v FROM t;");
        ASSERT_TRUE (s.isValid());
        // A refused close leaves the connection usable, as the insert below shows. open() has to
        // close first, so it fails as well, before b.db is created.
        EXPECT_FALSE (db.close());
        EXPECT_TRUE (db.isOpen());
        EXPECT_FALSE (db.open (dir.file ("b.db")));
        EXPECT_TRUE (db.exec ("INSERT INTO t(v) VALUES (7);"));
        EXPECT_FALSE (dir.file ("b.db").exists());
    }
    EXPECT_EQ (countRows (db, "t"), 1);
    EXPECT_TRUE (db.close());
    // Closing a closed database counts as success.
    EXPECT_TRUE (db.close());
}

TEST (SQLiteDatabaseTest, TransactionGuardRollsBackUnlessCommitted)
{
    TempDir dir;
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (dir.file ("a.db")));
    ASSERT_TRUE (db.exec ("CREATE TABLE t(v INTEGER);"));
    {
        // The guard takes the result of the begin as its active flag, so a begin that failed
        // leaves nothing to roll back.
        SQLiteTransaction tx (db, db.beginImmediate());
        ASSERT_TRUE (tx.active);
        ASSERT_TRUE (db.exec ("INSERT INTO t(v) VALUES (1);"));
    }
    EXPECT_EQ (countRows (db, "t"), 0);
    {
        SQLiteTransaction tx (db, db.beginImmediate());
        ASSERT_TRUE (db.exec ("INSERT INTO t(v) VALUES (2);"));
        ASSERT_TRUE (db.commit());
        // The guard does not notice the commit; without this line its destructor would attempt a
        // rollback with no transaction open.
        tx.active = false;
    }
    EXPECT_EQ (countRows (db, "t"), 1);
    // Nothing open: the guard's rollback would fail, so it must not have run
    // after the commit; a second begin proves no transaction is left open.
    EXPECT_TRUE (db.beginImmediate());
    EXPECT_TRUE (db.rollback());
    EXPECT_FALSE (db.rollback());
}

TEST (SQLiteDatabaseTest, PragmaReadBacksCompareTheirValues)
{
    TempDir dir;
    SQLiteDatabase db;
    ASSERT_TRUE (db.open (dir.file ("a.db")));
    EXPECT_TRUE (db.execPragmaExpectInt ("PRAGMA user_version = 7;", "PRAGMA user_version;", 7));
    // The first statement runs and the second reads the value back. Here 8 is written and 7
    // expected: the answer is false, yet the 8 stays.
    EXPECT_FALSE (db.execPragmaExpectInt ("PRAGMA user_version = 8;", "PRAGMA user_version;", 7));
    // SQLite answers "wal" in lower case, so the text comparison ignores case.
    EXPECT_TRUE (db.execPragmaExpectText ("PRAGMA journal_mode = WAL;", "PRAGMA journal_mode;", "WAL"));
    // A read-back that gives more than one row is no read-back.
    ASSERT_TRUE (db.exec ("CREATE TABLE t(v INTEGER); INSERT INTO t VALUES (1), (1);"));
    // Both rows hold the expected 1, so the refusal comes from their number.
    EXPECT_FALSE (db.execPragmaExpectInt ("SELECT 1;", "SELECT v FROM t;", 1));
    // The read-back alone would match; the failing first statement decides.
    EXPECT_FALSE (db.execPragmaExpectInt ("NOT SQL;", "SELECT 1;", 1));
    EXPECT_TRUE (db.quickCheck());
}

TEST (SQLiteDatabaseTest, HardenedOpenRefusesADamagedDatabase)
{
    TempDir dir;
    const auto file = dir.file ("pkg.db");
    writeManyRows (file);

    SQLiteDatabase db;
    ASSERT_TRUE (db.openHardened (file, true));
    EXPECT_TRUE (db.isReadOnly());
    ASSERT_TRUE (db.close());
    ASSERT_TRUE (db.openHardened (file, false));
    EXPECT_FALSE (db.isReadOnly());
    ASSERT_TRUE (db.close());
    // The read-write hardened open switched it to WAL; make it one file again.
    ASSERT_TRUE (db.open (file));
    ASSERT_TRUE (db.exec ("PRAGMA journal_mode = DELETE;"));
    ASSERT_TRUE (db.close());

    // Scribble over the middle of the table's pages.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The damaged range ends at byte 35768, well inside the 81920 demanded here, so the loop stays
    // within the block.
    ASSERT_GT (bytes.getSize(), 20u * 4096u);
    // With 4096-byte pages this starts exactly at the ninth page, so the page's header is
    // overwritten along with its rows. The database header on the first page stays intact.
    for (size_t i = 8 * 4096; i < 8 * 4096 + 3000; ++i)
        bytes[i] = (char) (i * 37);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // Both modes must refuse, and neither may leave a connection open on the damaged file.
    for (bool readOnly : { true, false })
    {
        EXPECT_FALSE (db.openHardened (file, readOnly)) << readOnly;
        EXPECT_FALSE (db.isOpen());
        EXPECT_EQ (db.lastError(), "database not open");
    }
}
