/*
 * Holds the SQL that creates the tables of a Set file, widens older ones and keeps a second copy
 * of the audio settings. Nothing is run here: the functions return constant data that lives as
 * long as the program, so callers may keep it and must not free it. Order matters: createScript
 * leaves existing tables alone, columnAdditions supplies the columns they lack, and the intent
 * scripts and bankColumnList name columns that may exist only after that. The canonical texts
 * mirror audioIntentCreateScript, so a change to one needs the same change in the other.
 */
#include "model/SetFileSchema.h"

namespace tarvelo::setfile
{

// The text holds many statements, so it needs a runner that goes on to its end, such as
// sqlite3_exec; a single prepare compiles just the first. IF NOT EXISTS lets it run again on a
// file that has the tables, but it also means that a column added here never reaches a table that
// already exists. Such a column needs an entry in columnAdditions as well.
const char* createScript() noexcept
{
    return "PRAGMA foreign_keys = ON;"
           "CREATE TABLE IF NOT EXISTS meta ("
           " key TEXT PRIMARY KEY,"
           " value TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS banks ("
           " id INTEGER PRIMARY KEY,"
           " idx INTEGER NOT NULL UNIQUE,"
           " name TEXT NOT NULL,"
           " colour INTEGER NOT NULL DEFAULT 4294198070,"
           " grid_rows INTEGER NOT NULL DEFAULT 4,"
           " grid_cols INTEGER NOT NULL DEFAULT 6,"
           " default_routing_mode INTEGER NOT NULL DEFAULT 0,"
           " default_output_bus INTEGER NOT NULL DEFAULT 0,"
           " default_cue_to_headphones INTEGER NOT NULL DEFAULT 0,"
           " auto_colour_mode INTEGER NOT NULL DEFAULT 1,"
           " auto_colour_idx INTEGER NOT NULL DEFAULT 0,"
           " stable_bank_id TEXT NOT NULL DEFAULT '',"
           " bank_fingerprint TEXT NOT NULL DEFAULT '',"
           " source_package_id TEXT NULL,"
           " last_fingerprinted_at TEXT NULL,"
           " midi_note INTEGER NOT NULL DEFAULT -1,"
           " midi_channel INTEGER NOT NULL DEFAULT 0,"
           " keyboard_key INTEGER NOT NULL DEFAULT 0,"
           " default_gain_db REAL NOT NULL DEFAULT 0.0,"
           " default_fade_in_ms INTEGER NOT NULL DEFAULT 0,"
           " default_fade_out_ms INTEGER NOT NULL DEFAULT 250);"
           "CREATE TABLE IF NOT EXISTS carts ("
           " id INTEGER PRIMARY KEY,"
           " bank_id INTEGER NOT NULL REFERENCES banks(id) ON DELETE CASCADE,"
           " slot INTEGER NOT NULL,"
           " name TEXT NOT NULL DEFAULT '',"
           " file_path TEXT NOT NULL DEFAULT '',"
           " gain_db REAL NOT NULL DEFAULT 0.0,"
           " fade_in_ms INTEGER NOT NULL DEFAULT 0,"
           " fade_out_ms INTEGER NOT NULL DEFAULT 250,"
           " loop INTEGER NOT NULL DEFAULT 0,"
           " excl_group INTEGER NOT NULL DEFAULT 0,"
           " colour INTEGER NOT NULL DEFAULT 4281545523,"
           " name_font_size INTEGER NOT NULL DEFAULT 0,"
           " hotkey TEXT NOT NULL DEFAULT '',"
           " midi_note INTEGER NOT NULL DEFAULT -1,"
           " midi_channel INTEGER NOT NULL DEFAULT 0,"
           " notes TEXT NOT NULL DEFAULT '',"
           " follow_action INTEGER NOT NULL DEFAULT 0,"
           " trim_start_ms INTEGER NOT NULL DEFAULT 0,"
           " trim_end_ms INTEGER NOT NULL DEFAULT -1,"
           " active_hot_cue INTEGER NOT NULL DEFAULT -1,"
           " active_hot_cue_uid TEXT NOT NULL DEFAULT '',"
           " output_bus INTEGER NOT NULL DEFAULT 0,"
           " role INTEGER NOT NULL DEFAULT 0,"
           " routing_mode INTEGER NOT NULL DEFAULT 0,"
           " cue_to_headphones INTEGER NOT NULL DEFAULT 0,"
           " analysis_valid INTEGER NOT NULL DEFAULT 0,"
           " peak_db REAL NOT NULL DEFAULT 0.0,"
           " rms_db REAL NOT NULL DEFAULT 0.0,"
           " lufs_db REAL NOT NULL DEFAULT -200.0,"
           " true_peak_db REAL NOT NULL DEFAULT 0.0,"
           " suggested_gain_db REAL NOT NULL DEFAULT 0.0,"
           " auto_gain_enabled INTEGER NOT NULL DEFAULT 1,"
           " audio_gain_state TEXT NOT NULL DEFAULT 'inherit',"
           " audio_fade_in_state TEXT NOT NULL DEFAULT 'inherit',"
           " audio_fade_out_state TEXT NOT NULL DEFAULT 'inherit',"
           " audio_gain_override_db REAL NOT NULL DEFAULT 0.0,"
           " audio_fade_in_override_ms INTEGER NOT NULL DEFAULT 0,"
           " audio_fade_out_override_ms INTEGER NOT NULL DEFAULT 250,"
           " UNIQUE (bank_id, slot));"
           "CREATE INDEX IF NOT EXISTS idx_carts_bank ON carts (bank_id);"
           "CREATE TABLE IF NOT EXISTS sets ("
           " id TEXT PRIMARY KEY,"
           " name TEXT NOT NULL DEFAULT '',"
           " created_at TEXT NOT NULL DEFAULT '',"
           " updated_at TEXT NOT NULL DEFAULT '',"
           " stable_set_id TEXT NOT NULL DEFAULT '',"
           " content_fingerprint TEXT NOT NULL DEFAULT '',"
           " source_package_id TEXT NULL,"
           " last_fingerprinted_at TEXT NULL,"
           " deleted_at TEXT NULL);"
           "CREATE TABLE IF NOT EXISTS set_history_logs ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " event_type TEXT NOT NULL,"
           " event_message TEXT NOT NULL DEFAULT '',"
           " details_json TEXT NULL,"
           " created_at TEXT NOT NULL);"
           "CREATE INDEX IF NOT EXISTS idx_set_history_created ON set_history_logs (created_at);"
           "CREATE TABLE IF NOT EXISTS set_settings ("
           " set_id TEXT PRIMARY KEY,"
           " default_cart_play_mode TEXT NOT NULL DEFAULT 'restart',"
           " default_cart_behavior TEXT NOT NULL DEFAULT 'normal',"
           " default_cart_concurrency TEXT NOT NULL DEFAULT 'multi',"
           " created_at TEXT NOT NULL DEFAULT '',"
           " updated_at TEXT NOT NULL DEFAULT '',"
           " FOREIGN KEY (set_id) REFERENCES sets(id) ON DELETE CASCADE);"
           "CREATE TABLE IF NOT EXISTS set_settings_kv ("
           " set_id TEXT NOT NULL,"
           " key TEXT NOT NULL,"
           " value TEXT NOT NULL,"
           " PRIMARY KEY (set_id, key),"
           " FOREIGN KEY (set_id) REFERENCES sets(id) ON DELETE CASCADE);"
           "CREATE TABLE IF NOT EXISTS cue_usage ("
           " stable_bank_id TEXT NOT NULL,"
           " slot INTEGER NOT NULL,"
           " cue_title TEXT NOT NULL DEFAULT '',"
           " play_count INTEGER NOT NULL DEFAULT 0,"
           " score REAL NOT NULL DEFAULT 0,"
           " last_played_at TEXT NULL,"
           " PRIMARY KEY (stable_bank_id, slot));"
           "CREATE TABLE IF NOT EXISTS deck_queue ("
           " id INTEGER PRIMARY KEY,"
           " position INTEGER NOT NULL,"
           " media_asset_id TEXT NOT NULL,"
           " title_cache TEXT NOT NULL DEFAULT '',"
           " duration_ms_cache INTEGER NOT NULL DEFAULT 0);";
}

// An entry gives the table, the column and its declaration, the parts of an ALTER TABLE ADD
// COLUMN. SQLite refuses to add a column that is already there, so entries a table already has
// must be skipped, such as grid_rows in a newly created banks table. A new file needs the list
// too: carts.media_asset_id and the play mode, behavior and concurrency pairs of banks and carts
// are not in createScript.
const std::array<ColumnAddition, 60>& columnAdditions() noexcept
{
    // The NOT NULL entries carry a default because SQLite needs a value for the rows that already
    // exist; the TEXT NULL ones leave those rows NULL. Where a column is also in createScript the
    // defaults agree, except for banks.default_routing_mode: 0 in a table made new, 1 for a column
    // added later. The size is part of the type, so a further entry does not compile until 60 is
    // raised here and in the signature.
    static const std::array<ColumnAddition, 60> list { {
        { "banks", "grid_rows", "INTEGER NOT NULL DEFAULT 4" },
        { "banks", "grid_cols", "INTEGER NOT NULL DEFAULT 6" },
        { "carts", "notes", "TEXT NOT NULL DEFAULT ''" },
        { "carts", "follow_action", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "trim_start_ms", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "trim_end_ms", "INTEGER NOT NULL DEFAULT -1" },
        { "carts", "output_bus", "INTEGER NOT NULL DEFAULT 0" },
        { "cue_usage", "score", "REAL NOT NULL DEFAULT 0" },
        { "carts", "role", "INTEGER NOT NULL DEFAULT 0" },
        // Banks of a file older than this column route as override.
        { "banks", "default_routing_mode", "INTEGER NOT NULL DEFAULT 1" },
        { "banks", "default_output_bus", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "default_cue_to_headphones", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "routing_mode", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "cue_to_headphones", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "analysis_valid", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "peak_db", "REAL NOT NULL DEFAULT 0.0" },
        { "carts", "rms_db", "REAL NOT NULL DEFAULT 0.0" },
        { "carts", "suggested_gain_db", "REAL NOT NULL DEFAULT 0.0" },
        { "carts", "auto_gain_enabled", "INTEGER NOT NULL DEFAULT 1" },
        { "carts", "lufs_db", "REAL NOT NULL DEFAULT -200.0" },
        { "carts", "true_peak_db", "REAL NOT NULL DEFAULT 0.0" },
        { "banks", "auto_colour_mode", "INTEGER NOT NULL DEFAULT 1" },
        { "banks", "auto_colour_idx", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "cart_play_mode_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "banks", "cart_play_mode_override", "TEXT NOT NULL DEFAULT 'restart'" },
        { "banks", "cart_behavior_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "banks", "cart_behavior_override", "TEXT NOT NULL DEFAULT 'normal'" },
        { "carts", "cart_play_mode_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "cart_play_mode_override", "TEXT NOT NULL DEFAULT 'restart'" },
        { "carts", "cart_behavior_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "cart_behavior_override", "TEXT NOT NULL DEFAULT 'normal'" },
        { "set_settings", "default_cart_concurrency", "TEXT NOT NULL DEFAULT 'multi'" },
        { "banks", "cart_concurrency_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "banks", "cart_concurrency_override", "TEXT NOT NULL DEFAULT 'multi'" },
        { "carts", "cart_concurrency_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "cart_concurrency_override", "TEXT NOT NULL DEFAULT 'multi'" },
        { "sets", "stable_set_id", "TEXT NOT NULL DEFAULT ''" },
        { "sets", "content_fingerprint", "TEXT NOT NULL DEFAULT ''" },
        { "sets", "source_package_id", "TEXT NULL" },
        { "sets", "last_fingerprinted_at", "TEXT NULL" },
        { "sets", "deleted_at", "TEXT NULL" },
        { "banks", "stable_bank_id", "TEXT NOT NULL DEFAULT ''" },
        { "banks", "bank_fingerprint", "TEXT NOT NULL DEFAULT ''" },
        { "banks", "source_package_id", "TEXT NULL" },
        { "banks", "last_fingerprinted_at", "TEXT NULL" },
        { "carts", "media_asset_id", "TEXT NOT NULL DEFAULT ''" },
        { "carts", "name_font_size", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "midi_channel", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "midi_note", "INTEGER NOT NULL DEFAULT -1" },
        { "banks", "midi_channel", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "keyboard_key", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "default_gain_db", "REAL NOT NULL DEFAULT 0.0" },
        { "banks", "default_fade_in_ms", "INTEGER NOT NULL DEFAULT 0" },
        { "banks", "default_fade_out_ms", "INTEGER NOT NULL DEFAULT 250" },
        { "carts", "audio_gain_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "audio_fade_in_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "audio_fade_out_state", "TEXT NOT NULL DEFAULT 'inherit'" },
        { "carts", "audio_gain_override_db", "REAL NOT NULL DEFAULT 0.0" },
        { "carts", "audio_fade_in_override_ms", "INTEGER NOT NULL DEFAULT 0" },
        { "carts", "audio_fade_out_override_ms", "INTEGER NOT NULL DEFAULT 250" },
    } };
    return list;
}

// audioIntentTablesAreCanonical accepts these tables only in exactly this form. A new column,
// default or constraint therefore also needs a change in the canonical texts below and in the
// column lists of that probe, or the tables made here would be classified as malformed.
const char* audioIntentCreateScript() noexcept
{
    // The line ends after the SQL comments are needed: without the last one, the first CREATE
    // TABLE would become part of the comment. The comments stand before the statement, so SQLite
    // does not keep them with the table. Placed inside the parentheses they would be stored and
    // break the comparison with the canonical text.
    return "-- Durable copy of the audio settings that writers older than schema 18 do\n"
           "-- not know. No foreign keys, indexes or triggers, on purpose: such a writer\n"
           "-- deletes and reinserts banks and carts when it saves, and a cascade would\n"
           "-- erase the only copy.\n"
           "CREATE TABLE IF NOT EXISTS v18_audio_bank_intent ("
           "bank_id INTEGER PRIMARY KEY, "
           "default_gain_db REAL NOT NULL, "
           "default_fade_in_ms INTEGER NOT NULL, "
           "default_fade_out_ms INTEGER NOT NULL);"
           "CREATE TABLE IF NOT EXISTS v18_audio_cart_intent ("
           "cart_id INTEGER PRIMARY KEY, "
           "bank_id INTEGER NOT NULL, "
           "slot INTEGER NOT NULL, "
           "audio_gain_state TEXT NOT NULL, "
           "audio_fade_in_state TEXT NOT NULL, "
           "audio_fade_out_state TEXT NOT NULL, "
           "audio_gain_override_db REAL NOT NULL, "
           "audio_fade_in_override_ms INTEGER NOT NULL, "
           "audio_fade_out_override_ms INTEGER NOT NULL);";
}

// Copies from the live tables to the intent tables, the opposite way to audioIntentRestoreScript.
// Whatever the live columns hold at that moment replaces the copy, so a restore that is still due
// has to run first; otherwise the values it would bring back are gone.
const char* audioIntentSeedScript() noexcept
{
    // Outside a transaction each of the four statements commits by itself, and a stop after the
    // DELETEs would leave the copy empty, so they belong in one. Values are copied without a range
    // check: a bank gain of 15.0 is stored as it is, and audioIntentRowsAreValid, whose limit is
    // 12.0, then rejects the copy.
    return "DELETE FROM v18_audio_cart_intent;"
           "DELETE FROM v18_audio_bank_intent;"
           "INSERT INTO v18_audio_bank_intent("
           "  bank_id, default_gain_db, default_fade_in_ms, default_fade_out_ms)"
           "SELECT id, default_gain_db, default_fade_in_ms, default_fade_out_ms FROM banks;"
           "INSERT INTO v18_audio_cart_intent("
           "  cart_id, bank_id, slot,"
           "  audio_gain_state, audio_fade_in_state, audio_fade_out_state,"
           "  audio_gain_override_db, audio_fade_in_override_ms, audio_fade_out_override_ms)"
           "SELECT id, bank_id, slot,"
           "       audio_gain_state, audio_fade_in_state, audio_fade_out_state,"
           "       audio_gain_override_db, audio_fade_in_override_ms, audio_fade_out_override_ms FROM carts;";
}

// Brings the copy back into the live columns. It checks neither ranges nor pairing, so those have
// to be settled with audioIntentRowsAreValid beforehand. A second run with the same copy writes
// the same values again.
const char* audioIntentRestoreScript() noexcept
{
    // Rows meet by id alone, and the bank_id and slot kept in the cart copy are not compared. If
    // cart 7 now stands for another pad, it still receives the old settings of cart 7; the place
    // check in audioIntentRowsAreValid is what notices this. A bank or cart without a copy keeps
    // its live values, and a copy without an owner is passed over.
    return "UPDATE banks SET"
           "  default_gain_db     = i.default_gain_db,"
           "  default_fade_in_ms  = i.default_fade_in_ms,"
           "  default_fade_out_ms = i.default_fade_out_ms "
           "FROM v18_audio_bank_intent AS i WHERE i.bank_id = banks.id;"
           "UPDATE carts SET"
           "  audio_gain_state           = i.audio_gain_state,"
           "  audio_fade_in_state        = i.audio_fade_in_state,"
           "  audio_fade_out_state       = i.audio_fade_out_state,"
           "  audio_gain_override_db     = i.audio_gain_override_db,"
           "  audio_fade_in_override_ms  = i.audio_fade_in_override_ms,"
           "  audio_fade_out_override_ms = i.audio_fade_out_override_ms "
           "FROM v18_audio_cart_intent AS i WHERE i.cart_id = carts.id;";
}

// A fixed order is needed because ALTER TABLE adds columns at the end, so SELECT * would give a
// different order in an updated file than in a new one. The cart_ columns come from
// columnAdditions, so a statement with this list cannot be prepared before those are in place.
const char* bankColumnList() noexcept
{
    // Code that reads or binds by position depends on this order: id is column 0, default_gain_db
    // 24 and default_fade_out_ms 26, of 27 in all. A name put in the middle shifts those after it.
    // The names carry no table prefix, so in a join with carts a name such as id or midi_note
    // would be ambiguous.
    return "id, idx, name, colour, grid_rows, grid_cols,"
           " default_routing_mode, default_output_bus, default_cue_to_headphones,"
           " auto_colour_mode, auto_colour_idx,"
           " cart_play_mode_state, cart_play_mode_override,"
           " cart_behavior_state,  cart_behavior_override,"
           " cart_concurrency_state, cart_concurrency_override,"
           " stable_bank_id, bank_fingerprint,"
           " source_package_id, last_fingerprinted_at,"
           " midi_note, midi_channel, keyboard_key,"
           " default_gain_db, default_fade_in_ms, default_fade_out_ms";
}

// Binds the set id as ?1, then play mode, behavior and concurrency as ?2 to ?4. While foreign keys
// are enforced the set must already have its row in sets, or the insert is refused.
const char* upsertSetSettingsSql() noexcept
{
    // For a new row the subquery finds nothing and COALESCE falls back to the current time. For an
    // existing row created_at is not in the update list and keeps its value, while updated_at
    // takes the time of this call. datetime('now') gives UTC as text in whole seconds, so two
    // saves within one second can carry the same stamp.
    return "INSERT INTO set_settings"
           "     (set_id, default_cart_play_mode, default_cart_behavior, default_cart_concurrency,"
           "      created_at, updated_at) "
           "VALUES (?1, ?2, ?3, ?4,"
           "        COALESCE((SELECT created_at FROM set_settings WHERE set_id=?1), datetime('now')),"
           "        datetime('now')) "
           "ON CONFLICT(set_id) DO UPDATE SET"
           "     default_cart_play_mode    = excluded.default_cart_play_mode,"
           "     default_cart_behavior     = excluded.default_cart_behavior,"
           "     default_cart_concurrency  = excluded.default_cart_concurrency,"
           "     updated_at                = excluded.updated_at;";
}

// The conflict target has to name exactly the columns of the table's primary key, or SQLite
// refuses to prepare the statement. The same key under two sets makes two rows; saving it again
// for one set replaces just the value. A NULL value is not a conflict of this kind and fails on
// NOT NULL.
const char* upsertSettingKvSql() noexcept
{
    return "INSERT INTO set_settings_kv (set_id, key, value) VALUES (?1, ?2, ?3) "
           "ON CONFLICT(set_id, key) DO UPDATE SET value = excluded.value;";
}

// The expected result of storedSqlIs for the bank table, so it has to be written the way that
// query leaves the text: lower case, with no blanks, line ends or double quotes. A capital letter
// or a space in here could never match, and every file with the tables would then be malformed.
const char* canonicalBankIntentSql() noexcept
{
    return "createtablev18_audio_bank_intent(bank_idintegerprimarykey,default_gain_dbrealnotnull,"
           "default_fade_in_msintegernotnull,default_fade_out_msintegernotnull)";
}

// The same form for the cart table. Commas and parentheses stay, and column order counts: "slot
// INTEGER NOT NULL, " in the create script appears here as "slotintegernotnull,".
const char* canonicalCartIntentSql() noexcept
{
    return "createtablev18_audio_cart_intent(cart_idintegerprimarykey,bank_idintegernotnull,slotintegernotnull,"
           "audio_gain_statetextnotnull,audio_fade_in_statetextnotnull,audio_fade_out_statetextnotnull,"
           "audio_gain_override_dbrealnotnull,audio_fade_in_override_msintegernotnull,"
           "audio_fade_out_override_msintegernotnull)";
}

} // namespace tarvelo::setfile
