#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvelo
{

// The one thin layer over the SQLite C interface. Every database of the
// program (Set files, the sets registry, the media library, databases inside
// packages) goes through these three classes; no other code calls SQLite.
//
// Nothing here throws: operations answer a bool, an empty statement or a zero
// value, and SQLiteDatabase::lastError tells why. Parameters bind from 1,
// columns read from 0, as in SQLite.
//
// Every connection, whatever its mode, turns foreign keys on and turns off
// double-quoted string literals (a misspelt column name in double quotes is
// an error, never a silent string).
//
// Threads: a connection and its statements are used by one thread at a time;
// different threads use different SQLiteDatabase objects. The wrapper holds
// no lock. Connections to one file meet only through SQLite's file locks and
// the 3000 ms busy time-out.
//
// Linux: POSIX advisory locks belong to the process and the file, not to the
// descriptor. Closing ANY descriptor of a database file drops every lock this
// process holds on it, SQLite's included, so another connection or process
// can then write underneath an open transaction. While a connection to a file
// is open, nothing else in the process may open and close that file or its
// "-wal"/"-shm" side files outside SQLite: no copy, hash, size probe by
// opening, or read. Copy or hash a database only after every connection to it
// in this process is closed, or through SQLite itself. Never delete the side
// files by hand either: they belong to SQLite, which removes them when the
// last connection closes; where one self-contained file is needed, run
// "PRAGMA wal_checkpoint(TRUNCATE);" on a connection.

// One prepared statement. Movable, not copyable; an empty statement (what a
// failed prepare gives) answers every operation with false, 0 or an empty
// value and does nothing.
class SQLiteStatement final
{
public:
    SQLiteStatement() = default;
    SQLiteStatement (sqlite3* connection, sqlite3_stmt* statement) noexcept;
    ~SQLiteStatement();

    SQLiteStatement (SQLiteStatement&& other) noexcept;
    SQLiteStatement& operator= (SQLiteStatement&& other) noexcept;
    SQLiteStatement (const SQLiteStatement&) = delete;
    SQLiteStatement& operator= (const SQLiteStatement&) = delete;

    // True when the statement holds a prepared statement.
    bool isValid() const noexcept { return stmt != nullptr; }
    explicit operator bool() const noexcept { return isValid(); }

    bool bindInt (int index, std::int32_t value);
    bool bindInt64 (int index, std::int64_t value);
    bool bindDouble (int index, double value);
    // UTF-8 text, copied by SQLite.
    bool bindText (int index, const juce::String& value);
    // Bytes copied by SQLite; zero bytes bind an empty blob (not NULL).
    bool bindBlob (int index, const void* data, size_t size);
    bool bindNull (int index);

    // True only while a row is ready.
    bool step();
    // The last step ended in an error (neither a row nor the end).
    bool failed() const noexcept;
    // Rewinds and clears the bindings, for the next row of a reused statement.
    void reset();

    std::int32_t columnInt (int index) const;
    std::int64_t columnInt64 (int index) const;
    double columnDouble (int index) const;
    // Empty for NULL.
    juce::String columnText (int index) const;
    juce::MemoryBlock columnBlob (int index) const;
    // 0 integer, 1 real, 2 text, 3 blob, 4 null; 5 for an empty statement.
    std::int32_t columnType (int index) const;

    std::int32_t lastResultCode() const noexcept { return lastResult; }

private:
    void finalize() noexcept;

    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::int32_t lastResult = 0;
};

// One connection. Not copyable; the destructor closes it. Every open first
// closes what is held; a close that fails (statements still alive) keeps the
// old connection and stops the open.
class SQLiteDatabase final
{
public:
    // How long a statement waits for another connection's lock before it
    // fails with SQLITE_BUSY.
    static constexpr int busyTimeoutMs = 3000;

    SQLiteDatabase() = default;
    ~SQLiteDatabase();
    SQLiteDatabase (const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator= (const SQLiteDatabase&) = delete;

    // Read-write, created when missing; no PRAGMAs yet (a caller may inspect
    // the file before anything is written to it).
    bool openConnection (const juce::File& file);
    // Foreign keys on, WAL, synchronous NORMAL, each read back.
    bool applyConnectionPragmas();
    // openConnection, then applyConnectionPragmas; closed again when they fail.
    bool open (const juce::File& file);
    // Read-only; the file must exist; no PRAGMAs.
    bool openReadOnly (const juce::File& file);
    // Read-only for a file nobody can write (on a read-only folder or
    // medium): SQLite's "immutable" open, which needs no "-shm" beside it.
    bool openImmutable (const juce::File& file);
    // For databases from outside (packages): defensive mode, no trusted
    // schema, cell size checks, no memory mapping, and a passing quick_check.
    bool openHardened (const juce::File& file, bool readOnly);
    bool close();
    // From now on this connection changes nothing in the file: writes are
    // refused (query_only), and its close checkpoints nothing, so it leaves
    // the file and its "-wal" exactly as another connection wrote them.
    // False when either setting could not be made.
    bool stopWriting();

    bool isOpen() const noexcept { return db != nullptr; }
    bool isReadOnly() const noexcept { return readOnly; }

    // A whole SQL text, several statements allowed.
    bool exec (const juce::String& sql);
    // Compiles the first statement of the text; empty on failure.
    SQLiteStatement prepare (const juce::String& sql);

    bool beginImmediate();
    // BEGIN IMMEDIATE only when the write lock is free now: never waits out
    // the busy time-out. `busy` tells a lock held by another connection from
    // any other failure.
    bool tryBeginImmediate (bool& busy);
    // BEGIN IMMEDIATE waiting at most `waitMs` for another connection's write
    // lock, in place of the connection's busy time-out.
    bool beginImmediateWaitingAtMost (int waitMs);
    // A transaction is open on this connection (SQLite may end one by itself
    // after some errors, such as a full disk).
    bool isInTransaction() const noexcept;
    bool commit();
    bool rollback();
    // Allocates nothing; safe in destructors and unwinding paths.
    bool rollbackNoThrow() noexcept;

    // "database not open" while closed; after an open that failed because
    // the file's path is longer than SQLite opens, that reason instead
    // (pathTooLongReason).
    juce::String lastError() const;
    // SQLite's primary result code of the last operation (SQLITE_MISUSE
    // while closed).
    int lastErrorCode() const noexcept;
    // True when the main database can only be read: opened read-only, or
    // opened read-write on a file SQLite could only open for reading.
    bool isFileReadOnly() const noexcept;
    std::int64_t lastInsertRowId() const noexcept;

    bool execPragmaExpectInt (const juce::String& setSql, const juce::String& readSql, std::int64_t expected);
    bool execPragmaExpectText (const juce::String& setSql, const juce::String& readSql, const juce::String& expectedText);
    bool quickCheck();

    // Asks `shouldStop` every `instructions` virtual-machine steps of every
    // statement of the open connection; true interrupts the running
    // statement, which then fails. An empty test removes it; closing the
    // connection drops it. For long reads of untrusted files (a job's
    // cancel test), any thread that owns the connection.
    void setProgressHandler (std::function<bool()> shouldStop, int instructions = 1000);

    // The longest full path, in UTF-8 bytes, of a database file SQLite will
    // open: its file system layer's own figure, less the room it keeps for
    // the "-journal" name beside the file.
    static int longestPathBytes() noexcept;
    // The length of `file`'s path as SQLite measures it (links resolved).
    static int pathBytes (const juce::File& file);
    // Empty when SQLite can open a database at `file`'s path; else why not:
    // "the path is 600 bytes long; SQLite opens paths of at most 504 bytes".
    // Every open refuses such a path before SQLite is called, so nothing is
    // made there.
    static juce::String pathTooLongReason (const juce::File& file);

private:
    bool openWithFlags (const juce::File& file, int flags, bool asReadOnly, const juce::String* uri = nullptr);
    bool applyHardening();
    bool closeConnection() noexcept;

    sqlite3* db = nullptr;
    bool readOnly = false;
    std::function<bool()> stopTest;
    // Why the last open failed, where SQLite itself would only say "unable to
    // open database file": empty otherwise. Cleared by the next open.
    juce::String openFailure;
};

// Scope guard for one write transaction: fill `active` from beginImmediate,
// clear it after a successful commit; a guard left while still active rolls
// the transaction back.
struct SQLiteTransaction final
{
    SQLiteTransaction (SQLiteDatabase& database, bool isActive) noexcept : db (&database), active (isActive) {}
    ~SQLiteTransaction()
    {
        if (active && db != nullptr)
            db->rollbackNoThrow();
    }
    SQLiteTransaction (const SQLiteTransaction&) = delete;
    SQLiteTransaction& operator= (const SQLiteTransaction&) = delete;

    SQLiteDatabase* db = nullptr;
    bool active = false;
};

} // namespace tarvelo
