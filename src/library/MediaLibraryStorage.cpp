// The library's files as a whole: letting go of "media.db" for a backup
// restore, the library reset that deletes the database and the asset
// folders and starts an empty library, the guarded deletion of one asset
// folder, the orphan purge and the size of the uploads folder.
//
// Linux has no share modes, so "no one else has the file open" is asked of
// /proc (platform/OpenFileHolders). Unlinking a database another process
// still has open would send that process's writes into a file nobody can
// see; the reset therefore refuses while another process holds it, and the
// database goes before the folders, so a refusal deletes nothing.
#include "library/MediaLibrary.h"

#include "audio/decode/ExactAudioLength.h"
#include "platform/AppDataPaths.h"
#include "platform/FolderWalk.h"
#include "platform/OpenFileHolders.h"

#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

namespace tarvelo
{

namespace
{
juce::File sideFileOf (const juce::File& database, const char* suffix)
{
    return juce::File (database.getFullPathName() + suffix);
}

bool allDecimalDigits (const juce::String& name, int length)
{
    if (name.length() != length)
        return false;
    for (int i = 0; i < length; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

bool isEmptyFolder (const juce::File& folder)
{
    return folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;
}

// Real sub-folders only: a link could lead the deletion out of the tree.
juce::Array<juce::File> plainSubFolders (const juce::File& folder)
{
    juce::Array<juce::File> result;
    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false, "*",
                                                    juce::File::FollowSymlinks::no))
        if (! child.isSymbolicLink())
            result.add (child);
    return result;
}

// Calls `visitMonth` for every "YYYY/MM" folder below `uploads`, where the
// asset folders live, and then `afterYear` (when given) for its year once
// all of that year's months were visited. Links are never entered.
void forEachAssetMonthFolder (const juce::File& uploads, const std::function<void (const juce::File& month)>& visitMonth,
                              const std::function<void (const juce::File& year)>& afterYear = {})
{
    for (const auto& year : plainSubFolders (uploads))
    {
        if (! allDecimalDigits (year.getFileName(), 4))
            continue;
        for (const auto& month : plainSubFolders (year))
            if (allDecimalDigits (month.getFileName(), 2))
                visitMonth (month);
        if (afterYear)
            afterYear (year);
    }
}

// The path with links and ".." resolved as far as it exists; the path as
// JUCE normalised it when the file system cannot tell.
juce::File resolvedFile (const juce::File& file)
{
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    if (error)
        return file;
    return juce::File (juce::String (resolved.string()));
}

// The latest modification time of the folder and of anything below it.
juce::Time lastChangeBelow (const juce::File& folder)
{
    auto latest = folder.getLastModificationTime();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        latest = juce::jmax (latest, entry.getModificationTime());
    return latest;
}
} // namespace

bool isManagedAssetFolderIn (const juce::File& uploads, const juce::File& folder)
{
    if (uploads == juce::File() || folder == juce::File())
        return false;
    const auto base = resolvedFile (uploads);
    const auto leaf = resolvedFile (folder);
    const auto month = leaf.getParentDirectory();
    const auto year = month.getParentDirectory();
    return isManagedAssetFolderName (leaf.getFileName()) && allDecimalDigits (month.getFileName(), 2)
           && allDecimalDigits (year.getFileName(), 4) && year.getParentDirectory() == base;
}

bool MediaLibrary::deleteManagedAssetFolder (const juce::File& folder) const
{
    const auto uploads = getUploadsDirectory();
    if (! isManagedAssetFolderIn (uploads, folder) || folder.isSymbolicLink())
    {
        juce::Logger::writeToLog ("[media.delete] refused to delete " + folder.getFullPathName().quoted()
                                  + ": not an asset folder of " + uploads.getFullPathName().quoted());
        return false;
    }
    if (! folder.isDirectory())
        return false;
    return folder.deleteRecursively (false) && ! folder.exists();
}

void MediaLibrary::noteStagingFolder (const juce::File& folder) const
{
    if (folder == juce::File())
        return;
    const ListHold list (listMutex);
    stagingFolders.addIfNotAlreadyThere (folder);
}

void MediaLibrary::forgetStagingFolder (const juce::File& folder) const
{
    if (folder == juce::File())
        return;
    const ListHold list (listMutex);
    stagingFolders.removeAllInstancesOf (folder);
}

bool MediaLibrary::isStagingFolder (const juce::File& folder) const
{
    const ListHold list (listMutex);
    return stagingFolders.contains (folder);
}

MediaLibrary::OrphanCleanupResult MediaLibrary::purgeOrphanedAssetDirectories()
{
    OrphanCleanupResult result;
    const auto uploads = getUploadsDirectory();
    if (! isOpen() || uploads == juce::File() || ! uploads.isDirectory())
        return result;

    // The ids come from media.db, not from the in-memory list: a row another
    // instance committed since this list was loaded still claims its folder.
    std::set<juce::String> claimed;
    {
        const ConnectionHold connection (connectionMutex);
        for (const auto* sql : { "SELECT id FROM media_assets", "SELECT media_asset_id FROM removed_media_assets" })
        {
            auto select = database.prepare (sql);
            if (! select)
            {
                lastError = "Orphan scan id read failed: " + database.lastError();
                return result;
            }
            while (select.step())
                claimed.insert (select.columnText (0));
            if (select.failed())
            {
                lastError = "Orphan scan id read failed: " + database.lastError();
                return result;
            }
        }
    }

    {
        // Staged folders whose import ended without a commit are gone.
        const ListHold list (listMutex);
        for (int i = stagingFolders.size(); --i >= 0;)
            if (! stagingFolders.getReference (i).exists())
                stagingFolders.remove (i);
    }

    const auto freshSince = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1.0);
    forEachAssetMonthFolder (uploads, [&] (const juce::File& month)
    {
        for (const auto& folder : plainSubFolders (month))
        {
            const auto name = folder.getFileName();
            if (! isManagedAssetFolderName (name) || claimed.count (name) > 0 || isStagingFolder (folder))
                continue;
            if (lastChangeBelow (folder) > freshSince)
                continue;
            const auto bytes = platform::folderBytesBelow (folder);
            if (deleteManagedAssetFolder (folder))
            {
                ++result.foldersRemoved;
                result.bytesFreed += bytes;
            }
        }
    });
    result.bytesAfter = getUploadsSizeBytes();
    return result;
}

