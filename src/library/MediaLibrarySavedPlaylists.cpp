// MediaLibrary: saved playlists, named snapshots of deck queue rows. Every
// write runs in one BEGIN IMMEDIATE transaction that any exit without COMMIT
// rolls back; an edit made in a dialog is checked against the stored rows so
// that a concurrent change refuses it instead of being overwritten.
#include "library/MediaLibrary.h"

#include "library/MediaTimestamps.h"

namespace tarvelo
{

bool isValidSavedPlaylistName (const juce::String& name)
{
    const auto trimmed = name.trim();
    return trimmed.isNotEmpty() && trimmed.length() <= 80;
}

namespace
{
juce::String normalizedPlaylistName (const juce::String& name)
{
    return name.trim().toLowerCase();
}

} // namespace

bool MediaLibrary::listSavedPlaylists (std::vector<SavedPlaylistSummary>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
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
    if (select.failed())
    {
        out.clear();
        lastError = "Saved playlist inventory read failed: " + database.lastError();
        return false;
    }
    return true;
}

bool MediaLibrary::readSavedPlaylistItemsLocked (const juce::String& playlistId, std::vector<DeckQueueRow>& out)
{
    out.clear();
    if (! database.isOpen() || playlistId.isEmpty())
        return false;
    {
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

bool MediaLibrary::readSavedPlaylistItems (const juce::String& playlistId, std::vector<DeckQueueRow>& out)
{
    const ConnectionHold connection (connectionMutex);
    return readSavedPlaylistItemsLocked (playlistId, out);
}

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

bool MediaLibrary::insertSavedPlaylistItems (const juce::String& playlistId, const std::vector<DeckQueueRow>& items,
                                             const juce::String& prefix)
{
    auto insert = database.prepare ("INSERT INTO deck_saved_playlist_items (playlist_id, position, media_asset_id, "
                                    "title_cache, duration_ms_cache) VALUES (?1, ?2, ?3, ?4, ?5);");
    if (! insert)
    {
        lastError = prefix + " prepare failed: " + database.lastError();
        return false;
    }
    int position = 0;
    for (const auto& item : items)
    {
        if (item.mediaAssetId.isEmpty())
            continue;
        insert.reset();
        if (! bindTextChecked (insert, 1, playlistId, prefix) || ! bindIntChecked (insert, 2, position, prefix)
            || ! bindTextChecked (insert, 3, item.mediaAssetId, prefix) || ! bindTextChecked (insert, 4, item.titleCache, prefix)
            || ! bindIntChecked (insert, 5, item.durationMsCache, prefix))
            return false;
        insert.step();
        if (insert.failed())
        {
            lastError = prefix + " failed: " + database.lastError();
            return false;
        }
        ++position;
    }
    return true;
}

MediaLibrary::SavedPlaylistSaveStatus MediaLibrary::saveSavedPlaylist (const juce::String& name,
                                                                       const std::vector<DeckQueueRow>& items,
                                                                       bool allowOverwrite, juce::String& playlistId,
                                                                       bool allowEmpty)
{
    using Status = SavedPlaylistSaveStatus;
    playlistId.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return Status::Failed;
    if (! isValidSavedPlaylistName (name))
        return Status::InvalidName;
    const auto displayName = name.trim();
    const auto normalized = normalizedPlaylistName (name);
    const bool anyItem = std::any_of (items.begin(), items.end(), [] (const DeckQueueRow& r) { return r.mediaAssetId.isNotEmpty(); });
    if (! anyItem && ! allowEmpty)
        return Status::Empty;

    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist transaction failed: " + database.lastError();
        return Status::Failed;
    }
    juce::String existingId;
    {
        auto duplicate = database.prepare ("SELECT id FROM deck_saved_playlists WHERE normalized_name = ?1 COLLATE NOCASE;");
        if (! duplicate)
        {
            lastError = "Saved playlist duplicate check failed: " + database.lastError();
            return Status::Failed;
        }
        if (! bindTextChecked (duplicate, 1, normalized, "Saved playlist duplicate check"))
            return Status::Failed;
        if (duplicate.step())
            existingId = duplicate.columnText (0);
        else if (duplicate.failed())
        {
            lastError = "Saved playlist duplicate read failed: " + database.lastError();
            return Status::Failed;
        }
    }
    if (existingId.isNotEmpty() && ! allowOverwrite)
        return Status::DuplicateName;

    const auto now = mediaTimestampNow();
    auto id = existingId;
    if (id.isNotEmpty())
    {
        auto update = database.prepare ("UPDATE deck_saved_playlists SET display_name = ?1, normalized_name = ?2, "
                                        "updated_at = ?3 WHERE id = ?4;");
        if (! update)
        {
            lastError = "Saved playlist overwrite prepare failed: " + database.lastError();
            return Status::Failed;
        }
        const juce::String label ("Saved playlist overwrite");
        if (! bindTextChecked (update, 1, displayName, label) || ! bindTextChecked (update, 2, normalized, label)
            || ! bindTextChecked (update, 3, now, label) || ! bindTextChecked (update, 4, id, label))
            return Status::Failed;
        update.step();
        if (update.failed())
        {
            lastError = "Saved playlist overwrite failed: " + database.lastError();
            return Status::Failed;
        }
        auto reset = database.prepare ("DELETE FROM deck_saved_playlist_items WHERE playlist_id = ?1;");
        if (! reset)
        {
            lastError = "Saved playlist item reset prepare failed: " + database.lastError();
            return Status::Failed;
        }
        if (! bindTextChecked (reset, 1, id, "Saved playlist item reset"))
            return Status::Failed;
        reset.step();
        if (reset.failed())
        {
            lastError = "Saved playlist item reset failed: " + database.lastError();
            return Status::Failed;
        }
    }
    else
    {
        id = newSavedPlaylistId();
        auto insert = database.prepare ("INSERT INTO deck_saved_playlists (id, display_name, normalized_name, created_at, "
                                        "updated_at) VALUES (?1, ?2, ?3, ?4, ?4);");
        if (! insert)
        {
            lastError = "Saved playlist insert prepare failed: " + database.lastError();
            return Status::Failed;
        }
        const juce::String label ("Saved playlist insert");
        if (! bindTextChecked (insert, 1, id, label) || ! bindTextChecked (insert, 2, displayName, label)
            || ! bindTextChecked (insert, 3, normalized, label) || ! bindTextChecked (insert, 4, now, label))
            return Status::Failed;
        insert.step();
        if (insert.failed())
        {
            lastError = "Saved playlist insert failed: " + database.lastError();
            return Status::Failed;
        }
    }
    if (! insertSavedPlaylistItems (id, items, "Saved playlist item insert"))
        return Status::Failed;
    if (! database.commit())
    {
        lastError = "Saved playlist commit failed: " + database.lastError();
        return Status::Failed;
    }
    transaction.active = false;
    playlistId = id;
    return Status::Ok;
}

bool MediaLibrary::savedPlaylistExists (const juce::String& playlistId, const juce::String& label,
                                        const juce::String& prepareText, const juce::String& stepText, bool& exists)
{
    exists = false;
    auto lookup = database.prepare ("SELECT 1 FROM deck_saved_playlists WHERE id = ?1;");
    if (! lookup)
    {
        lastError = prepareText + database.lastError();
        return false;
    }
    if (label.isNotEmpty() ? ! bindTextChecked (lookup, 1, playlistId, label) : ! lookup.bindText (1, playlistId))
        return false;
    exists = lookup.step();
    if (! exists && lookup.failed())
    {
        lastError = stepText + database.lastError();
        return false;
    }
    return true;
}

bool MediaLibrary::savedPlaylistNameClash (const juce::String& normalized, const juce::String& playlistId,
                                           const juce::String& label, const juce::String& prepareText,
                                           const juce::String& stepText, bool& clash)
{
    clash = false;
    auto check = database.prepare ("SELECT 1 FROM deck_saved_playlists WHERE normalized_name = ?1 COLLATE NOCASE AND id "
                                   "<> ?2 LIMIT 1;");
    if (! check)
    {
        lastError = prepareText + database.lastError();
        return false;
    }
    if (! bindTextChecked (check, 1, normalized, label) || ! bindTextChecked (check, 2, playlistId, label))
        return false;
    clash = check.step();
    if (! clash && check.failed())
    {
        lastError = stepText + database.lastError();
        return false;
    }
    return true;
}

MediaLibrary::SavedPlaylistRenameStatus MediaLibrary::renameSavedPlaylist (const juce::String& playlistId,
                                                                           const juce::String& newName)
{
    using Status = SavedPlaylistRenameStatus;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist rename failed: database is not open.";
        return Status::Failed;
    }
    if (! isValidSavedPlaylistName (newName))
        return Status::InvalidName;
    if (playlistId.isEmpty())
        return Status::NotFound;
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist rename transaction failed: " + database.lastError();
        return Status::Failed;
    }
    bool exists = false, clash = false;
    if (! savedPlaylistExists (playlistId, "Saved playlist rename lookup", "Saved playlist rename lookup prepare failed: ",
                               "Saved playlist rename lookup failed: ", exists))
        return Status::Failed;
    if (! exists)
        return Status::NotFound;
    const auto normalized = normalizedPlaylistName (newName);
    if (! savedPlaylistNameClash (normalized, playlistId, "Saved playlist rename duplicate check",
                                  "Saved playlist rename duplicate check prepare failed: ",
                                  "Saved playlist rename duplicate check failed: ", clash))
        return Status::Failed;
    if (clash)
        return Status::DuplicateName;
    auto update = database.prepare ("UPDATE deck_saved_playlists SET display_name = ?1, normalized_name = ?2, updated_at "
                                    "= ?3 WHERE id = ?4;");
    if (! update)
    {
        lastError = "Saved playlist rename update prepare failed: " + database.lastError();
        return Status::Failed;
    }
    const juce::String label ("Saved playlist rename update");
    if (! bindTextChecked (update, 1, newName.trim(), label) || ! bindTextChecked (update, 2, normalized, label)
        || ! bindTextChecked (update, 3, mediaTimestampNow(), label) || ! bindTextChecked (update, 4, playlistId, label))
        return Status::Failed;
    update.step();
    if (update.failed())
    {
        lastError = "Saved playlist rename update failed: " + database.lastError();
        return Status::Failed;
    }
    if (! database.commit())
    {
        lastError = "Saved playlist rename commit failed: " + database.lastError();
        return Status::Failed;
    }
    transaction.active = false;
    return Status::Ok;
}

