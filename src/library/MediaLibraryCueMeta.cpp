// Waveform rows (media_waveforms) and cue metadata (cue_meta): the peaks of
// an asset at three resolutions, and the READY contract the preload planner
// trusts without decoding. Payloads are bytes here; their encoding belongs
// to the analysis side. These operations set no last-error text: they
// answer false and leave the file unchanged.
#include "library/MediaLibrary.h"

#include "library/MediaTimestamps.h"
#include "library/PendingExactLengthRollback.h"

#include <cmath>
#include <limits>

namespace tarvelo
{

namespace
{
// These texts are stored in the resolution column, so changing one would orphan the rows already
// written. Null marks an unknown resolution, and callers use it as their range check.
const char* waveformResolutionText (int resolution)
{
    switch (resolution)
    {
        case MediaLibrary::overviewResolution: return "overview";
        case MediaLibrary::seekerResolution: return "seeker";
        case MediaLibrary::detailResolution: return "detail";
        default: return nullptr;
    }
}

// An empty payload binds NULL, which the NOT NULL payload column refuses.
bool bindPayloadOrNull (SQLiteStatement& statement, int index, const juce::MemoryBlock& bytes)
{
    // In cue_meta an absent payload has a NULL length, which reads as 0, and validateCueMetaRow
    // refuses the row if it is one of the three required ones.
    if (bytes.isEmpty())
        return statement.bindNull (index);
    return statement.bindBlob (index, bytes.getData(), bytes.getSize());
}

juce::String assetMediaKey (const juce::String& assetId)
{
    return "asset:" + assetId;
}

// D of the readiness rules: src_frames × 1000 / src_rate, rounded; 0 when
// the frames or the rate make no valid length.
std::int64_t cueMetaDurationMs (std::int64_t srcFrames, double srcRate)
{
    // The finite test is needed because NaN is neither below nor above a limit and would pass the
    // range comparisons.
    if (srcFrames < 1 || ! std::isfinite (srcRate) || srcRate < 8000.0 || srcRate > 768000.0)
        return 0;
    // For example, 441001 frames at 44100 Hz are 10000.02 ms and give 10000.
    const double d = std::round ((double) srcFrames * 1000.0 / srcRate);
    // Very short sources round to nothing: 10 frames at 48000 Hz are 0.2 ms, which becomes 0 and
    // is refused. The upper limit lets readReadyCueMeta narrow the result to 32 bits.
    if (! (d > 0.0) || d > (double) std::numeric_limits<std::int32_t>::max())
        return 0;
    return (std::int64_t) d;
}
} // namespace

//==============================================================================
bool MediaLibrary::writeWaveformRow (SQLiteDatabase& db, const juce::String& assetId, const juce::String& fingerprint,
                                     int resolution, int sampleRate, int durationMs, const juce::MemoryBlock& payload,
                                     const juce::String& timestamp)
{
    // Takes neither the connection lock nor a transaction of its own; callers hold both, so that
    // the three resolutions of one asset are stored together.
    const auto* resolutionText = waveformResolutionText (resolution);
    if (! db.isOpen() || resolutionText == nullptr)
        return false;
    // The bin count is derived from the payload size: 2800 bytes are 700 bins for the seeker and
    // 200 for the other two. Integer division drops an incomplete last bin.
    const int bytesPerBin = resolution == seekerResolution ? 4 : 14;
    // A row that collides on a unique key is deleted and written anew under a new id, so a
    // waveform id must not be kept as a lasting reference.
    auto insert = db.prepare ("INSERT OR REPLACE INTO media_waveforms (id, media_asset_id, fingerprint, format_version, "
                              "resolution,  bin_count, channels, sample_rate, duration_ms, payload, generated_at) VALUES "
                              "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    // The channels column gets 1 whatever the source has; the source's channel count is in the
    // asset row.
    if (! insert || ! insert.bindText (1, newWaveformId()) || ! insert.bindText (2, assetId)
        || ! insert.bindText (3, fingerprint) || ! insert.bindInt (4, kWaveformFormatVersion)
        || ! insert.bindText (5, resolutionText) || ! insert.bindInt64 (6, (std::int64_t) payload.getSize() / bytesPerBin)
        || ! insert.bindInt (7, 1) || ! insert.bindInt (8, sampleRate) || ! insert.bindInt (9, durationMs)
        || ! bindPayloadOrNull (insert, 10, payload) || ! insert.bindText (11, timestamp))
        return false;
    insert.step();
    return ! insert.failed();
}

// False covers an unknown resolution, a missing row and a failed read alike, and in each case out
// is left as it was.
bool MediaLibrary::readWaveform (const juce::String& assetId, int resolution, WaveformRow& out)
{
    const ConnectionHold connection (connectionMutex);
    const auto* resolutionText = waveformResolutionText (resolution);
    if (! database.isOpen() || resolutionText == nullptr)
        return false;
    auto select = database.prepare ("SELECT fingerprint, format_version, bin_count, channels, sample_rate,        "
                                    "duration_ms, payload FROM media_waveforms WHERE media_asset_id = ?1 AND "
                                    "resolution = ?2");
    if (! select || ! select.bindText (1, assetId) || ! select.bindText (2, resolutionText) || ! select.step())
        return false;
    out = {};
    out.assetId = assetId;
    out.fingerprint = select.columnText (0);
    out.formatVersion = select.columnInt (1);
    out.resolution = resolution;
    out.binCount = select.columnInt (2);
    out.channels = select.columnInt (3);
    out.sampleRate = select.columnInt (4);
    out.durationMs = select.columnInt (5);
    out.payload = select.columnBlob (6);
    return true;
}

bool MediaLibrary::deleteWaveforms (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
    {
        auto remove = database.prepare ("DELETE FROM media_waveforms WHERE media_asset_id = ?1");
        if (! remove || ! remove.bindText (1, assetId))
            return false;
        remove.step();
    }
    // Rereads the table instead of just erasing the entry, so the memory shows what the table
    // holds after the delete.
    refreshWaveformStampsLocked (assetId);
    return true;
}

// Looks at a waveform's description without the connection or the payload. False can also mean the
// memory is not loaded, so it does not prove that the asset has no waveform.
bool MediaLibrary::readWaveformStamp (const juce::String& assetId, int resolution, WaveformRow& out)
{
    const std::lock_guard<std::mutex> hold (markerMutex);
    if (! markersInMemory)
        return false;
    const auto found = waveformStampsByAsset.find (assetId);
    if (found == waveformStampsByAsset.end())
        return false;
    for (const auto& row : found->second)
        if (row.resolution == resolution)
        {
            // A stamp carries no payload. Its fields are copied one by one:
            // JUCE's MemoryBlock assignment hands memcpy a null pointer when
            // both blocks are empty.
            out.assetId = row.assetId;
            out.fingerprint = row.fingerprint;
            out.formatVersion = row.formatVersion;
            out.resolution = row.resolution;
            out.binCount = row.binCount;
            out.channels = row.channels;
            out.sampleRate = row.sampleRate;
            out.durationMs = row.durationMs;
            // Drops bytes left from an earlier use of out, which would not belong to the copied
            // description.
            out.payload.reset();
            return true;
        }
    return false;
}

namespace
{
// waveformStampFromRow reads these columns by position, so both change together. The text ends
// without a semicolon because refreshWaveformStampsLocked appends a WHERE clause.
constexpr const char* waveformStampColumns = "SELECT media_asset_id, resolution, fingerprint, format_version, bin_count, "
                                             "channels, sample_rate, duration_ms FROM media_waveforms";

// False means the stored resolution text is unknown; the callers then skip that row and go on with
// the next.
bool waveformStampFromRow (SQLiteStatement& select, WaveformRow& row)
{
    const auto resolutionText = select.columnText (1);
    row.resolution = -1;
    // Maps the text back by trying 0 to 2 against waveformResolutionText. A further resolution
    // needs this bound raised, or its rows would be skipped.
    for (int resolution = 0; resolution < 3; ++resolution)
        if (const auto* text = waveformResolutionText (resolution); text != nullptr && resolutionText == text)
            row.resolution = resolution;
    row.assetId = select.columnText (0);
    row.fingerprint = select.columnText (2);
    row.formatVersion = select.columnInt (3);
    row.binCount = select.columnInt (4);
    row.channels = select.columnInt (5);
    row.sampleRate = select.columnInt (6);
    row.durationMs = select.columnInt (7);
    return row.resolution >= 0;
}
} // namespace

// The caller must hold the connection, as this takes markerMutex alone. The map is built before
// that lock, and the old one is freed after its release.
void MediaLibrary::reloadWaveformStampsLocked()
{
    std::unordered_map<juce::String, std::vector<WaveformRow>, StringKeyHash> fresh;
    if (database.isOpen())
        if (auto select = database.prepare (waveformStampColumns))
            while (select.step())
                if (WaveformRow row; waveformStampFromRow (select, row))
                    fresh[row.assetId].push_back (std::move (row));
    const std::lock_guard<std::mutex> hold (markerMutex);
    waveformStampsByAsset.swap (fresh);
}

// Replaces one asset's stamps with what the table holds. The caller must hold the connection, and
// calls this after its commit so that memory does not show rows that may yet be rolled back.
void MediaLibrary::refreshWaveformStampsLocked (const juce::String& assetId)
{
    std::vector<WaveformRow> rows;
    if (database.isOpen())
        if (auto select = database.prepare (juce::String (waveformStampColumns) + " WHERE media_asset_id = ?1");
            select && select.bindText (1, assetId))
            while (select.step())
                if (WaveformRow row; waveformStampFromRow (select, row))
                    rows.push_back (std::move (row));
    const std::lock_guard<std::mutex> hold (markerMutex);
    // An asset without rows has no entry, which readWaveformStamp treats like one with an empty
    // list.
    if (rows.empty())
        waveformStampsByAsset.erase (assetId);
    else
        waveformStampsByAsset[assetId] = std::move (rows);
}

//==============================================================================
bool MediaLibrary::ensurePendingCueMeta (const juce::String& mediaKey, const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || mediaKey.isEmpty())
        return false;
    // A key that already has a row is left untouched, so a READY row is not set back to pending,
    // and the call still answers true.
    auto insert = database.prepare ("INSERT OR IGNORE INTO cue_meta (media_key, status, media_asset_id, updated_at) "
                                    "VALUES (?1, ?2, ?3, ?4)");
    if (! insert || ! insert.bindText (1, mediaKey) || ! insert.bindInt (2, cueMetaPending)
        || ! insert.bindText (3, assetId) || ! insert.bindText (4, mediaTimestampNow()))
        return false;
    insert.step();
    return ! insert.failed();
}

// Stores the row as READY, replacing each listed column of an existing one. The values are not
// checked here; isCueMetaReady and readReadyCueMeta judge them on reading. It opens no
// transaction, so a caller with more to write supplies its own.
bool MediaLibrary::publishCueMeta (const CueMetaRow& row, const CueMetaBlobs& blobs, bool notify)
{
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || row.mediaKey.isEmpty())
            return false;
        auto upsert = database.prepare (
            "INSERT INTO cue_meta   (media_key, status, media_asset_id, src_frames, src_rate, channels, lufs,    "
            "auto_trim_start, auto_trim_end, seek_safe, peaks_lo, peaks_hi, mini, thumb,    meta_version, updated_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) ON CONFLICT(media_key) DO "
            "UPDATE SET   status=excluded.status, media_asset_id=excluded.media_asset_id,   "
            "src_frames=excluded.src_frames, src_rate=excluded.src_rate,   channels=excluded.channels, "
            "lufs=excluded.lufs,   auto_trim_start=excluded.auto_trim_start, auto_trim_end=excluded.auto_trim_end,   "
            "seek_safe=excluded.seek_safe, peaks_lo=excluded.peaks_lo, peaks_hi=excluded.peaks_hi,   "
            "mini=excluded.mini, thumb=excluded.thumb, meta_version=excluded.meta_version,   "
            "updated_at=excluded.updated_at");
        if (! upsert || ! upsert.bindText (1, row.mediaKey) || ! upsert.bindInt (2, cueMetaReady)
            || ! upsert.bindText (3, row.assetId) || ! upsert.bindInt64 (4, row.srcFrames)
            || ! upsert.bindDouble (5, row.srcRate) || ! upsert.bindInt (6, row.channels)
            || ! upsert.bindDouble (7, row.lufs) || ! upsert.bindInt64 (8, row.autoTrimStart)
            || ! upsert.bindInt64 (9, row.autoTrimEnd) || ! upsert.bindInt (10, row.seekSafe ? 1 : 0)
            || ! bindPayloadOrNull (upsert, 11, blobs.peaksLo) || ! bindPayloadOrNull (upsert, 12, blobs.peaksHi)
            || ! bindPayloadOrNull (upsert, 13, blobs.mini) || ! bindPayloadOrNull (upsert, 14, blobs.thumb)
            || ! upsert.bindInt (15, row.metaVersion) || ! upsert.bindText (16, mediaTimestampNow()))
            return false;
        upsert.step();
        if (upsert.failed())
            return false;
        // Queued, not applied: the row may still be rolled back by the caller. Callers with a
        // transaction flush the queue after their commit, and their PendingExactLengthRollback
        // guard covers the failure.
        pendingExactLengths.push_back ({ row.assetId, row.srcFrames, row.srcRate });
    }
    // Runs after this function's own hold has ended. Callers inside a transaction pass false and
    // call the observer themselves after the commit, when the row is sure to stay.
    if (notify)
        if (const auto callback = cueMetaCallback())
            callback (row.assetId);
    return true;
}

