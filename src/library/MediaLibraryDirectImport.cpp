// MediaLibrary: the imports that run start to finish on the calling thread
// (one file, one flat folder, a file registered in place) and the batch
// lookup of sources already in the library.
#include "library/MediaLibrary.h"

#include "library/ImportService.h"
#include "library/MediaProbe.h"
#include "library/MediaTimestamps.h"
#include "library/PendingExactLengthRollback.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarvelo
{

// Turns audio files into library assets and finds assets by the key made from their source path.
// Both import routes ask noteExistingSource first, so a known source returns its existing id
// without being measured again. importFile then stages and commits a source file, and importFolder
// repeats that for each supported file of a folder. registerExistingFile instead measures a file
// where it lies and writes the rows itself, looking the key up again inside the write transaction.
// These two return an empty id on failure or cancellation; lookupAssetsBySourcePathKeys only
// reads.
bool MediaLibrary::noteExistingSource (const juce::String& sourcePathKey, const juce::String& parentFolderPath,
                                       juce::String& id)
{
    const auto existing = findAssetBySourcePathKey (sourcePathKey);
    if (! existing.has_value())
        return false;
    id = existing->id;
    // The folder is filled in only where none is recorded; an asset that already has one keeps it,
    // even if the same source now comes in through another folder.
    if (parentFolderPath.isNotEmpty() && existing->parentFolderPath.isEmpty())
    {
        {
            // Workers come here (a folder refresh, a relinked file): another
            // instance's lock is waited for without holding the connection.
            ConnectionLock connection (connectionMutex);
            if (database.isOpen() && beginWriteTransaction (connection))
            {
                // Passed true because beginWriteTransaction has already begun the transaction; the
                // guard only takes it over.
                SQLiteTransaction transaction (database, true);
                auto update = database.prepare ("UPDATE media_assets SET parent_folder_path = ?1 WHERE id = ?2");
                if (update && update.bindText (1, parentFolderPath) && update.bindText (2, id))
                    update.step();
                // Lets go of the statement before the commit, since SQLite refuses a COMMIT while
                // a write statement is still pending.
                update = {};
                // A failed commit leaves the guard active; a successful one clears it.
                transaction.active = ! database.commit();
            }
        }
        updateCachedAsset (id, [&parentFolderPath] (Asset& a) { a.parentFolderPath = parentFolderPath; });
        sendChangeMessage();
    }
    return true;
}

// Returns the id of the new or already known asset. The last error is cleared at the start, so a
// text found after an empty result belongs to this call.
juce::String MediaLibrary::importFile (const juce::File& source, const juce::String& parentFolderPath,
                                       const std::function<bool()>& isCancelled)
{
    setLastError ({});
    if (! isOpen())
    {
        setLastError ("MediaLibrary not open");
        return {};
    }
    if (! source.existsAsFile())
    {
        setLastError ("Source file does not exist: " + source.getFullPathName());
        return {};
    }
    juce::String id;
    if (noteExistingSource (makeSourcePathKey (source.getFullPathName()), parentFolderPath, id))
        return id;

    auto staged = stageImport (source, parentFolderPath, isCancelled);
    // Asked before staged.ok, so a stage that finished just as the user cancelled is dropped as
    // well instead of being committed.
    if (isCancelled && isCancelled())
    {
        // Stopped part-way: nothing of it is kept, and a copy the measuring
        // never finished is not mistaken for a rejected file.
        const auto folder = staged.assetDirectory;
        // The folder path was copied beforehand, so forgetStagingFolder gets it whatever discard()
        // does to the staged record.
        staged.discard();
        forgetStagingFolder (folder);
        setLastError (importCanceledText);
        return {};
    }
    if (staged.ok)
        return commitStagedImport (staged);
    setLastError ("stage failed: " + source.getFullPathName());
    return {};
}

// Takes the files directly in the folder and does not go into subfolders. A file that fails is
// counted and the loop goes on; after a cancellation the counts still cover the files handled so
// far, and those imports stay.
MediaLibrary::FolderImportCounts MediaLibrary::importFolder (const juce::File& folder,
                                                            const std::function<bool()>& isCancelled)
{
    FolderImportCounts counts;
    if (! folder.isDirectory())
    {
        setLastError ("Not a directory: " + folder.getFullPathName());
        return counts;
    }
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        if (isCancelled && isCancelled())
        {
            counts.cancelled = true;
            break;
        }
        const auto file = entry.getFile();
        // Unsupported files are passed over without appearing in any of the counts.
        if (! ImportService::isSupportedAudioFile (file))
            continue;
        // importFile returns an id for new and known sources alike, so the asset count tells them
        // apart: 10 before and 11 after means added, still 10 means already present.
        const auto before = getAssetCount();
        const auto id = importFile (file, folder.getFullPathName(), isCancelled);
        // An empty id during a cancellation is not counted as a failed file. If an id did come
        // back, the file is counted as usual and the check at the top of the loop stops the next
        // one.
        if (id.isEmpty() && isCancelled && isCancelled())
        {
            counts.cancelled = true;
            break;
        }
        if (id.isEmpty())
            ++counts.failed;
        else if (getAssetCount() > before)
            ++counts.added;
        else
            ++counts.alreadyPresent;
    }
    return counts;
}

