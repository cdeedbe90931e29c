// MediaLibrary: saved playlists, named snapshots of deck queue rows: the name
// rule and the reads (the list, a playlist's rows and definition, its rows
// for export, the path identities of the library's assets). The writes are in
// MediaLibrarySavedPlaylistWrites.cpp, the loads into the deck queue in
// MediaLibrarySavedPlaylistLoads.cpp.
#include "library/MediaLibrary.h"

namespace tarvelo
{

// Only a trimmed copy is judged and the caller's string stays as it was. Spaces at the ends do not
// count, spaces inside do, and length is in characters, not bytes. "  Friday  " is judged as 6
// characters and passes, a name of three spaces trims to nothing and fails, 80 characters pass and
// 81 fail.
bool isValidSavedPlaylistName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isNotEmpty() && trimmed.length() <= 80;
}

// The list is emptied before anything can fail, so a false return leaves it empty. A closed
// database returns false without writing lastError; a failed prepare or read does set it.
bool MediaLibrary::listSavedPlaylists (std::vector<SavedPlaylistSummary>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
    // The LEFT JOIN keeps a playlist that has no items. COUNT(i.position) skips the NULL such a
    // row carries and gives 0, where COUNT(*) would give 1. The id settles the order of names that
    // differ only in case.
    auto select = database.prepare ("SELECT p.id, p.display_name, COUNT(i.position) FROM deck_saved_playlists p LEFT JOIN "
                                    "deck_saved_playlist_items i ON i.playlist_id = p.id GROUP BY p.id, p.display_name "
                                    "ORDER BY p.display_name COLLATE NOCASE, p.id;");
    if (! select)
    {
        lastError = "Saved playlist inventory prepare failed: " + database.lastError();
        return false;
    }
    while (select.step())
        out.push_back ({ select.columnText (0), select.columnText (1), select.columnInt (2) });
    // The loop ends the same way at the last row and on an error, so this test is what stops a
    // partial list from passing as a complete one.
    if (select.failed())
    {
        out.clear();
        lastError = "Saved playlist inventory read failed: " + database.lastError();
        return false;
    }
    return true;
}

// The caller must already hold connectionMutex, as readSavedPlaylistItems does. Positions are
// handed over as stored and gaps are accepted, unlike in readSavedPlaylistForExport. A closed
// database or an empty id returns false with lastError unchanged.
bool MediaLibrary::readSavedPlaylistItemsLocked (const juce::String& playlistId, std::vector<DeckQueueRow>& out)
{
    out.clear();
    if (! database.isOpen() || playlistId.isEmpty())
        return false;
    {
        // The header is looked up first because the items query returns no rows both for an
        // unknown playlist and for an empty one. The unknown one is an error here; the empty one
        // succeeds with no rows. The inner block ends this statement before the next one is
        // prepared.
        auto header = database.prepare ("SELECT 1 FROM deck_saved_playlists WHERE id = ?1;");
        if (! header)
        {
            lastError = "Saved playlist header prepare failed: " + database.lastError();
            return false;
        }
        if (! bindTextChecked (header, 1, playlistId, "Saved playlist header"))
            return false;
        if (! header.step())
        {
            // No row can mean a failed read or a missing playlist, and failed() decides which
            // message is stored.
            lastError = header.failed() ? "Saved playlist header read failed: " + database.lastError()
                                        : juce::String ("Saved playlist read failed: playlist was not found.");
            return false;
        }
    }
    auto items = database.prepare ("SELECT i.position, i.media_asset_id, i.title_cache, i.duration_ms_cache FROM "
                                   "deck_saved_playlist_items i INNER JOIN deck_saved_playlists p ON p.id = i.playlist_id "
                                   "WHERE p.id = ?1 ORDER BY i.position;");
    if (! items)
    {
        lastError = "Saved playlist read prepare failed: " + database.lastError();
        return false;
    }
    if (! bindTextChecked (items, 1, playlistId, "Saved playlist items"))
        return false;
    // The last member has no column in the items table, so it is filled with 0.
    while (items.step())
        out.push_back ({ items.columnInt (0), items.columnText (1), items.columnText (2), items.columnInt (3), 0 });
    if (items.failed())
    {
        out.clear();
        lastError = "Saved playlist read failed: " + database.lastError();
        return false;
    }
    return true;
}