// Marks the key as failed; there is no other status to choose. An existing row keeps its facts and
// payloads, but readers that ask for READY no longer find it.
bool MediaLibrary::setCueMetaStatus (const juce::String& mediaKey)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || mediaKey.isEmpty())
        return false;
    auto upsert = database.prepare ("INSERT INTO cue_meta (media_key, status, updated_at) VALUES (?1, ?2, ?3) ON "
                                    "CONFLICT(media_key) DO UPDATE SET status=excluded.status, "
                                    "updated_at=excluded.updated_at");
    if (! upsert || ! upsert.bindText (1, mediaKey) || ! upsert.bindInt (2, cueMetaFailed)
        || ! upsert.bindText (3, mediaTimestampNow()))
        return false;
    upsert.step();
    return ! upsert.failed();
}

// A row that is not READY or has another layout version counts as absent. On false the caller's
// blobs keep their contents. The rules of validateCueMetaRow are not applied here.
bool MediaLibrary::readCueMetaPeaks (const juce::String& mediaKey, CueMetaBlobs& out)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
    auto select = database.prepare ("SELECT peaks_lo, peaks_hi, mini, thumb FROM cue_meta WHERE media_key = ?1 AND "
                                    "status = ?2 AND meta_version = ?3");
    if (! select || ! select.bindText (1, mediaKey) || ! select.bindInt (2, cueMetaReady)
        || ! select.bindInt (3, cueMetaVersion) || ! select.step())
        return false;
    out.peaksLo = select.columnBlob (0);
    out.peaksHi = select.columnBlob (1);
    out.mini = select.columnBlob (2);
    out.thumb = select.columnBlob (3);
    return true;
}

