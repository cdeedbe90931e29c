#include "model/SQLiteDatabase.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>
#include <vector>

namespace tarvelo
{

namespace
{

// Reads the single row a read-back PRAGMA gives; false unless exactly one
// row came and the statement then ended.
template <typename ReadColumn>
bool readSingleRow (SQLiteDatabase& database, const juce::String& sql, ReadColumn&& readColumn)
{
    auto statement = database.prepare (sql);
    if (! statement.isValid() || ! statement.step())
        return false;
    // The column is read before the next step, which would discard the row.
    readColumn (statement);
    if (statement.step())
        return false;
    // A false step can mean an error as well as the end of the rows, so the code decides.
    const auto code = statement.lastResultCode();
    return code == SQLITE_DONE || code == SQLITE_OK;
}
} // namespace

//==============================================================================
SQLiteStatement::SQLiteStatement (sqlite3* connection, sqlite3_stmt* statement) noexcept
    : db (connection), stmt (statement)
{
}

SQLiteStatement::~SQLiteStatement()
{
    finalize();
}

// The source is left empty, so that only one object finalizes the handle.
SQLiteStatement::SQLiteStatement (SQLiteStatement&& other) noexcept
    : db (std::exchange (other.db, nullptr)),
      stmt (std::exchange (other.stmt, nullptr)),
      lastResult (std::exchange (other.lastResult, 0))
{
}

SQLiteStatement& SQLiteStatement::operator= (SQLiteStatement&& other) noexcept
{
    if (this != &other)
    {
        // The statement held so far is released first, or its handle would leak and keep the
        // connection from closing.
        finalize();
        db = std::exchange (other.db, nullptr);
        stmt = std::exchange (other.stmt, nullptr);
        lastResult = std::exchange (other.lastResult, 0);
    }
    return *this;
}

// A repeated call finds a null handle and merely clears the fields again.
void SQLiteStatement::finalize() noexcept
{
    if (stmt != nullptr)
        sqlite3_finalize (stmt);
    db = nullptr;
    stmt = nullptr;
    lastResult = 0;
}

bool SQLiteStatement::bindInt (int index, std::int32_t value)
{
    return stmt != nullptr && sqlite3_bind_int (stmt, index, value) == SQLITE_OK;
}

bool SQLiteStatement::bindInt64 (int index, std::int64_t value)
{
    return stmt != nullptr && sqlite3_bind_int64 (stmt, index, (sqlite3_int64) value) == SQLITE_OK;
}

bool SQLiteStatement::bindDouble (int index, double value)
{
    return stmt != nullptr && sqlite3_bind_double (stmt, index, value) == SQLITE_OK;
}

bool SQLiteStatement::bindText (int index, const juce::String& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the string need not outlive
    // the binding.
    return stmt != nullptr && sqlite3_bind_text (stmt, index, value.toRawUTF8(), -1, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SQLiteStatement::bindBlob (int index, const void* data, size_t size)
{
    if (stmt == nullptr)
        return false;
    // A null pointer would bind NULL; an empty blob stays a blob.
    if (data == nullptr || size == 0)
        return sqlite3_bind_zeroblob (stmt, index, 0) == SQLITE_OK;
    // SQLite copies the bytes here too, so the caller may free or reuse the buffer at once.
    return sqlite3_bind_blob64 (stmt, index, data, (sqlite3_uint64) size, SQLITE_TRANSIENT) == SQLITE_OK;
}

bool SQLiteStatement::bindNull (int index)
{
    return stmt != nullptr && sqlite3_bind_null (stmt, index) == SQLITE_OK;
}

bool SQLiteStatement::step()
{
    if (stmt == nullptr)
        return false;
    // The code is kept because the return value is false both at the end of the rows and on an
    // error.
    lastResult = sqlite3_step (stmt);
    return lastResult == SQLITE_ROW;
}

bool SQLiteStatement::failed() const noexcept
{
    // Zero means that nothing has been stepped since the statement was made or reset, which is no
    // failure.
    return lastResult != 0 && lastResult != SQLITE_ROW && lastResult != SQLITE_DONE;
}

void SQLiteStatement::reset()
{
    if (stmt == nullptr)
        return;
    sqlite3_reset (stmt);
    // sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that is not
    // bound again NULL instead of a leftover from the previous run.
    sqlite3_clear_bindings (stmt);
    lastResult = 0;
}

// SQLite converts the stored value to the type asked for, so a NULL column reads as 0, just like a
// missing statement; columnType tells the cases apart.
std::int32_t SQLiteStatement::columnInt (int index) const
{
    return stmt != nullptr ? sqlite3_column_int (stmt, index) : 0;
}

std::int64_t SQLiteStatement::columnInt64 (int index) const
{
    return stmt != nullptr ? (std::int64_t) sqlite3_column_int64 (stmt, index) : 0;
}

double SQLiteStatement::columnDouble (int index) const
{
    return stmt != nullptr ? sqlite3_column_double (stmt, index) : 0.0;
}

juce::String SQLiteStatement::columnText (int index) const
{
    if (stmt == nullptr)
        return {};
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, index));
    if (text == nullptr)
        return {};
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its byte count.
    const int bytes = sqlite3_column_bytes (stmt, index);
    return juce::String::fromUTF8 (text, bytes);
}

juce::MemoryBlock SQLiteStatement::columnBlob (int index) const
{
    if (stmt == nullptr)
        return {};
    const void* data = sqlite3_column_blob (stmt, index);
    const int bytes = sqlite3_column_bytes (stmt, index);
    // SQLite gives a null pointer for an empty blob as well as for NULL, so both come back as an
    // empty block.
    if (data == nullptr || bytes <= 0)
        return {};
    return juce::MemoryBlock (data, (size_t) bytes);
}

// The numbers are this class's own, not SQLite's: SQLITE_INTEGER is 1 there and 0 here. 5 stands
// for no statement or an unknown type.
std::int32_t SQLiteStatement::columnType (int index) const
{
    if (stmt == nullptr)
        return 5;
    switch (sqlite3_column_type (stmt, index))
    {
        case SQLITE_INTEGER: return 0;
        case SQLITE_FLOAT:   return 1;
        case SQLITE_TEXT:    return 2;
        case SQLITE_BLOB:    return 3;
        case SQLITE_NULL:    return 4;
        default:             return 5;
    }
}

//==============================================================================
SQLiteDatabase::~SQLiteDatabase()
{
    closeConnection();
}

bool SQLiteDatabase::closeConnection() noexcept
{
    if (db == nullptr)
        return true;
    // SQLite refuses to close while a statement is unfinalized. The handle is then kept, and the
    // connection stays open and usable.
    if (sqlite3_close (db) != SQLITE_OK)
        return false;
    db = nullptr;
    // The stop test is dropped only once the connection is gone, because the progress handler
    // reads it until then.
    stopTest = nullptr;
    readOnly = false;
    return true;
}

bool SQLiteDatabase::close()
{
    return closeConnection();
}

int SQLiteDatabase::longestPathBytes() noexcept
{
    // SQLite's pager refuses a database whose full path leaves less than
    // 8 bytes of the file system layer's limit free, so that its
    // "-journal" file can always be named.
    constexpr int journalSuffixBytes = 8;
    const auto* vfs = sqlite3_vfs_find (nullptr);
    // With a limit of 512 the answer is 504, which is also the value used when no file system
    // layer is found.
    return vfs != nullptr ? vfs->mxPathname - journalSuffixBytes : 512 - journalSuffixBytes;
}

int SQLiteDatabase::pathBytes (const juce::File& file)
{
    const auto* path = file.getFullPathName().toRawUTF8();
    const int given = (int) std::strlen (path);
    // The full path SQLite makes of it (symbolic links followed), into room
    // enough for any path the system takes.
    if (auto* vfs = sqlite3_vfs_find (nullptr); vfs != nullptr && vfs->xFullPathname != nullptr && given > 0)
    {
        // Room is at least 16386 bytes (4096 * 4 + 2), and more for a given path above 4096 bytes.
        std::vector<char> full ((size_t) juce::jmax (given, 4096) * 4 + 2, 0);
        const int rc = vfs->xFullPathname (vfs, path, (int) full.size(), full.data());
        // SQLITE_OK_SYMLINK is a success too: it reports that a symbolic link was followed.
        if (rc == SQLITE_OK || rc == SQLITE_OK_SYMLINK)
            return (int) std::strlen (full.data());
    }
    return given;
}

juce::String SQLiteDatabase::pathTooLongReason (const juce::File& file)
{
    const int bytes = pathBytes (file);
    const int longest = longestPathBytes();
    // Lengths count UTF-8 bytes, not characters. With a limit of 504, a path of 504 bytes passes
    // and one of 505 gets the message.
    if (bytes <= longest)
        return {};
    return "the path is " + juce::String (bytes) + " bytes long; SQLite opens paths of at most "
           + juce::String (longest) + " bytes";
}

// The new handle stays local until it is open and configured, so a failure after the old
// connection has closed leaves the object closed. If the old connection cannot close, it stays in
// place and nothing is opened.
bool SQLiteDatabase::openWithFlags (const juce::File& file, int flags, bool asReadOnly, const juce::String* uri)
{
    if (! closeConnection())
        return false;

    readOnly = false;
    openFailure.clear();
    // SQLite answers such a path only with "unable to open database file",
    // and the closed connection cannot even say that.
    if (const auto tooLong = pathTooLongReason (file); tooLong.isNotEmpty())
    {
        openFailure = tooLong;
        return false;
    }
    sqlite3* handle = nullptr;
    // One thread at a time uses a connection, so SQLite's per-connection
    // mutex is not needed.
    const int rc = sqlite3_open_v2 (uri != nullptr ? uri->toRawUTF8() : file.getFullPathName().toRawUTF8(), &handle,
                                    flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
    {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        if (handle != nullptr)
            sqlite3_close (handle);
        return false;
    }

    // The build options the program relies on, set per connection so that
    // any SQLite build behaves the same: no double-quoted string literals,
    // foreign keys enforced.
    int state = -1;
    // Each call writes the setting now in force into state, so a build that does not honour one of
    // them is turned down.
    const bool configured = sqlite3_db_config (handle, SQLITE_DBCONFIG_DQS_DML, 0, &state) == SQLITE_OK && state == 0
                            && sqlite3_db_config (handle, SQLITE_DBCONFIG_DQS_DDL, 0, &state) == SQLITE_OK && state == 0
                            && sqlite3_db_config (handle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &state) == SQLITE_OK && state == 1;
    if (! configured)
    {
        sqlite3_close (handle);
        return false;
    }

    sqlite3_busy_timeout (handle, busyTimeoutMs);
    db = handle;
    readOnly = asReadOnly;
    return true;
}

bool SQLiteDatabase::openConnection (const juce::File& file)
{
    return openWithFlags (file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false);
}

bool SQLiteDatabase::openReadOnly (const juce::File& file)
{
    return openWithFlags (file, SQLITE_OPEN_READONLY, true);
}

// With immutable=1 SQLite takes no locks and does not look for changes, so the file must stay
// unchanged while it is open.
bool SQLiteDatabase::openImmutable (const juce::File& file)
{
    // A "file:" URI: the path's bytes with everything but plain characters
    // and "/" percent-encoded.
    juce::String uri ("file:");
    const auto* bytes = file.getFullPathName().toRawUTF8();
    for (auto* p = bytes; *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        // A space becomes %20. A "?" or "#" in a file name must be encoded too, or SQLite would
        // end the path there.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.')
            uri << (char) c;
        else
            uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
    }
    uri << "?immutable=1";
    // Without SQLITE_OPEN_URI the text could be taken as a plain file name. The file is passed
    // along for the path length check.
    return openWithFlags (file, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, true, &uri);
}

bool SQLiteDatabase::applyConnectionPragmas()
{
    // Switching to write-ahead logging may write to the database file, so a read-only connection
    // is refused here.
    if (db == nullptr || readOnly)
        return false;
    return execPragmaExpectInt ("PRAGMA foreign_keys = ON;", "PRAGMA foreign_keys;", 1)
           && execPragmaExpectText ("PRAGMA journal_mode = WAL;", "PRAGMA journal_mode;", "wal")
           && execPragmaExpectInt ("PRAGMA synchronous = NORMAL;", "PRAGMA synchronous;", 1);
}

bool SQLiteDatabase::open (const juce::File& file)
{
    if (! openConnection (file))
        return false;
    if (applyConnectionPragmas())
        return true;
    // A connection that lacks one of the settings is not left open for use.
    closeConnection();
    return false;
}

bool SQLiteDatabase::applyHardening()
{
    int state = -1;
    // State starts at -1, so only a value that SQLite really wrote can match.
    if (sqlite3_db_config (db, SQLITE_DBCONFIG_DEFENSIVE, 1, &state) != SQLITE_OK || state != 1)
        return false;
    state = -1;
    if (sqlite3_db_config (db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &state) != SQLITE_OK || state != 0)
        return false;
    // The content check comes last, so that it already runs with cell size checks on and memory
    // mapping off.
    return execPragmaExpectInt ("PRAGMA cell_size_check = ON;", "PRAGMA cell_size_check;", 1)
           && execPragmaExpectInt ("PRAGMA mmap_size = 0;", "PRAGMA mmap_size;", 0)
           && quickCheck();
}

bool SQLiteDatabase::openHardened (const juce::File& file, bool openReadOnlyMode)
{
    const bool opened = openReadOnlyMode ? openReadOnly (file) : openConnection (file);
    if (! opened)
        return false;
    if (applyHardening() && (openReadOnlyMode || applyConnectionPragmas()))
        return true;
    closeConnection();
    return false;
}

void SQLiteDatabase::setProgressHandler (std::function<bool()> shouldStop, int instructions)
{
    if (db == nullptr)
        return;
    stopTest = std::move (shouldStop);
    // An empty function takes the handler away again.
    if (! stopTest)
    {
        sqlite3_progress_handler (db, 0, nullptr, nullptr);
        return;
    }
    // SQLite keeps this object's address, so the object must stay where it is while the handler is
    // installed. The count is raised to at least 1, because a lower one would switch the handler
    // off. A test that returns true interrupts the running statement.
    sqlite3_progress_handler (
        db, juce::jmax (1, instructions),
        [] (void* self) -> int
        {
            const auto& test = static_cast<SQLiteDatabase*> (self)->stopTest;
            return test && test() ? 1 : 0;
        },
        this);
}

bool SQLiteDatabase::exec (const juce::String& sql)
{
    if (db == nullptr)
        return false;
    char* message = nullptr;
    const int rc = sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &message);
    // SQLite allocated the message, so it must be freed with sqlite3_free; lastError can still
    // give the reason.
    if (message != nullptr)
        sqlite3_free (message);
    return rc == SQLITE_OK;
}

SQLiteStatement SQLiteDatabase::prepare (const juce::String& sql)
{
    if (db == nullptr)
        return {};
    sqlite3_stmt* statement = nullptr;
    // Text with no statement in it, such as a lone comment, compiles without error to a null
    // handle and counts as a failure. Only the first statement of the text is compiled.
    if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK || statement == nullptr)
    {
        if (statement != nullptr)
            sqlite3_finalize (statement);
        return {};
    }
    return SQLiteStatement (db, statement);
}

