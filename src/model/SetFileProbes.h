#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

class SQLiteDatabase;

// Read-only probes that classify the version stamps, the markers and the
// durable audio intent copy of a Set file. The version gate, the schema
// update and the save all decide from them.
//
// Every probe is fail-closed: a statement that cannot be prepared, or gives
// no row where one is expected, answers `malformed`, false or `unverifiable`,
// never `absent` or `matches`. They never write.

enum class MetaTableState : std::int32_t
{
    absent = 0,
    canonical = 1,
    malformed = 2
};

struct StoredSchemaVersion
{
    enum class Status : std::int32_t
    {
        absent = 0,
        valid = 1,
        malformed = 2
    };

    Status status = Status::absent;
    std::int32_t version = 0; // 0 unless valid

    bool isValid() const noexcept { return status == Status::valid; }
};

enum class MetaMarkerState : std::int32_t
{
    absent = 0,
    set = 1,
    malformed = 2
};

enum class AudioIntentOwnerState : std::int32_t
{
    absent = 0,
    canonicalEmpty = 1,
    canonicalWithRows = 2,
    malformed = 3
};

enum class AudioIntentVerdict : std::int32_t
{
    matches = 0,
    differs = 1,
    unverifiable = 2
};

// The "meta" table: one TEXT primary key "key", one TEXT NOT NULL "value",
// no other index, no trigger.
MetaTableState probeMetaTable (SQLiteDatabase&);

// meta "schema_version": one text row holding a plain decimal number.
StoredSchemaVersion readStoredSchemaVersion (SQLiteDatabase&);

// A marker: absent, or exactly one text row holding "1".
MetaMarkerState readMetaMarker (SQLiteDatabase&, const juce::String& key);

// Both intent tables exist exactly in their canonical form.
bool audioIntentTablesAreCanonical (SQLiteDatabase&);

AudioIntentOwnerState probeAudioIntentOwner (SQLiteDatabase&);

// canonicalEmpty or canonicalWithRows.
constexpr bool isCanonicalOwner (AudioIntentOwnerState o) noexcept
{
    return o == AudioIntentOwnerState::canonicalEmpty || o == AudioIntentOwnerState::canonicalWithRows;
}

// Every intent row is in range and pairs one to one with a Bank or cue pad
// of the same place.
bool audioIntentRowsAreValid (SQLiteDatabase&);

// Whether the live audio columns of banks and carts equal the intent copy.
AudioIntentVerdict verifyAudioIntentOwner (SQLiteDatabase&);

// PRAGMA user_version, or false when it cannot be read.
bool readUserVersion (SQLiteDatabase&, std::int32_t& version);

} // namespace tarvelo