//==============================================================================
bool MediaLibrary::validateCueMetaRow (const juce::String& expectedAssetId, const CueMetaCheck& row)
{
    // 1. The row is the asset's.
    if (expectedAssetId.isEmpty() || expectedAssetId != row.rowAssetId)
        return false;
    // 2. READY, current layout.
    if (row.status != cueMetaReady || row.metaVersion != cueMetaVersion)
        return false;
    // 3. Channels.
    if (row.channels < 1 || row.channels > 64 || row.channels != row.assetChannels)
        return false;
    // 4. Rate.
    if (row.assetSampleRate <= 0 || ! (std::abs (row.srcRate - (double) row.assetSampleRate) <= 0.001))
        return false;
    // 5. Loudness agrees, or both are unverified for the true-peak reason.
    const bool bothMeasured = row.lufs > -199.0 && row.assetLufsDb > -199.0 && std::abs (row.lufs - row.assetLufsDb) <= 0.01;
    // Values at or below -199 stand for no measurement. With -14.00 and -14.02 the difference is
    // too large; with -14 on one side and -200 on the other neither case holds. Both are refused.
    const bool bothUnverified = row.loudnessUnverifiedReason == 1 && row.lufs <= -199.0 && row.assetLufsDb <= -199.0;
    if (! bothMeasured && ! bothUnverified)
        return false;
    // 6. Seekable, with all three payloads.
    if (! row.seekSafe || row.peaksLoBytes <= 0 || row.peaksHiBytes <= 0 || row.miniBytes <= 0)
        return false;
    // 7. A valid length.
    const auto d = cueMetaDurationMs (row.srcFrames, row.srcRate);
    // From here d is the length that the next rules measure against. With d at 10000, an asset
    // length of 10004 passes and 10005 does not.
    if (d <= 0)
        return false;
    // 8. Long enough, and the asset's length agrees.
    if (row.assetDurationMs < 250 || std::abs (row.assetDurationMs - d) > 4)
        return false;
    // 9. Trims inside it.
    if (row.autoTrimStart < 0 || row.autoTrimStart >= d)
        return false;
    // An end of -1 means no end trim. Otherwise the end may equal the length but must lie after
    // the start: for 10000 ms, 0 to 10000 passes and 500 to 500 fails.
    return row.autoTrimEnd == -1 || (row.autoTrimEnd > row.autoTrimStart && row.autoTrimEnd <= d);
}