std::int64_t MediaLibrary::getUploadsSizeBytes() const
{
    const auto uploads = getUploadsDirectory();
    if (uploads == juce::File() || ! uploads.isDirectory())
        return 0;
    return platform::folderBytesBelow (uploads);
}

bool MediaLibrary::releaseForBackupRestore (juce::String& error, int timeoutMs)
{
    error.clear();
    const auto dbFile = getDatabaseFile();
    {
        const ConnectionHold connection (connectionMutex);
        if (dbFile == juce::File())
        {
            lastError = error = "Media Library database path is not configured.";
            return false;
        }
        clearExactLengthCache();
        if (! database.close())
        {
            lastError = "Could not close " + dbFile.getFullPathName() + ": " + database.lastError();
            error = lastError;
            return false;
        }
        connectionOpen = false;
        clearAssets();
    }
    sendChangeMessage();

    // Every process of this user counts, this one too: a second connection
    // of ours (the planner's reader) would keep the old file alive as well.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const double limit = juce::jmax (0, timeoutMs);
    for (;;)
    {
        const bool present = dbFile.existsAsFile();
        const auto holder = present ? platform::findProcessHoldingFiles ({ dbFile, sideFileOf (dbFile, "-wal") }, true)
                                    : std::int64_t (0);
        if (present && holder == 0)
            return true;
        if (juce::Time::getMillisecondCounterHiRes() - started >= limit)
        {
            const juce::String who = present ? "process " + juce::String (holder) : juce::String ("missing");
            error = "Could not release Media Library database for backup restore: " + who + " for "
                    + dbFile.getFullPathName();
            setLastError (error);
            return false;
        }
        juce::Thread::sleep (10);
    }
}

