// Cue markers of media assets (media_cue_markers): user data attached to
// the asset, found by their durable uid. The writers answer false and leave
// the file unchanged; a failed read is logged and reported through a flag,
// never as part of a list.
#include "library/MediaLibrary.h"

#include "library/MediaTimestamps.h"

namespace tarvelo
{

namespace
{
// One row of a marker select whose first seven columns are id, type,
// position, hot index, label, colour and uid.
MediaCueMarkerRow cueMarkerFromRow (SQLiteStatement& select, const juce::String& assetId)
{
    MediaCueMarkerRow m;
    m.id = select.columnInt64 (0);
    m.markerType = select.columnInt (1);
    m.positionSeconds = select.columnDouble (2);
    m.hotIndex = select.columnInt (3);
    m.label = select.columnText (4);
    // Read as 64 bits because a colour with its top bit set exceeds a signed 32-bit integer:
    // 0xFF00FF00 is 4278255360.
    m.colour = (std::uint32_t) select.columnInt64 (5);
    m.uid = select.columnText (6);
    m.mediaAssetId = assetId;
    return m;
}
} // namespace

// Reads the table itself, under the connection. An empty list can mean no markers or a failed
// read, and readFailed tells them apart; an empty asset id counts as no markers, not as a failure.
std::vector<MediaCueMarkerRow> MediaLibrary::getCueMarkers (const juce::String& assetId, bool* readFailed)
{
    if (readFailed != nullptr)
        *readFailed = false;
    std::vector<MediaCueMarkerRow> markers;

    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
    {
        if (readFailed != nullptr)
            *readFailed = true;
        return markers;
    }
    if (assetId.isEmpty())
        return markers;

    // reloadCueMarkersLocked sorts the same way within an asset, so a list from the table and one
    // from memory have the same order. Keep the two in step.
    auto select = database.prepare ("SELECT id, marker_type, position_seconds, hot_index, label, color, cue_uid FROM "
                                    "media_cue_markers WHERE media_asset_id = ?1 ORDER BY marker_type DESC, "
                                    "hot_index ASC");
    if (! select || ! select.bindText (1, assetId))
    {
        juce::Logger::writeToLog ("MediaLibrary: cue-marker read could not be prepared for asset " + assetId + ": "
                                  + database.lastError());
        if (readFailed != nullptr)
            *readFailed = true;
        return markers;
    }
    while (select.step())
        markers.push_back (cueMarkerFromRow (select, assetId));
    // The loop ends both at the last row and on an error, so the two must be told apart here.
    if (select.failed())
    {
        juce::Logger::writeToLog ("MediaLibrary: cue-marker read failed after " + juce::String ((int) markers.size())
                                  + " row(s) for asset " + assetId + ": " + database.lastError());
        if (readFailed != nullptr)
            *readFailed = true;
        // A partial list is dropped: an error after three of five rows gives an empty list and a
        // set flag. The log line above needs the count, so it comes first.
        markers.clear();
    }
    return markers;
}

// Answers from memory and takes markerMutex alone, so it does not wait for a writer holding the
// connection. When unavailable is set, the empty list says nothing about the asset's markers.
std::vector<MediaCueMarkerRow> MediaLibrary::getCueMarkersInMemory (const juce::String& assetId,
                                                                   bool* unavailable) const
{
    const std::lock_guard<std::mutex> hold (markerMutex);
    if (unavailable != nullptr)
        *unavailable = ! markersInMemory;
    if (! markersInMemory || assetId.isEmpty())
        return {};
    const auto found = markersByAsset.find (assetId);
    // Hands out a copy, because the map can be changed or swapped as soon as the lock is gone.
    return found != markersByAsset.end() ? found->second : std::vector<MediaCueMarkerRow>();
}

// Uses the database without taking connectionMutex, so the caller must hold it. The whole table is
// read into a new map first, and readers of the memory wait for no more than the swap.
void MediaLibrary::reloadCueMarkersLocked()
{
    MarkerIndex fresh;
    bool ok = database.isOpen();
    if (ok)
    {
        auto select = database.prepare ("SELECT id, marker_type, position_seconds, hot_index, label, color, cue_uid, "
                                        "media_asset_id FROM media_cue_markers ORDER BY media_asset_id, marker_type "
                                        "DESC, hot_index ASC");
        ok = (bool) select;
        // The test of ok comes first so that a statement that failed to prepare is not stepped.
        while (ok && select.step())
        {
            // The asset id follows the seven columns cueMarkerFromRow expects, which keeps that
            // function usable for both selects.
            const auto assetId = select.columnText (7);
            fresh[assetId].push_back (cueMarkerFromRow (select, assetId));
        }
        if (! select || select.failed())
        {
            ok = false;
            juce::Logger::writeToLog ("MediaLibrary: the cue markers could not be read into memory: "
                                      + database.lastError());
        }
    }
    // The old map ends up in fresh, which is declared before the lock and so destroyed after its
    // release. After a failed read the map may be partial, but the cleared flag keeps
    // getCueMarkersInMemory from using it.
    const std::lock_guard<std::mutex> hold (markerMutex);
    markersByAsset.swap (fresh);
    markersInMemory = ok;
}

// Brings one asset's list in line with the table after a write. The table is read before
// markerMutex is taken; the order is connection first, then markers, and the reverse could
// deadlock.
void MediaLibrary::refreshCueMarkersLocked (const juce::String& assetId)
{
    bool failed = false;
    auto markers = getCueMarkers (assetId, &failed);
    const std::lock_guard<std::mutex> hold (markerMutex);
    // One failed read makes the memory unavailable for all assets, and for readWaveformStamp too,
    // which tests the same flag. A later success for a single asset does not set it again.
    if (failed)
        markersInMemory = false;
    else if (markers.empty())
        markersByAsset.erase (assetId);
    else
        markersByAsset[assetId] = std::move (markers);
}

// Clears markers, waveform stamps and the flag in one locked step, so no reader sees one without
// the others. The old maps are freed after the lock is released.
void MediaLibrary::forgetCueMarkers()
{
    MarkerIndex none;
    std::unordered_map<juce::String, std::vector<WaveformRow>, StringKeyHash> noStamps;
    const std::lock_guard<std::mutex> hold (markerMutex);
    markersByAsset.swap (none);
    waveformStampsByAsset.swap (noStamps);
    markersInMemory = false;
}

// Answers false when the slot is taken, and then leaves the caller's marker as it was.
bool MediaLibrary::insertCueMarkerIfFree (MediaCueMarkerRow& marker)
{
    return insertCueMarker (marker, false);
}

// On a taken slot the position, label and colour are replaced, but the stored row keeps its id,
// its creation time and any uid it has.
bool MediaLibrary::upsertCueMarker (MediaCueMarkerRow& marker)
{
    return insertCueMarker (marker, true);
}

// Uses asset, type and hot index as the slot. The caller's id and uid are not read; they are
// outputs, filled from the stored row.
bool MediaLibrary::insertCueMarker (MediaCueMarkerRow& marker, bool replaceSlot)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || marker.mediaAssetId.isEmpty())
        return false;

    // Takes the write lock before the insert, so the row read back below is the one this call
    // wrote or met.
    SQLiteTransaction transaction (database, database.beginImmediate());
    if (! transaction.active)
        return false;

    const juce::String insertSql = "INSERT INTO media_cue_markers   (media_asset_id, marker_type, position_seconds, "
                                   "hot_index, label, color, created_at, cue_uid) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                   "?8) ON CONFLICT(media_asset_id, marker_type, hot_index) ";
    // A stored uid a stays when the insert brings b; a stored NULL or empty uid becomes b.
    // References to a marker by uid thus survive an overwrite.
    const juce::String conflictSql =
        replaceSlot ? "DO UPDATE SET   position_seconds = excluded.position_seconds,   label            = "
                      "excluded.label,   color            = excluded.color,   cue_uid          = CASE WHEN "
                      "media_cue_markers.cue_uid IS NULL                             OR media_cue_markers.cue_uid = ''  "
                      "                         THEN excluded.cue_uid ELSE media_cue_markers.cue_uid END"
                    : "DO NOTHING";
    {
        auto insert = database.prepare (insertSql + conflictSql);
        if (! insert || ! insert.bindText (1, marker.mediaAssetId) || ! insert.bindInt (2, marker.markerType)
            || ! insert.bindDouble (3, marker.positionSeconds) || ! insert.bindInt (4, marker.hotIndex)
            || ! insert.bindText (5, marker.label) || ! insert.bindInt64 (6, (std::int64_t) marker.colour)
            || ! insert.bindText (7, mediaTimestampNow()) || ! insert.bindText (8, juce::Uuid().toDashedString()))
            return false;
        insert.step();
        if (insert.failed())
            return false;
    }
    // An occupied slot inserts nothing; the marker already there stays.
    if (! replaceSlot && lastChangeCount() != 1)
        return false;

    {
        // Looks the row up by slot and not by last insert id, since an upsert may have updated an
        // older row with its own id and uid.
        auto readBack = database.prepare ("SELECT id, cue_uid FROM media_cue_markers WHERE media_asset_id = ?1 AND "
                                          "marker_type = ?2 AND hot_index = ?3");
        if (! readBack || ! readBack.bindText (1, marker.mediaAssetId) || ! readBack.bindInt (2, marker.markerType)
            || ! readBack.bindInt (3, marker.hotIndex) || ! readBack.step())
            return false;
        const auto id = readBack.columnInt64 (0);
        const auto uid = readBack.columnText (1);
        // A marker without a uid could not be found by the move, delete or label calls, so the
        // transaction is rolled back instead.
        if (id <= 0 || uid.isEmpty())
            return false;
        marker.id = id;
        marker.uid = uid;
    }

    if (! database.commit())
        return false;
    transaction.active = false;
    refreshCueMarkersLocked (marker.mediaAssetId);
    return true;
}