bool SQLiteDatabase::beginImmediate()
{
    // IMMEDIATE claims the write lock now, so a competing writer shows up here and not at the
    // first change.
    return db != nullptr && exec ("BEGIN IMMEDIATE;");
}

bool SQLiteDatabase::tryBeginImmediate (bool& busy)
{
    busy = false;
    if (db == nullptr)
        return false;
    // A timeout of zero makes a held lock answer at once; the usual wait is restored before the
    // result is judged.
    sqlite3_busy_timeout (db, 0);
    const int rc = sqlite3_exec (db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_busy_timeout (db, busyTimeoutMs);
    // The low byte holds the primary code, so extended forms count as busy too: 517 & 0xff is 5,
    // which is SQLITE_BUSY.
    busy = (rc & 0xff) == SQLITE_BUSY;
    return rc == SQLITE_OK;
}

bool SQLiteDatabase::beginImmediateWaitingAtMost (int waitMs)
{
    if (db == nullptr)
        return false;
    // A negative wait counts as zero, meaning a single attempt.
    sqlite3_busy_timeout (db, juce::jmax (0, waitMs));
    const bool begun = exec ("BEGIN IMMEDIATE;");
    sqlite3_busy_timeout (db, busyTimeoutMs);
    return begun;
}

bool SQLiteDatabase::isInTransaction() const noexcept
{
    // SQLite itself is asked, because some errors make it roll back on its own and a flag kept
    // here would then be out of date.
    return db != nullptr && sqlite3_get_autocommit (db) == 0;
}

bool SQLiteDatabase::commit()
{
    return db != nullptr && exec ("COMMIT;");
}

bool SQLiteDatabase::rollback()
{
    return db != nullptr && exec ("ROLLBACK;");
}

bool SQLiteDatabase::rollbackNoThrow() noexcept
{
    if (db == nullptr)
        return false;
    // The SQL is passed as a plain literal, so no string is built that could throw out of this
    // noexcept function.
    return sqlite3_exec (db, "ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

juce::String SQLiteDatabase::lastError() const
{
    if (db == nullptr)
        return openFailure.isNotEmpty() ? openFailure : juce::String ("database not open");
    // The message belongs to the latest call on the connection, so read it before making another.
    return juce::String::fromUTF8 (sqlite3_errmsg (db));
}

int SQLiteDatabase::lastErrorCode() const noexcept
{
    return db != nullptr ? sqlite3_errcode (db) : SQLITE_MISUSE;
}

bool SQLiteDatabase::stopWriting()
{
    if (db == nullptr)
        return false;
    int state = -1;
    // Without this, closing the last connection would copy the write-ahead log into the database
    // file.
    const bool noCheckpoint = sqlite3_db_config (db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &state) == SQLITE_OK
                              && state == 1;
    return execPragmaExpectInt ("PRAGMA query_only = 1;", "PRAGMA query_only;", 1) && noCheckpoint;
}

bool SQLiteDatabase::isFileReadOnly() const noexcept
{
    // SQLite may open a write-protected file read-only although writing was asked for, so the flag
    // alone is not enough.
    return db != nullptr && (readOnly || sqlite3_db_readonly (db, "main") == 1);
}

std::int64_t SQLiteDatabase::lastInsertRowId() const noexcept
{
    return db != nullptr ? (std::int64_t) sqlite3_last_insert_rowid (db) : 0;
}

bool SQLiteDatabase::execPragmaExpectInt (const juce::String& setSql, const juce::String& readSql, std::int64_t expected)
{
    if (! exec (setSql))
        return false;
    std::int64_t value = 0;
    return readSingleRow (*this, readSql, [&] (const SQLiteStatement& s) { value = s.columnInt64 (0); })
           && value == expected;
}

bool SQLiteDatabase::execPragmaExpectText (const juce::String& setSql, const juce::String& readSql, const juce::String& expectedText)
{
    if (! exec (setSql))
        return false;
    juce::String value;
    return readSingleRow (*this, readSql, [&] (const SQLiteStatement& s) { value = s.columnText (0); })
           && value.equalsIgnoreCase (expectedText);
}

bool SQLiteDatabase::quickCheck()
{
    juce::String value;
    // An intact database gives the single row "ok". Several rows, or one with other text, report
    // damage and make the result false.
    return readSingleRow (*this, "PRAGMA quick_check;", [&] (const SQLiteStatement& s) { value = s.columnText (0); })
           && value.equalsIgnoreCase ("ok");
}

} // namespace tarvelo