MediaLibrary::ResetResult MediaLibrary::resetLibrary()
{
    ResetResult result;
    // The imported copies go after the connection is free again: deleting a
    // large uploads tree takes seconds, and nothing may wait on the
    // connection that long. The default tree is renamed aside first (one
    // rename), an override's asset folders are removed where they are.
    juce::File uploadsAside, overrideUploads;
    {
        const ConnectionHold connection (connectionMutex);
        lastError.clear();

        const auto root = rootDirectory != juce::File() ? rootDirectory : platform::appDataRoot();
        const auto dbFile = getDatabaseFile() != juce::File() ? getDatabaseFile() : root.getChildFile ("media.db");
        const auto defaultUploads = root.getChildFile ("uploads").getChildFile ("media");
        auto uploads = getUploadsDirectory();
        if (uploads == juce::File())
            uploads = uploadsDirectoryOverride != juce::File() ? uploadsDirectoryOverride : defaultUploads;

        // Another instance still writing into the database: nothing is deleted
        // and this library stays open.
        if (platform::findProcessHoldingFiles ({ dbFile, sideFileOf (dbFile, "-wal") }, false) != 0)
        {
            result.error = lastError = "Could not delete " + dbFile.getFullPathName();
            return result;
        }

        clearExactLengthCache();
        pendingExactLengths.clear();
        if (! database.close())
        {
            result.error = lastError = "Could not close " + dbFile.getFullPathName() + ": " + database.lastError();
            return result;
        }
        connectionOpen = false;
        clearAssets();

        // The database first: while it cannot go, the media it lists stays.
        for (const auto* suffix : { "-wal", "-shm", "-journal" })
            sideFileOf (dbFile, suffix).deleteFile();
        dbFile.deleteFile();
        if (dbFile.exists())
        {
            result.error = lastError = "Could not delete " + dbFile.getFullPathName();
            sendChangeMessage();
            return result;
        }
        result.databaseDeleted = true;

        if (uploads != defaultUploads)
        {
            overrideUploads = uploads;
        }
        else if (uploads.isDirectory())
        {
            const auto aside = uploads.getSiblingFile (uploads.getFileName() + ".reset-"
                                                       + juce::String::toHexString (juce::Random().nextInt64()));
            if (uploads.moveFileTo (aside))
            {
                uploadsAside = aside;
            }
            else
            {
                result.removedAssetDirectories = removeManagedAssetDirectories (uploads);
                uploads.deleteRecursively();
            }
        }

        if (openLocked (root))
            result.ok = true;
        else
            result.error = lastError;
    }

    if (overrideUploads != juce::File())
        result.removedAssetDirectories = removeManagedAssetDirectories (overrideUploads);
    if (uploadsAside != juce::File())
    {
        result.removedAssetDirectories = removeManagedAssetDirectories (uploadsAside);
        uploadsAside.deleteRecursively();
    }
    sendChangeMessage();
    return result;
}

int MediaLibrary::removeManagedAssetDirectories (const juce::File& uploads)
{
    if (! uploads.isDirectory())
        return 0;
    int removed = 0;
    forEachAssetMonthFolder (
        uploads,
        [&removed] (const juce::File& month)
        {
            for (const auto& asset : plainSubFolders (month))
                if (isManagedAssetFolderName (asset.getFileName()) && asset.deleteRecursively() && ! asset.exists())
                    ++removed;
            if (isEmptyFolder (month))
                month.deleteFile();
        },
        [] (const juce::File& year)
        {
            if (isEmptyFolder (year))
                year.deleteFile();
        });
    return removed;
}

} // namespace tarvelo
