// MediaLibrary: the writes of saved playlists (save, rename, edit, delete).
// Every write runs in one BEGIN IMMEDIATE transaction that any exit without
// COMMIT rolls back; an edit made in a dialog is checked against the stored
// rows so that a concurrent change refuses it instead of being overwritten.
#include "library/MediaLibrary.h"

#include "library/MediaTimestamps.h"

namespace tarvelo
{
namespace
{
// Builds the key by which names are compared: "  Deep House " and "deep house" both give "deep
// house". Save, rename and edit must all use it, since the stored normalized_name is matched
// against its result. SQLite's NOCASE folds only ASCII letters, so any folding beyond those has to
// come from here.
juce::String normalizedPlaylistName (const juce::String& name)
{
    return name.trim().toLowerCase();
}
} // namespace

// Writes the item rows of one playlist through a single prepared statement. It neither deletes old
// rows nor opens a transaction: the caller must already be inside one and must have removed the
// playlist's earlier items. On false the rows inserted so far are still pending, and the caller
// has to leave without committing so that they are rolled back.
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
    // Positions are numbered afresh from 0 in vector order, and the position field of the incoming
    // rows is ignored. Rows with ids a, empty, b are stored as a at 0 and b at 1, because a
    // skipped row does not advance the counter. updateSavedPlaylistDefinition relies on this
    // gapless numbering when it uses a position as an index.
    int position = 0;
    for (const auto& item : items)
    {
        if (item.mediaAssetId.isEmpty())
            continue;
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the binds of each row.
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

// Creates a playlist, or replaces the one that already has this name if allowOverwrite is set. The
// name decides which of the two happens, as the caller passes no id in. playlistId is output only:
// it is emptied at the start and filled after the commit, so any status other than Ok leaves it
// empty.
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
    // Rows without an asset id do not count, because insertSavedPlaylistItems would skip them. Two
    // rows that both lack an id are therefore Empty, unless allowEmpty permits a playlist without
    // items.
    const bool anyItem = std::any_of (items.begin(), items.end(), [] (const DeckQueueRow& r) { return r.mediaAssetId.isNotEmpty(); });
    if (! anyItem && ! allowEmpty)
        return Status::Empty;

    // The write lock is taken before the duplicate lookup, so no other connection can add the same
    // name between the lookup and the insert.
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
    {
        lastError = "Saved playlist transaction failed: " + database.lastError();
        return Status::Failed;
    }
    // Stays empty when no playlist has this name, which is what later selects the insert branch.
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
        // step() returns false both when there is no row and when the read breaks, so failed() has
        // to tell the two apart. Without that check a read error would pass for a free name and
        // lead to an insert.
        if (duplicate.step())
            existingId = duplicate.columnText (0);
        else if (duplicate.failed())
        {
            lastError = "Saved playlist duplicate read failed: " + database.lastError();
            return Status::Failed;
        }
    }
    // Returned before anything has been written, so the caller can ask the user and call again
    // with allowOverwrite set.
    if (existingId.isNotEmpty() && ! allowOverwrite)
        return Status::DuplicateName;

