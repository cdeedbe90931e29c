#pragma once

#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// The SQL that puts one audio file into a media library (made by
// MediaLibrary::open) as the asset "Deck Track" and makes it the deck's run
// order, its only row: what the whole-program tests and benchmarks of an
// idle deck start from. The file's length in milliseconds is its cached
// duration.
inline juce::String deckRunOrderSql (const juce::File& track, int durationMs)
{
    const auto path = track.getFullPathName().replace ("'", "''");
    const auto ms = juce::String (durationMs);
    return "INSERT INTO media_assets (id, title, original_source_path, channels, source_path_key, duration_ms) "
           "VALUES ('media_0000000010e1', 'Deck Track', '" + path + "', 2, '" + path.toLowerCase() + "', " + ms + ");"
           "INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec) VALUES "
           "('variant_10e1', 'media_0000000010e1', 'source_reference', '" + path + "', '"
           + track.getFileExtension().substring (1).toLowerCase() + "');"
           "INSERT INTO deck_queue (id, position, media_asset_id, title_cache, duration_ms_cache) VALUES "
           "(1, 0, 'media_0000000010e1', 'Deck Track', " + ms + ");"
           "INSERT INTO meta (key, value) VALUES ('deck_queue_row_id_high_water', '1') "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value;";
}

} // namespace tarvelo::test
