// The shape of "media.db" and the ladder that brings every older file to it,
// run by MediaLibrary::open on every open before anything else touches the
// file. Column upgrades and plain index steps are not transactional and are
// safe to repeat; the cue identity step and the final stamp are one
// transaction each, so a refusal there leaves the file as it was.
#include "library/MediaLibrary.h"

#include <climits>

namespace tarvelo
{

namespace
{
// Executed whole on every open. Tables only (and the variants index): the
// other indexes come after the column upgrades, which this text cannot
// make on files older than the columns they index.
const char* const mediaSchemaCreationScript =
    "PRAGMA foreign_keys = ON;"
    "CREATE TABLE IF NOT EXISTS meta ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS media_assets ("
    " id TEXT PRIMARY KEY,"
    " title TEXT NOT NULL,"
    " original_filename TEXT NOT NULL DEFAULT '',"
    " original_source_path TEXT NOT NULL DEFAULT '',"
    " duration_ms INTEGER NOT NULL DEFAULT 0,"
    " sample_rate INTEGER NOT NULL DEFAULT 0,"
    " channels INTEGER NOT NULL DEFAULT 0,"
    " codec TEXT NOT NULL DEFAULT '',"
    " lufs_db REAL NOT NULL DEFAULT -200.0,"
    " true_peak_db REAL NOT NULL DEFAULT 0.0,"
    " loudness_unverified_reason INTEGER NOT NULL DEFAULT 0,"
    " date_imported TEXT NOT NULL DEFAULT '',"
    " parent_folder_path TEXT NOT NULL DEFAULT '',"
    " source_path_key TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS media_variants ("
    " id TEXT PRIMARY KEY,"
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " variant_type TEXT NOT NULL,"
    " file_path TEXT NOT NULL,"
    " codec TEXT NOT NULL DEFAULT '',"
    " sample_rate INTEGER NOT NULL DEFAULT 0,"
    " channels INTEGER NOT NULL DEFAULT 0,"
    " file_size INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS idx_media_variants_asset ON media_variants(media_asset_id);"
    "CREATE TABLE IF NOT EXISTS watched_folders ("
    " id TEXT PRIMARY KEY,"
    " folder_path TEXT NOT NULL,"
    " folder_path_key TEXT NOT NULL UNIQUE,"
    " display_name TEXT NOT NULL DEFAULT '',"
    " enabled INTEGER NOT NULL DEFAULT 1,"
    " recursive INTEGER NOT NULL DEFAULT 1,"
    " last_scan_at TEXT NOT NULL DEFAULT '',"
    " created_at TEXT NOT NULL DEFAULT '',"
    " updated_at TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS media_waveforms ("
    " id TEXT PRIMARY KEY,"
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " fingerprint TEXT NOT NULL,"
    " format_version INTEGER NOT NULL,"
    " resolution TEXT NOT NULL,"
    " bin_count INTEGER NOT NULL,"
    " channels INTEGER NOT NULL,"
    " sample_rate INTEGER NOT NULL DEFAULT 0,"
    " duration_ms INTEGER NOT NULL DEFAULT 0,"
    " payload BLOB NOT NULL,"
    " generated_at TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS media_cue_markers ("
    " id INTEGER PRIMARY KEY,"
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " marker_type INTEGER NOT NULL,"
    " position_seconds REAL NOT NULL,"
    " hot_index INTEGER NOT NULL DEFAULT -1,"
    " label TEXT NOT NULL DEFAULT '',"
    " color INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT '',"
    " cue_uid TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS deck_queue ("
    " id INTEGER PRIMARY KEY,"
    " position INTEGER NOT NULL,"
    " media_asset_id TEXT NOT NULL,"
    " title_cache TEXT NOT NULL DEFAULT '',"
    " duration_ms_cache INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS cue_meta ("
    " media_key TEXT PRIMARY KEY,"
    " status INTEGER NOT NULL DEFAULT 0,"
    " media_asset_id TEXT NOT NULL DEFAULT '',"
    " src_frames INTEGER NOT NULL DEFAULT 0,"
    " src_rate REAL NOT NULL DEFAULT 0,"
    " channels INTEGER NOT NULL DEFAULT 0,"
    " lufs REAL NOT NULL DEFAULT 0,"
    " auto_trim_start INTEGER NOT NULL DEFAULT 0,"
    " auto_trim_end INTEGER NOT NULL DEFAULT 0,"
    " seek_safe INTEGER NOT NULL DEFAULT 1,"
    " peaks_lo BLOB,"
    " peaks_hi BLOB,"
    " mini BLOB,"
    " thumb BLOB,"
    " meta_version INTEGER NOT NULL DEFAULT 1,"
    " updated_at TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS media_analysis ("
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " producer_id TEXT NOT NULL,"
    " producer_version INTEGER NOT NULL,"
    " status INTEGER NOT NULL DEFAULT 0,"
    " output_class INTEGER NOT NULL DEFAULT 0,"
    " scalar_json TEXT NOT NULL DEFAULT '',"
    " error TEXT NOT NULL DEFAULT '',"
    " updated_at TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (media_asset_id, producer_id));"
    "CREATE TABLE IF NOT EXISTS media_analysis_regions ("
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " producer_id TEXT NOT NULL,"
    " producer_version INTEGER NOT NULL,"
    " status INTEGER NOT NULL DEFAULT 0,"
    " regions_json TEXT NOT NULL DEFAULT '',"
    " error TEXT NOT NULL DEFAULT '',"
    " updated_at TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (media_asset_id, producer_id));"
    "CREATE TABLE IF NOT EXISTS media_artifacts ("
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " producer_id TEXT NOT NULL,"
    " producer_version INTEGER NOT NULL,"
    " status INTEGER NOT NULL DEFAULT 0,"
    " artifact_path TEXT NOT NULL DEFAULT '',"
    " error TEXT NOT NULL DEFAULT '',"
    " updated_at TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (media_asset_id, producer_id));"
    "CREATE TABLE IF NOT EXISTS library_folders ("
    " id TEXT PRIMARY KEY,"
    " parent_folder_id TEXT NOT NULL DEFAULT '',"
    " folder_name TEXT NOT NULL,"
    " position INTEGER NOT NULL DEFAULT 0,"
    " created_at TEXT NOT NULL DEFAULT '',"
    " updated_at TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS library_folder_members ("
    " library_folder_id TEXT NOT NULL REFERENCES library_folders(id) ON DELETE CASCADE,"
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,"
    " added_at TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (library_folder_id, media_asset_id));"
    "CREATE TABLE IF NOT EXISTS set_media_usage ("
    " id INTEGER PRIMARY KEY,"
    " media_asset_id TEXT NOT NULL,"
    " stable_set_id TEXT NOT NULL,"
    " set_name TEXT NOT NULL DEFAULT '',"
    " set_path TEXT NOT NULL DEFAULT '',"
    " stable_bank_id TEXT NOT NULL DEFAULT '',"
    " bank_name TEXT NOT NULL DEFAULT '',"
    " slot INTEGER NOT NULL DEFAULT 0,"
    " updated_at TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS removed_media_assets ("
    " media_asset_id TEXT PRIMARY KEY,"
    " asset_dir TEXT NOT NULL DEFAULT '',"
    " removed_at TEXT NOT NULL DEFAULT '');";

// runCueIdentityStep compares this text character for character with the one SQLite stores, so
// even a change of spacing makes the next open drop and rebuild the index. The WHERE clause keeps
// markers that have no identity yet out of the uniqueness rule.
const char* const canonicalCueUidIndex =
    "CREATE UNIQUE INDEX idx_media_cue_markers_cue_uid ON media_cue_markers(cue_uid) WHERE cue_uid <> ''";

// The stamp's leading decimal digits; 0 for a text that does not start
// with one (an empty, signed or spaced text among them).
int schemaStampValue (const juce::String& text)
{
    long long value = 0;
    int digits = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9')
            break;
        // Clamping at each digit keeps a long run of digits from overflowing: "99999999999" ends
        // as INT_MAX and so counts as a newer file. "15" goes 1, then 15, and "14b" stops at the
        // letter and gives 14.
        value = juce::jmin<long long> (value * 10 + (c - '0'), INT_MAX);
        ++digits;
    }
    return digits > 0 ? (int) value : 0;
}

// Whether `table` has a column of exactly this name (PRAGMA table_info).
bool mediaTableHasColumn (SQLiteDatabase& db, const char* table, const char* column)
{
    auto probe = db.prepare (juce::String ("PRAGMA table_info(") + table + ")");
    while (probe.step())
        if (probe.columnText (1) == column)
            return true;
    return false;
}

// Runs the statements in order, stopping at the first failure.
bool execInOrder (SQLiteDatabase& db, std::initializer_list<const char*> statements)
{
    // Statements that ran before a failure stay in effect unless the caller has a transaction
    // open. The index steps can live with that through IF NOT EXISTS;
    // installSavedPlaylistsAndStamp relies on its transaction.
    for (const auto* sql : statements)
        if (! db.exec (sql))
            return false;
    return true;
}
} // namespace

