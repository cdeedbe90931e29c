#pragma once

#include <array>

namespace tarvelo::setfile
{

// The SQL that defines a ".tarvelo" Set file of the current schema. The
// store runs these texts on every read-write open; each one is additive and
// safe to repeat.

inline constexpr int schemaVersion = 19;

// "meta" markers: exactly one text row holding '1'.
inline constexpr const char* audioInheritanceMigratedKey = "v18_audio_inheritance_migrated";
inline constexpr const char* audioIntentOwnerInitializedKey = "v18_audio_intent_owner_initialized";
inline constexpr const char* truePeakRepairedKey = "s15_truepeak_repaired";
inline constexpr const char* schemaVersionKey = "schema_version";

// Every base table and index (IF NOT EXISTS), led by "PRAGMA foreign_keys = ON;".
// The Bank and cue pad playback columns and carts.media_asset_id are not in
// it: every file, a new one included, receives them from columnAdditions.
const char* createScript() noexcept;

// One ALTER TABLE ... ADD COLUMN of the additive column list. On a file that
// already has the column SQLite answers "duplicate column", the normal case.
struct ColumnAddition
{
    const char* table;
    const char* column;
    const char* declaration;
};

const std::array<ColumnAddition, 60>& columnAdditions() noexcept;

// The two durable audio intent tables (no foreign keys, on purpose).
const char* audioIntentCreateScript() noexcept;

// Rewrites both intent tables from the live banks and carts columns.
const char* audioIntentSeedScript() noexcept;

// Puts the durable audio intent back into banks and carts.
const char* audioIntentRestoreScript() noexcept;

// The banks columns the store reads and writes, in the order of its
// statements (27 columns).
const char* bankColumnList() noexcept;

// Upserts shared by the save and the closed-file writes.
// ?1 set id, ?2..?4 play mode, behaviour and concurrency texts.
const char* upsertSetSettingsSql() noexcept;
// ?1 set id, ?2 key, ?3 value.
const char* upsertSettingKvSql() noexcept;

// The stored CREATE texts of the intent tables, lower-cased and stripped of
// blanks, tabs, line breaks and double quotes.
const char* canonicalBankIntentSql() noexcept;
const char* canonicalCartIntentSql() noexcept;

} // namespace tarvelo::setfile
