// MediaLibrary: lifecycle, the asset list and its lookups, keys and
// identifiers, variant lookups, exact-length bookkeeping and the statement
// helpers. The schema ladder, the loudness repair, the cue metadata, the cue
// markers and the storage operations (release, reset) have files of their own.
#include "library/MediaLibrary.h"

#include "audio/decode/AudioFormatSet.h"
#include "audio/decode/ExactAudioLength.h"
#include "library/MediaTimestamps.h"
#include "platform/AppDataPaths.h"
#include "platform/PathText.h"

namespace tarvelo
{

MediaLibrary::MediaLibrary()
{
    // Installs the full-decode length measurement as the exact-length
    // fallback, then JUCE's basic formats and the AAC/M4A format.
    registerAudioFormatSet (formatManager);
}

MediaLibrary::~MediaLibrary()
{
    clearExactLengthCache();
    {
        const ConnectionHold connection (connectionMutex);
        database.close();
        connectionOpen = false;
        // Dropped under the lock that the setter and cueMetaCallback use, so a reader on another
        // thread gets either a whole callback or an empty one.
        onCueMetaReady = nullptr;
    }
    clearAssets();
}

//==============================================================================
void MediaLibrary::setMediaChangedCallback (std::function<void (const juce::String&)> callback)
{
    const ConnectionHold connection (connectionMutex);
    onCueMetaReady = std::move (callback);
}

// Hands out a copy, so the caller can run the callback without holding the connection lock, and a
// later setMediaChangedCallback does not change it halfway through a call.
std::function<void (const juce::String&)> MediaLibrary::cueMetaCallback() const
{
    const ConnectionHold connection (connectionMutex);
    return onCueMetaReady;
}

// Takes effect at the next open: openLocked reads the override, and an already open library keeps
// its current uploads directory.
void MediaLibrary::setUploadsDirectoryOverride (const juce::File& folder)
{
    const ConnectionHold connection (connectionMutex);
    uploadsDirectoryOverride = folder;
}

bool MediaLibrary::openDefault()
{
    return open (platform::appDataRoot());
}

bool MediaLibrary::open (const juce::File& root)
{
    const ConnectionHold connection (connectionMutex);
    return openLocked (root);
}

// The caller holds the connection lock. The steps build on each other: folders, connection,
// settings, schema, loudness repair, then the asset list. A failure at any of them leaves the
// reason in both lastError and openFailure.
bool MediaLibrary::openLocked (const juce::File& root)
{
    // Cleared first because the last step below treats a non-empty lastError as the reason for
    // this open's failure; an older text would be reported by mistake.
    lastError.clear();
    openFailure = {};
    rootDirectory = root;
    const auto fail = [this] (const juce::File& file, const juce::String& reason, const juce::String& text)
    {
        lastError = text;
        openFailure = { file, reason };
        return false;
    };

    if (root == juce::File() || root.createDirectory().failed())
        return fail (root, "the folder could not be created", "Could not create " + root.getFullPathName());

    // Without an override, a root of /data gives /data/uploads/media for the files and
    // /data/media.db for the database.
    const auto uploads = uploadsDirectoryOverride != juce::File()
                             ? uploadsDirectoryOverride
                             : root.getChildFile ("uploads").getChildFile ("media");
    const auto dbFile = root.getChildFile ("media.db");
    {
        // The two paths belong to the list lock, so their getters need not wait for long work on
        // the connection. They are set before anything is opened, so the getters name the
        // attempted paths even if the open fails.
        const ListHold list (listMutex);
        uploadsDirectory = uploads;
        databaseFile = dbFile;
    }
    if (uploads.createDirectory().failed())
        return fail (uploads, "the folder could not be created", "Could not create " + uploads.getFullPathName());

    // The connection, then its settings: the first read of the file happens
    // there, and SQLite's reason for refusing it ("file is not a database")
    // is taken before the refused connection is closed again.
    juce::String refusal;
    bool opened = database.openConnection (dbFile);
    if (! opened)
        refusal = database.lastError();
    else if (! database.applyConnectionPragmas())
    {
        refusal = database.lastError();
        database.close();
        opened = false;
    }
    connectionOpen = database.isOpen();
    if (! opened)
        return fail (dbFile, refusal, "Could not open " + dbFile.getFullPathName() + ": " + refusal);

    // A library that did not pass every step is closed again, so nothing
    // reads or writes a file that is refused, half upgraded or unlisted.
    if (! ensureSchema() || ! repairImplausibleLoudness() || ! reloadAssets())
    {
        // Copied out before failClosed, and given a general text in case the failing step left
        // none. The same text then serves as reason and message.
        const auto why = lastError.isNotEmpty() ? lastError : juce::String ("it could not be read");
        failClosed();
        return fail (dbFile, why, why);
    }
    return true;
}

// The last resort when the database can't be used: unlike closeLocked, it empties the list
// whatever the close returns. It locks the connection again although openLocked's caller already
// holds it, so the mutex must allow nested locking by one thread.
void MediaLibrary::failClosed()
{
    const ConnectionHold connection (connectionMutex);
    clearExactLengthCache();
    database.close();
    // Read back from the database rather than set to false, since the result of the close above is
    // not checked.
    connectionOpen = database.isOpen();
    clearAssets();
    sendChangeMessage();
}

bool MediaLibrary::close()
{
    const ConnectionHold connection (connectionMutex);
    return closeLocked();
}

bool MediaLibrary::closeLocked()
{
    clearExactLengthCache();
    // On a failed close the library stays in use: connectionOpen and the asset list are left as
    // they were and no change is announced. The exact-length cache has already been emptied by
    // then.
    if (! database.close())
    {
        lastError = "Could not close " + getDatabaseFile().getFullPathName() + ": " + database.lastError();
        return false;
    }
    connectionOpen = false;
    clearAssets();
    sendChangeMessage();
    return true;
}

//==============================================================================
juce::String MediaLibrary::getLastError() const
{
    const ConnectionHold connection (connectionMutex);
    return lastError;
}

MediaLibrary::OpenFailure MediaLibrary::getOpenFailure() const
{
    const ConnectionHold connection (connectionMutex);
    return openFailure;
}

void MediaLibrary::setLastError (const juce::String& text)
{
    const ConnectionHold connection (connectionMutex);
    lastError = text;
}

// Returns a copy, so callers can go through it without the lock while another thread reloads or
// changes the list. It does not follow later changes.
std::vector<MediaLibrary::Asset> MediaLibrary::getAssets() const
{
    const ListHold list (listMutex);
    return assets;
}

std::size_t MediaLibrary::getAssetCount() const
{
    const ListHold list (listMutex);
    return assets.size();
}

juce::File MediaLibrary::getUploadsDirectory() const
{
    const ListHold list (listMutex);
    return uploadsDirectory;
}

juce::File MediaLibrary::getDatabaseFile() const
{
    const ListHold list (listMutex);
    return databaseFile;
}

// Waits for SQLite's write lock without blocking this process's other users of the connection. The
// caller passes its lock held and gets it back held, whatever the result. Other threads may have
// used the connection during a pause, so anything the caller read before this call may be out of
// date.
bool MediaLibrary::beginWriteTransaction (ConnectionLock& connection, const std::function<bool()>& shouldStop)
{
    jassert (connection.owns_lock());
    constexpr int pollMs = 5;
    // The deadline is checked after an attempt, so at least one attempt is made. While the
    // database is busy, tries follow about 5 ms apart until the time is up; any other error ends
    // the loop at once.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + SQLiteDatabase::busyTimeoutMs;
    for (;;)
    {
        bool busy = false;
        if (database.tryBeginImmediate (busy))
            return true;
        if (! busy || juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        // Lets other threads at the connection during the pause. The mutex is taken in nested
        // fashion elsewhere, so this helps only if the calling thread holds it just once.
        connection.unlock();
        juce::Thread::sleep (pollMs);
        // Asked while the lock is free, so a slow shouldStop holds nobody up. Its answer is acted
        // on only after relocking, which keeps the promise to return with the lock held.
        const bool stop = shouldStop && shouldStop();
        connection.lock();
        // Another thread may have closed the library during the pause.
        if (stop || ! database.isOpen())
            return false;
    }
}

// Tries the lock without waiting, so the answer holds for that moment only. A thread that already
// holds the connection gets false, because its own nested lock succeeds.
bool MediaLibrary::isConnectionBusy() const
{
    if (! connectionMutex.try_lock())
        return true;
    connectionMutex.unlock();
    return false;
}

//==============================================================================
bool MediaLibrary::reloadAssets()
{
    // The old list stays until the new one is complete: a lookup on another
    // thread never sees a list that is empty only because it is reloading.
    const ConnectionHold connection (connectionMutex);

    // The columns are read by position below, 0 to 12, so a change here must be matched there. The
    // order by date and then id makes the list the same at each reload, and with it which of two
    // assets sharing a key a lookup finds.
    auto select = database.prepare ("SELECT id, title, original_filename, original_source_path,        duration_ms, "
                                    "sample_rate, channels, codec, date_imported,        parent_folder_path, "
                                    "source_path_key, lufs_db, true_peak_db FROM media_assets ORDER BY "
                                    "date_imported ASC, id ASC");
    if (! select)
    {
        // The message is built before failClosed, because closing the connection may replace the
        // database's last error.
        lastError = "Select assets failed: " + database.lastError();
        failClosed();
        return false;
    }

    std::vector<Asset> fresh;
    while (select.step())
    {
        Asset a;
        a.id = select.columnText (0);
        a.title = select.columnText (1);
        a.originalFilename = select.columnText (2);
        a.originalSourcePath = select.columnText (3);
        a.durationMs = select.columnInt (4);
        a.sampleRate = select.columnInt (5);
        a.channels = select.columnInt (6);
        a.codec = select.columnText (7);
        a.dateImported = parseMediaTimestamp (select.columnText (8));
        a.parentFolderPath = select.columnText (9);
        a.sourcePathKey = select.columnText (10);
        a.lufsDb = (float) select.columnDouble (11);
        a.truePeakDb = (float) select.columnDouble (12);
        fresh.push_back (std::move (a));
    }
    if (select.failed())
    {
        // A step error is not the end of the table: the rows after it exist.
        lastError = "Select assets failed: " + database.lastError();
        failClosed();
        return false;
    }

    installAssets (std::move (fresh));
    // Removals take their assets' markers with them (cascade): the markers
    // in memory follow every list reload.
    reloadCueMarkersLocked();
    reloadWaveformStampsLocked();
    sendChangeMessage();
    return true;
}

// Replaces the list and its three maps as one unit. The maps hold positions in the list, so a map
// from one list used with another would lead to the wrong asset or past the end.
void MediaLibrary::installAssets (std::vector<Asset> fresh)
{
    // The maps are built before the list lock is taken: lookups wait only
    // for the swap.
    AssetIndex byId, byPath, byKey;
    byId.reserve (fresh.size());
    byPath.reserve (fresh.size());
    byKey.reserve (fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i)
    {
        // emplace keeps the first: a lookup finds the first match in list order.
        byId.emplace (fresh[i].id, i);
        byPath.emplace (fresh[i].originalSourcePath, i);
        byKey.emplace (fresh[i].sourcePathKey, i);
    }
    {
        const ListHold list (listMutex);
        assets.swap (fresh);
        assetsById.swap (byId);
        assetsBySourcePath.swap (byPath);
        assetsBySourcePathKey.swap (byKey);
    }
    // The old list and maps are freed here, outside the lock.
}

// Going through installAssets with an empty list empties the maps in the same step, so no lookup
// can find a position in a list that is gone.
void MediaLibrary::clearAssets()
{
    installAssets ({});
    forgetCueMarkers();
}

// The callers pass a reference to a member map and do not read it themselves; its first use is
// under the lock here. The asset is returned as a copy because a reference into the list would not
// survive the next reload.
std::optional<MediaLibrary::Asset> MediaLibrary::findIn (const AssetIndex& index, const juce::String& key) const
{
    const ListHold list (listMutex);
    const auto it = index.find (key);
    if (it == index.end())
        return std::nullopt;
    return assets[it->second];
}

std::optional<MediaLibrary::Asset> MediaLibrary::findAssetById (const juce::String& id) const
{
    return findIn (assetsById, id);
}

std::optional<MediaLibrary::Asset> MediaLibrary::findAssetBySourcePath (const juce::String& path) const
{
    return findIn (assetsBySourcePath, path);
}

std::optional<MediaLibrary::Asset> MediaLibrary::findAssetBySourcePathKey (const juce::String& key) const
{
    return findIn (assetsBySourcePathKey, key);
}

// Adds at the end whatever the import date; the next reload puts the asset in date order. Where a
// key already exists, emplace leaves the earlier position, as installAssets does.
void MediaLibrary::appendCachedAsset (const Asset& asset)
{
    const ListHold list (listMutex);
    const auto index = assets.size();
    assets.push_back (asset);
    assetsById.emplace (asset.id, index);
    assetsBySourcePath.emplace (asset.originalSourcePath, index);
    assetsBySourcePathKey.emplace (asset.sourcePathKey, index);
}

// Undoes the latest appendCachedAsset, and does nothing on an empty list.
void MediaLibrary::removeLastCachedAsset()
{
    const ListHold list (listMutex);
    if (assets.empty())
        return;
    const auto index = assets.size() - 1;
    const auto& last = assets.back();
    const auto forget = [index] (AssetIndex& map, const juce::String& key)
    {
        // Erases a key only if it leads to the asset being removed. If positions 2 and 5 share a
        // source path, the map holds 2, and removing 5 must leave that entry in place.
        if (const auto it = map.find (key); it != map.end() && it->second == index)
            map.erase (it);
    };
    forget (assetsById, last.id);
    forget (assetsBySourcePath, last.originalSourcePath);
    forget (assetsBySourcePathKey, last.sourcePathKey);
    // Comes last because `last` refers into the list and its keys are needed above.
    assets.pop_back();
}

// Runs the change in place under the list lock, so lookups on other threads wait for it. The
// change must not take the connection lock: other methods here take the list lock while holding
// the connection, and the opposite order could deadlock.
bool MediaLibrary::updateCachedAsset (const juce::String& id, const std::function<void (Asset&)>& change)
{
    const ListHold list (listMutex);
    const auto it = assetsById.find (id);
    if (it == assetsById.end() || change == nullptr)
        return false;
    auto& asset = assets[it->second];
    const auto before = asset;
    change (asset);
    if (asset.id == before.id && asset.originalSourcePath == before.originalSourcePath
        && asset.sourcePathKey == before.sourcePathKey)
        return true;

    // A changed key: the maps are rebuilt so the first match stays the rule.
    assetsById.clear();
    assetsBySourcePath.clear();
    assetsBySourcePathKey.clear();
    for (std::size_t i = 0; i < assets.size(); ++i)
    {
        assetsById.emplace (assets[i].id, i);
        assetsBySourcePath.emplace (assets[i].originalSourcePath, i);
        assetsBySourcePathKey.emplace (assets[i].sourcePathKey, i);
    }
    return true;
}

//==============================================================================
juce::String MediaLibrary::makeSourcePathKey (const juce::String& path)
{
    // Lookups by source path key compare exact text, so both sides must be made here. A change of
    // form would no longer match keys already stored in media.db.
    return platform::withForwardSlashes (path);
}

juce::File MediaLibrary::assetDirectoryFor (const juce::String& assetId, juce::Time importTime) const
{
    return assetDirectoryIn (getUploadsDirectory(), assetId, importTime);
}

juce::File MediaLibrary::assetDirectoryIn (const juce::File& uploads, const juce::String& assetId, juce::Time importTime)
{
    // JUCE counts months from 0, hence the + 1: an import in March 2024 gets 2024/03/ and then the
    // asset id. Finding the same folder again needs the same import time, not the current one.
    return uploads
        .getChildFile (juce::String (importTime.getYear()).paddedLeft ('0', 4))
        .getChildFile (juce::String (importTime.getMonth() + 1).paddedLeft ('0', 2))
        .getChildFile (assetId);
}

namespace
{
// The first six bytes of a fresh version-4 UUID as 12 lower-case digits.
juce::String twelveUuidDigits()
{
    // The text has 32 digits without dashes, and the fixed version digit is the thirteenth, so the
    // 12 kept here are all random: 48 bits.
    return juce::Uuid().toString().substring (0, 12);
}
} // namespace

juce::String MediaLibrary::newAssetId() { return "media_" + twelveUuidDigits(); }
juce::String MediaLibrary::newVariantId() { return "var_" + twelveUuidDigits(); }
juce::String MediaLibrary::newLibraryFolderId() { return "libf_" + twelveUuidDigits(); }
juce::String MediaLibrary::newSavedPlaylistId() { return "dpl_" + twelveUuidDigits(); }

juce::String MediaLibrary::newWaveformId()
{
    // A generator of its own per call: import workers make ids side by side.
    juce::Random random;
    // toHexString writes no leading zeros, so a small value gives fewer than 12 digits and the
    // length of these ids is not fixed.
    return "wf_" + juce::String::toHexString (random.nextInt64()).substring (0, 12);
}

// Accepts just the form newAssetId makes: "media_" and 12 lower-case hex digits, 6 + 12 = 18
// characters. "media_0123456789ab" passes; the same name with "AB" at its end does not.
bool isManagedAssetFolderName (const juce::String& name)
{
    if (name.length() != 18 || ! name.startsWith ("media_"))
        return false;
    for (int i = 6; i < 18; ++i)
    {
        const auto c = name[i];
        if (! ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// These numbers are not SQLite's own type codes, which start at 1 for an integer. A raw
// sqlite3_column_type value passed here would turn an integer into "real".
juce::String sqliteColumnTypeName (int type)
{
    switch (type)
    {
        case 0: return "integer";
        case 1: return "real";
        case 2: return "text";
        case 3: return "blob";
        case 4: return "null";
        default: return "invalid";
    }
}

//==============================================================================
std::vector<MediaLibrary::Variant> MediaLibrary::getVariants (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    std::vector<Variant> variants;
    // A closed library, an empty id and a statement that can't be prepared all give the same empty
    // result as an asset without variants. The query sets no order, so callers can't rely on one.
    if (! database.isOpen() || assetId.isEmpty())
        return variants;
    auto select = database.prepare ("SELECT id, media_asset_id, variant_type, file_path, codec, sample_rate, channels, "
                                    "file_size, created_at FROM media_variants WHERE media_asset_id = ?1");
    if (! select || ! select.bindText (1, assetId))
        return variants;
    while (select.step())
    {
        Variant v;
        v.id = select.columnText (0);
        v.mediaAssetId = select.columnText (1);
        v.variantType = select.columnText (2);
        v.filePath = select.columnText (3);
        v.codec = select.columnText (4);
        v.sampleRate = select.columnInt (5);
        v.channels = select.columnInt (6);
        v.fileSize = select.columnInt64 (7);
        v.createdAt = parseMediaTimestamp (select.columnText (8));
        variants.push_back (std::move (v));
    }
    return variants;
}

// Takes no lock and does not check that the database is open; findExistingMediaFile does both
// before it calls.
juce::String MediaLibrary::queryVariantPathIfExists (const juce::String& assetId, const juce::String& variantType)
{
    auto select = database.prepare (
        "SELECT file_path FROM media_variants WHERE media_asset_id = ?1 AND variant_type = ?2 LIMIT 1");
    if (! select || ! select.bindText (1, assetId) || ! select.bindText (2, variantType) || ! select.step())
        return {};
    const auto path = select.columnText (0);
    // A relative or empty path names no file of ours; a folder does not count.
    if (! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return {};
    return path;
}

juce::String MediaLibrary::findExistingMediaFile (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || assetId.isEmpty())
        return {};
    // The library's own copy comes first. The source reference is used when there is no such row
    // or its file is gone from the disk.
    if (auto copy = queryVariantPathIfExists (assetId, "original_copy"); copy.isNotEmpty())
        return copy;
    return queryVariantPathIfExists (assetId, "source_reference");
}

juce::String MediaLibrary::findAssetIdByVariantPath (const juce::String& filePath)
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || filePath.isEmpty())
        return {};
    auto select = database.prepare ("SELECT media_asset_id FROM media_variants WHERE file_path = ?1 LIMIT 1");
    // Compares the path as exact text, so a different spelling of the same file finds nothing.
    if (! select || ! select.bindText (1, filePath) || ! select.step())
        return {};
    return select.columnText (0);
}

// Collects the asset's original source path first and then its variant paths; a path recorded in
// both places appears twice. With a closed library it still succeeds, with the cached source path
// alone. On false after a failed query, `out` may already hold some paths.
bool MediaLibrary::getVariantPaths (const juce::String& assetId, juce::StringArray& out)
{
    out.clear();
    if (assetId.isEmpty())
        return false;
    const ConnectionHold connection (connectionMutex);
    if (const auto cached = findAssetById (assetId); cached.has_value() && cached->originalSourcePath.isNotEmpty())
        out.add (cached->originalSourcePath);
    if (! database.isOpen())
        return true;
    auto select = database.prepare ("SELECT file_path FROM media_variants WHERE media_asset_id = ?1");
    if (! select || ! select.bindText (1, assetId))
        return false;
    while (select.step())
        if (const auto path = select.columnText (0); path.isNotEmpty())
            out.add (path);
    return ! select.failed();
}

//==============================================================================
bool MediaLibrary::seedExactLengthsFromCueMeta()
{
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return false;
    // The left join keeps assets that have no variants and gives one row for each variant
    // otherwise. An asset with two variants therefore adds its source path twice, with the same
    // length both times.
    auto select = database.prepare (
        "SELECT c.src_frames, c.src_rate, a.original_source_path, v.file_path FROM cue_meta c JOIN media_assets a ON "
        "a.id = c.media_asset_id LEFT JOIN media_variants v ON v.media_asset_id = c.media_asset_id WHERE c.status = "
        "?1 AND c.meta_version = ?2 AND c.src_frames > 0 AND c.src_rate > 0");
    if (! select || ! select.bindInt (1, cueMetaReady) || ! select.bindInt (2, cueMetaVersion))
        return false;
    std::vector<ExactLengthRow> rows;
    while (select.step())
    {
        const auto frames = select.columnInt64 (0);
        const auto rate = select.columnDouble (1);
        if (frames <= 0)
            continue;
        rows.push_back ({ select.columnText (2), frames, rate });
        rows.push_back ({ select.columnText (3), frames, rate }); // empty without variants: skipped by the table
    }
    // A read that broke off seeds nothing: the cache is filled from the complete set of rows or
    // left as it is.
    if (select.failed())
        return false;
    seedExactLengthCache (rows);
    return true;
}

void MediaLibrary::rememberExactLengthForAsset (const juce::String& assetId, std::int64_t frames, double sampleRate)
{
    if (assetId.isEmpty() || frames <= 0)
        return;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return;
    // The source path comes from the list in memory, so it gets its length even if the asset has
    // no variant rows. Each variant path below gets the same frame count and rate.
    if (const auto cached = findAssetById (assetId); cached.has_value())
        rememberExactLength (cached->originalSourcePath, { frames, sampleRate });
    auto select = database.prepare ("SELECT file_path FROM media_variants WHERE media_asset_id = ?1");
    if (! select || ! select.bindText (1, assetId))
        return;
    while (select.step())
        rememberExactLength (select.columnText (0), { frames, sampleRate });
}

void MediaLibrary::flushPendingExactLengths()
{
    const ConnectionHold connection (connectionMutex);
    // Taken out first: the list is empty afterwards even if a step fails.
    auto pending = std::move (pendingExactLengths);
    // A moved-from vector is valid but not guaranteed to be empty, so it is cleared explicitly.
    pendingExactLengths.clear();
    for (const auto& entry : pending)
        rememberExactLengthForAsset (entry.assetId, entry.frames, entry.sampleRate);
}

void MediaLibrary::truncatePendingExactLengths (std::size_t size)
{
    const ConnectionHold connection (connectionMutex);
    // Drops entries added after a noted count: with 3 noted and 5 pending, the last two go. The
    // test matters because resize with a larger size would append blank entries.
    if (size < pendingExactLengths.size())
        pendingExactLengths.resize (size);
}

void MediaLibrary::clearPendingExactLengths()
{
    const ConnectionHold connection (connectionMutex);
    pendingExactLengths.clear();
}

std::size_t MediaLibrary::pendingExactLengthCount() const
{
    const ConnectionHold connection (connectionMutex);
    return pendingExactLengths.size();
}

std::vector<MediaLibrary::PendingExactLength> MediaLibrary::getPendingExactLengths() const
{
    const ConnectionHold connection (connectionMutex);
    return pendingExactLengths;
}

void MediaLibrary::forgetExactLengthsForAsset (const juce::String& assetId)
{
    juce::StringArray paths;
    // Has to run while the asset is still listed and its variant rows still exist, since the paths
    // come from there. The result is not checked: whatever paths were collected are forgotten.
    getVariantPaths (assetId, paths);
    for (const auto& path : paths)
        forgetExactLength (path);
}

//==============================================================================
bool MediaLibrary::bindIntChecked (SQLiteStatement& statement, int index, std::int64_t value, const juce::String& context)
{
    if (statement.bindInt64 (index, value))
        return true;
    // With the context "Insert" and index 3 the text begins "Insert bind ?3 failed: ", so the log
    // names the exact parameter. The other two bind helpers build it the same way.
    setLastError (context + " bind ?" + juce::String (index) + " failed: " + database.lastError());
    return false;
}

bool MediaLibrary::bindTextChecked (SQLiteStatement& statement, int index, const juce::String& value,
                                    const juce::String& context)
{
    if (statement.bindText (index, value))
        return true;
    setLastError (context + " bind ?" + juce::String (index) + " failed: " + database.lastError());
    return false;
}

bool MediaLibrary::bindDoubleChecked (SQLiteStatement& statement, int index, double value, const juce::String& context)
{
    if (statement.bindDouble (index, value))
        return true;
    setLastError (context + " bind ?" + juce::String (index) + " failed: " + database.lastError());
    return false;
}

// SQLite reports the rows changed by the latest INSERT, UPDATE or DELETE on this connection. The
// caller must hold the connection lock from that statement until this call, or another thread's
// write could be counted instead. A failed query also gives 0.
int MediaLibrary::lastChangeCount()
{
    const ConnectionHold connection (connectionMutex);
    auto select = database.prepare ("SELECT changes();");
    if (! select || ! select.step())
        return 0;
    return select.columnInt (0);
}

} // namespace tarvelo
