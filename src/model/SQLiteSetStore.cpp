#include "model/SQLiteSetStore.h"

#include "platform/MonotonicClock.h"

#include "model/SetFileProbes.h"

#include <sqlite3.h>

namespace tarvelo
{

namespace
{
juce::String millis (double ms)
{
    return juce::String (ms, 2);
}

// A failure to write or read the file or its side files, not a verdict on
// what the file holds.
bool isIoFailure (int code) noexcept
{
    switch (code & 0xff)
    {
        case SQLITE_FULL:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_READONLY: return true;
        default: return false;
    }
}

// The file's tables as SQLite reads them, before anything else is read: a
// file that SQLite cannot read as a database says here why.
struct SchemaScan
{
    SetFileFault fault = SetFileFault::none; // a read that failed, as a fault
    // A read that failed because the file or a side file could not be
    // written or read (a full disk cannot give it its "-shm"): SQLite's
    // primary code, and no fault, since that says nothing of the file.
    int ioFailureCode = 0;
    juce::String ioFailureText;
    bool hasSetTables = false; // "banks" and "carts"
};

SchemaScan failedScan (int code, const juce::String& sqliteText)
{
    SchemaScan scan;
    if (isIoFailure (code))
    {
        scan.ioFailureCode = code & 0xff;
        scan.ioFailureText = sqliteText;
    }
    else
    {
        scan.fault = setFileFaultForSqliteCode (code);
    }
    return scan;
}

SchemaScan scanSchema (SQLiteDatabase& db)
{
    SchemaScan scan;
    auto tables = db.prepare ("SELECT name FROM sqlite_master WHERE type = 'table';");
    if (! tables.isValid())
        return failedScan (db.lastErrorCode(), db.lastError());
    bool banks = false, carts = false;
    while (tables.step())
    {
        const auto name = tables.columnText (0);
        banks = banks || name == "banks";
        carts = carts || name == "carts";
    }
    if (tables.failed())
        return failedScan (tables.lastResultCode(), db.lastError());
    scan.hasSetTables = banks && carts;
    return scan;
}

// Why the file could not be written, in the operator's words.
juce::String ioFailureReason (int code, const juce::File& file, const juce::String& sqliteText)
{
    // A disk with next to nothing left is full, whatever SQLite's layer
    // reported (a "-shm" file that cannot grow is an I/O error to it).
    constexpr juce::int64 nearlyFull = 64 * 1024;
    const auto folder = file.getParentDirectory();
    const bool full = (code & 0xff) == SQLITE_FULL
                      || (folder.isDirectory() && folder.getBytesFreeOnVolume() < nearlyFull);
    if (full)
        return "the disk is full (No space left on device)";
    if ((code & 0xff) == SQLITE_READONLY)
        return "the file or its folder may only be read (" + sqliteText + ")";
    return sqliteText;
}
} // namespace

bool SQLiteSetStore::close()
{
    if (! db.close())
        return false; // statements still alive: keep the connection, file and mode
    // Only now: closing the lock's descriptor earlier would drop SQLite's
    // record locks on the file.
    writeLock.release();
    openFile = juce::File();
    mode = OpenMode::ReadWrite;
    gaveUpWriting = false;
    return true;
}

bool SQLiteSetStore::giveUpWriting()
{
    if (! isOpen() || mode != OpenMode::ReadWrite)
        return false;
    if (gaveUpWriting)
        return true;
    if (! db.stopWriting())
    {
        juce::Logger::writeToLog ("[db-open] could not stop writing " + openFile.getFileName() + ": " + db.lastError());
        return false;
    }
    writeLock.yieldToOtherProcesses();
    gaveUpWriting = true;
    juce::Logger::writeToLog ("[db-open] gave up writing " + openFile.getFileName());
    return true;
}

bool SQLiteSetStore::failWithFault (SetFileFault fault)
{
    failureKind = SetOpenFailure::DatabaseError;
    fileFault = fault;
    close();
    return false;
}

bool SQLiteSetStore::failedToReadMetadata (SchemaRefusalReason reason)
{
    if (reason != SchemaRefusalReason::invalidMigrationMetadata && reason != SchemaRefusalReason::invalidRecoveryMetadata)
        return false;
    const int code = db.lastErrorCode();
    if (! isIoFailure (code))
        return false;
    juce::Logger::writeToLog ("SQLiteSetStore: the version gate could not read " + attemptedFile.getFullPathName()
                              + " (" + db.lastError() + "); not a metadata refusal");
    failureKind = SetOpenFailure::DatabaseError;
    refusalReason = SchemaRefusalReason::none;
    ioFailureCode = code & 0xff;
    connectionErrorText = db.lastError();
    return true;
}

bool SQLiteSetStore::failWithIoError (int code, const juce::String& sqliteText)
{
    juce::Logger::writeToLog ("SQLiteSetStore: could not read or write " + attemptedFile.getFullPathName() + " ("
                              + sqliteText + ")");
    failureKind = SetOpenFailure::DatabaseError;
    ioFailureCode = code & 0xff;
    connectionErrorText = sqliteText;
    close();
    return false;
}

bool SQLiteSetStore::refuse (SchemaRefusalReason reason)
{
    // A probe that could not read the file because SQLite found it damaged
    // says nothing about the Set's metadata: the file is damaged.
    if (const int code = db.lastErrorCode() & 0xff; code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return failWithFault (SetFileFault::damaged);
    if (failedToReadMetadata (reason))
    {
        close();
        return false;
    }
    failureKind = SetOpenFailure::Refused;
    refusalReason = reason;
    close();
    return false;
}

bool SQLiteSetStore::needsUpdate()
{
    failureKind = SetOpenFailure::SchemaUpdateRequired;
    close();
    return false;
}

bool SQLiteSetStore::open (const juce::File& target, OpenMode openModeWanted)
{
    const double t0 = platform::nowMs();
    close();
    const double t1 = platform::nowMs();
    failureKind = SetOpenFailure::None;
    refusalReason = SchemaRefusalReason::none;
    storedVersion = 0;
    fileFault = SetFileFault::none;
    connectionErrorText.clear();
    attemptedFile = target;
    ioFailureCode = 0;

    // A path SQLite cannot open is refused with that reason before any
    // folder is made for it.
    if (const auto tooLong = SQLiteDatabase::pathTooLongReason (target); tooLong.isNotEmpty())
    {
        failureKind = SetOpenFailure::DatabaseError;
        connectionErrorText = tooLong;
        return false;
    }
    if (openModeWanted == OpenMode::ReadOnly)
        return openReadOnlyGate (target);

    // Only a path where nothing is gets a new Set (and its folder).
    const auto pathFault = checkSetFilePath (target, true);
    if (pathFault != SetFileFault::none && pathFault != SetFileFault::missing)
    {
        failureKind = SetOpenFailure::DatabaseError;
        fileFault = pathFault;
        return false;
    }
    // A file that is not a database, or is cut short, is told from its
    // header before SQLite makes any side file beside it.
    if (pathFault == SetFileFault::none)
        if (const auto headerFault = checkSetFileHeader (target); headerFault != SetFileFault::none)
        {
            failureKind = SetOpenFailure::DatabaseError;
            fileFault = headerFault;
            return false;
        }
    if (pathFault == SetFileFault::missing)
        target.getParentDirectory().createDirectory();
    return openReadWrite (target, pathFault == SetFileFault::missing, t1 - t0, t1);
}

bool SQLiteSetStore::openReadWrite (const juce::File& target, bool creating, double closeMs, double t1)
{
    // The connection only, no PRAGMA: the gate must see the file as it is,
    // and a refused file must stay exactly as it was.
    if (! db.openConnection (target))
    {
        failureKind = SetOpenFailure::DatabaseError;
        // Nothing there and none could be made: the folder cannot be made or written.
        const auto fault = checkSetFilePath (target, false);
        fileFault = creating && fault == SetFileFault::missing ? SetFileFault::notWritable : fault;
        return false;
    }
    // SQLite falls back to reading a file it may not write.
    if (db.isFileReadOnly())
        return failWithFault (SetFileFault::notWritable);
    const double t2 = platform::nowMs();

    const auto scan = scanSchema (db);
    if (scan.ioFailureCode != 0)
        return failWithIoError (scan.ioFailureCode, scan.ioFailureText);
    if (scan.fault != SetFileFault::none)
        return failWithFault (scan.fault);

    const auto s = readStoredSchemaVersion (db);
    std::int32_t u = 0;
    const bool uReadable = readUserVersion (db, u);
    if (s.status == StoredSchemaVersion::Status::malformed || ! uReadable)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if ((s.isValid() && s.version > currentSchemaVersion()) || u > currentSchemaVersion())
    {
        storedVersion = s.version;
        return refuse (SchemaRefusalReason::newerSchema);
    }

    const auto m = readMetaMarker (db, setfile::audioInheritanceMigratedKey);
    const auto n = readMetaMarker (db, setfile::audioIntentOwnerInitializedKey);
    if (m == MetaMarkerState::malformed)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if (m == MetaMarkerState::set && ! s.isValid())
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if (m == MetaMarkerState::absent && ((s.isValid() && s.version >= 18) || u >= 18))
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if (n == MetaMarkerState::malformed)
        return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
    if (m == MetaMarkerState::set)
    {
        if (n != MetaMarkerState::set || ! isCanonicalOwner (probeAudioIntentOwner (db))
            || verifyAudioIntentOwner (db) == AudioIntentVerdict::unverifiable)
            return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
    }
    else
    {
        if (n == MetaMarkerState::set)
            return refuse (SchemaRefusalReason::invalidMigrationMetadata);
        const auto o = probeAudioIntentOwner (db);
        if (o == AudioIntentOwnerState::canonicalWithRows || o == AudioIntentOwnerState::malformed)
            return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
    }

    // Another database, an empty or a half-made file: not a Set, and not to
    // be made into one.
    if (! creating && ! scan.hasSetTables)
        return failWithFault (SetFileFault::notASet);

    // The file's write lock before the first write. A failure to lock for
    // another reason (a file system without flock) does not stop the open.
    switch (writeLock.acquire (target))
    {
        case platform::ExclusiveFileLock::Outcome::acquired: break;
        case platform::ExclusiveFileLock::Outcome::heldElsewhere:
            juce::Logger::writeToLog ("[db-open] refused " + target.getFileName()
                                      + ": another program holds its write lock");
            return failWithFault (SetFileFault::inUse);
        case platform::ExclusiveFileLock::Outcome::failed:
            juce::Logger::writeToLog ("[db-open] no write lock on " + target.getFileName() + " ("
                                      + writeLock.lastError() + ")");
            break;
    }

    if (! db.applyConnectionPragmas())
    {
        failureKind = SetOpenFailure::DatabaseError;
        connectionErrorText = db.lastError();
        if (isIoFailure (db.lastErrorCode()))
            ioFailureCode = db.lastErrorCode() & 0xff;
        close();
        return false;
    }
    openFile = target;
    mode = OpenMode::ReadWrite;

    if (! ensureSchema())
    {
        if (failureKind != SetOpenFailure::Refused)
            failureKind = SetOpenFailure::DatabaseError;
        if (connectionErrorText.isEmpty())
            connectionErrorText = db.lastError();
        if (failureKind == SetOpenFailure::DatabaseError && ioFailureCode == 0 && isIoFailure (db.lastErrorCode()))
            ioFailureCode = db.lastErrorCode() & 0xff;
        close();
        return false;
    }

    const double t3 = platform::nowMs();
    juce::Logger::writeToLog ("[db-open] file=" + target.getFileName() + " closeMs=" + millis (closeMs)
                              + " openMs=" + millis (t2 - t1) + " schemaMs=" + millis (t3 - t2));
    return true;
}

bool SQLiteSetStore::openReadOnlyGate (const juce::File& target)
{
    const auto pathFault = checkSetFilePath (target, false);
    const auto fault = pathFault == SetFileFault::none ? checkSetFileHeader (target) : pathFault;
    if (fault != SetFileFault::none && fault != SetFileFault::missing)
    {
        failureKind = SetOpenFailure::DatabaseError;
        fileFault = fault;
        return false;
    }
    // A Set nobody may write (a read-only folder or medium) cannot have the
    // "-shm" file a WAL reader needs made beside it; with no "-wal" either,
    // nothing can change it, and it is read as immutable.
    const bool immutable = fault == SetFileFault::none && checkSetFilePath (target, true) == SetFileFault::notWritable
                           && ! juce::File (target.getFullPathName() + "-wal").exists();
    if (! (immutable ? db.openImmutable (target) : db.openReadOnly (target)))
    {
        failureKind = SetOpenFailure::DatabaseError;
        return false;
    }
    openFile = target;
    mode = OpenMode::ReadOnly;

    const auto scan = scanSchema (db);
    if (scan.ioFailureCode != 0)
        return failWithIoError (scan.ioFailureCode, scan.ioFailureText);
    if (scan.fault != SetFileFault::none)
        return failWithFault (scan.fault);
    // What the gate would accept (or want updated) must be a Set at all.
    const auto accept = [this, &scan] (bool needsSchemaUpdate)
    {
        if (! scan.hasSetTables)
            return failWithFault (SetFileFault::notASet);
        return needsSchemaUpdate ? needsUpdate() : true;
    };

    const auto s = readStoredSchemaVersion (db);
    storedVersion = s.version;
    std::int32_t u = 0;
    const bool uReadable = readUserVersion (db, u);
    if (s.status == StoredSchemaVersion::Status::malformed || ! uReadable)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if ((s.isValid() && s.version > currentSchemaVersion()) || u > currentSchemaVersion())
        return refuse (SchemaRefusalReason::newerSchema);

    const auto m = readMetaMarker (db, setfile::audioInheritanceMigratedKey);
    if (m == MetaMarkerState::malformed)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    const auto n = readMetaMarker (db, setfile::audioIntentOwnerInitializedKey);

    if (m == MetaMarkerState::set)
    {
        if (! s.isValid())
            return refuse (SchemaRefusalReason::invalidMigrationMetadata);
        if (n != MetaMarkerState::set || ! isCanonicalOwner (probeAudioIntentOwner (db)))
            return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
        const auto verdict = verifyAudioIntentOwner (db);
        if (verdict == AudioIntentVerdict::unverifiable)
            return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
        return accept (verdict == AudioIntentVerdict::differs || s.version < currentSchemaVersion()
                       || u < currentSchemaVersion());
    }

    if ((s.isValid() && s.version >= 18) || u >= 18)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    if (n == MetaMarkerState::malformed)
        return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
    if (n == MetaMarkerState::set)
        return refuse (SchemaRefusalReason::invalidMigrationMetadata);
    const auto o = probeAudioIntentOwner (db);
    if (o == AudioIntentOwnerState::canonicalWithRows || o == AudioIntentOwnerState::malformed)
        return refuse (SchemaRefusalReason::invalidRecoveryMetadata);
    return accept (true); // an older file that was never migrated
}

juce::String SQLiteSetStore::openFailureMessage() const
{
    if (failureKind == SetOpenFailure::Refused)
    {
        switch (refusalReason)
        {
            case SchemaRefusalReason::invalidMigrationMetadata:
                return "This Set's audio migration metadata is invalid or unreadable.\n\n"
                       "Tarvelo did not open the Set because continuing could overwrite Bank or Cue audio settings. "
                       "Restore a known-good backup or contact support before saving this file in any Tarvelo version.";
            case SchemaRefusalReason::invalidRecoveryMetadata:
                return "This Set's downgrade-recovery audio metadata is missing, incomplete, or unreadable.\n\n"
                       "Tarvelo did not open the Set because continuing could overwrite Bank or Cue audio settings. "
                       "Restore a known-good backup or contact support before saving this file.";
            case SchemaRefusalReason::newerSchema:
                return "This Set was written by a newer Tarvelo schema version.\n\n"
                       "Tarvelo did not open or modify the Set because this build cannot safely preserve newer data. "
                       "Open it with the same or a newer Tarvelo version, or restore a compatible backup.";
            case SchemaRefusalReason::audioUpdateNotCommitted:
                return "This Set needs a one-time audio update, but Tarvelo could not commit it safely.\n\n"
                       "The audio update and schema stamp were rolled back. Free disk space or close any other "
                       "Tarvelo instance writing this Set, then open it again.";
            case SchemaRefusalReason::audioRestoreFailed:
                return "Tarvelo found audio settings written by an older version, but could not restore the "
                       "durable v18 settings safely.\n\n"
                       "The audio restore and schema stamp were rolled back. Free disk space or close any other "
                       "Tarvelo instance writing this Set, then open it again.";
            case SchemaRefusalReason::none:
                break;
        }
        return "Tarvelo refused this Set because its audio migration could not be completed safely.";
    }
    if (fileFault != SetFileFault::none)
        return "Could not open the set file:\n" + setFileFaultText (fileFault);
    // The reason SQLite gave before the failed open closed the connection
    // ("database or disk is full"), not what the closed one says now.
    const auto sqliteText = connectionErrorText.isNotEmpty() ? connectionErrorText : db.lastError();
    juce::String text = "Could not open the set file:\n" + sqliteText;
    if (ioFailureCode != 0)
        text << "\nCould not write " << attemptedFile.getFullPathName() << ": "
             << ioFailureReason (ioFailureCode, attemptedFile, sqliteText);
    return text;
}

} // namespace tarvelo