// The stamp is read once, handed to the later steps and written last, so an upgrade that stops
// halfway is met again under its old version and repeated. The first failure ends the run with
// false and the reason in lastError. The helper steps take no lock of their own and rely on the
// hold taken here.
bool MediaLibrary::ensureSchema()
{
    const ConnectionHold connection (connectionMutex);
    auto& db = database;
    // Puts the name of the step in front of the database's own message and returns false, so a
    // failing step can report and leave in one line. It must run before another database call
    // replaces that message.
    const auto fail = [this, &db] (const juce::String& prefix)
    {
        lastError = prefix + db.lastError();
        return false;
    };

    // 1. Tables.
    if (! db.exec (mediaSchemaCreationScript))
        return fail ("Schema create failed: ");

    // 2. The stamp.
    int version = 0;
    // A new file has no stamp row and stays at 0. It skips the column upgrades, since the script
    // above has just made its tables with all their columns. Declaring the statement inside the if
    // ends it before the schema changes that follow.
    if (auto read = db.prepare ("SELECT value FROM meta WHERE key = ?1"); read && read.bindText (1, "schema_version")
                                                                           && read.step())
        version = schemaStampValue (read.columnText (0));

    // 3. Columns added since the file was written.
    if (version >= 1 && ! runColumnUpgrades (version))
        return false;

    // 4. Indexes over those columns.
    if (! db.exec ("CREATE UNIQUE INDEX IF NOT EXISTS idx_media_assets_source_path_key ON media_assets(source_path_key)"))
        return fail ("Post-migration index creation failed: ");
    // Allows one stored waveform per asset and resolution. Rows that already break this make the
    // index creation fail, and with it the open.
    if (! db.exec ("CREATE UNIQUE INDEX IF NOT EXISTS idx_media_waveforms_identity ON media_waveforms(media_asset_id, resolution)"))
        return fail ("Post-migration waveform index creation failed: ");
    // The second index gives an asset at most one marker for each pair of type and hot_index. That
    // includes the default of -1, so two markers of one type cannot both be left at it.
    if (! execInOrder (db, { "CREATE INDEX IF NOT EXISTS idx_media_cue_markers_asset ON media_cue_markers(media_asset_id)",
                             "CREATE UNIQUE INDEX IF NOT EXISTS idx_media_cue_markers_slot ON "
                             "media_cue_markers(media_asset_id, marker_type, hot_index)" }))
        return fail ("Post-migration cue-marker index creation failed: ");

    // 5. Every cue marker has a unique durable identity.
    if (! runCueIdentityStep())
        return false;

    // 6. The remaining indexes.
    if (! execInOrder (db, { "CREATE INDEX IF NOT EXISTS idx_cue_meta_asset ON cue_meta(media_asset_id)",
                             "CREATE INDEX IF NOT EXISTS idx_cue_meta_status ON cue_meta(status)" }))
        return fail ("Post-migration cue_meta index creation failed: ");
    // The three tables share one column order, so a lookup by asset, producer, version and status
    // can use the whole index, and one by asset alone can use its front.
    if (! execInOrder (db, { "CREATE INDEX IF NOT EXISTS idx_media_analysis_ready ON media_analysis(media_asset_id, "
                             "producer_id, producer_version, status)",
                             "CREATE INDEX IF NOT EXISTS idx_media_analysis_regions_ready ON "
                             "media_analysis_regions(media_asset_id, producer_id, producer_version, status)",
                             "CREATE INDEX IF NOT EXISTS idx_media_artifacts_ready ON media_artifacts(media_asset_id, "
                             "producer_id, producer_version, status)" }))
        return fail ("Post-migration media-analysis index creation failed: ");
    // Under one parent, "Drums" and "drums" clash; under two different parents they do not. This
    // also holds between folders that have no parent, because the column is NOT NULL: SQLite
    // treats NULLs in a unique index as all different, so a nullable parent would let equal names
    // through.
    if (! execInOrder (db, { "CREATE UNIQUE INDEX IF NOT EXISTS idx_library_folders_sibling_name ON "
                             "library_folders(parent_folder_id, folder_name COLLATE NOCASE)",
                             "CREATE INDEX IF NOT EXISTS idx_library_folder_members_asset ON "
                             "library_folder_members(media_asset_id)" }))
        return fail ("Post-migration library-folder index creation failed: ");
    // Neither index is unique, as an asset may be used in many sets and a set uses many assets.
    // The table has no foreign key to media_assets, so its rows are not removed along with an
    // asset.
    if (! execInOrder (db, { "CREATE INDEX IF NOT EXISTS idx_set_media_usage_asset ON set_media_usage(media_asset_id)",
                             "CREATE INDEX IF NOT EXISTS idx_set_media_usage_set ON set_media_usage(stable_set_id)" }))
        return fail ("Post-migration set-media-usage index creation failed: ");

    // 7. A current file, or a newer one, which is opened as it is.
    if (version >= currentSchemaVersion)
        return true;

    // 8. The saved playlists and the stamp.
    return installSavedPlaylistsAndStamp (version);
}

