// MediaLibrary: the commit of a staged import (the short half, one at a
// time with every other library write) and the rows it shares with the
// registration of a file in place.
#include "library/MediaLibrary.h"

#include "library/AssetCacheAppendGuard.h"
#include "library/MediaTimestamps.h"
#include "library/PendingExactLengthRollback.h"

#include <new>

namespace tarvelo
{

namespace
{
// Removes the staged files of an owning record when a commit ends without
// writing it, unless dismissed. Declared before the transaction guards, so
// the files go only after the rollback.
class StagedFilesOnFailure final
{
public:
    // Keeps a reference, not a copy, so the staged record must outlive the guard. In
    // commitStagedImport it is the caller's argument, which does.
    explicit StagedFilesOnFailure (const StagedImport& s) : staged (s) {}
    // Runs on each early return of the commit and while an exception unwinds. That covers the case
    // of a source that already has an asset: its id is returned, but the fresh staged copy is
    // dropped.
    ~StagedFilesOnFailure()
    {
        if (! dismissed)
            removeStagedImportFiles (staged);
    }
    void dismiss() noexcept { dismissed = true; }

private:
    const StagedImport& staged;
    bool dismissed = false;
};
} // namespace

// Builds the in-memory list entry from the same record that insertAssetRows writes to the table. A
// field added to one has to be added to the other, or the list differs from the file until the
// next load. The import time is a number here, while the row stores it as text.
MediaLibrary::Asset MediaLibrary::assetFromStaged (const StagedImport& facts)
{
    Asset a;
    a.id = facts.assetId;
    a.title = facts.title;
    a.originalFilename = facts.originalFilename;
    a.originalSourcePath = facts.originalSourcePath;
    a.durationMs = facts.durationMs;
    a.sampleRate = facts.sampleRate;
    a.channels = facts.channels;
    a.codec = facts.codec;
    a.dateImported = facts.importedAtMs;
    a.lufsDb = facts.lufs;
    a.truePeakDb = facts.truePeakDb;
    a.parentFolderPath = facts.parentFolderPath;
    a.sourcePathKey = facts.sourcePathKey;
    return a;
}

// Writes the asset row, its two variants, the waveforms and the cue metadata inside the caller's
// transaction. It neither begins nor rolls back: on false some rows may already be written, and
// the caller must let its transaction end without a commit.
bool MediaLibrary::insertAssetRows (const StagedImport& f, const juce::String& date, int readiness, bool registering)
{
    // commitStagedImport already holds this mutex through its ConnectionLock, so the hold relies
    // on the same thread being able to enter it twice.
    const ConnectionHold connection (connectionMutex);
    auto insAsset = database.prepare (
        "INSERT INTO media_assets (id, title, original_filename, original_source_path,  duration_ms, sample_rate, "
        "channels, codec, date_imported,  parent_folder_path, source_path_key, lufs_db, true_peak_db,  "
        "loudness_unverified_reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    if (! insAsset)
    {
        lastError = "prepare insAsset failed: " + database.lastError();
        return false;
    }
    const juce::String assetLabel ("insAsset");
    if (! bindTextChecked (insAsset, 1, f.assetId, assetLabel) || ! bindTextChecked (insAsset, 2, f.title, assetLabel)
        || ! bindTextChecked (insAsset, 3, f.originalFilename, assetLabel)
        || ! bindTextChecked (insAsset, 4, f.originalSourcePath, assetLabel)
        || ! bindIntChecked (insAsset, 5, f.durationMs, assetLabel) || ! bindIntChecked (insAsset, 6, f.sampleRate, assetLabel)
        || ! bindIntChecked (insAsset, 7, f.channels, assetLabel) || ! bindTextChecked (insAsset, 8, f.codec, assetLabel)
        || ! bindTextChecked (insAsset, 9, date, assetLabel)
        || ! bindTextChecked (insAsset, 10, f.parentFolderPath, assetLabel)
        || ! bindTextChecked (insAsset, 11, f.sourcePathKey, assetLabel)
        || ! bindDoubleChecked (insAsset, 12, (double) f.lufs, assetLabel)
        || ! bindDoubleChecked (insAsset, 13, (double) f.truePeakDb, assetLabel)
        || ! bindIntChecked (insAsset, 14, f.truePeakImplausible ? 1 : 0, assetLabel))
        return false;
    // An INSERT yields no row, so the result of step says nothing here; failed tells an error from
    // a normal end.
    insAsset.step();
    if (insAsset.failed())
    {
        lastError = "media asset insert failed: " + database.lastError();
        return false;
    }

    auto insVariant = database.prepare ("INSERT INTO media_variants (id, media_asset_id, variant_type, file_path, codec,  "
                                        "sample_rate, channels, file_size, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                                        "?7, ?8, ?9)");
    if (! insVariant)
    {
        lastError = "prepare insVariant failed: " + database.lastError();
        return false;
    }
    const juce::String variantLabel ("insVariant");
    // Shares one prepared statement between both variant rows. The type, path and size change per
    // call, while asset id, codec, rate, channels and date come from the enclosing call.
    const auto insertVariant = [&] (const juce::String& type, const juce::String& path, std::int64_t size,
                                    const juce::String& failureText)
    {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // second variant depends on this. On the first call it changes nothing.
        insVariant.reset();
        if (! bindTextChecked (insVariant, 1, newVariantId(), variantLabel)
            || ! bindTextChecked (insVariant, 2, f.assetId, variantLabel)
            || ! bindTextChecked (insVariant, 3, type, variantLabel) || ! bindTextChecked (insVariant, 4, path, variantLabel)
            || ! bindTextChecked (insVariant, 5, f.codec, variantLabel)
            || ! bindIntChecked (insVariant, 6, f.sampleRate, variantLabel)
            || ! bindIntChecked (insVariant, 7, f.channels, variantLabel)
            || ! bindIntChecked (insVariant, 8, size, variantLabel) || ! bindTextChecked (insVariant, 9, date, variantLabel))
            return false;
        insVariant.step();
        if (! insVariant.failed())
            return true;
        lastError = failureText + database.lastError();
        return false;
    };
    // The source variant carries the size noted in the record, while the copy's size is read from
    // the disk now. A failed first insert skips the second.
    if (! insertVariant ("source_reference", f.originalSourcePath, f.fileSizeBytes, "source variant insert failed: ")
        || ! insertVariant ("original_copy", f.stagedFile.getFullPathName(), f.stagedFile.getSize(),
                            "original variant insert failed: "))
        return false;

    // Waveforms are written as a full set or not at all. With overview and seeker filled but
    // detail empty, no waveform row is written and the import still goes on.
    if (! f.overviewPayload.isEmpty() && ! f.seekerPayload.isEmpty() && ! f.detailPayload.isEmpty())
    {
        for (const auto& [resolution, payload] : { std::pair { overviewResolution, &f.overviewPayload },
                                                   std::pair { seekerResolution, &f.seekerPayload },
                                                   std::pair { detailResolution, &f.detailPayload } })
            if (! writeWaveformRow (database, f.assetId, f.waveformFingerprint, resolution, f.sampleRate, f.durationMs,
                                    *payload, date))
            {
                lastError = "waveform insert failed: " + database.lastError();
                return false;
            }
    }

    // Must match the key that assetMediaKey builds for the readers: asset id 42 gives asset:42 in
    // both places.
    const auto mediaKey = "asset:" + f.assetId;
    if (readiness == StagedImport::ready)
    {
        CueMetaRow row;
        row.mediaKey = mediaKey;
        row.assetId = f.assetId;
        row.srcFrames = f.frames;
        row.srcRate = f.sampleRate;
        row.channels = f.channels;
        row.lufs = f.lufs;
        row.autoTrimStart = f.autoTrimStartMs;
        row.autoTrimEnd = f.autoTrimEndMs;
        row.seekSafe = true;
        row.metaVersion = cueMetaVersion;
        // The empty fourth blob is stored as NULL. Notification is off because the transaction is
        // still open; announceCommittedAsset calls the observer after the commit.
        if (! publishCueMeta (row, { f.seekerPayload, f.overviewPayload, f.detailPayload, {} }, false))
        {
            lastError = "cue_meta publish failed: " + database.lastError();
            return false;
        }
    }
    else if (! ensurePendingCueMeta (mediaKey, f.assetId))
    {
        // The registering flag changes nothing but this wording; the rows are the same for both
        // callers.
        lastError = (registering ? "cue_meta pending publish failed: " : "cue_meta publish failed: ") + database.lastError();
        return false;
    }
    return true;
}

// Expects the rows to be committed and the connection released. Exceptions stop here, since a
// throwing listener must not make a finished import look failed to the caller.
void MediaLibrary::announceCommittedAsset (const juce::String& assetId, bool publishedReady)
{
    if (publishedReady)
    {
        try
        {
            if (const auto callback = cueMetaCallback())
                callback (assetId);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("[media.import] post-commit observer threw; asset remains committed");
        }
    }
    // A separate try block, so an observer that threw above does not keep the list's listeners
    // from hearing of the change.
    try
    {
        sendChangeMessage();
    }
    catch (...)
    {
        juce::Logger::writeToLog ("[media.import] post-commit change notification threw; asset remains committed");
    }
}

// Returns the new asset's id, the id of the asset that already has this source path key, or an
// empty string on failure. Guards undo the work on each early return; they are dismissed together
// once the commit has succeeded.
juce::String MediaLibrary::commitStagedImport (const StagedImport& staged)
{
    bool publishedReady = false;
    {
        // The block bounds the lock. Its guards unwind in reverse order of declaration, so the
        // connection is released last, after the rollback and the removal of the files.
        ConnectionLock connection (connectionMutex);
        // Whatever the outcome, the folder is no longer a staging folder:
        // committed it belongs to an asset row, otherwise it is removed.
        struct StagingFolderRelease
        {
            const MediaLibrary& library;
            const juce::File folder;
            ~StagingFolderRelease() { library.forgetStagingFolder (folder); }
        } stagingRelease { *this, staged.ownsFiles ? staged.assetDirectory : juce::File() };
        StagedFilesOnFailure files (staged);
        lastError.clear();

        if (! database.isOpen())
        {
            lastError = "MediaLibrary not open";
            return {};
        }
        if (! staged.ok)
            return {};
        // An early look that spares a known source the wait for the write lock. It is repeated
        // below, because its answer can be outdated by then.
        if (const auto existing = findAssetBySourcePathKey (staged.sourcePathKey))
            return existing->id;

        const int readiness = staged.commitReadiness();
        if (readiness == StagedImport::rejected)
        {
            lastError = staged.deferredAnalysis ? "invalid deferred analysis import" : "analysis failed (import rejected)";
            // Has to come before the return, while the staged file is still there: the files guard
            // removes it on the way out.
            if (staged.ownsFiles)
                quarantineRejectedMedia (staged.stagedFile, staged.originalFilename);
            return {};
        }

        // A folder refresh commits on the import worker: another instance's
        // lock is waited for without holding the connection, and what other
        // threads did meanwhile is looked at again once it is held.
        if (! beginWriteTransaction (connection))
        {
            lastError = "begin txn failed: " + database.lastError();
            return {};
        }
        // The transaction was begun above, so true hands its ending to the guard.
        SQLiteTransaction transaction (database, true);
        if (const auto existing = findAssetBySourcePathKey (staged.sourcePathKey))
            return existing->id;
        PendingExactLengthRollback pendingRollback (*this);

        try
        {
            // The list entry is made before the SQL, so running out of memory is met while
            // everything can still be rolled back and not after the commit.
            appendCachedAsset (assetFromStaged (staged));
        }
        catch (const std::bad_alloc&)
        {
            lastError = "asset cache allocation failed";
            return {};
        }
        // Constructed after the append has succeeded, so that a failed append leaves it no entry
        // to take back.
        AssetCacheAppendGuard listEntry (*this);

        const auto date = mediaTimestampText (juce::Time (staged.importedAtMs));
        if (! insertAssetRows (staged, date, readiness, false))
            return {};
        if (! database.commit())
        {
            lastError = "commit failed: " + database.lastError();
            return {};
        }
        // From here the asset is durable and the guards must not fire: they would undo the list
        // entry, the queued lengths and the files of a committed row.
        transaction.active = false;
        listEntry.dismiss();
        pendingRollback.dismiss();
        files.dismiss();
        refreshWaveformStampsLocked (staged.assetId);
        publishedReady = readiness == StagedImport::ready;
        // Lengths queued by publishCueMeta go out after the commit, so a rolled-back import hands
        // none on.
        flushPendingExactLengths();
    }
    // Called outside the block, with the connection released, so listeners do not run under this
    // call's lock.
    announceCommittedAsset (staged.assetId, publishedReady);
    return staged.assetId;
}

} // namespace tarvelo