    const auto now = mediaTimestampNow();
    auto id = existingId;
    // An overwrite keeps the id and created_at of the stored playlist, so references to the id
    // still hold. The display name is replaced too: saving "WARMUP" over "Warmup" changes the
    // spelling shown.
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
        // The old items go before the new ones are inserted, as the new numbering starts at 0
        // again and would otherwise overlap theirs. If a later step fails, the rollback brings
        // them back.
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
        // ?4 is used twice, so one bound timestamp gives a new playlist identical created_at and
        // updated_at values.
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

// Answers through two channels: the return value says whether the query worked, and exists says
// whether the row is there. Callers must test the return value first, since exists is also false
// after an error. The texts passed in let each caller keep its own wording in lastError.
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
    // A non-empty label selects the checked bind, which receives the label for its error text.
    // deleteSavedPlaylist passes an empty one and gets the plain bind.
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

// Looks for another playlist that holds the normalized name. The result is split as in
// savedPlaylistExists: false means that the query failed, and clash is meaningful only after true.
bool MediaLibrary::savedPlaylistNameClash (const juce::String& normalized, const juce::String& playlistId,
                                           const juce::String& label, const juce::String& prepareText,
                                           const juce::String& stepText, bool& clash)
{
    clash = false;
    // The playlist's own id is left out, so changing "Warmup" to "WARMUP", or saving an edit under
    // an unchanged name, does not clash with itself.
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

// Changes the name and updated_at only; the items are not touched. The checks run in a fixed
// order, so an unknown id gives NotFound even if the new name is also taken.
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
    // Both lookups and the update share this transaction, so their answers still hold when the row
    // is written.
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

// Applies a dialog's edit of name and items, provided that it accounts for the stored rows
// exactly. Each edited item carries the position it had when it was read, or -1 if it is new; its
// place in the vector is its new place. With A, B, C stored at 0, 1, 2, the edit C(2), D(-1), A(0)
// with removed position 1 is stored as C, D, A. Nothing is written until all the checks have
// passed.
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

    // Read under the write lock, so the rows compared here are the very rows replaced below. The
    // block ends the lifetime of the read statement before the writes begin.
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
    // One flag per stored row, set once the edit has either kept or removed that row. The vector
    // index stands for the stored position, which fits the numbering from 0 done by
    // insertSavedPlaylistItems.
    std::vector<bool> accounted ((size_t) n, false);
    std::vector<DeckQueueRow> result;
    for (const auto& item : editedItems)
    {
        // A new row has no stored counterpart to compare. Its title and duration are taken from
        // the library's asset and not from the dialog, and an id that is empty or no longer found
        // refuses the whole edit.
        if (item.position == -1)
        {
            const auto asset = item.mediaAssetId.isNotEmpty() ? findAssetById (item.mediaAssetId) : std::nullopt;
            if (! asset)
                return Status::ItemMismatch;
            result.push_back ({ 0, asset->id, asset->title, asset->durationMs, 0 });
            continue;
        }
        // The range tests must come first, as they guard the index into accounted. The last test
        // refuses a position listed twice, which would otherwise duplicate one stored row.
        if (item.position < 0 || item.position >= n || accounted[(size_t) item.position])
            return Status::PositionsChanged;
        accounted[(size_t) item.position] = true;
        const auto& was = stored[(size_t) item.position];
        // The position may still be in range while another row now occupies it, so the content is
        // compared as well. If B at position 1 has since become X, an edit that still carries B
        // stops here. An empty asset id is refused because the insert would drop that row
        // silently.
        if (was.position != item.position || was.mediaAssetId != item.mediaAssetId || was.titleCache != item.titleCache
            || was.durationMsCache != item.durationMsCache || item.mediaAssetId.isEmpty())
            return Status::ItemMismatch;
        result.push_back (was);
    }
    for (const auto p : removedPositions)
    {
        // A position that is both kept and removed, or removed twice, contradicts itself and is
        // refused.
        if (p < 0 || p >= n || accounted[(size_t) p])
            return Status::PositionsChanged;
        accounted[(size_t) p] = true;
    }
    // A flag still false marks a stored row the edit says nothing about. If a fourth row was added
    // after the dialog had read three, position 3 stays unaccounted and the edit is refused, where
    // writing it would delete that row. For a playlist stored without items the vector is empty
    // and the check passes.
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
    // All items are deleted and written again instead of being moved one by one, so a reorder
    // never has two rows competing for a position. If every row was removed and none added, result
    // is empty and the playlist remains with no items.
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

// Deletes the items and the header together or not at all. An id that is not found counts as a
// failure with its own message, so a second delete of the same playlist returns false.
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
    // Items go before the header they refer to, so no step leaves item rows without their
    // playlist. The first string of each pair is used only in the error text, to show which of the
    // two deletes failed.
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
    // Up to this point both deletes are provisional; a failed commit returns with the transaction
    // still marked active, so it is rolled back and the playlist stays.
    if (! database.commit())
    {
        lastError = "Saved playlist delete commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    return true;
}

} // namespace tarvelo