// Each block tests the starting version on its own, so a file at 3 passes through the steps below
// 4, 11 and 13, while one at 12 takes only the last. The columns are probed first because ALTER
// TABLE has no IF NOT EXISTS, and a run that stopped before the stamp may already have added them.
bool MediaLibrary::runColumnUpgrades (int version)
{
    auto& db = database;
    const auto fail = [this, &db] (const juce::String& prefix)
    {
        lastError = prefix + db.lastError();
        return false;
    };

    // Only version 1 is tested here; files stamped 2 or 3 are taken to have the column. SQLite
    // accepts a new NOT NULL column only with a default that is not NULL, so every column added in
    // this ladder names one.
    if (version == 1 && ! mediaTableHasColumn (db, "media_assets", "parent_folder_path")
        && ! db.exec ("ALTER TABLE media_assets ADD COLUMN parent_folder_path TEXT NOT NULL DEFAULT ''"))
        return fail ("Schema migration v1 -> v2 failed: ");

    // The order is fixed: add the column, fill the keys, then look for collisions. ensureSchema
    // builds the unique index on this column right after this method, and it could not be built
    // while several rows still shared the default.
    if (version < 4)
    {
        if (! mediaTableHasColumn (db, "media_assets", "source_path_key")
            && ! db.exec ("ALTER TABLE media_assets ADD COLUMN source_path_key TEXT NOT NULL DEFAULT ''"))
            return fail ("Schema migration -> v4 add-column failed: ");
        // The backfill has already written lastError, so the failure is passed on without a new
        // prefix.
        if (! backfillSourcePathKeys())
            return false;

        // Counts the surplus rows, not the groups: keys a, a, a, b give 4 - 2 = 2. The column is
        // NOT NULL, so COUNT(DISTINCT) leaves no row out.
        auto count = db.prepare ("SELECT COUNT(*) - COUNT(DISTINCT source_path_key) FROM media_assets");
        if (! count || ! count.step())
            return fail ("Schema migration -> v4 backfill failed: ");
        if (const auto collisions = count.columnInt64 (0); collisions > 0)
        {
            // The added column and the keys stay in the file, but the stamp does not move. The
            // next open therefore comes back here, fills only keys that are still blank and counts
            // again, so it goes on once the colliding rows are gone.
            lastError = "Schema migration -> v4 aborted: " + juce::String (collisions)
                        + " existing rows would collide on source_path_key. Run cleanup before relaunching.";
            return false;
        }
    }

    if (version < 11)
    {
        // The columns are probed one by one because each ALTER TABLE takes effect by itself, and
        // an earlier run may have stopped between the two.
        const bool hasLufs = mediaTableHasColumn (db, "media_assets", "lufs_db");
        const bool hasPeak = mediaTableHasColumn (db, "media_assets", "true_peak_db");
        if (! hasLufs && ! db.exec ("ALTER TABLE media_assets ADD COLUMN lufs_db REAL NOT NULL DEFAULT -200.0"))
            return fail ("Schema migration -> v11 add-column failed: ");
        if (! hasPeak && ! db.exec ("ALTER TABLE media_assets ADD COLUMN true_peak_db REAL NOT NULL DEFAULT 0.0"))
            return fail ("Schema migration -> v11 add-column failed: ");
    }

    // This is the last column added by version. The cue_uid column is left to runCueIdentityStep,
    // which looks for it whatever the stamp says.
    if (version < 13 && ! mediaTableHasColumn (db, "media_assets", "loudness_unverified_reason")
        && ! db.exec ("ALTER TABLE media_assets ADD COLUMN loudness_unverified_reason INTEGER NOT NULL DEFAULT 0"))
        return fail ("Schema migration -> v13 add-column failed: ");

    return true;
}

