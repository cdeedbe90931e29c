// Bringing a Set file of any older schema up to the current one. Runs on
// every read-write open, after the version gate and the connection PRAGMAs.
// Structural steps are additive and safe to repeat; the steps that rewrite
// data run once (guarded by the stored version or a marker) inside a
// BEGIN IMMEDIATE transaction and refuse the file rather than lose audio
// settings.
#include "model/SQLiteSetStore.h"

#include "model/SetFileProbes.h"

namespace tarvelo
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("SQLiteSetStore: " + line);
}
} // namespace

bool SQLiteSetStore::hasColumn (const juce::String& table, const juce::String& column)
{
    // The table name is always one of this file's own constants.
    auto statement = db.prepare ("SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name = ?1;");
    if (! statement.bindText (1, column) || ! statement.step())
        return false;
    return statement.columnInt64 (0) == 1;
}

bool SQLiteSetStore::stampSchemaVersion()
{
    const juce::String n (currentSchemaVersion());
    return db.exec ("PRAGMA user_version = " + n + ";"
                    "INSERT INTO meta(key, value) VALUES('schema_version', '" + n + "') "
                    "ON CONFLICT(key) DO UPDATE SET value=excluded.value;");
}

bool SQLiteSetStore::setMetaMarker (const juce::String& key)
{
    // Only the constant marker names come here.
    return db.exec ("INSERT INTO meta(key, value) VALUES('" + key + "', '1') "
                    "ON CONFLICT(key) DO UPDATE SET value=excluded.value;");
}

bool SQLiteSetStore::seedAudioIntentOwner()
{
    return db.exec (setfile::audioIntentSeedScript());
}

// Refuses the file. The caller's transaction guard rolls back what is open.
bool SQLiteSetStore::refuseSchema (SchemaRefusalReason reason, const juce::String& detail)
{
    if (failedToReadMetadata (reason))
        return false;
    if (detail.isNotEmpty())
        log ("fail-closed refusal: " + detail + ": " + db.lastError());
    failureKind = SetOpenFailure::Refused;
    refusalReason = reason;
    return false;
}

bool SQLiteSetStore::ensureSchema()
{
    // 1-2. Both version stamps; nothing has been written yet.
    const auto stored = readStoredSchemaVersion (db);
    if (stored.status == StoredSchemaVersion::Status::malformed)
    {
        // A read that failed (a full disk cannot give the new file its
        // "-shm") says nothing about the metadata.
        if (failedToReadMetadata (SchemaRefusalReason::invalidMigrationMetadata))
            return false;
        log ("fail-closed refusal: schema version metadata is malformed, duplicate, or unreadable");
        failureKind = SetOpenFailure::Refused;
        refusalReason = SchemaRefusalReason::invalidMigrationMetadata;
        return false;
    }
    const std::int32_t v = stored.version;
    storedVersion = v;

    std::int32_t u = 0;
    if (! readUserVersion (db, u))
        return refuseSchema (SchemaRefusalReason::invalidMigrationMetadata, {});
    if ((stored.isValid() && v > currentSchemaVersion()) || u > currentSchemaVersion())
        return refuseSchema (SchemaRefusalReason::newerSchema, {});

    // 3-4. Tables, indexes and columns.
    if (! db.exec (setfile::createScript()))
        return false;
    for (auto& addition : setfile::columnAdditions())
        db.exec (juce::String ("ALTER TABLE ") + addition.table + " ADD COLUMN " + addition.column + " "
                 + addition.declaration + ";");

    // 5. The hot-cue columns.
    if (! runHotCueColumnStep())
        return false;

    // 6. The audio markers must agree with each other and the intent tables.
    bool migrated = false;
    if (! checkMarkerConsistency (v, u, migrated))
        return false;

    // 7. Steps of the early schema versions.
    runLegacyVersionSteps (v);

    // 8-9. The audio step.
    if (! (migrated ? runAudioRecovery (v, u) : runAudioInheritanceMigration (v)))
        return false;

    // 10. The one-time true-peak repair (retried at every open until it ran).
    runTruePeakRepair();
    return true;
}

