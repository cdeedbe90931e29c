// Rewriting a staged Set from a package on files made by the sqlite3 tool:
// hostile schemas are refused with their exact texts and stay byte for byte
// as they were; the happy path changes the target column only (the rest of
// the dump compared), leaves no sidecars and writes nothing when rerun; a
// cleared asset id is the empty text; a legacy Set is left alone; a stop
// test interrupts a long statement.
#include "packages/ImportedSetMutation.h"

#include "model/SQLiteDatabase.h"

#include "support/CapturingLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace tarvelo;
using tarvelo::test::CapturingLogger;
using tarvelo::test::runCommand;
using tarvelo::test::TempDir;

namespace
{
// Carts 1 and 2 have paths that oldToNew() maps, cart 4 has one that it does not. Cart 3 is given
// a number as its path, which the TEXT column stores as '42'. The NULLs and the unusual gains are
// there to show that a rewrite keeps values it has no business with.
const char* const canonicalSchema =
    "CREATE TABLE banks (id INTEGER PRIMARY KEY, name TEXT);"
    "CREATE TABLE carts (id INTEGER PRIMARY KEY, bank_id INTEGER, name TEXT, file_path TEXT, media_asset_id TEXT, gain REAL);"
    "INSERT INTO banks VALUES (1, 'Bank 1');"
    "INSERT INTO carts VALUES (1, 1, 'Intro', '/old/Intro.wav', 'asset-1', 0.5);"
    "INSERT INTO carts VALUES (2, 1, 'Bed', '/old/Bed.wav', 'asset-2', -3.25);"
    "INSERT INTO carts VALUES (3, 1, 'Number', 42, NULL, NULL);"
    "INSERT INTO carts VALUES (4, 1, 'Unused', '/elsewhere/x.wav', NULL, 1e300);";

// Set files are written in WAL mode, as the program writes them; the
// hardened open keeps that mode and so leaves such a file's bytes alone.
juce::String sqlite (const juce::File& file, const juce::String& sql)
{
    // The WAL setting is stored in the database file itself, so setting it once, before the first
    // table is made, is enough for later calls.
    if (! file.exists())
        runCommand ({ "sqlite3", file.getFullPathName().toStdString(), "PRAGMA journal_mode=WAL;" });
    const auto run = runCommand ({ "sqlite3", file.getFullPathName().toStdString(), sql.toStdString() });
    return juce::String (run.output);
}

juce::String sha256sumOf (const juce::File& file)
{
    // sha256sum prints the digest, then a space and the file name; only the digest is kept.
    return juce::String (runCommand ({ "sha256sum", file.getFullPathName().toStdString() }, false).output).upToFirstOccurrenceOf (" ", false, false);
}

// SQLite keeps these two files beside a WAL database while it is open and removes them when the
// last connection closes cleanly. One left behind could hold changes that the main file lacks.
bool hasSidecars (const juce::File& file)
{
    return juce::File (file.getFullPathName() + "-wal").exists() || juce::File (file.getFullPathName() + "-shm").exists();
}

std::map<juce::String, juce::String> oldToNew()
{
    return { { "/old/Bed.wav", "/cache/Bed.wav" }, { "/old/Intro.wav", "/cache/Intro.wav" } };
}
} // namespace