// Only rows with a blank key are picked, so a repeated run does just what is left. The rows are
// read into memory first, and the inner block closes the select before the update starts to change
// the very column it filters on.
bool MediaLibrary::backfillSourcePathKeys()
{
    // Keys are made here, by the one rule every import compares with, not
    // by SQL (whose lower() would merge Linux paths that differ in case).
    // One transaction: the keys are all written or none are.
    auto& db = database;
    const auto fail = [this, &db]
    {
        lastError = "Schema migration -> v4 backfill failed: " + db.lastError();
        return false;
    };

    std::vector<std::pair<juce::String, juce::String>> keys; // id, key
    {
        auto select = db.prepare ("SELECT id, original_source_path FROM media_assets WHERE source_path_key = ''");
        if (! select)
            return fail();
        while (select.step())
            keys.emplace_back (select.columnText (0), makeSourcePathKey (select.columnText (1)));
        if (select.failed())
            return fail();
    }
    // With nothing to fill, the method leaves before it asks for the write lock.
    if (keys.empty())
        return true;

    // An immediate transaction takes the write lock at once, so a file busy elsewhere is refused
    // here and not halfway through the rows. While active is set, the guard rolls back on every
    // early return.
    SQLiteTransaction transaction (db, db.beginImmediate());
    if (! transaction.active)
        return fail();
    auto update = db.prepare ("UPDATE media_assets SET source_path_key = ?1 WHERE id = ?2");
    if (! update)
        return fail();
    for (const auto& [id, key] : keys)
    {
        // A statement that has been stepped must be reset before SQLite accepts new values for it.
        update.reset();
        if (! update.bindText (1, key) || ! update.bindText (2, id))
            return fail();
        update.step();
        // An UPDATE yields no rows, so the result of step() says nothing about success and
        // failed() has to be asked.
        if (update.failed())
            return fail();
    }
    if (! db.commit())
        return fail();
    // Cleared only once the commit has succeeded. After a failed commit the flag is still set, so
    // the guard rolls back.
    transaction.active = false;
    return true;
}

