// MediaLibrary: the rows analysis producers publish (one per asset and
// producer across the three tables, read back only for the producer's own
// version) and the re-analysis of an asset's file, decoded off the message
// thread and written back in one transaction.
#include "library/MediaLibrary.h"

#include "analysis/AnalysisArtifactStore.h"

#include "library/MediaProbe.h"
#include "library/MediaTimestamps.h"
#include "library/PendingExactLengthRollback.h"

namespace tarvelo
{

namespace
{
// Both publishing and reading pass through this gate, so a row that could never be read back is
// not written. A version of 0 or below is refused like an empty id: ("a1", "p", 0) gives false
// even with the database open.
bool analysisKeysUsable (bool open, const juce::String& assetId, const juce::String& producerId, int version)
{
    return open && assetId.isNotEmpty() && producerId.isNotEmpty() && version > 0;
}
} // namespace

// Deletes the producer's rows for the asset from all three tables, then inserts one, in a single
// transaction, so a change of status or output class leaves no stale row. The text is the payload
// when the status is ready and the error otherwise. If a producer with ready regions later fails,
// its regions row goes and a media_analysis row with output_class 1 holds the error.
bool MediaLibrary::publishAnalysis (const juce::String& assetId, const juce::String& producerId, int producerVersion,
                                    int outputClass, int status, const juce::String& text, const juce::String& statusName)
{
    // Filed by the analysis scheduler's worker: another instance's lock is
    // waited for without holding the connection.
    ConnectionLock connection (connectionMutex);
    if (! analysisKeysUsable (database.isOpen(), assetId, producerId, producerVersion)
        || ! beginWriteTransaction (connection))
        return false;
    // The write transaction has already begun, so the guard starts out active. Every return before
    // the commit leaves it that way.
    SQLiteTransaction transaction (database, true);
    const auto now = mediaTimestampNow();

    // Reads database.lastError() at the moment of failure, so call it before any further database
    // work replaces that message.
    const auto publishFailed = [&]
    {
        lastError = "Analysis producer " + statusName + " publish failed: " + database.lastError();
        return false;
    };
    // The delete does not look at the version, so publishing version 3 also removes a version 2
    // row. Table names cannot be bound as SQL parameters, hence the fixed list; the ids are bound.
    for (const auto* table : { "media_analysis", "media_analysis_regions", "media_artifacts" })
    {
        auto remove = database.prepare (juce::String ("DELETE FROM ") + table
                                        + " WHERE media_asset_id = ?1 AND producer_id = ?2");
        if (! remove || ! remove.bindText (1, assetId) || ! remove.bindText (2, producerId))
            return publishFailed();
        // A DELETE yields no row, so the result of step() says nothing useful here. Matching
        // nothing is normal on a first publish, and only failed() signals an error.
        remove.step();
        if (remove.failed())
            return publishFailed();
    }

    SQLiteStatement insert;
    // Unready results of every output class go to media_analysis, with the text in the error
    // column. The other two tables therefore receive only ready rows from this method.
    if (status != analysisReady)
    {
        insert = database.prepare ("INSERT INTO media_analysis (media_asset_id, producer_id, producer_version, status, "
                                   "output_class, scalar_json, error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6, ?7)");
        if (! insert || ! insert.bindInt (5, outputClass) || ! insert.bindText (6, text) || ! insert.bindText (7, now))
            return publishFailed();
    }
    else if (outputClass == 0)
    {
        insert = database.prepare ("INSERT INTO media_analysis (media_asset_id, producer_id, producer_version, status, "
                                   "output_class, scalar_json, error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', ?7)");
        if (! insert || ! insert.bindInt (5, 0) || ! insert.bindText (6, text) || ! insert.bindText (7, now))
            return publishFailed();
    }
    else
    {
        // Class 1 goes to the regions table and any other nonzero class to the artifacts table.
        // Neither statement has an output_class column, so the text and time move up to parameters
        // 5 and 6.
        insert = database.prepare (
            outputClass == 1 ? "INSERT INTO media_analysis_regions (media_asset_id, producer_id, producer_version, status, "
                               "regions_json, error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6)"
                             : "INSERT INTO media_artifacts (media_asset_id, producer_id, producer_version, status, "
                               "artifact_path, error, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '', ?6)");
        if (! insert || ! insert.bindText (5, text) || ! insert.bindText (6, now))
            return publishFailed();
    }
    // Parameters 1 to 4 mean the same in all four INSERT statements, so they are bound once here.
    // Keep those positions when changing any of the statements.
    if (! insert.bindText (1, assetId) || ! insert.bindText (2, producerId) || ! insert.bindInt (3, producerVersion)
        || ! insert.bindInt (4, status))
        return publishFailed();
    insert.step();
    if (insert.failed())
        return publishFailed();

    if (! database.commit())
    {
        lastError = "Analysis producer " + statusName + " commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    return true;
}

bool MediaLibrary::publishAnalysisReady (const juce::String& assetId, const juce::String& producerId,
                                         int producerVersion, int outputClass, const juce::String& scalarJson,
                                         const juce::String& regionsJson, const juce::String& artifactPath)
{
    // Only the payload matching the output class is stored and the other two are ignored: class 2
    // picks artifactPath. An empty payload is still written, but readReadyAnalysis will not report
    // it as ready.
    const auto& text = outputClass == 0 ? scalarJson : outputClass == 1 ? regionsJson : artifactPath;
    return publishAnalysis (assetId, producerId, producerVersion, outputClass, analysisReady, text, "READY");
}

// Recording a failure also removes the producer's earlier ready result for this asset, because
// publishAnalysis deletes before it inserts.
bool MediaLibrary::publishAnalysisFailed (const juce::String& assetId, const juce::String& producerId,
                                          int producerVersion, int outputClass, const juce::String& error)
{
    return publishAnalysis (assetId, producerId, producerVersion, outputClass, analysisFailed, error, "FAILED");
}

bool MediaLibrary::publishAnalysisCanceled (const juce::String& assetId, const juce::String& producerId,
                                            int producerVersion, int outputClass, const juce::String& error)
{
    return publishAnalysis (assetId, producerId, producerVersion, outputClass, analysisCanceled, error, "CANCELED");
}

// The statement must select asset id, producer id, version and payload in that order, and take its
// parameters in the order bound below. False covers both a missing row and a database error. The
// output is cleared first but may be filled when the final check fails, so rely on the return
// value.
bool MediaLibrary::readReadyAnalysis (const char* sql, bool scalar, const juce::String& assetId,
                                      const juce::String& producerId, int producerVersion, AnalysisRowRead& out)
{
    out = {};
    const ConnectionHold connection (connectionMutex);
    if (! analysisKeysUsable (database.isOpen(), assetId, producerId, producerVersion))
        return false;
    auto select = database.prepare (sql);
    // Only the scalar statement has a ?5. SQLite rejects a bind to a parameter that does not
    // exist, so binding it for the other tables would make each of their reads fail.
    if (! select || ! select.bindText (1, assetId) || ! select.bindText (2, producerId)
        || ! select.bindInt (3, producerVersion) || ! select.bindInt (4, analysisReady)
        || (scalar && ! select.bindInt (5, 0)))
        return false;
    if (! select.step())
        return false;
    out.assetId = select.columnText (0);
    out.producerId = select.columnText (1);
    out.producerVersion = select.columnInt (2);
    out.payload = select.columnText (3);
    return out.assetId == assetId && out.producerId == producerId && out.producerVersion == producerVersion
           && out.payload.isNotEmpty();
}

// Failed and canceled rows share this table, so the status filter is what keeps their empty
// scalar_json from being taken as a result.
bool MediaLibrary::readReadyScalarAnalysis (const juce::String& assetId, const juce::String& producerId,
                                            int producerVersion, AnalysisRowRead& out)
{
    return readReadyAnalysis ("SELECT media_asset_id, producer_id, producer_version, scalar_json FROM media_analysis "
                              "WHERE media_asset_id = ?1   AND producer_id = ?2   AND producer_version = ?3   AND "
                              "status = ?4   AND output_class = ?5",
                              true, assetId, producerId, producerVersion, out);
}

bool MediaLibrary::readReadyAnalysisRegions (const juce::String& assetId, const juce::String& producerId,
                                             int producerVersion, AnalysisRowRead& out)
{
    return readReadyAnalysis ("SELECT media_asset_id, producer_id, producer_version, regions_json FROM "
                              "media_analysis_regions WHERE media_asset_id = ?1   AND producer_id = ?2   AND "
                              "producer_version = ?3   AND status = ?4",
                              false, assetId, producerId, producerVersion, out);
}

// A matching row is not enough: the stored path must also pass validation against the same asset,
// producer and version. When validation fails, the output still holds the row that was read.
bool MediaLibrary::readReadyArtifact (const juce::String& assetId, const juce::String& producerId,
                                      int producerVersion, AnalysisRowRead& out)
{
    if (! readReadyAnalysis ("SELECT media_asset_id, producer_id, producer_version, artifact_path FROM media_artifacts "
                             "WHERE media_asset_id = ?1   AND producer_id = ?2   AND producer_version = ?3   AND "
                             "status = ?4",
                             false, assetId, producerId, producerVersion, out))
        return false;
    // The stem artifacts are always a published folder with its manifest.
    return validateArtifactPath (out.payload, assetId, producerId, producerVersion,
                                 producerId == "tarvelo.analysis.stems");
}

// Takes no connection lock here, so the decode does not hold up database users. The results are
// stored separately by applyRecomputedAnalysis.
MediaLibrary::ReanalysisDecode MediaLibrary::decodeForReanalysis (const juce::File& file,
                                                                  const std::function<bool()>& shouldStop)
{
    return decodeMediaForReanalysis (file, shouldStop);
}

// Loudness, three waveform rows and cue metadata are written under one connection hold and one
// transaction, and any failed step returns before the commit. The cached asset and the callback
// are handled only after the hold ends.
bool MediaLibrary::applyRecomputedAnalysis (const juce::String& assetId, const RecomputedAnalysis& a)
{
    bool publishedReady = false;
    bool loudnessWritten = false;
    float newLufs = -200.0f;
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || assetId.isEmpty() || ! findAssetById (assetId))
            return false;
        // Declared before the transaction guard, so on an early return C++ destroys it after that
        // guard. Swapping the two declarations would reverse the order.
        PendingExactLengthRollback pendingRollback (*this);
        const auto key = "asset:" + assetId;
        const auto now = mediaTimestampNow();
        SQLiteTransaction transaction (database, database.beginImmediate());
        if (! transaction.active)
            return false;

        // A reason of -1 means the stored loudness is left alone. Verified loudness gives 0 and
        // wins if both flags are set; an implausible true peak gives 1 and replaces the loudness
        // with -200.
        int reason = -1;
        if (a.loudnessVerified)
        {
            newLufs = a.lufs;
            reason = 0;
        }
        else if (a.truePeakImplausible)
        {
            newLufs = -200.0f;
            reason = 1;
        }
        if (reason >= 0)
        {
            auto asset = database.prepare ("UPDATE media_assets SET lufs_db = ?1, true_peak_db = ?2, "
                                           "loudness_unverified_reason = ?4 WHERE id = ?3");
            if (! asset || ! asset.bindDouble (1, newLufs) || ! asset.bindDouble (2, a.truePeakDb)
                || ! asset.bindText (3, assetId) || ! asset.bindInt (4, reason))
                return false;
            asset.step();
            if (asset.failed())
                return false;
            // Keeps the cue row's loudness in step with the asset's, which matters when the code
            // below only ensures a pending row. An asset without a cue row simply matches nothing,
            // which is not an error.
            auto cue = database.prepare ("UPDATE cue_meta SET lufs = ?1 WHERE media_key = ?2");
            if (! cue || ! cue.bindDouble (1, newLufs) || ! cue.bindText (2, key))
                return false;
            cue.step();
            if (cue.failed())
                return false;
            loudnessWritten = true;
        }

        if (! writeWaveformRow (database, assetId, a.waveformFingerprint, overviewResolution, a.sampleRate, a.durationMs,
                                a.overviewPayload, now)
            || ! writeWaveformRow (database, assetId, a.waveformFingerprint, seekerResolution, a.sampleRate, a.durationMs,
                                   a.seekerPayload, now)
            || ! writeWaveformRow (database, assetId, a.waveformFingerprint, detailResolution, a.sampleRate, a.durationMs,
                                   a.detailPayload, now))
            return false;

        // Unverified loudness becomes -200 and fails the -199 test, as does a verified reading
        // that low, so the asset takes the pending path. A verified -14.2 passes if the trim and
        // format values are present too.
        const double verified = a.loudnessVerified ? (double) a.lufs : -200.0;
        if (a.autoTrimMeasured && a.durationMs > 0 && a.sampleRate > 0 && a.channels > 0 && verified > -199.0)
        {
            CueMetaRow row;
            row.mediaKey = key;
            row.assetId = assetId;
            // Without a decoded frame count, it is derived from the duration and truncated: 1001
            // ms at 44100 Hz gives 44144 frames.
            row.srcFrames = a.frames > 0 ? a.frames
                                         : (std::int64_t) ((double) a.durationMs / 1000.0 * (double) a.sampleRate);
            row.srcRate = a.sampleRate;
            row.channels = a.channels;
            row.lufs = verified;
            row.autoTrimStart = a.autoTrimStartMs;
            row.autoTrimEnd = a.autoTrimEndMs;
            row.seekSafe = true;
            row.metaVersion = cueMetaVersion;
            // The payload order here is seeker, overview, detail, unlike the order of the waveform
            // writes above.
            if (! publishCueMeta (row, { a.seekerPayload, a.overviewPayload, a.detailPayload, {} }, false))
                return false;
            publishedReady = true;
        }
        else if (! ensurePendingCueMeta (key, assetId))
        {
            return false;
        }

        if (! database.commit())
            return false;
        // Both guards are released only once the commit has succeeded. The stamp refresh and the
        // flush follow while the connection is still held.
        transaction.active = false;
        pendingRollback.dismiss();
        refreshWaveformStampsLocked (assetId);
        flushPendingExactLengths();
    }
    // Skipped when no loudness was written, so the cache keeps its old values just as the table
    // does.
    if (loudnessWritten)
        updateCachedAsset (assetId, [&] (Asset& cached) {
            cached.lufsDb = newLufs;
            cached.truePeakDb = a.truePeakDb;
        });
    // Runs after the commit and outside the connection hold, so the callback is not called with
    // this method's lock held. An asset left pending triggers no call.
    if (publishedReady)
        if (const auto callback = cueMetaCallback())
            callback (assetId);
    return true;
}

} // namespace tarvelo

namespace tarvelo
{

// Both sides go through makeSourcePathKey, so paths are compared by key and not by raw text. An
// asset without variants gives false.
bool MediaLibrary::assetHasVariantAtPath (const juce::String& assetId, const juce::String& path)
{
    const auto key = makeSourcePathKey (path);
    for (const auto& variant : getVariants (assetId))
        if (makeSourcePathKey (variant.filePath) == key)
            return true;
    return false;
}

} // namespace tarvelo