// A stored row is judged by validateCueMetaRow, a failed read is not ready, and a missing row
// falls back to the asset's length.
bool MediaLibrary::isCueMetaReady (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    if (assetId.isEmpty() || ! database.isOpen())
        return false;
    // The left join keeps a metadata row whose asset is gone. With an inner join it would look
    // like a missing row and reach the lenient fallback at the end.
    auto select = database.prepare (
        "SELECT c.media_asset_id, c.src_frames, c.src_rate, c.channels, c.lufs, c.auto_trim_start, c.auto_trim_end, "
        "c.status, c.meta_version, c.seek_safe, a.duration_ms, a.sample_rate, a.channels, a.lufs_db, "
        "length(c.peaks_lo), length(c.peaks_hi), length(c.mini), a.loudness_unverified_reason FROM cue_meta c LEFT "
        "JOIN media_assets a ON a.id = c.media_asset_id WHERE c.media_key = ?1");
    if (! select || ! select.bindText (1, assetMediaKey (assetId)))
        return false;
    if (select.step())
    {
        CueMetaCheck row;
        row.rowAssetId = select.columnText (0);
        row.srcFrames = select.columnInt64 (1);
        row.srcRate = select.columnDouble (2);
        row.channels = select.columnInt (3);
        row.lufs = select.columnDouble (4);
        row.autoTrimStart = select.columnInt64 (5);
        row.autoTrimEnd = select.columnInt64 (6);
        row.status = select.columnInt (7);
        row.metaVersion = select.columnInt (8);
        row.seekSafe = select.columnInt (9) != 0;
        row.assetDurationMs = select.columnInt64 (10);
        row.assetSampleRate = select.columnInt (11);
        row.assetChannels = select.columnInt (12);
        // A row without its asset carries NULLs: no loudness at all.
        row.assetLufsDb = select.columnType (13) == 4 ? -200.0 : select.columnDouble (13);
        // The select asks for lengths, so the payloads themselves are not handed over just to
        // learn that they exist.
        row.peaksLoBytes = select.columnInt64 (14);
        row.peaksHiBytes = select.columnInt64 (15);
        row.miniBytes = select.columnInt64 (16);
        row.loudnessUnverifiedReason = select.columnInt (17);
        return validateCueMetaRow (assetId, row);
    }
    // Without this test a read error would pass for a missing row and could be answered as ready.
    if (select.failed())
        return false;
    // No row: assets from before cue metadata count as ready when long enough.
    const auto cached = findAssetById (assetId);
    // The same minimum as rule 8. The length comes from the asset record, as there is no frame
    // count to derive it from.
    return cached.has_value() && cached->durationMs >= 250;
}

