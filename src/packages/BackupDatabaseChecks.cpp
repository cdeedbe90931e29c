/*
 * Opens database files hardened and read-only to test for required tables and to count cue pads.
 * Both validators look up their tables through one helper, close the database and only then judge
 * the result, so a failed close is reported ahead of a missing table. Counting has no error text
 * and signals failure by its return value alone.
 */
#include "packages/BackupDatabaseChecks.h"

#include "model/SQLiteDatabase.h"

namespace tarvelo
{
namespace
{

bool hasBackupTable (SQLiteDatabase& db, const juce::String& name)
{
    // The type filter keeps a view of the same name from passing as the table.
    auto query = db.prepare ("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1 LIMIT 1;");
    return query && query.bindText (1, name) && query.step();
}

} // namespace

std::array<juce::File, 3> sqliteSidecarFiles (const juce::File& databaseFile)
{
    // The suffix follows the whole name, extension included: "media.db" gives "media.db-wal".
    const auto path = databaseFile.getFullPathName();
    return { juce::File (path + "-wal"), juce::File (path + "-shm"), juce::File (path + "-journal") };
}

bool validateMediaDatabaseFile (const juce::File& file, juce::String& error)
{
    error.clear();
    if (! file.existsAsFile())
    {
        error = "media.db is missing.";
        return false;
    }
    SQLiteDatabase db;
    if (! db.openHardened (file, true))
    {
        error = "media.db is not a readable SQLite database.";
        return false;
    }
    const bool hasAssets = hasBackupTable (db, "media_assets");
    if (! db.close())
    {
        error = "media.db could not be closed after validation.";
        return false;
    }
    if (! hasAssets)
    {
        error = "media.db is missing the media_assets table.";
        return false;
    }
    return true;
}

bool validateSetDatabaseFile (const juce::File& file, juce::String& error)
{
    error.clear();
    if (! file.existsAsFile())
    {
        error = "Set database is missing.";
        return false;
    }
    SQLiteDatabase db;
    if (! db.openHardened (file, true))
    {
        error = "Set database is not a readable SQLite database.";
        return false;
    }
    bool complete = true;
    // One missing table keeps the result false, whatever the later lookups find.
    for (const auto* table : { "meta", "banks", "carts" })
        complete = hasBackupTable (db, table) && complete;
    if (! db.close())
    {
        error = "Set database could not be closed after validation.";
        return false;
    }
    if (! complete)
    {
        error = "Set database schema is missing required tables.";
        return false;
    }
    return true;
}

bool countSetCueContents (const juce::File& setFile, int& cuePads, int& cuePadsWithMedia, const CancelToken& cancel)
{
    cuePads = cuePadsWithMedia = 0;
    SQLiteDatabase db;
    if (! db.openHardened (setFile, true))
        return false;
    // Lets a running query be interrupted once the token is set.
    db.setProgressHandler ([flag = cancel.sharedFlag()] { return flag->load(); });
    if (! hasBackupTable (db, "carts"))
        return false;
    auto all = db.prepare ("SELECT COUNT(*) FROM carts;");
    if (! all || ! all.step())
        return false;
    cuePads = (int) all.columnInt64 (0);
    // NULL and empty text both count as no media; a pad with an id and a path counts once.
    auto withMedia = db.prepare ("SELECT COUNT(*) FROM carts WHERE COALESCE(media_asset_id, '') <> ''    OR COALESCE(file_path, '') <> '';");
    if (! withMedia || ! withMedia.step())
    {
        // Drops the first count, so a failed second query leaves both at zero.
        cuePads = 0;
        return false;
    }
    cuePadsWithMedia = (int) withMedia.columnInt64 (0);
    // A late cancel returns false with both counts already filled, so go by the result.
    return ! cancel.isCancelled();
}

} // namespace tarvelo