// Works in three steps: argument checks under the lock, measuring without it, then the write under
// it again. Since the lock is given up in between, whether the database is open and whether the
// source is known are both checked a second time.
juce::String MediaLibrary::registerExistingFile (const juce::File& localFile, const juce::String& originalSourcePath,
                                                 const juce::String& parentFolderPath,
                                                 const juce::String& originalFilename, const juce::String& title,
                                                 const std::function<bool()>& isCancelled)
{
    {
        const ConnectionHold connection (connectionMutex);
        lastError.clear();
        if (! database.isOpen())
        {
            lastError = "MediaLibrary not open";
            return {};
        }
        if (! localFile.existsAsFile())
        {
            lastError = "Local file does not exist: " + localFile.getFullPathName();
            return {};
        }
        // The source path identifies the asset and also supplies the fallback for file name and
        // title, so it cannot be left out.
        if (originalSourcePath.isEmpty())
        {
            lastError = "originalSourcePath is required for registerExistingFile";
            return {};
        }
    }

    juce::String existingId;
    if (noteExistingSource (makeSourcePathKey (originalSourcePath), parentFolderPath, existingId))
        return existingId;

    // The decode runs without the connection lock: lookups and other
    // threads' reads go on meanwhile.
    StagedImport facts;
    // The file is used where it lies and no copy is made, so the record must not claim it.
    facts.ownsFiles = false;
    facts.stagedFile = localFile;
    facts.originalSourcePath = originalSourcePath;
    facts.sourcePathKey = makeSourcePathKey (originalSourcePath);
    facts.parentFolderPath = parentFolderPath;
    facts.fileSizeBytes = localFile.getSize();
    probeMediaFile (facts, localFile, formatManager, isCancelled);
    // Asked before the readiness is worked out, so a measurement cut short is reported as
    // cancelled and not as a rejected file.
    if (isCancelled && isCancelled())
    {
        setLastError (importCanceledText);
        return {};
    }
    facts.importedAtMs = juce::Time::currentTimeMillis();
    facts.assetId = newAssetId();
    facts.codec = codecNameForExtension (localFile.getFileExtension());
    const auto sourceName = importFileNamePart (originalSourcePath);
    const auto givenName = importFileNamePart (originalFilename);
    // The two fallbacks differ: the title comes from the source path, not from the given file
    // name. With source "Intro.wav", given name "Take 2.wav" and no title, the file name is "Take
    // 2.wav" and the title "Intro".
    facts.originalFilename = givenName.isNotEmpty() ? givenName : sourceName;
    facts.title = title.isNotEmpty() ? title : fileNameWithoutExtension (sourceName);
    // Decides three things below: whether the file is refused, what insertAssetRows is told, and
    // whether the asset is announced as ready.
    const int readiness = facts.commitReadiness();

    bool publishedReady = false;
    {
        ConnectionLock connection (connectionMutex);
        if (readiness == StagedImport::rejected)
        {
            lastError = "analysis failed (import rejected)";
            return {};
        }
        if (! database.isOpen())
        {
            lastError = "MediaLibrary not open";
            return {};
        }
        // The relink worker registers here: another instance's lock is
        // waited for without holding the connection.
        if (! beginWriteTransaction (connection, isCancelled))
        {
            lastError = "begin txn failed: " + database.lastError();
            return {};
        }
        SQLiteTransaction transaction (database, true);
        // Registered by another thread while this one measured or waited.
        if (const auto existing = findAssetBySourcePathKey (facts.sourcePathKey))
            return existing->id;
        // Declared after the transaction guard, so on an early return it is destroyed before that
        // guard. It is dismissed only once the commit has succeeded.
        PendingExactLengthRollback pendingRollback (*this);
        if (! insertAssetRows (facts, mediaTimestampText (juce::Time (facts.importedAtMs)), readiness, true))
            return {};
        if (! database.commit())
        {
            lastError = "commit failed: " + database.lastError();
            return {};
        }
        transaction.active = false;
        pendingRollback.dismiss();
        refreshWaveformStampsLocked (facts.assetId);
        flushPendingExactLengths();
        // After the commit: a list entry never names a row that is not there.
        appendCachedAsset (assetFromStaged (facts));
        publishedReady = readiness == StagedImport::ready;
    }
    // Runs after the lock's scope has closed; publishedReady carries the result out of it.
    announceCommittedAsset (facts.assetId, publishedReady);
    return facts.assetId;
}