// Changes the position and nothing else. The caller's copy keeps the old position, so it must be
// updated or read again before deleteCueMarker, which compares positions.
bool MediaLibrary::moveCueMarker (const MediaCueMarkerRow& marker, double newPositionSeconds)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || marker.mediaAssetId.isEmpty() || marker.uid.isEmpty())
        return false;
    {
        auto update = database.prepare ("UPDATE media_cue_markers SET position_seconds = ?3 WHERE cue_uid = ?1 AND "
                                        "media_asset_id = ?2");
        if (! update || ! update.bindText (1, marker.uid) || ! update.bindText (2, marker.mediaAssetId)
            || ! update.bindDouble (3, newPositionSeconds))
            return false;
        update.step();
        if (update.failed())
            return false;
    }
    // SQLite counts matched rows, so a move to the same position is still true. An unknown uid, or
    // one of another asset, gives false.
    const bool moved = lastChangeCount() == 1;
    refreshCueMarkersLocked (marker.mediaAssetId);
    return moved;
}

// Label and colour are not compared, so a marker renamed since it was read can still be deleted.
// One moved from 12.5 to 13.0 seconds is kept, and the answer is false.
bool MediaLibrary::deleteCueMarker (const MediaCueMarkerRow& marker)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || marker.mediaAssetId.isEmpty() || marker.uid.isEmpty())
        return false;
    {
        // Every field as the caller read it: a marker moved, retyped or
        // re-slotted since then is not the one the caller means.
        auto remove = database.prepare ("DELETE FROM media_cue_markers WHERE cue_uid = ?1 AND media_asset_id = ?2 AND "
                                        "marker_type = ?3 AND hot_index = ?4   AND position_seconds = ?5");
        if (! remove || ! remove.bindText (1, marker.uid) || ! remove.bindText (2, marker.mediaAssetId)
            || ! remove.bindInt (3, marker.markerType) || ! remove.bindInt (4, marker.hotIndex)
            || ! remove.bindDouble (5, marker.positionSeconds))
            return false;
        remove.step();
        if (remove.failed())
            return false;
    }
    const bool removed = lastChangeCount() == 1;
    // Runs even when nothing matched: a stale caller may have got its marker from memory, and this
    // rereads the table.
    refreshCueMarkersLocked (marker.mediaAssetId);
    return removed;
}