bool SQLiteSetStore::runHotCueColumnStep()
{
    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
    {
        log ("v19 fail-closed refusal: could not begin the active_hot_cue_uid migration transaction: " + db.lastError());
        return refuseSchema (SchemaRefusalReason::audioUpdateNotCommitted, {});
    }

    const bool hadIndex = hasColumn ("carts", "active_hot_cue");
    const bool hadUid = hasColumn ("carts", "active_hot_cue_uid");
    juce::String error;
    if (! hadIndex && ! db.exec ("ALTER TABLE carts ADD COLUMN active_hot_cue INTEGER NOT NULL DEFAULT -1;"))
        error = db.lastError();
    if (error.isEmpty() && ! hadUid && ! db.exec ("ALTER TABLE carts ADD COLUMN active_hot_cue_uid TEXT NOT NULL DEFAULT '';"))
        error = db.lastError();

    for (auto* column : { "active_hot_cue", "active_hot_cue_uid" })
    {
        if (! hasColumn ("carts", column))
        {
            log (juce::String ("v19 fail-closed refusal: carts.") + column + " could not be added: " + error);
            return refuseSchema (SchemaRefusalReason::audioUpdateNotCommitted, {});
        }
    }

    if (! db.commit())
    {
        log ("v19 fail-closed refusal: could not commit the active_hot_cue_uid migration: " + db.lastError());
        return refuseSchema (SchemaRefusalReason::audioUpdateNotCommitted, {});
    }
    tx.active = false;
    return true;
}

bool SQLiteSetStore::checkMarkerConsistency (std::int32_t v, std::int32_t u, bool& migrated)
{
    using R = SchemaRefusalReason;
    const auto m = readMetaMarker (db, setfile::audioInheritanceMigratedKey);
    const auto n = readMetaMarker (db, setfile::audioIntentOwnerInitializedKey);
    migrated = m == MetaMarkerState::set;

    if (m == MetaMarkerState::malformed)
        return refuseSchema (R::invalidMigrationMetadata, "audio migration marker is invalid or unreadable");
    if (m == MetaMarkerState::set)
    {
        if (n != MetaMarkerState::set)
            return refuseSchema (R::invalidRecoveryMetadata, "completed migration has no valid initialized audio intent owner");
        if (! isCanonicalOwner (probeAudioIntentOwner (db)))
            return refuseSchema (R::invalidRecoveryMetadata, "completed migration owner objects are not canonical tables");
        return true;
    }
    if (v >= 18 || u >= 18)
        return refuseSchema (R::invalidMigrationMetadata, "v18 schema is stamped but its migration marker is absent");
    if (n == MetaMarkerState::malformed)
        return refuseSchema (R::invalidRecoveryMetadata, "audio intent owner marker is invalid or unreadable");
    if (n == MetaMarkerState::set)
        return refuseSchema (R::invalidMigrationMetadata,
                             "migration marker is absent after the audio intent owner was initialized");
    const auto o = probeAudioIntentOwner (db);
    if (o == AudioIntentOwnerState::canonicalWithRows || o == AudioIntentOwnerState::malformed)
        return refuseSchema (R::invalidRecoveryMetadata,
                             "uninitialized audio intent owner is neither absent nor a canonical empty pair");
    return true;
}

void SQLiteSetStore::runLegacyVersionSteps (std::int32_t v)
{
    const auto announce = [v] (int target) {
        log ("applying schema v" + juce::String (v) + " -> v" + juce::String (target) + " migration");
    };

    if (v < 3)
    {
        announce (3);
        db.exec ("INSERT OR IGNORE INTO sets (id, name, created_at, updated_at) "
                 "VALUES ('main', '', datetime('now'), datetime('now'));");
        db.exec ("INSERT OR IGNORE INTO set_settings (set_id, default_cart_play_mode, default_cart_behavior, "
                 "created_at, updated_at) VALUES ('main', 'restart', 'normal', datetime('now'), datetime('now'));");
        // A legacy looping pad becomes a pad whose behaviour is overridden to looped.
        db.exec ("UPDATE carts SET cart_behavior_state    = 'override',"
                 "     cart_behavior_override = 'looped' WHERE loop = 1;");
    }
    for (int target = 4; target <= 10; ++target)
    {
        if (v >= target)
            continue;
        announce (target);
        if (target == 10)
            db.exec ("INSERT OR IGNORE INTO set_settings_kv (set_id, key, value) VALUES "
                     "('main', 'multi_instance.default_coordination_enabled', 'false'),"
                     "('main', 'multi_instance.default_coordination_group',   ''),"
                     "('main', 'multi_instance.default_coordination_action',  'independent'),"
                     "('main', 'multi_instance.default_protection_level',     'normal'),"
                     "('main', 'multi_instance.default_open_mode',            'normal'),"
                     "('main', 'multi_instance.recommended_instance_template_id', '');");
    }
}

