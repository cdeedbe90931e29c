// MediaLibrary: which Sets use an asset (set_media_usage), the three
// removals (hard delete, removal with a tombstone, every asset of a folder)
// and the tombstones. The asset folders themselves are deleted only through
// deleteManagedAssetFolder (MediaLibraryStorage.cpp).
#include "library/MediaLibrary.h"

#include "audio/decode/ExactAudioLength.h"
#include "library/MediaTimestamps.h"

#include <optional>

namespace tarvelo
{
namespace
{
// What runStatement writes into the last error when one of its steps fails,
// each followed by the database's own message.
struct StatementTexts
{
    const char* prepare; // null: a statement that cannot be prepared is skipped
    const char* bind;
    const char* step;
};

// Why an asset cannot be removed now (no library open, no id); empty when
// it can.
juce::String assetRemovalRefusal (const SQLiteDatabase& db, const juce::String& assetId)
{
    if (! db.isOpen())
        return "MediaLibrary not open";
    if (assetId.isEmpty())
        return "Empty asset id";
    return {};
}

// Prepares `sql`, binds `params` as text to ?1, ?2, ... and steps it once;
// false (with `error` set) when any of those fails.
bool runStatement (SQLiteDatabase& db, const char* sql, std::initializer_list<juce::String> params,
                   const StatementTexts& texts, juce::String& error)
{
    // With a null prepare text, a failure here counts as success and leaves `error` untouched;
    // bind and step failures are still reported.
    auto statement = db.prepare (sql);
    if (! statement)
    {
        if (texts.prepare == nullptr)
            return true;
        error = juce::String (texts.prepare) + ": " + db.lastError();
        return false;
    }
    // SQLite numbers its parameters from 1, so the first text goes to ?1.
    int index = 1;
    for (const auto& param : params)
        if (! statement.bindText (index++, param))
        {
            error = juce::String (texts.bind) + ": " + db.lastError();
            return false;
        }
    statement.step();
    if (statement.failed())
    {
        error = juce::String (texts.step) + ": " + db.lastError();
        return false;
    }
    return true;
}

// Deleting one asset's row.
constexpr StatementTexts deleteAssetTexts { "prepare delete failed", "bind delete id failed", "delete step failed" };

// Steps "... WHERE <column> = ?1" once for a non-empty key: whether it gave
// a row; nothing when the key is empty, the library is closed or the
// statement cannot be prepared.
std::optional<bool> stepWhere (SQLiteDatabase& db, const char* sql, const juce::String& key)
{
    // The result has three states: nothing when the statement never ran, false when it ran without
    // giving a row, true when it gave one. deleteWhere and anyRowWhere each read a different part
    // of this.
    if (! db.isOpen() || key.isEmpty())
        return std::nullopt;
    auto statement = db.prepare (sql);
    if (! statement)
        return std::nullopt;
    statement.bindText (1, key);
    return statement.step();
}

// One "DELETE ... WHERE <column> = ?1" with a non-empty key; true when the
// statement could be prepared.
bool deleteWhere (SQLiteDatabase& db, const char* sql, const juce::String& key)
{
    // A DELETE yields no row, so the value inside is false even when rows were deleted; only
    // has_value() is of use. Clearing a key that has no rows therefore gives true as well.
    return stepWhere (db, sql, key).has_value();
}

// True when "SELECT 1 ... WHERE <column> = ?1 LIMIT 1" finds a row.
bool anyRowWhere (SQLiteDatabase& db, const char* sql, const juce::String& key)
{
    // A closed library, an empty key and a statement that cannot be prepared all read as "no row".
    return stepWhere (db, sql, key).value_or (false);
}
} // namespace

//==============================================================================
bool MediaLibrary::replaceSetMediaUsage (const juce::String& stableSetId, const juce::String& setName,
                                         const juce::String& setPath, const std::vector<SetMediaUsageEntry>& entries)
{
    // A ConnectionLock and not a ConnectionHold, because beginWriteTransaction needs the lock
    // object itself to let go of the connection while it waits.
    ConnectionLock connection (connectionMutex);
    if (! database.isOpen() || stableSetId.isEmpty())
        return false;

    // One transaction that either replaces every row or none: a Set whose
    // rows went missing would let the tombstone purge delete its media. It
    // runs on the usage writer, which waits for another instance's lock
    // without holding the connection.
    if (! beginWriteTransaction (connection))
    {
        lastError = "Set media usage transaction failed: " + database.lastError();
        return false;
    }
    // beginWriteTransaction has already opened the transaction, so the guard is told that it is
    // active instead of starting one as the removals below do.
    SQLiteTransaction transaction (database, true);
    // The old rows go first. With an empty entries list nothing is inserted afterwards, so the Set
    // ends up with no usage rows and the call still succeeds.
    if (! runStatement (database, "DELETE FROM set_media_usage WHERE stable_set_id = ?1", { stableSetId },
                        { "Set media usage delete prepare failed", "Set media usage delete bind ?1 failed",
                          "Set media usage delete failed" },
                        lastError))
        return false;

    auto insert = database.prepare ("INSERT INTO set_media_usage (media_asset_id, stable_set_id, set_name, set_path, "
                                    "stable_bank_id, bank_name, slot, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    if (! insert)
    {
        lastError = "Set media usage insert prepare failed: " + database.lastError();
        return false;
    }
    const auto now = mediaTimestampNow();
    const juce::String label ("Set media usage insert");
    for (const auto& entry : entries)
    {
        // An entry without an asset names no media to protect, so it is passed over and does not
        // make the whole replacement fail.
        if (entry.assetId.isEmpty())
            continue;
        insert.reset();
        // A false return from inside the loop leaves the transaction uncommitted, so the rows
        // inserted so far do not stay and the Set keeps its old ones.
        if (! bindTextChecked (insert, 1, entry.assetId, label) || ! bindTextChecked (insert, 2, stableSetId, label)
            || ! bindTextChecked (insert, 3, setName, label) || ! bindTextChecked (insert, 4, setPath, label)
            || ! bindTextChecked (insert, 5, entry.stableBankId, label) || ! bindTextChecked (insert, 6, entry.bankName, label)
            || ! bindIntChecked (insert, 7, entry.slot, label) || ! bindTextChecked (insert, 8, now, label))
            return false;
        insert.step();
        if (insert.failed())
        {
            lastError = "Set media usage insert failed: " + database.lastError();
            return false;
        }
    }
    if (! database.commit())
    {
        lastError = "Set media usage commit failed: " + database.lastError();
        return false;
    }
    transaction.active = false;
    return true;
}


// Usage rows keep tombstoned media from being purged. Once these are gone, a tombstoned asset that
// no other Set and no deck queue refers to shows up in getPurgeableTombstones.
bool MediaLibrary::clearSetMediaUsage (const juce::String& stableSetId)
{
    const ConnectionHold connection (connectionMutex);
    return deleteWhere (database, "DELETE FROM set_media_usage WHERE stable_set_id = ?1", stableSetId);
}

// Drops the asset's rows for every Set at once, which lifts the same protection for this one
// asset.
bool MediaLibrary::clearAssetMediaUsage (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    return deleteWhere (database, "DELETE FROM set_media_usage WHERE media_asset_id = ?1", assetId);
}

// Removes only the record of the removal. The folder named in it is not touched, and its path can
// no longer be read from the tombstone afterwards.
bool MediaLibrary::deleteTombstone (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    return deleteWhere (database, "DELETE FROM removed_media_assets WHERE media_asset_id = ?1", assetId);
}

// One row for each use, so an asset placed in three slots of a bank gives three rows.
// getSetsUsingAsset builds its grouping on this.
std::vector<MediaLibrary::MediaUsageRow> MediaLibrary::getMediaUsageRows (const juce::String& assetId)
{
    std::vector<MediaUsageRow> rows;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || assetId.isEmpty())
        return rows;
    auto select = database.prepare ("SELECT media_asset_id, stable_set_id, set_name, set_path, stable_bank_id, bank_name, "
                                    "slot FROM set_media_usage WHERE media_asset_id = ?1 ORDER BY set_name, bank_name, slot");
    if (! select)
        return rows;
    select.bindText (1, assetId);
    while (select.step())
        rows.push_back ({ select.columnText (0), select.columnText (1), select.columnText (2), select.columnText (3),
                          select.columnText (4), select.columnText (5), select.columnInt (6) });
    return rows;
}

// Folds the usage rows into one entry per stableSetId, so two Sets with the same name stay apart.
// Rows for bank A slot 0, bank A slot 3 and bank B slot 1 of one Set become a single entry with
// the banks A and B. Name and path come from the Set's first row.
std::vector<MediaLibrary::SetUsingAsset> MediaLibrary::getSetsUsingAsset (const juce::String& assetId)
{
    std::vector<SetUsingAsset> sets;
    for (const auto& row : getMediaUsageRows (assetId))
    {
        auto found = std::find_if (sets.begin(), sets.end(),
                                   [&] (const SetUsingAsset& s) { return s.stableSetId == row.stableSetId; });
        if (found == sets.end())
        {
            sets.push_back ({ row.stableSetId, row.setName, row.setPath, {} });
            // push_back may move the whole vector, which makes the old iterator invalid, so it is
            // taken anew.
            found = sets.end() - 1;
        }
        found->bankNames.addIfNotAlreadyThere (row.bankName);
    }
    return sets;
}

bool MediaLibrary::isAssetInDeckQueue (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    return anyRowWhere (database, "SELECT 1 FROM deck_queue WHERE media_asset_id = ?1 LIMIT 1", assetId);
}

//==============================================================================
bool MediaLibrary::capturePathsForRemoval (const juce::String& assetId, juce::StringArray& paths)
{
    // Collects the paths whose exact lengths have to be forgotten: the original source and each
    // variant's file. It must run before the asset's row is deleted, while the paths can still be
    // looked up. An unknown id is no error here; the callers check for the asset themselves.
    paths.clear();
    if (const auto asset = findAssetById (assetId); asset && asset->originalSourcePath.isNotEmpty())
        paths.add (asset->originalSourcePath);
    auto select = database.prepare ("SELECT file_path FROM media_variants WHERE media_asset_id = ?1");
    if (! select)
    {
        lastError = "canonical path capture failed: " + database.lastError();
        return false;
    }
    select.bindText (1, assetId);
    while (select.step())
        paths.addIfNotAlreadyThere (select.columnText (0));
    // step() gives false both at the end of the rows and on an error. Without this check a broken
    // read would pass for a complete list, and the lengths of the remaining paths would never be
    // forgotten.
    if (select.failed())
    {
        lastError = "canonical path capture failed: " + database.lastError();
        return false;
    }
    return true;
}

void MediaLibrary::forgetExactLengthsOfPaths (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (path.isNotEmpty())
            forgetExactLength (path);
}

// Removes the asset for good and leaves no tombstone. The order matters: paths and folder are
// worked out first, the rows go in one transaction, and only then do the lengths, the files and
// the in-memory list follow. The result at the end is that of reloadAssets, so false can also mean
// that the rows are gone but the list could not be reloaded.
bool MediaLibrary::deleteAsset (const juce::String& assetId, bool deleteFiles)
{
    juce::File folder;
    juce::StringArray paths;
    {
        const ConnectionHold connection (connectionMutex);
        // The refusal text is empty when the removal may go ahead, so this assignment also clears
        // the error of an earlier call.
        lastError = assetRemovalRefusal (database, assetId);
        if (lastError.isNotEmpty())
            return false;
        if (! capturePathsForRemoval (assetId, paths))
            return false;
        const auto asset = findAssetById (assetId);
        if (! asset)
        {
            lastError = "Asset not found: " + assetId;
            return false;
        }
        // The folder is derived from the id and the import date, and the date goes with the asset,
        // so it has to be worked out before the delete.
        folder = assetDirectoryFor (assetId, juce::Time (asset->dateImported));

        SQLiteTransaction transaction (database, database.beginImmediate());
        if (! transaction.active)
        {
            lastError = "begin txn failed: " + database.lastError();
            return false;
        }
        if (! runStatement (database, "DELETE FROM media_assets WHERE id = ?1", { assetId }, deleteAssetTexts, lastError))
            return false;
        // The null prepare text makes this step optional: if the statement cannot be prepared, the
        // asset is deleted all the same. A bind or step failure, however, gives up both deletes.
        if (! runStatement (database, "DELETE FROM set_media_usage WHERE media_asset_id = ?1", { assetId },
                            { nullptr, "bind usage-delete id failed", "usage-delete step failed" }, lastError))
            return false;
        if (! database.commit())
        {
            lastError = "commit failed: " + database.lastError();
            return false;
        }
        transaction.active = false;
    }
    forgetExactLengthsOfPaths (paths);
    // Deleted files cannot be rolled back, so they wait until the commit is through. What becomes
    // of the folder has no influence on the return value.
    if (deleteFiles && folder.isDirectory())
        deleteManagedAssetFolder (folder);
    return reloadAssets();
}

// Each asset has its own transaction, so one failure does not undo the others. deleteAsset reloads
// the list every time, so an id listed twice is no longer found the second time: "a, a, b" counts
// 2.
int MediaLibrary::deleteAssetsById (const juce::StringArray& assetIds)
{
    int deleted = 0;
    for (const auto& id : assetIds)
        if (id.isNotEmpty() && findAssetById (id).has_value() && deleteAsset (id, true))
            ++deleted;
    return deleted;
}

// Takes the asset out of the library but deletes no files. It also runs no delete on
// set_media_usage, unlike deleteAsset, because those rows decide when the tombstone may be purged.
// The tombstone keeps the folder's path, which getPurgeableTombstones hands out once neither a Set
// nor the deck queue uses the asset.
bool MediaLibrary::removeAssetWithTombstone (const juce::String& assetId)
{
    juce::StringArray paths;
    {
        const ConnectionHold connection (connectionMutex);
        lastError = assetRemovalRefusal (database, assetId);
        if (lastError.isNotEmpty())
            return false;
        const auto asset = findAssetById (assetId);
        if (! asset)
        {
            lastError = "Asset not found: " + assetId;
            return false;
        }
        const auto folder = assetDirectoryFor (assetId, juce::Time (asset->dateImported));
        if (! capturePathsForRemoval (assetId, paths))
            return false;

        SQLiteTransaction transaction (database, database.beginImmediate());
        if (! transaction.active)
        {
            lastError = "begin txn failed: " + database.lastError();
            return false;
        }
        // An asset id that already has a tombstone gets the new folder and time instead of failing
        // on the conflict; "excluded" stands for the values this insert tried to write.
        if (! runStatement (database,
                            "INSERT INTO removed_media_assets (media_asset_id, asset_dir, removed_at) VALUES (?1, ?2, ?3) ON "
                            "CONFLICT(media_asset_id) DO UPDATE SET   asset_dir = excluded.asset_dir, removed_at = "
                            "excluded.removed_at",
                            { assetId, folder.getFullPathName(), mediaTimestampNow() },
                            { "prepare tombstone insert failed", "bind tombstone insert failed",
                              "tombstone insert step failed" },
                            lastError))
            return false;
        // Shares the transaction with the tombstone, so the row cannot disappear without a record
        // of where its files are.
        if (! runStatement (database, "DELETE FROM media_assets WHERE id = ?1", { assetId }, deleteAssetTexts, lastError))
            return false;
        if (! database.commit())
        {
            lastError = "commit failed: " + database.lastError();
            return false;
        }
        transaction.active = false;
    }
    forgetExactLengthsOfPaths (paths);
    return reloadAssets();
}

// Matches parentFolderPath as an exact string, so "/loops" does not take in assets filed under
// "/loops/drums". A row that fails is counted and skipped while the rest go on: with 5 matches and
// one failure, removed is 4 and notRemoved is 1, and lastError names the asset that failed.
MediaLibrary::FolderRemovalResult MediaLibrary::removeAssetsUnderFolder (const juce::String& parentFolderPath,
                                                                          bool deleteFiles)
{
    FolderRemovalResult result;
    std::vector<juce::File> removedFolders;
    {
        const ConnectionHold connection (connectionMutex);
        lastError.clear();
        if (! database.isOpen())
        {
            lastError = "MediaLibrary not open";
            return result;
        }
        std::vector<std::pair<juce::String, juce::File>> candidates;
        // Ids and folders are copied out here because the folder depends on the import date, which
        // is lost once the list is reloaded.
        for (const auto& asset : getAssets())
            if (asset.parentFolderPath == parentFolderPath)
                candidates.emplace_back (asset.id, assetDirectoryFor (asset.id, juce::Time (asset.dateImported)));
        // A folder without assets is not an error: both counts and lastError stay as they were set
        // at the start.
        if (candidates.empty())
            return result;
        // For failures that concern the whole transaction. It sets notRemoved instead of adding to
        // it, so rows already counted in the loop are not counted twice: 5 candidates with one
        // failed row and a failed commit give 5, not 6.
        const auto failAll = [&] (const juce::String& why)
        {
            lastError = why;
            result.notRemoved = (int) candidates.size();
            return result;
        };

        SQLiteTransaction transaction (database, database.beginImmediate());
        if (! transaction.active)
            return failAll ("begin txn failed: " + database.lastError());
        auto remove = database.prepare ("DELETE FROM media_assets WHERE id = ?1");
        if (! remove)
            return failAll ("prepare delete failed: " + database.lastError());
        std::vector<juce::File> folders;
        for (const auto& [id, folder] : candidates)
        {
            remove.reset();
            remove.bindText (1, id);
            remove.step();
            if (remove.failed())
            {
                // This row stays, and so does its copy.
                lastError = "delete of " + id + " failed: " + database.lastError();
                ++result.notRemoved;
                continue;
            }
            // Only noted here; the folder must outlast the transaction, since a failed commit
            // keeps its row.
            folders.push_back (folder);
        }
        if (! database.commit())
        {
            result.removed = 0;
            return failAll ("commit failed: " + database.lastError());
        }
        transaction.active = false;
        result.removed = (int) folders.size();
        removedFolders = std::move (folders);
    }
    if (deleteFiles)
        for (const auto& folder : removedFolders)
            if (folder.isDirectory())
                deleteManagedAssetFolder (folder);
    // reloadAssets may change lastError. An error of its own wins; otherwise the message about a
    // row that could not be deleted is put back for the caller.
    const auto why = lastError;
    reloadAssets();
    if (lastError.isEmpty())
        lastError = why;
    return result;
}

//==============================================================================
bool MediaLibrary::hasTombstone (const juce::String& assetId)
{
    const ConnectionHold connection (connectionMutex);
    return anyRowWhere (database, "SELECT 1 FROM removed_media_assets WHERE media_asset_id = ?1 LIMIT 1", assetId);
}

// Lists every tombstone, including those whose media is still in use; getPurgeableTombstones gives
// the narrower choice.
juce::StringArray MediaLibrary::getTombstonedAssetIds()
{
    juce::StringArray ids;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return ids;
    auto select = database.prepare ("SELECT media_asset_id FROM removed_media_assets ORDER BY removed_at ASC");
    while (select.step())
        ids.add (select.columnText (0));
    return ids;
}

std::vector<MediaLibrary::PurgeableTombstone> MediaLibrary::getPurgeableTombstones()
{
    std::vector<PurgeableTombstone> rows;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return rows;
    // In SQL a single NULL in a NOT IN list keeps the condition from ever being true, so a NULL
    // asset id in either table would leave nothing purgeable.
    auto select = database.prepare ("SELECT media_asset_id, asset_dir FROM removed_media_assets WHERE media_asset_id NOT "
                                    "IN (SELECT media_asset_id FROM set_media_usage)   AND media_asset_id NOT IN (SELECT "
                                    "media_asset_id FROM deck_queue) ORDER BY removed_at ASC");
    while (select.step())
        rows.push_back ({ select.columnText (0), select.columnText (1) });
    // A read that broke off counts as nothing to purge, so the caller does not act on a partial
    // answer.
    if (select.failed())
        rows.clear();
    return rows;
}

} // namespace tarvelo