// One hold spans both statements of the locked read, so no other user of this mutex can change the
// playlist between the header check and the items.
bool MediaLibrary::readSavedPlaylistItems (const juce::String& playlistId, std::vector<DeckQueueRow>& out)
{
    const ConnectionHold connection (connectionMutex);
    return readSavedPlaylistItemsLocked (playlistId, out);
}

// The result is built in a local record and moved out at the very end, so a false return leaves
// the caller with a blank record, never a header without its items.
bool MediaLibrary::readSavedPlaylistDefinition (const juce::String& playlistId, SavedPlaylistRecord& out)
{
    out = {};
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || playlistId.isEmpty())
        return false;
    SavedPlaylistRecord record;
    auto header = database.prepare ("SELECT id, display_name, created_at, updated_at FROM deck_saved_playlists WHERE id = ?1;");
    if (! header)
    {
        lastError = "Saved playlist definition header prepare failed: " + database.lastError();
        return false;
    }
    if (! bindTextChecked (header, 1, playlistId, "Saved playlist definition header"))
        return false;
    if (! header.step())
    {
        lastError = header.failed() ? "Saved playlist definition header read failed: " + database.lastError()
                                    : juce::String ("Saved playlist definition read failed: playlist was not found.");
        return false;
    }
    record.id = header.columnText (0);
    record.displayName = header.columnText (1);
    record.createdAt = header.columnText (2);
    record.updatedAt = header.columnText (3);
    // No join to the header is needed, since the row was found just above under the same hold. A
    // playlist without items still succeeds, with an empty item list.
    auto items = database.prepare ("SELECT position, media_asset_id, title_cache, duration_ms_cache FROM "
                                   "deck_saved_playlist_items WHERE playlist_id = ?1 ORDER BY position;");
    if (! items)
    {
        lastError = "Saved playlist definition items prepare failed: " + database.lastError();
        return false;
    }
    if (! bindTextChecked (items, 1, playlistId, "Saved playlist definition items"))
        return false;
    while (items.step())
        record.items.push_back ({ items.columnInt (0), items.columnText (1), items.columnText (2), items.columnInt (3), 0 });
    if (items.failed())
    {
        lastError = "Saved playlist definition items read failed: " + database.lastError();
        return false;
    }
    out = std::move (record);
    return true;
}

