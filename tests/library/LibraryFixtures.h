#pragma once

// Old "media.db" files, written with plain SQL as earlier versions of the
// program left them.
#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// A version 3 file: assets without source keys or loudness columns, their
// variants, the watched folders; no later table.
inline constexpr const char* version3MediaDbSql =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE media_assets (id TEXT PRIMARY KEY, title TEXT NOT NULL, original_filename TEXT NOT NULL DEFAULT '',"
    " original_source_path TEXT NOT NULL DEFAULT '', duration_ms INTEGER NOT NULL DEFAULT 0,"
    " sample_rate INTEGER NOT NULL DEFAULT 0, channels INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT '',"
    " date_imported TEXT NOT NULL DEFAULT '', parent_folder_path TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE media_variants (id TEXT PRIMARY KEY,"
    " media_asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE, variant_type TEXT NOT NULL,"
    " file_path TEXT NOT NULL, codec TEXT NOT NULL DEFAULT '', sample_rate INTEGER NOT NULL DEFAULT 0,"
    " channels INTEGER NOT NULL DEFAULT 0, file_size INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX idx_media_variants_asset ON media_variants(media_asset_id);"
    "CREATE TABLE watched_folders (id TEXT PRIMARY KEY, folder_path TEXT NOT NULL, folder_path_key TEXT NOT NULL UNIQUE,"
    " display_name TEXT NOT NULL DEFAULT '', enabled INTEGER NOT NULL DEFAULT 1, recursive INTEGER NOT NULL DEFAULT 1,"
    " last_scan_at TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', updated_at TEXT NOT NULL DEFAULT '');"
    "INSERT INTO meta VALUES ('schema_version', '3');";

// Two assets of a version 3 file, imported from the given source paths.
inline juce::String version3AssetsSql (const juce::String& firstPath, const juce::String& secondPath)
{
    return "INSERT INTO media_assets (id, title, original_source_path, duration_ms, sample_rate, channels,"
           " date_imported) VALUES ('media_00000000000a', 'First', '"
           + firstPath + "', 5000, 44100, 2, '2020-01-01T10:00:00.000Z'), ('media_00000000000b', 'Second', '"
           + secondPath + "', 6000, 44100, 2, '2020-01-02T10:00:00.000Z');";
}

} // namespace tarvelo::test