MediaLibrary::SavedPlaylistUpdateStatus
    MediaLibrary::updateSavedPlaylistDefinition (const juce::String& playlistId, const juce::String& name,
                                                 const std::vector<DeckQueueRow>& editedItems,
                                                 const std::vector<int>& removedPositions)
{
    using Status = SavedPlaylistUpdateStatus;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist definition update failed: database is not open.";
        return Status::Failed;
    }
    if (! isValidSavedPlaylistName (name))
        return Status::InvalidName;
    if (playlistId.isEmpty())
        return Status::NotFound;
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist definition transaction failed: " + database.lastError();
        return Status::Failed;
    }
    bool exists = false, clash = false;
    if (! savedPlaylistExists (playlistId, "Saved playlist definition lookup",
                               "Saved playlist definition lookup prepare failed: ", "Saved playlist definition lookup failed: ",
                               exists))
        return Status::Failed;
    if (! exists)
        return Status::NotFound;
    const auto normalized = normalizedPlaylistName (name);
    if (! savedPlaylistNameClash (normalized, playlistId, "Saved playlist definition duplicate check",
                                  "Saved playlist definition duplicate check prepare failed: ",
                                  "Saved playlist definition duplicate check failed: ", clash))
        return Status::Failed;
    if (clash)
        return Status::DuplicateName;

    std::vector<DeckQueueRow> stored;
    {
        auto read = database.prepare ("SELECT position, media_asset_id, title_cache, duration_ms_cache FROM "
                                      "deck_saved_playlist_items WHERE playlist_id = ?1 ORDER BY position;");
        if (! read)
        {
            lastError = "Saved playlist definition item read prepare failed: " + database.lastError();
            return Status::Failed;
        }
        if (! bindTextChecked (read, 1, playlistId, "Saved playlist definition item read"))
            return Status::Failed;
        while (read.step())
            stored.push_back ({ read.columnInt (0), read.columnText (1), read.columnText (2), read.columnInt (3), 0 });
        if (read.failed())
        {
            lastError = "Saved playlist definition item read failed: " + database.lastError();
            return Status::Failed;
        }
    }

    const int n = (int) stored.size();
    std::vector<bool> accounted ((size_t) n, false);
    std::vector<DeckQueueRow> result;
    for (const auto& item : editedItems)
    {
        if (item.position == -1)
        {
            const auto asset = item.mediaAssetId.isNotEmpty() ? findAssetById (item.mediaAssetId) : std::nullopt;
            if (! asset)
                return Status::ItemMismatch;
            result.push_back ({ 0, asset->id, asset->title, asset->durationMs, 0 });
            continue;
        }
        if (item.position < 0 || item.position >= n || accounted[(size_t) item.position])
            return Status::PositionsChanged;
        accounted[(size_t) item.position] = true;
        const auto& was = stored[(size_t) item.position];
        if (was.position != item.position || was.mediaAssetId != item.mediaAssetId || was.titleCache != item.titleCache
            || was.durationMsCache != item.durationMsCache || item.mediaAssetId.isEmpty())
            return Status::ItemMismatch;
        result.push_back (was);
    }
    for (const auto p : removedPositions)
    {
        if (p < 0 || p >= n || accounted[(size_t) p])
            return Status::PositionsChanged;
        accounted[(size_t) p] = true;
    }
    if (std::find (accounted.begin(), accounted.end(), false) != accounted.end())
        return Status::PositionsChanged;

    auto update = database.prepare ("UPDATE deck_saved_playlists SET display_name = ?1, normalized_name = ?2, updated_at "
                                    "= ?3 WHERE id = ?4;");
    if (! update)
    {
        lastError = "Saved playlist definition header update prepare failed: " + database.lastError();
        return Status::Failed;
    }
    const juce::String label ("Saved playlist definition header update");
    if (! bindTextChecked (update, 1, name.trim(), label) || ! bindTextChecked (update, 2, normalized, label)
        || ! bindTextChecked (update, 3, mediaTimestampNow(), label) || ! bindTextChecked (update, 4, playlistId, label))
        return Status::Failed;
    update.step();
    if (update.failed())
    {
        lastError = "Saved playlist definition header update failed: " + database.lastError();
        return Status::Failed;
    }
    auto remove = database.prepare ("DELETE FROM deck_saved_playlist_items WHERE playlist_id = ?1;");
    if (! remove)
    {
        lastError = "Saved playlist definition item delete prepare failed: " + database.lastError();
        return Status::Failed;
    }
    if (! bindTextChecked (remove, 1, playlistId, "Saved playlist definition item delete"))
        return Status::Failed;
    remove.step();
    if (remove.failed())
    {
        lastError = "Saved playlist definition item delete failed: " + database.lastError();
        return Status::Failed;
    }
    if (! insertSavedPlaylistItems (playlistId, result, "Saved playlist definition item insert"))
        return Status::Failed;
    if (! database.commit())
    {
        lastError = "Saved playlist definition commit failed: " + database.lastError();
        return Status::Failed;
    }
    transaction.active = false;
    return Status::Ok;
}