// Gives one entry per playlist position, each with the file paths known for its asset, best
// candidate first. It is stricter than the other reads: positions must run 0, 1, 2 and so on
// without a gap, or the whole read is refused and the list emptied. Here a closed database or an
// empty id does set lastError.
bool MediaLibrary::readSavedPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportRow>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || playlistId.isEmpty())
    {
        lastError = "Saved playlist export read failed: database or playlist ID is unavailable.";
        return false;
    }
    // Two answers come back: the return value tells whether the lookup worked, and this flag
    // whether the playlist is there.
    bool exists = false;
    if (! savedPlaylistExists (playlistId, "Saved playlist export header", "Saved playlist export header prepare failed: ",
                               "Saved playlist export header read failed: ", exists))
        return false;
    if (! exists)
    {
        lastError = "Saved playlist export read failed: playlist was not found.";
        return false;
    }
    // The variant types are filtered in the ON clause, because a WHERE on them would drop items
    // whose asset has no such variant and so leave false gaps in the positions. An item with both
    // kinds comes back as two rows with the same position, the copy before the source reference.
    auto select = database.prepare (
        "SELECT i.position, i.media_asset_id, i.title_cache, i.duration_ms_cache, v.variant_type, v.file_path FROM "
        "deck_saved_playlist_items i LEFT JOIN media_variants v ON v.media_asset_id = i.media_asset_id AND "
        "v.variant_type IN ('original_copy', 'source_reference') WHERE i.playlist_id = ?1 ORDER BY i.position, CASE "
        "v.variant_type WHEN 'original_copy' THEN 0 WHEN 'source_reference' THEN 1 ELSE 2 END, v.rowid;");
    if (! select)
    {
        lastError = "Saved playlist export items prepare failed: " + database.lastError();
        return false;
    }
    if (! bindTextChecked (select, 1, playlistId, "Saved playlist export items"))
        return false;
    // Traced on positions 0, 0, 1: the first row opens an entry and expected becomes 1, the second
    // equals previous and only adds a path, the third matches expected and opens the next entry.
    // Positions 0, 2 are refused at 2, as 1 was expected.
    std::int64_t expected = 0;
    std::int64_t previous = -1;
    bool first = true;
    while (select.step())
    {
        // SQLite can keep text or a real number in an INTEGER column, and reading it as an integer
        // would convert it silently. "abc" would become 0 and could pass as a valid first
        // position.
        if (select.columnType (0) != 0)
        {
            lastError = "Saved playlist export definition malformed: position storage class "
                        + sqliteColumnTypeName (select.columnType (0)) + " found, expected dense position "
                        + juce::String (expected) + " with integer storage.";
            out.clear();
            return false;
        }
        const auto position = select.columnInt64 (0);
        if (position > 2147483647LL)
        {
            lastError = "Saved playlist export definition malformed: position " + juce::String (position)
                        + " is outside supported range 0.." + juce::String (2147483647) + ", expected dense position "
                        + juce::String (expected) + ".";
            out.clear();
            return false;
        }
        // The first flag matters for a stored position of -1. It equals the starting value of
        // previous, so without the flag it would count as a repeat and reach out.back() on an
        // empty list; with it, the row is refused as not being 0.
        if (first || position != previous)
        {
            if (position != expected)
            {
                lastError = "Saved playlist export definition malformed: position " + juce::String (position)
                            + " found, expected " + juce::String (expected) + ".";
                out.clear();
                return false;
            }
            out.push_back ({ select.columnText (1), select.columnText (2), select.columnInt (3), {} });
            ++expected;
            previous = position;
            first = false;
        }
        const auto path = select.columnText (5);
        auto& paths = out.back().filePaths;
        // A path shared by the copy and the source reference is listed once, at its earlier place.
        // The comparison is exact, so paths that differ in case both stay.
        if (path.isNotEmpty() && std::find (paths.begin(), paths.end(), path) == paths.end())
            paths.push_back (path);
    }
    if (select.failed())
    {
        out.clear();
        lastError = "Saved playlist export items read failed: " + database.lastError();
        return false;
    }
    return true;
}

// Flattens the library into path entries that each carry the asset's id, title and duration, so a
// path can be matched to its asset without further queries. Rowid order makes the result
// repeatable while the tables do not change.
bool MediaLibrary::snapshotPlaylistPathIdentity (std::vector<PlaylistPathIdentity>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Playlist path identity snapshot failed: database is not open.";
        return false;
    }
    auto select = database.prepare ("SELECT a.id, a.title, a.duration_ms, a.original_source_path, v.file_path FROM "
                                    "media_assets a LEFT JOIN media_variants v ON v.media_asset_id = a.id ORDER BY "
                                    "a.rowid, v.rowid;");
    if (! select)
    {
        lastError = "Playlist path identity snapshot prepare failed: " + database.lastError();
        return false;
    }
    while (select.step())
    {
        const auto id = select.columnText (0), title = select.columnText (1);
        const int duration = select.columnInt (2);
        // Runs once per joined row, so the source path repeats with each variant. An asset with
        // two variants and no blank paths gives four entries: source, first variant, source,
        // second variant. One without variants gives just its source path. Callers must expect the
        // same path more than once.
        for (const auto& path : { select.columnText (3), select.columnText (4) })
            if (path.isNotEmpty())
                out.push_back ({ path, id, title, duration });
    }
    if (select.failed())
    {
        out.clear();
        lastError = "Playlist path identity snapshot read failed: " + database.lastError();
        return false;
    }
    return true;
}

} // namespace tarvelo