// Checks the numbers an assignment uses and turns the trims into lengths cut from each end. It
// does not look at payload sizes, the seek flag or the 250 ms minimum, so true here does not imply
// that isCueMetaReady agrees.
bool MediaLibrary::readReadyCueMeta (const juce::String& assetId, CueAssignmentFacts& out)
{
    // Cleared before the first test, so a caller that gets false does not see facts of an earlier
    // asset.
    out = {};
    const ConnectionHold connection (connectionMutex);
    if (assetId.isEmpty() || ! database.isOpen())
        return false;
    // The inner join makes a row without its asset count as absent. Assets with no metadata row
    // get false here; there is no fallback on the length.
    auto select = database.prepare (
        "SELECT cm.media_asset_id, cm.src_frames, cm.src_rate, cm.channels, cm.lufs,        cm.auto_trim_start, "
        "cm.auto_trim_end, ma.duration_ms, ma.sample_rate, ma.channels,        ma.loudness_unverified_reason FROM "
        "cue_meta cm JOIN media_assets ma ON ma.id = cm.media_asset_id WHERE cm.media_key = ?1   AND cm.status = ?2  "
        " AND cm.meta_version = ?3   AND cm.media_asset_id = ?4");
    if (! select || ! select.bindText (1, assetMediaKey (assetId)) || ! select.bindInt (2, cueMetaReady)
        || ! select.bindInt (3, cueMetaVersion) || ! select.bindText (4, assetId) || ! select.step())
        return false;

    const auto rowAssetId = select.columnText (0);
    const auto srcFrames = select.columnInt64 (1);
    const auto srcRate = select.columnDouble (2);
    const auto channels = select.columnInt (3);
    const auto lufs = select.columnDouble (4);
    const auto trimStart = select.columnInt64 (5);
    const auto trimEnd = select.columnInt64 (6);
    const auto durationMs = select.columnInt64 (7);
    const auto assetRate = select.columnInt (8);
    const auto assetChannels = select.columnInt (9);
    const auto reason = select.columnInt (10);

    // The rate test is written as a negated comparison so that a NaN rate fails it.
    if (rowAssetId != assetId || channels < 1 || channels > 64 || assetRate <= 0 || assetChannels <= 0
        || assetChannels != channels || ! (std::abs (srcRate - (double) assetRate) <= 0.001))
        return false;
    // A measured loudness passes by itself; without one, reason 1 is required. The asset's own
    // loudness is not compared here.
    if (! (lufs > -199.0) && reason != 1)
        return false;
    // Up to 4 ms of difference is accepted between the asset's rounded length and the one derived
    // from the frames.
    const auto d = cueMetaDurationMs (srcFrames, srcRate);
    if (d <= 0 || durationMs <= 0 || std::abs (durationMs - d) > 4)
        return false;
    // The start has to lie inside the length, and the 32-bit limit is tested here because the
    // value is narrowed below.
    if (trimStart < 0 || trimStart > std::numeric_limits<std::int32_t>::max() || trimStart >= d)
        return false;
    // An accepted end is -1 or at most d, and d fits 32 bits, so this cast cannot overflow either.
    if (trimEnd != -1 && ! (trimEnd > trimStart && trimEnd <= d))
        return false;

    out.trimStartMs = (std::int32_t) trimStart;
    out.trimEndMs = (std::int32_t) trimEnd;
    // The length derived from the frames is handed out, not the asset's, so that it fits the trims
    // checked against it.
    out.durationMs = (std::int32_t) d;
    out.leadingTrimMs = trimStart > 0 ? (std::int32_t) trimStart : 0;
    // With a length of 10000, a start of 250 and an end of 9400, the leading trim is 250 and the
    // trailing one 600. An end of -1 gives 0.
    out.trailingTrimMs = trimEnd != -1 && d - trimEnd > 0 ? (std::int32_t) (d - trimEnd) : 0;
    return true;
}