bool SQLiteSetStore::runAudioRecovery (std::int32_t v, std::int32_t u)
{
    using R = SchemaRefusalReason;
    const auto first = verifyAudioIntentOwner (db);
    if (first == AudioIntentVerdict::unverifiable)
        return refuseSchema (R::invalidRecoveryMetadata, "audio intent owner is incomplete, malformed, or unreadable");

    const bool stampNeeded = ! (v == currentSchemaVersion() && u == v);
    if (first == AudioIntentVerdict::matches && ! stampNeeded)
        return true;

    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
        return refuseSchema (R::audioRestoreFailed, "could not begin the audio recovery transaction");

    // Only the verdict taken under the write lock decides: another process
    // may have written the file since the first look.
    const auto locked = verifyAudioIntentOwner (db);
    if (locked == AudioIntentVerdict::unverifiable)
        return refuseSchema (R::invalidRecoveryMetadata, "audio intent owner changed or became unreadable during recovery");
    if (locked == AudioIntentVerdict::differs)
    {
        if (! db.exec (setfile::audioIntentRestoreScript()))
            return refuseSchema (R::audioRestoreFailed, "audio intent restore write failed");
        if (verifyAudioIntentOwner (db) != AudioIntentVerdict::matches)
            return refuseSchema (R::audioRestoreFailed, "audio intent restore did not reproduce its durable owner");
    }
    if ((stampNeeded && ! stampSchemaVersion()) || ! db.commit())
        return refuseSchema (R::audioRestoreFailed, "audio recovery/schema completion commit failed");
    tx.active = false;
    return true;
}

bool SQLiteSetStore::runAudioInheritanceMigration (std::int32_t v)
{
    using R = SchemaRefusalReason;
    log ("applying one-time audio inheritance migration (stored schema v" + juce::String (v) + ")");

    SQLiteTransaction tx (db, db.beginImmediate());
    if (! tx.active)
        return refuseSchema (R::audioUpdateNotCommitted, "could not begin the audio migration transaction");
    if (! db.exec (setfile::audioIntentCreateScript()))
        return refuseSchema (R::audioUpdateNotCommitted, "audio intent owner installation write failed");
    if (probeAudioIntentOwner (db) != AudioIntentOwnerState::canonicalEmpty)
        return refuseSchema (R::invalidRecoveryMetadata, "installed audio intent owner is not canonical and empty");

    // An axis whose legacy value is the historical default inherits; any
    // other value becomes an override holding it. Bank defaults keep their
    // column defaults (0 dB, 0 ms, 250 ms), so every pad sounds as before.
    if (! db.exec ("UPDATE carts SET"
                   "   audio_gain_state           = CASE WHEN gain_db     = 0.0 THEN 'inherit' ELSE 'override' END,"
                   "   audio_fade_in_state        = CASE WHEN fade_in_ms  = 0   THEN 'inherit' ELSE 'override' END,"
                   "   audio_fade_out_state       = CASE WHEN fade_out_ms = 250 THEN 'inherit' ELSE 'override' END,"
                   "   audio_gain_override_db     = gain_db,"
                   "   audio_fade_in_override_ms  = fade_in_ms,"
                   "   audio_fade_out_override_ms = fade_out_ms;"))
        return refuseSchema (R::audioUpdateNotCommitted, "audio inheritance migration write failed");
    if (! seedAudioIntentOwner())
        return refuseSchema (R::audioUpdateNotCommitted, "audio intent owner seed failed");
    if (verifyAudioIntentOwner (db) != AudioIntentVerdict::matches)
        return refuseSchema (R::invalidRecoveryMetadata, "new audio intent owner is invalid or does not match migrated rows");

    if (! (setMetaMarker (setfile::audioIntentOwnerInitializedKey) && setMetaMarker (setfile::audioInheritanceMigratedKey)
           && stampSchemaVersion() && db.commit()))
        return refuseSchema (R::audioUpdateNotCommitted, "audio migration completion commit failed");
    tx.active = false;
    return true;
}

void SQLiteSetStore::runTruePeakRepair()
{
    {
        auto marker = db.prepare ("SELECT value FROM meta WHERE key=?1;");
        if (marker.bindText (1, setfile::truePeakRepairedKey) && marker.step() && marker.columnInt64 (0) != 0)
            return;
    }
    log ("applying AI-S15 one-time true-peak cart repair");
    // A stored true peak above +24 dB cannot be real: the pad loses its
    // analysis and is analysed again after loading.
    if (! db.exec ("UPDATE carts SET analysis_valid = 0, lufs_db = -200.0 WHERE lufs_db > -199.0 AND true_peak_db > 24.0;"))
    {
        log ("AI-S15 true-peak cart repair FAILED, will retry on next open: " + db.lastError());
        return;
    }
    auto write = db.prepare ("INSERT INTO meta(key, value) VALUES(?1, '1') ON CONFLICT(key) DO UPDATE SET value=excluded.value;");
    if (write.bindText (1, setfile::truePeakRepairedKey))
        write.step();
}

} // namespace tarvelo