bool MediaLibrary::deleteSavedPlaylist (const juce::String& playlistId)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist delete failed: database is not open.";
        return false;
    }
    if (playlistId.isEmpty())
    {
        lastError = "Saved playlist delete failed: playlist id is empty.";
        return false;
    }
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist delete transaction failed: " + database.lastError();
        return false;
    }
    bool exists = false;
    if (! savedPlaylistExists (playlistId, {}, "Saved playlist delete lookup prepare failed: ",
                               "Saved playlist delete lookup failed: ", exists))
        return false;
    if (! exists)
    {
        lastError = "Saved playlist delete failed: playlist was not found.";
        return false;
    }
    for (const auto& [part, sql] : { std::pair<const char*, const char*> { "item", "DELETE FROM deck_saved_playlist_items WHERE playlist_id = ?1;" },
                                      std::pair<const char*, const char*> { "header", "DELETE FROM deck_saved_playlists WHERE id = ?1;" } })
    {
        auto remove = database.prepare (sql);
        if (! remove)
        {
            lastError = juce::String ("Saved playlist ") + part + " delete prepare failed: " + database.lastError();
            return false;
        }
        remove.bindText (1, playlistId);
        remove.step();
        if (remove.failed())
        {
            lastError = juce::String ("Saved playlist ") + part + " delete failed: " + database.lastError();
            return false;
        }
    }
    if (! database.commit())
    {
        lastError = "Saved playlist delete commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    return true;
}