// Runs on every open, whatever the stamp, so markers stored without an identity since the last
// open get one now. The order matters: the column must exist before it can be scanned, duplicates
// are refused before anything is named, and the index comes last because it needs every identity
// to be distinct. When all is in order, the marker data is left unchanged.
bool MediaLibrary::runCueIdentityStep()
{
    auto& db = database;
    const auto fail = [this, &db] (const juce::String& prefix)
    {
        lastError = prefix + db.lastError();
        return false; // the transaction guard rolls back
    };

    SQLiteTransaction transaction (db, db.beginImmediate());
    if (! transaction.active)
        return fail ("Schema migration -> v15 identity transaction failed: ");

    // The column.
    bool hasUid = false;
    {
        // mediaTableHasColumn would answer false both for a missing column and for a failed read,
        // and here the two must be told apart. The loop reads on after a match, so the failure
        // test below covers the whole scan.
        auto probe = db.prepare ("PRAGMA table_info(media_cue_markers)");
        if (! probe)
            return fail ("Schema migration -> v15 column probe failed: ");
        while (probe.step())
            hasUid = hasUid || probe.columnText (1) == "cue_uid";
        if (probe.failed())
            return fail ("Schema migration -> v15 column probe failed mid-scan: ");
    }
    if (! hasUid && ! db.exec ("ALTER TABLE media_cue_markers ADD COLUMN cue_uid TEXT NOT NULL DEFAULT ''"))
        return fail ("Schema migration -> v15 identity column failed: ");

    // Identities held by more than one marker: refused, never repaired.
    {
        // Returns one row per shared identity, so duplicated counts identities and not markers:
        // one identity held by three markers adds 1 and is shown as "(x3)".
        auto scan = db.prepare ("SELECT cue_uid, COUNT(*) FROM media_cue_markers WHERE cue_uid <> '' GROUP BY cue_uid "
                                "HAVING COUNT(*) > 1");
        if (! scan)
            return fail ("Schema migration -> v15 duplicate-identity scan failed: ");
        int duplicated = 0;
        juce::StringArray samples;
        while (scan.step())
        {
            // Five identities at most are quoted to keep the message short. With seven duplicated,
            // the text gives the count 7, lists five and ends in ", ...".
            if (samples.size() < 5)
                samples.add (scan.columnText (0) + " (x" + juce::String (scan.columnInt64 (1)) + ")");
            ++duplicated;
        }
        if (scan.failed())
            return fail ("Schema migration -> v15 duplicate-identity scan failed mid-scan: ");
        if (duplicated > 0)
        {
            // The message is set directly because the database reported no error, so its last
            // error would say nothing of use. Returning with the transaction still active also
            // undoes a cue_uid column added just above.
            lastError = "media.db holds " + juce::String (duplicated)
                        + " duplicated cue-marker identities and cannot be opened safely. A Set may activate one of "
                          "them, and nothing stored says which cue was meant, so repairing this automatically could "
                          "silently re-point a Cue Pad. Nothing has been modified. Affected identities: "
                        + samples.joinIntoString (", ") + (duplicated > samples.size() ? ", ..." : "");
            juce::Logger::writeToLog ("MediaLibrary: REFUSING to open -- " + lastError);
            return false;
        }
    }

    // Markers without an identity get a fresh one.
    std::vector<std::int64_t> unnamed;
    {
        // The ids are gathered before any update, so the table is not changed while it is being
        // scanned. The NULL test covers an existing table that declares the column nullable, which
        // the creation script leaves as it is.
        auto scan = db.prepare ("SELECT id FROM media_cue_markers WHERE cue_uid IS NULL OR cue_uid = ''");
        if (! scan)
            return fail ("Schema migration -> v15 identity scan failed: ");
        while (scan.step())
            unnamed.push_back (scan.columnInt64 (0));
        if (scan.failed())
            return fail ("Schema migration -> v15 identity scan failed mid-scan: ");
    }
    if (! unnamed.empty())
    {
        // The blank test is repeated in the update, so an identity that is already set cannot be
        // overwritten.
        auto update = db.prepare ("UPDATE media_cue_markers SET cue_uid = ?1 WHERE id = ?2 AND (cue_uid IS NULL OR "
                                  "cue_uid = '')");
        if (! update)
            return fail ("Post-migration cue-marker identity prepare failed: ");
        for (const auto id : unnamed)
        {
            update.reset();
            // Each pass makes a new random identifier, so no two markers share one in practice,
            // and the unique index below would refuse them if they did.
            if (! update.bindText (1, juce::Uuid().toDashedString()) || ! update.bindInt64 (2, id))
                return fail ("Post-migration cue-marker identity backfill failed: ");
            update.step();
            if (update.failed())
                return fail ("Post-migration cue-marker identity backfill failed: ");
        }
    }

    // The identity index, exactly in its canonical form.
    bool createIndex = true;
    {
        // IF NOT EXISTS would look at the name alone and keep an index of that name that is not
        // unique or covers other rows. Reading the stored definition shows whether the rule is
        // really in force.
        auto probe = db.prepare ("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = "
                                 "'idx_media_cue_markers_cue_uid'");
        if (! probe)
            return fail ("Schema migration -> v15 identity index probe failed: ");
        const bool found = probe.step();
        if (probe.failed())
            return fail ("Schema migration -> v15 identity index probe failed mid-scan: ");
        if (found)
        {
            const auto stored = probe.columnText (0);
            // Ends the probe before the drop, as SQLite refuses to drop an index while a SELECT is
            // still in progress on the connection. The stored text was taken out just before for
            // that reason.
            probe = {};
            if (stored == canonicalCueUidIndex)
            {
                createIndex = false;
            }
            else
            {
                juce::Logger::writeToLog ("MediaLibrary: replacing a non-canonical idx_media_cue_markers_cue_uid");
                // The drop and the new index share this transaction, so if the new one cannot be
                // built, the old one is still there afterwards.
                if (! db.exec ("DROP INDEX idx_media_cue_markers_cue_uid"))
                    return fail ("Schema migration -> v15 identity index replace failed: ");
            }
        }
    }
    // Building the index checks every existing row, so this is also the final proof that the
    // identities are distinct.
    if (createIndex && ! db.exec (canonicalCueUidIndex))
        return fail ("Schema migration -> v15 identity uniqueness failed: ");

    if (! db.commit())
        return fail ("Schema migration -> v15 identity commit failed: ");
    transaction.active = false;
    return true;
}

