#include "model/SQLiteSetStore.h"

#include "model/SetFileProbes.h"

namespace tarvelo
{

namespace
{
juce::String millis (double ms)
{
    return juce::String (ms, 2);
}
} // namespace

bool SQLiteSetStore::close()
{
    if (! db.close())
        return false; // statements still alive: keep the connection, file and mode
    openFile = juce::File();
    mode = OpenMode::ReadWrite;
    return true;
}

bool SQLiteSetStore::refuse (SchemaRefusalReason reason)
{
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
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    close();
    const double t1 = juce::Time::getMillisecondCounterHiRes();
    failureKind = SetOpenFailure::None;
    refusalReason = SchemaRefusalReason::none;
    storedVersion = 0;

    if (openModeWanted == OpenMode::ReadOnly)
        return openReadOnlyGate (target);

    target.getParentDirectory().createDirectory();
    return openReadWrite (target, t1 - t0, t1);
}

bool SQLiteSetStore::openReadWrite (const juce::File& target, double closeMs, double t1)
{
    // The connection only, no PRAGMA: the gate must see the file as it is,
    // and a refused file must stay exactly as it was.
    if (! db.openConnection (target))
    {
        failureKind = SetOpenFailure::DatabaseError;
        return false;
    }
    const double t2 = juce::Time::getMillisecondCounterHiRes();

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

    if (! db.applyConnectionPragmas())
    {
        failureKind = SetOpenFailure::DatabaseError;
        close();
        return false;
    }
    openFile = target;
    mode = OpenMode::ReadWrite;

    if (! ensureSchema())
    {
        if (failureKind != SetOpenFailure::Refused)
            failureKind = SetOpenFailure::DatabaseError;
        close();
        return false;
    }

    const double t3 = juce::Time::getMillisecondCounterHiRes();
    juce::Logger::writeToLog ("[db-open] file=" + target.getFileName() + " closeMs=" + millis (closeMs)
                              + " openMs=" + millis (t2 - t1) + " schemaMs=" + millis (t3 - t2));
    return true;
}

bool SQLiteSetStore::openReadOnlyGate (const juce::File& target)
{
    if (! db.openReadOnly (target))
    {
        failureKind = SetOpenFailure::DatabaseError;
        return false;
    }
    openFile = target;
    mode = OpenMode::ReadOnly;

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
        if (verdict == AudioIntentVerdict::differs || s.version < currentSchemaVersion() || u < currentSchemaVersion())
            return needsUpdate();
        return true;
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
    return needsUpdate(); // an older file that was never migrated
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
    return "Could not open the set file:\n" + db.lastError();
}

} // namespace tarvelo