bool MediaLibrary::loadSavedPlaylistIntoDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue)
{
    queue.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist replace failed: database is not open.";
        return false;
    }
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist replace transaction failed: " + database.lastError();
        return false;
    }
    std::vector<DeckQueueRow> rows;
    if (! readSavedPlaylistItemsLocked (playlistId, rows))
    {
        lastError = "Saved playlist replace read failed: " + lastError;
        return false;
    }
    if (! writeDeckQueueRows (rows))
    {
        lastError = "Saved playlist replace write failed: " + lastError;
        return false;
    }
    if (! database.commit())
    {
        lastError = "Saved playlist load commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    queue = std::move (rows);
    return true;
}

bool MediaLibrary::appendSavedPlaylistToDeckQueue (const juce::String& playlistId, std::vector<DeckQueueRow>& queue)
{
    queue.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        lastError = "Saved playlist append failed: database is not open.";
        return false;
    }
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist append transaction failed: " + database.lastError();
        return false;
    }
    std::vector<DeckQueueRow> live, items;
    if (! readDeckQueue (live))
    {
        lastError = "Saved playlist append live-queue read failed: " + lastError;
        return false;
    }
    if (! readSavedPlaylistItemsLocked (playlistId, items))
    {
        lastError = "Saved playlist append definition read failed: " + lastError;
        return false;
    }
    live.insert (live.end(), items.begin(), items.end());
    if (! writeDeckQueueRows (live))
    {
        lastError = "Saved playlist append write failed: " + lastError;
        return false;
    }
    if (! database.commit())
    {
        lastError = "Saved playlist append commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    queue = std::move (live);
    return true;
}

bool MediaLibrary::readSavedPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportRow>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || playlistId.isEmpty())
    {
        lastError = "Saved playlist export read failed: database or playlist ID is unavailable.";
        return false;
    }
    bool exists = false;
    if (! savedPlaylistExists (playlistId, "Saved playlist export header", "Saved playlist export header prepare failed: ",
                               "Saved playlist export header read failed: ", exists))
        return false;
    if (! exists)
    {
        lastError = "Saved playlist export read failed: playlist was not found.";
        return false;
    }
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
    std::int64_t expected = 0;
    std::int64_t previous = -1;
    bool first = true;
    while (select.step())
    {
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