//==============================================================================
bool MediaLibrary::storeWaveformSet (const juce::String& assetId, const juce::String& fingerprint, int sampleRate,
                                     int durationMs, const juce::MemoryBlock& overview, const juce::MemoryBlock& seeker,
                                     const juce::MemoryBlock& detail)
{
    // Both flags are set under the lock and read after it, so listeners are told once the write is
    // durable and the connection is free.
    bool publishedReady = false;
    bool durationUpdated = false;
    {
        // The backfill worker's write: it waits for another instance's lock
        // without holding the connection, which the views' reads need.
        ConnectionLock connection (connectionMutex);
        // Beginning the transaction comes last in the condition: if an earlier test fails, none
        // has been opened that would need closing.
        if (! database.isOpen() || assetId.isEmpty() || ! beginWriteTransaction (connection))
            return false;
        // This guard and the transaction after it undo the work on each early return below, so a
        // failed step leaves neither rows nor queued lengths behind.
        PendingExactLengthRollback pendingRollback (*this);
        SQLiteTransaction transaction (database, true);
        const auto now = mediaTimestampNow();

        // One empty payload is refused by its column and ends the call, so the two other
        // resolutions are not replaced alone.
        if (! writeWaveformRow (database, assetId, fingerprint, overviewResolution, sampleRate, durationMs, overview, now)
            || ! writeWaveformRow (database, assetId, fingerprint, seekerResolution, sampleRate, durationMs, seeker, now)
            || ! writeWaveformRow (database, assetId, fingerprint, detailResolution, sampleRate, durationMs, detail, now))
            return false;

        const auto cached = findAssetById (assetId);
        const int assetChannels = cached.has_value() ? cached->channels : 0;
        // An asset that is not found gets -200, which fails the loudness test below and keeps its
        // metadata from being published as READY.
        const double assetLufs = cached.has_value() ? (double) cached->lufsDb : -200.0;

        bool rowReady = false;
        // Kept from the stored row, because publishCueMeta overwrites all of these columns and
        // this call brings no new frames or trims.
        std::int64_t storedFrames = 0, trimStart = 0, trimEnd = 0;
        {
            auto select = database.prepare ("SELECT status, src_frames, auto_trim_start, auto_trim_end, meta_version "
                                            "FROM cue_meta WHERE media_key = ?1;");
            if (! select || ! select.bindText (1, assetMediaKey (assetId)))
                return false;
            if (select.step())
            {
                rowReady = select.columnInt (0) == cueMetaReady && select.columnInt (4) == cueMetaVersion;
                storedFrames = select.columnInt64 (1);
                trimStart = select.columnInt64 (2);
                trimEnd = select.columnInt64 (3);
            }
            // An error must not be taken for a missing row, which would lead on to the pending
            // branch.
            if (select.failed())
                return false;
        }

        // Refreshes the payloads of a row that is already READY and current. A pending or failed
        // row is not promoted by new waveforms: the other branch keeps an existing row as it is
        // and adds a pending one if there is none.
        if (rowReady && durationMs > 0 && sampleRate > 0 && assetChannels > 0 && assetLufs > -199.0)
        {
            CueMetaRow row;
            row.mediaKey = assetMediaKey (assetId);
            row.assetId = assetId;
            row.srcRate = sampleRate;
            row.channels = assetChannels;
            // A stored frame count is preferred to one worked back from whole milliseconds. The
            // fallback turns 10000 ms at 44100 Hz into 441000 frames, and the cast drops any
            // fraction.
            row.srcFrames = storedFrames > 0 ? storedFrames
                                             : (std::int64_t) ((double) durationMs / 1000.0 * (double) sampleRate);
            row.lufs = assetLufs;
            row.autoTrimStart = trimStart;
            row.autoTrimEnd = trimEnd;
            row.seekSafe = true;
            row.metaVersion = cueMetaVersion;
            if (! publishCueMeta (row, { seeker, overview, detail, {} }, false))
                return false;
            publishedReady = true;
        }
        else if (! ensurePendingCueMeta (assetMediaKey (assetId), assetId))
        {
            return false;
        }

        // Small differences are left alone: 180000 against 181000 ms keeps the stored length, and
        // against 182000 ms replaces it. The cast makes the subtraction 64-bit, so it cannot
        // overflow.
        if (cached.has_value() && durationMs > 0 && std::abs ((std::int64_t) cached->durationMs - durationMs) > 1500)
        {
            auto update = database.prepare ("UPDATE media_assets SET duration_ms = ?1 WHERE id = ?2");
            if (! update || ! update.bindInt (1, durationMs) || ! update.bindText (2, assetId))
                return false;
            update.step();
            if (update.failed())
                return false;
            durationUpdated = true;
        }

        if (! database.commit())
            return false;
        // The transaction is over, so its guard must not roll back, and the queued lengths now
        // belong to committed rows.
        transaction.active = false;
        pendingRollback.dismiss();
        refreshWaveformStampsLocked (assetId);

        flushPendingExactLengths();
        // The cached asset changes after the commit, so a failed write leaves the list and the
        // table agreeing on the old length.
        if (durationUpdated)
            updateCachedAsset (assetId, [durationMs] (Asset& a) { a.durationMs = durationMs; });
    }

    // Outside the block, so the observer is called without this function's lock on the connection.
    if (publishedReady)
        if (const auto callback = cueMetaCallback())
            callback (assetId);
    // List listeners are told just when the asset's length changed; new peaks alone do not send
    // this message.
    if (durationUpdated)
        sendChangeMessage();
    return true;
}

} // namespace tarvelo