// Reached only by files below the current version, new ones at 0 included; this is where a new
// file gets its playlist tables. Tables and stamp are committed together, so the stamp cannot
// claim tables that were not made.
bool MediaLibrary::installSavedPlaylistsAndStamp (int version)
{
    auto& db = database;
    const auto fail = [this, &db] (const juce::String& prefix)
    {
        lastError = prefix + db.lastError();
        return false;
    };

    SQLiteTransaction transaction (db, db.beginImmediate());
    if (! transaction.active)
        return fail ("Schema migration transaction failed: ");

    // The texts have no IF NOT EXISTS, so a table of that name already present under a stamp of 13
    // or less makes the step fail and is not taken over unseen. The item key allows one row per
    // position but does not rule out gaps, which is why the export read checks for them. Items do
    // not reference media_assets, so they outlast a removed asset with their cached title and
    // duration.
    if (version <= 13
        && ! execInOrder (db, { "CREATE TABLE deck_saved_playlists ( id TEXT PRIMARY KEY, display_name TEXT NOT NULL, "
                                "normalized_name TEXT NOT NULL, created_at TEXT NOT NULL DEFAULT '', updated_at TEXT "
                                "NOT NULL DEFAULT '');",
                                "CREATE TABLE deck_saved_playlist_items ( playlist_id TEXT NOT NULL REFERENCES "
                                "deck_saved_playlists(id) ON DELETE CASCADE, position INTEGER NOT NULL, media_asset_id "
                                "TEXT NOT NULL, title_cache TEXT NOT NULL DEFAULT '', duration_ms_cache INTEGER NOT "
                                "NULL DEFAULT 0, PRIMARY KEY (playlist_id, position));",
                                "CREATE UNIQUE INDEX idx_deck_saved_playlists_normalized_name ON "
                                "deck_saved_playlists(normalized_name COLLATE NOCASE);" }))
        return fail ("Schema migration -> v14 saved-playlist install failed: ");

    // Covers both cases in one statement: a new file has no stamp row and gets one, an older file
    // has its value replaced. The conflict is found through the primary key on meta.key.
    auto stamp = db.prepare ("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                             "excluded.value");
    if (! stamp)
        return fail ("Schema migration version prepare failed: ");
    if (! stamp.bindText (1, "schema_version") || ! stamp.bindText (2, juce::String (currentSchemaVersion)))
        return fail ("Schema migration version stamp failed: ");
    stamp.step();
    if (stamp.failed())
        return fail ("Schema migration version stamp failed: ");
    // Ends the statement first, since SQLite will not commit while a writing statement is still
    // unfinished.
    stamp = {};

    if (! db.commit())
        return fail ("Schema migration commit failed: ");
    // From here the guard has nothing to undo. Up to this point every return leaves the old stamp
    // in place, so the next open tries again.
    transaction.active = false;
    return true;
}

} // namespace tarvelo