// An empty key list means every asset, not none. Keys without an asset simply have no entry in the
// result. Matches are gathered in a local list, so "out" stays empty whenever the call returns
// false.
bool MediaLibrary::lookupAssetsBySourcePathKeys (const juce::StringArray& keys, std::vector<SourceKeyMatch>& out)
{
    out.clear();
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;

    // A key given twice names one asset once; SQLite binds at most
    // maxSqlParameters values, so a longer list runs in parts.
    std::vector<juce::String> unique;
    {
        std::set<juce::String> seen;
        for (const auto& key : keys)
            if (seen.insert (key).second)
                unique.push_back (key);
    }
    const bool everyAsset = keys.isEmpty();

    std::vector<SourceKeyMatch> found;
    // With a limit of 900, for example, 2000 different keys would run as parts of 900, 900 and
    // 200. For every asset there is a single pass with count 0, which leaves out the WHERE clause.
    for (std::size_t first = 0; everyAsset ? first == 0 : first < unique.size(); first += maxSqlParameters)
    {
        const auto count = everyAsset ? (std::size_t) 0 : std::min<std::size_t> (maxSqlParameters, unique.size() - first);
        // The left joins keep assets that have no cue row or no variant. An asset with three
        // variants comes back as three rows, which the loop below folds into one match. The peak
        // and mini columns are asked for by length only, so their data is not loaded.
        juce::String sql (
            "SELECT a.id, a.source_path_key, a.duration_ms, a.sample_rate, a.channels, a.lufs_db, c.media_key, "
            "c.media_asset_id, c.src_frames, c.src_rate, c.channels, c.lufs, c.auto_trim_start, c.auto_trim_end, "
            "c.status, c.meta_version, c.seek_safe, length(c.peaks_lo), length(c.peaks_hi), length(c.mini), "
            "v.variant_type, v.file_path, a.loudness_unverified_reason FROM media_assets a LEFT JOIN cue_meta c ON "
            "c.media_key = ('asset:' || a.id) LEFT JOIN media_variants v ON v.media_asset_id = a.id ");
        if (count > 0)
        {
            juce::StringArray placeholders;
            // Only numbered placeholders go into the SQL text; the keys themselves are bound.
            // Numbering starts at ?1 again in each part, while the key is taken from first + i.
            for (std::size_t i = 0; i < count; ++i)
                placeholders.add ("?" + juce::String ((int) i + 1));
            sql << "WHERE a.source_path_key IN (" << placeholders.joinIntoString (",") << ") ";
        }
        // Keeps the rows of one asset next to each other, which the comparison with previousId
        // depends on, and puts its newest variant first.
        sql << "ORDER BY a.id, v.created_at DESC";

        auto select = database.prepare (sql);
        if (! select)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (! select.bindText ((int) i + 1, unique[first + i]))
                return false;

        juce::String previousId;
        bool any = false;
        while (select.step())
        {
            const auto id = select.columnText (0);
            // A changed id starts a new match. The flag makes the very first row start one too,
            // whatever its id is, so found.back() below has an entry to refer to.
            if (! any || id != previousId)
            {
                any = true;
                previousId = id;
                SourceKeyMatch match;
                match.assetId = id;
                match.sourcePathKey = select.columnText (1);
                if (select.columnType (6) != 4)
                {
                    CueMetaCheck row;
                    row.rowAssetId = select.columnText (7);
                    row.srcFrames = select.columnInt64 (8);
                    row.srcRate = select.columnDouble (9);
                    row.channels = select.columnInt (10);
                    row.lufs = select.columnDouble (11);
                    row.autoTrimStart = select.columnInt64 (12);
                    row.autoTrimEnd = select.columnInt64 (13);
                    row.status = select.columnInt (14);
                    row.metaVersion = select.columnInt (15);
                    row.seekSafe = select.columnInt (16) != 0;
                    row.peaksLoBytes = select.columnInt64 (17);
                    row.peaksHiBytes = select.columnInt64 (18);
                    row.miniBytes = select.columnInt64 (19);
                    row.assetDurationMs = select.columnInt64 (2);
                    row.assetSampleRate = select.columnInt (3);
                    row.assetChannels = select.columnInt (4);
                    row.assetLufsDb = select.columnDouble (5);
                    row.loudnessUnverifiedReason = select.columnInt (22);
                    match.cueReady = validateCueMetaRow (id, row);
                }
                else
                {
                    match.cueReady = select.columnInt64 (2) >= 250;
                }
                found.push_back (std::move (match));
            }
            const auto type = select.columnText (20);
            const auto path = select.columnText (21);
            // Both are empty when the left join found no variant; the match then keeps an empty
            // variant list.
            if (type.isNotEmpty() && path.isNotEmpty())
            {
                Variant v;
                v.mediaAssetId = id;
                v.variantType = type;
                v.filePath = path;
                found.back().variants.push_back (std::move (v));
            }
        }
        // An error part-way fails the whole lookup, including the parts already read.
        if (select.failed())
            return false;
        if (everyAsset)
            break;
    }

    // Parts each come in asset id order; together they are merged in the
    // order SQLite compares text (by bytes).
    if (! everyAsset && unique.size() > (std::size_t) maxSqlParameters)
        std::stable_sort (found.begin(), found.end(), [] (const SourceKeyMatch& a, const SourceKeyMatch& b)
                          { return std::strcmp (a.assetId.toRawUTF8(), b.assetId.toRawUTF8()) < 0; });
    out = std::move (found);
    return true;
}

} // namespace tarvelo