TEST (ImportedSetMutationTest, HostileSetsAreRefusedWithTheirTextsAndStayByteIdentical)
{
    if (! tarvelo::test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    // Cases that add to the canonical schema are valid up to their last statement, so only that
    // addition can be the reason for the refusal. The others bring a whole schema of their own.
    const struct
    {
        const char* what;
        juce::String sql;
        juce::String message;
    } cases[] = {
        { "a trigger", juce::String (canonicalSchema) + "CREATE TRIGGER t AFTER UPDATE ON carts BEGIN SELECT 1; END;",
          "the imported Set defines 1 SQLite trigger(s); the canonical Set schema defines none, so this package could run its own code during the import and was refused" },
        { "a two-column key",
          "CREATE TABLE carts (id INTEGER, bank_id INTEGER, file_path TEXT, media_asset_id TEXT, PRIMARY KEY (id, bank_id));"
          "INSERT INTO carts VALUES (1, 1, '/old/Intro.wav', 'a');",
          "the imported Set's Cue table does not have `id` as its sole INTEGER PRIMARY KEY, so a Cue cannot be addressed unambiguously" },
        { "no Cue table", "CREATE TABLE banks (id INTEGER PRIMARY KEY);", "the imported Set has no Cue table (carts)" },
        { "no file_path", "CREATE TABLE carts (id INTEGER PRIMARY KEY, name TEXT);",
          "the imported Set's Cue table has no file_path column" },
        { "a generated column",
          "CREATE TABLE carts (id INTEGER PRIMARY KEY, file_path TEXT, media_asset_id TEXT, shown TEXT GENERATED ALWAYS AS (upper(file_path)) VIRTUAL);",
          "the imported Set has a hidden or GENERATED column `shown` in `carts`; canonical Sets have none, and package-defined generated state would change outside the authorized delta" },
        { "a table name with a space", juce::String (canonicalSchema) + "CREATE TABLE \"odd name\" (x);",
          "the imported Set has an unsupported table name" },
        { "a table name with a hyphen", juce::String (canonicalSchema) + "CREATE TABLE \"odd-name\" (x);",
          "the imported Set has an unsupported table name" },
        { "a non-ASCII column", juce::String (canonicalSchema) + juce::String (juce::CharPointer_UTF8 ("CREATE TABLE notes (\"n\xc3\xa9\" TEXT);")),
          "the imported Set has an unsupported column name in notes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs a new folder, because sqlite() would otherwise add its tables to the Set
        // of the case before.
        TempDir dir;
        const auto set = dir.file ("staged.tarvelo");
        sqlite (set, c.sql);
        ASSERT_TRUE (set.existsAsFile());
        const auto before = sha256sumOf (set);
        // Has to exist before the call, so that it catches the line the call logs.
        CapturingLogger log;
        const auto result = ImportedSetMutation::retargetFilePaths (set, oldToNew());
        EXPECT_FALSE (result.ok);
        EXPECT_FALSE (result.committed);
        EXPECT_EQ (result.message, c.message);
        EXPECT_TRUE (log.contains ("[package.setwrite] FAILED -- " + c.message));
        // The digest covers the file header too, so even a changed journal mode would show, not
        // just changed rows.
        EXPECT_EQ (sha256sumOf (set), before);
        EXPECT_FALSE (hasSidecars (set));
    }

    TempDir dir;
    const auto notADatabase = dir.file ("staged.tarvelo");
    // Plain text has no SQLite header, so this fails at the opening step, before any check of the
    // schema, and the file must keep its text.
    ASSERT_TRUE (notADatabase.replaceWithText ("not a database at all"));
    EXPECT_EQ (ImportedSetMutation::retargetFilePaths (notADatabase, oldToNew()).message,
               "the imported Set could not be opened, hardened, or failed its structural check");
    EXPECT_EQ (notADatabase.loadFileAsString(), "not a database at all");
}

TEST (ImportedSetMutationTest, TheRewriteChangesTheTargetColumnOnlyAndARerunWritesNothing)
{
    if (! tarvelo::test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    TempDir dir;
    const auto set = dir.file ("staged.tarvelo");
    sqlite (set, canonicalSchema);
    // Reads all but file_path, including the schema. quote() keeps NULL, empty text and numbers
    // apart, which plain output would blur.
    const juce::String everythingButPaths ("SELECT id, bank_id, name, quote(media_asset_id), quote(gain) FROM carts ORDER BY id; "
                                           "SELECT * FROM banks; SELECT sql FROM sqlite_master ORDER BY name;");
    const auto rest = sqlite (set, everythingButPaths);

    auto result = ImportedSetMutation::retargetFilePaths (set, oldToNew());
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_TRUE (result.committed);
    // Mapped counts the carts whose path is in the map, written the rows that really changed. Here
    // both are 2; in the rerun below they differ.
    EXPECT_EQ (result.mappedCount, 2);
    EXPECT_EQ (result.writtenCount, 2);
    EXPECT_FALSE (hasSidecars (set));
    EXPECT_EQ (sqlite (set, everythingButPaths), rest);
    EXPECT_EQ (sqlite (set, "SELECT id, quote(file_path) FROM carts ORDER BY id;"),
               "1|'/cache/Intro.wav'\n2|'/cache/Bed.wav'\n3|'42'\n4|'/elsewhere/x.wav'\n");

    const auto before = sha256sumOf (set);
    // Each path is mapped to itself: both carts are found, but no row needs a new value. That
    // still counts as a committed success, with 2 mapped and 0 written.
    result = ImportedSetMutation::retargetFilePaths (set, { { "/cache/Intro.wav", "/cache/Intro.wav" },
                                                            { "/cache/Bed.wav", "/cache/Bed.wav" } });
    ASSERT_TRUE (result.ok) << result.message;
    EXPECT_EQ (result.mappedCount, 2);
    EXPECT_EQ (result.writtenCount, 0);
    EXPECT_TRUE (result.committed);
    EXPECT_FALSE (hasSidecars (set));
    EXPECT_EQ (sqlite (set, "SELECT quote(file_path) FROM carts ORDER BY id;"), "'/cache/Intro.wav'\n'/cache/Bed.wav'\n'42'\n'/elsewhere/x.wav'\n");
    EXPECT_EQ (sha256sumOf (set), before) << "a rerun leaves the file as it was";
}

TEST (ImportedSetMutationTest, AnAssetWithoutALocalCopyIsClearedToEmptyText)
{
    if (! tarvelo::test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    TempDir dir;
    const auto set = dir.file ("staged.tarvelo");
    sqlite (set, canonicalSchema);
    CapturingLogger log;
    // The function is asked with a cart's file path and answers with the local asset id. An empty
    // answer means there is no local copy, as for Bed.wav here.
    const auto result = ImportedSetMutation::remapAssetIds (set, [] (const juce::String& path)
                                                            { return path == "/old/Intro.wav" ? juce::String ("local-1") : juce::String(); });
    ASSERT_TRUE (result.ok) << result.message;
    // Intro gets a new id and Bed is cleared, so two are mapped, two written and one of them
    // cleared. Carts 3 and 4 have no asset id to begin with and are not counted, though the
    // function would answer empty for them too.
    EXPECT_EQ (result.mappedCount, 2);
    EXPECT_EQ (result.clearedCount, 1);
    EXPECT_EQ (result.writtenCount, 2);
    EXPECT_TRUE (log.contains ("[package.setwrite] no local asset for cart 2 (\"/old/Bed.wav\") -- clearing media_asset_id (raw-path fallback)"));
    // A cleared id is empty text, while the ids that were NULL before stay NULL.
    EXPECT_EQ (sqlite (set, "SELECT quote(media_asset_id) FROM carts ORDER BY id;"), "'local-1'\n''\nNULL\nNULL\n");
}

TEST (ImportedSetMutationTest, ALegacySetIsLeftAsItWas)
{
    if (! tarvelo::test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    TempDir dir;
    const auto set = dir.file ("staged.tarvelo");
    // What makes this Set a legacy one is that carts has no media_asset_id column.
    sqlite (set, "CREATE TABLE carts (id INTEGER PRIMARY KEY, file_path TEXT); INSERT INTO carts VALUES (1, '/a.wav');");
    const auto content = sqlite (set, ".dump");
    // The function has an id for any path, so the zero counts below come from the missing column
    // and not from a lack of matches. The result is still ok: an old schema is no failure.
    const auto result = ImportedSetMutation::remapAssetIds (set, [] (const juce::String&) { return juce::String ("x"); });
    EXPECT_TRUE (result.ok) << result.message;
    EXPECT_TRUE (result.legacySchema);
    EXPECT_EQ (result.mappedCount + result.writtenCount + result.clearedCount, 0);
    EXPECT_FALSE (hasSidecars (set));
    EXPECT_EQ (sqlite (set, ".dump"), content);
}

TEST (ImportedSetMutationTest, AStopTestInterruptsLongStatements)
{
    if (! tarvelo::test::haveProgram ("sqlite3"))
        GTEST_SKIP() << "needs sqlite3";
    TempDir dir;
    const auto set = dir.file ("staged.tarvelo");
    // Creating the view runs nothing; only a query of it would count without end. The 200,000 rows
    // in `big` give the rewrite enough work to be stopped in the middle.
    sqlite (set, juce::String (canonicalSchema)
                     + "CREATE VIEW endless AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT count(*) FROM n;"
                       "CREATE TABLE big (x); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
                       "INSERT INTO big SELECT x FROM n;");

    // A query of the recursive view would never end: the stop test ends it.
    {
        // The block closes this connection before the file is hashed and opened again by the
        // rewrite.
        SQLiteDatabase db;
        ASSERT_TRUE (db.openHardened (set, true));
        bool stop = false;
        int asked = 0;
        // Returning true stops the running statement. The first 50 calls let it go on and the 51st
        // ends it; `stop` keeps that answer for the check below.
        db.setProgressHandler ([&] { return stop = ++asked > 50; });
        auto statement = db.prepare ("SELECT * FROM endless;");
        ASSERT_TRUE (statement);
        // A step that returns false does not say why there is no row, so failed() is checked as
        // well to show that the query ended in an error.
        EXPECT_FALSE (statement.step());
        EXPECT_TRUE (statement.failed());
        EXPECT_TRUE (stop);
    }

    // A rewrite stopped while it reads the big table changes nothing.
    const auto before = sha256sumOf (set);
    // The first 200 calls are let through, so the rewrite is already under way when it is stopped.
    // It must then report a failure, with nothing committed and the file's bytes as they were.
    int asked = 0;
    const auto result = ImportedSetMutation::retargetFilePaths (set, oldToNew(), [&] { return ++asked > 200; });
    EXPECT_FALSE (result.ok);
    EXPECT_FALSE (result.committed);
    EXPECT_TRUE (result.message.contains ("interrupted")) << result.message;
    EXPECT_EQ (sha256sumOf (set), before);
}