// An absent option leaves its column alone, while a present but empty label is written as empty
// text.
bool MediaLibrary::updateCueMarkerLabelColour (const MediaCueMarkerRow& marker, const std::optional<juce::String>& label,
                                               const std::optional<std::uint32_t>& colour)
{
    // With neither part the statement below would have an empty SET list, which is not valid SQL.
    if (! label.has_value() && ! colour.has_value())
        return false;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || marker.mediaAssetId.isEmpty() || marker.uid.isEmpty())
        return false;

    // Placeholder numbers are fixed, so the bindings do not shift with the parts present: a colour
    // alone gives SET color = ?4, and number 3 is then neither used nor bound.
    juce::String sql = "UPDATE media_cue_markers SET ";
    if (label.has_value())
        sql << "label = ?3";
    if (label.has_value() && colour.has_value())
        sql << ", ";
    if (colour.has_value())
        sql << "color = ?4";
    sql << " WHERE cue_uid = ?1 AND media_asset_id = ?2";
    {
        auto update = database.prepare (sql);
        if (! update || ! update.bindText (1, marker.uid) || ! update.bindText (2, marker.mediaAssetId))
            return false;
        if (label.has_value() && ! update.bindText (3, *label))
            return false;
        if (colour.has_value() && ! update.bindInt64 (4, (std::int64_t) *colour))
            return false;
        update.step();
        if (update.failed())
            return false;
    }
    const bool updated = lastChangeCount() > 0;
    refreshCueMarkersLocked (marker.mediaAssetId);
    return updated;
}

} // namespace tarvelo
