// Databases at paths longer than SQLite opens. SQLite itself says only
// "unable to open database file" for them, and a connection it refused
// cannot even say that; every open here names the length and SQLite's limit
// instead, and nothing is made, written or moved at such a path: not the
// file, not its side files, not its folder. The limit is SQLite's own,
// checked against the sqlite3 command-line tool.
#include "SetsTestSupport.h"

#include "model/DatabaseSnapshot.h"
#include "model/SQLiteDatabase.h"
#include "model/SQLiteSetStore.h"
#include "model/SetModel.h"
#include "runtime/InstanceIdentity.h"
#include "runtime/SetLockService.h"
#include "sets/SetHistoryLog.h"
#include "sets/SetSaveAs.h"
#include "sets/SetsRegistry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvelo
{
namespace
{

using test::sha256Of;
using test::sqliteCliRun;

// The longest path SQLite 3.40's unix layer opens: 512 bytes less the 8 its
// pager keeps for the "-journal" name.
constexpr int sqliteLongestPath = 504;

juce::String tooLongReason (int bytes)
{
    return "the path is " + juce::String (bytes) + " bytes long; SQLite opens paths of at most "
           + juce::String (sqliteLongestPath) + " bytes";
}

int utf8Bytes (const juce::File& file)
{
    return (int) file.getFullPathName().getNumBytesAsUTF8();
}

bool hasSideFiles (const juce::File& database)
{
    for (const auto* suffix : { "-wal", "-shm", "-journal" })
        if (database.getSiblingFile (database.getFileName() + suffix).exists())
            return true;
    return false;
}

class SetLongPathTest : public testing::Test
{
protected:
    test::TempDir dir;

    // A file whose full path is exactly `bytes` long, ending in `extension`,
    // under a nest of folders below `root` (made only when `makeFolders`).
    juce::File pathOfLength (int bytes, const juce::String& extension, const juce::String& root = "nest",
                             bool makeFolders = true)
    {
        auto folder = dir.file (root);
        // Folders of 60 bytes while a name of at least 10 still fits after them.
        while (utf8Bytes (folder) + 1 + 60 + 1 + 10 + extension.length() <= bytes)
            folder = folder.getChildFile (juce::String::repeatedString ("f", 60));
        const int nameBytes = bytes - utf8Bytes (folder) - 1 - extension.length();
        const auto file = folder.getChildFile (juce::String::repeatedString ("n", nameBytes) + extension);
        EXPECT_EQ (utf8Bytes (file), bytes);
        if (makeFolders)
        {
            EXPECT_TRUE (folder.createDirectory());
        }
        return file;
    }

    // A real SQLite file, written at a short path and moved (renamed, as a
    // file manager would) to `file`.
    void placeDatabaseAt (const juce::File& file, const std::function<void (const juce::File&)>& write)
    {
        const auto shortPath = dir.file ("short/" + juce::Uuid().toString() + file.getFileExtension());
        ASSERT_TRUE (shortPath.getParentDirectory().createDirectory());
        write (shortPath);
        ASSERT_FALSE (hasSideFiles (shortPath));
        ASSERT_TRUE (shortPath.moveFileTo (file));
    }
};

// SQLite's own tool opens a database at a path of the limit and refuses one
// a byte longer; the wrapper opens the first and names the reason for the
// second.
TEST_F (SetLongPathTest, TheLimitIsSQLitesOwn)
{
    const auto longest = pathOfLength (sqliteLongestPath, ".db", "a");
    const auto oneMore = pathOfLength (sqliteLongestPath + 1, ".db", "b");

    EXPECT_EQ (sqliteCliRun (longest, "CREATE TABLE t (x); SELECT 1;").exitCode, 0);
    EXPECT_NE (sqliteCliRun (oneMore, "CREATE TABLE t (x); SELECT 1;").exitCode, 0);
    EXPECT_FALSE (oneMore.exists());
    ASSERT_TRUE (longest.deleteFile());

    SQLiteDatabase db;
    EXPECT_TRUE (db.open (longest)) << db.lastError();
    EXPECT_TRUE (db.exec ("CREATE TABLE t (x);")) << db.lastError();
    EXPECT_TRUE (db.close());
    EXPECT_FALSE (db.open (oneMore));
    EXPECT_EQ (db.lastError(), tooLongReason (sqliteLongestPath + 1));
    EXPECT_FALSE (oneMore.exists());
    EXPECT_FALSE (hasSideFiles (oneMore));
}

// Each way the program opens a database, and the copy a backup or a
// package makes of one, on a file at a path of 600 bytes: refused with the
// length and the limit, and the file (or its empty folder) left as it was.
TEST_F (SetLongPathTest, EveryOpenOfAPathTooLongSaysWhyAndChangesNothing)
{
    constexpr int bytes = 600;
    enum class Made
    {
        plainDatabase, // a real SQLite file with one table
        set,           // a real Set file written by the store
        nothing,       // nothing there, in a folder that is there
        nothingNoFolder // nothing there, and no folder for it
    };
    struct Case
    {
        const char* name;
        Made made;
        // Opens the file; false and why when refused.
        std::function<bool (const juce::File&, juce::String&)> open;
        juce::String expectedPrefix;
        bool namesTheFile = false; // "could not write <file>: " before the reason
    };
    const auto openWith = [] (bool (SQLiteDatabase::*mode) (const juce::File&))
    {
        return [mode] (const juce::File& f, juce::String& why)
        {
            SQLiteDatabase db;
            const bool opened = (db.*mode) (f);
            why = db.lastError();
            return opened;
        };
    };
    const auto openHardened = [] (bool readOnly)
    {
        return [readOnly] (const juce::File& f, juce::String& why)
        {
            SQLiteDatabase db;
            const bool opened = db.openHardened (f, readOnly);
            why = db.lastError();
            return opened;
        };
    };
    const auto openSet = [] (SQLiteSetStore::OpenMode mode)
    {
        return [mode] (const juce::File& f, juce::String& why)
        {
            SQLiteSetStore store;
            const bool opened = store.open (f, mode);
            why = store.openFailureMessage();
            return opened;
        };
    };
    const auto openRegistry = [] (const juce::File& f, juce::String& why)
    {
        SetsRegistry registry;
        const bool opened = registry.open (f);
        why = registry.lastError();
        return opened;
    };
    // The copy a backup or a package makes of a database, into the file.
    const auto source = dir.file ("short/source.db");
    ASSERT_TRUE (source.getParentDirectory().createDirectory());
    ASSERT_EQ (sqliteCliRun (source, "CREATE TABLE t (x); INSERT INTO t VALUES (1);").exitCode, 0);
    const auto snapshotInto = [source] (const juce::File& f, juce::String& why)
    {
        return snapshotDatabaseInto (source, f, why);
    };
    const std::vector<Case> cases {
        { "open", Made::plainDatabase, openWith (&SQLiteDatabase::open), {} },
        { "openConnection", Made::plainDatabase, openWith (&SQLiteDatabase::openConnection), {} },
        { "openReadOnly", Made::plainDatabase, openWith (&SQLiteDatabase::openReadOnly), {} },
        { "openImmutable", Made::plainDatabase, openWith (&SQLiteDatabase::openImmutable), {} },
        { "openHardened read-only", Made::plainDatabase, openHardened (true), {} },
        { "openHardened read-write", Made::plainDatabase, openHardened (false), {} },
        { "Set read-write", Made::set, openSet (SQLiteSetStore::OpenMode::ReadWrite), "Could not open the set file:\n" },
        { "Set read-only", Made::set, openSet (SQLiteSetStore::OpenMode::ReadOnly), "Could not open the set file:\n" },
        { "new Set in a new folder", Made::nothingNoFolder, openSet (SQLiteSetStore::OpenMode::ReadWrite),
          "Could not open the set file:\n" },
        { "sets registry", Made::plainDatabase, openRegistry, {} },
        { "new sets registry", Made::nothing, openRegistry, {} },
        { "snapshot from", Made::plainDatabase, [this] (const juce::File& f, juce::String& why)
          {
              const auto copy = dir.file ("short/copy.db");
              const bool copied = snapshotDatabaseInto (f, copy, why);
              EXPECT_FALSE (copy.exists());
              return copied;
          }, {} },
        { "snapshot into", Made::nothing, snapshotInto, {}, true },
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = pathOfLength (bytes, c.made == Made::set ? ".tarvelo" : ".db", "case" + juce::String (++round),
                                        c.made != Made::nothingNoFolder);
        const bool madeNothing = c.made == Made::nothing || c.made == Made::nothingNoFolder;
        if (c.made == Made::plainDatabase)
            placeDatabaseAt (file, [] (const juce::File& f)
            {
                ASSERT_EQ (sqliteCliRun (f, "CREATE TABLE t (x); INSERT INTO t VALUES (1);").exitCode, 0);
            });
        else if (c.made == Made::set)
            placeDatabaseAt (file, [] (const juce::File& f) { test::writeSetFile (f, "Long Show"); });
        const auto before = madeNothing ? juce::String() : sha256Of (file);

        juce::String why;
        EXPECT_FALSE (c.open (file, why));
        const auto named = c.namesTheFile ? "could not write " + file.getFullPathName() + ": " : juce::String();
        EXPECT_EQ (why, c.expectedPrefix + named + tooLongReason (bytes));

        EXPECT_FALSE (hasSideFiles (file));
        if (madeNothing)
        {
            EXPECT_FALSE (file.exists());
            if (c.made == Made::nothingNoFolder)
                EXPECT_FALSE (file.getParentDirectory().exists()) << "a folder was made for it";
            else
                EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        }
        else
        {
            EXPECT_EQ (sha256Of (file), before);
        }
    }
}

// Save As into a path SQLite cannot open, or whose working copy (the
// target's name with ".tmp") it cannot: refused by the target's name and
// the reason before anything is written, and the open Set stays open.
TEST_F (SetLongPathTest, SaveAsToAPathTooLongIsRefusedByNameAndTheOpenSetStays)
{
    const auto appData = dir.file ("appdata");
    InstanceIdentity identity = makeInstanceIdentity();
    identity.assign (appData.getChildFile ("instances"), nullptr);
    SetLockService locks;
    locks.initialise (appData.getChildFile ("instances/locks"), identity);
    SetsRegistry registry;
    ASSERT_TRUE (registry.open (appData.getChildFile ("sets.db"))) << registry.lastError();
    SetHistoryLog history;
    SQLiteSetStore store;
    SetModel model;

    const auto current = dir.file ("shows/Current.tarvelo");
    test::writeSetFile (current, "Current");
    ASSERT_TRUE (store.open (current, SQLiteSetStore::OpenMode::ReadWrite));
    ASSERT_TRUE (store.loadInto (model));
    const auto currentId = model.stableSetId;
    ASSERT_EQ (locks.acquire (current.getFullPathName(), model.stableSetId, LockMode::readWrite).status,
               SetLockService::LockStatus::acquired);
    history.attach (&store.database());
    history.reload();

    struct Case
    {
        int bytes;
        juce::String reason; // after "could not write <target>: "
    };
    const std::vector<Case> cases {
        { 600, tooLongReason (600) },
        // The target fits; its working copy, four bytes longer, does not.
        { sqliteLongestPath - 2, {} },
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes);
        const auto target = pathOfLength (c.bytes, ".tarvelo", "save" + juce::String (++round));
        const auto working = target.getSiblingFile (target.getFileName() + ".tmp");
        const auto reason = c.reason.isNotEmpty()
                                ? c.reason
                                : "the path of its working copy \"" + working.getFileName() + "\" is "
                                      + juce::String (utf8Bytes (working)) + " bytes long; SQLite opens paths of at most "
                                      + juce::String (sqliteLongestPath) + " bytes";

        SaveAsServices s { store, model, history, registry, locks };
        const auto result = commitSaveAs (s, target, "Long Show");
        EXPECT_FALSE (result.saved());
        EXPECT_EQ (result.error, "Save failed: could not write " + target.getFullPathName() + ": " + reason);

        EXPECT_FALSE (target.exists());
        EXPECT_FALSE (working.exists());
        EXPECT_FALSE (hasSideFiles (target));
        EXPECT_FALSE (hasSideFiles (working));
        EXPECT_NE (locks.readLock (target.getFullPathName()).instanceId, identity.instanceId);
        EXPECT_TRUE (store.isOpen());
        EXPECT_EQ (store.file(), current);
        EXPECT_EQ (model.stableSetId, currentId);
        EXPECT_EQ (model.displayName, "Current");
    }
    history.detach();
    EXPECT_TRUE (store.close());
}

} // namespace
} // namespace tarvelo
