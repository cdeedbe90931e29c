/*
 * Finds the imported media folders that nothing refers to, deletes folders and words the results
 * for the user and the log. Paths from pads, Set files and the library go into one set of
 * normalised strings, and a folder's files are looked up there after the same normalisation. A
 * source that cannot be read clears `complete`, which overrules every other verdict, so doubt
 * leads to keeping files. Removals from the Media Library use a second reader of the same Set
 * files that also collects asset ids.
 */
#include "library/StorageCleanup.h"

#include "model/SQLiteDatabase.h"
#include "platform/FolderWalk.h"
#include "platform/PathText.h"

#include <algorithm>

namespace tarvelo
{

// "D:\Media\A.WAV" and "d:/media/a.wav" become the same key. On a case-sensitive disk two
// different files may also share one, which can only keep a folder too many. Both the stored
// references and the paths looked up must pass through here, or they would not match.
juce::String normaliseStoragePath (const juce::String& path)
{
    return platform::withForwardSlashes (path).toLowerCase();
}

namespace
{
// Adds the Set's cart files (and, when `assetIds` is given, their asset ids);
// false when the Set could not be read in full.
bool addSetFileReferences (const juce::File& setFile, std::set<juce::String>& paths,
                           std::set<juce::String>* assetIds = nullptr)
{
    SQLiteDatabase db;
    // Read-only: cleanup must never write (or create) another Set's file.
    if (! db.openReadOnly (setFile))
        return false;
    // A Set file from before carts named their asset has file paths only.
    bool hasAssetIds = false;
    if (assetIds != nullptr)
    {
        auto columns = db.prepare ("SELECT name FROM pragma_table_info('carts');");
        if (! columns.isValid())
            return false;
        // step() returns false at the end of the rows and on an error alike, so failed() has to be
        // asked after the loop.
        while (columns.step())
            hasAssetIds = hasAssetIds || columns.columnText (0) == "media_asset_id";
        if (columns.failed())
            return false;
    }
    // The constant '' keeps a second column in both queries, so one loop reads either; empty ids
    // are dropped below.
    auto row = db.prepare (hasAssetIds ? "SELECT file_path, media_asset_id FROM carts;"
                                       : "SELECT file_path, '' FROM carts;");
    if (! row.isValid())
        return false;
    while (row.step())
    {
        const auto path = row.columnText (0);
        if (path.isNotEmpty())
            paths.insert (normaliseStoragePath (path));
        if (assetIds != nullptr)
            if (const auto id = row.columnText (1); id.isNotEmpty())
                assetIds->insert (id);
    }
    // Paths read before a failure stay in the set. That does no harm, as the callers turn false
    // into an incomplete result.
    return ! row.failed();
}

// A Set file that is gone while its folder is still there was deleted and
// plays nothing; one whose folder went with it (an unplugged drive) may come
// back, so what it plays is unknown.
bool missingWithItsFolder (const juce::File& setFile)
{
    return ! setFile.existsAsFile() && ! setFile.getParentDirectory().isDirectory();
}
} // namespace

bool SetFileMediaUse::uses (const juce::String& assetId, const juce::StringArray& assetPaths) const
{
    // An empty id or path is never looked up, so an asset without an id can match by its files
    // only.
    if (assetId.isNotEmpty() && assetIds.count (assetId) > 0)
        return true;
    for (const auto& path : assetPaths)
        if (path.isNotEmpty() && paths.count (normaliseStoragePath (path)) > 0)
            return true;
    return false;
}

SetFileMediaUse readSetFileMediaUse (const std::vector<juce::File>& setFiles)
{
    SetFileMediaUse use;
    for (const auto& setFile : setFiles)
    {
        // An empty entry names no Set and is passed over without making the answer incomplete.
        if (setFile == juce::File())
            continue;
        // Three cases: an existing file must be read in full; a missing file in an existing folder
        // counts as read and adds nothing; a missing file whose folder is gone too counts as
        // unreadable.
        const bool readable = setFile.existsAsFile() ? addSetFileReferences (setFile, use.paths, &use.assetIds)
                                                     : ! missingWithItsFolder (setFile);
        if (! readable)
        {
            use.complete = false;
            use.unreadable.addIfNotAlreadyThere (setFile.getFullPathName());
        }
    }
    return use;
}

StorageReferences collectStorageReferences (const StorageReferenceSources& sources)
{
    StorageReferences refs;
    // Starts from the registry's answer and can only turn false below: reading every listed Set
    // proves nothing if the list itself may be short.
    refs.complete = sources.registryComplete;
    for (const auto& path : sources.padPaths)
        if (path.isNotEmpty())
            refs.paths.insert (normaliseStoragePath (path));

    for (const auto& setFile : sources.setFiles)
    {
        if (setFile == juce::File())
            continue;
        const bool readable = setFile.existsAsFile() ? addSetFileReferences (setFile, refs.paths)
                                                     : ! missingWithItsFolder (setFile);
        if (! readable)
        {
            refs.complete = false;
            refs.unreadable.add (setFile.getFullPathName());
        }
    }

    for (const auto& path : sources.libraryPaths)
        if (path.isNotEmpty())
            refs.paths.insert (normaliseStoragePath (path));
    return refs;
}

StorageFolderScan scanStorageFolder (const juce::File& folder)
{
    StorageFolderScan scan;
    platform::forEachFileBelow (folder, [&scan] (const platform::FileBelow& found)
    {
        // Links are listed too, so a pad path that names a link still protects the folder, but
        // their dates do not count as the newest.
        scan.files.push_back (found.file);
        scan.bytes += found.bytes;
        if (! found.isLink)
            scan.newest = std::max (scan.newest, found.modified);
    });
    return scan;
}

StorageCleanupEntry describeStorageFolder (const juce::File& folder, const StorageReferences& references)
{
    StorageCleanupEntry entry;
    entry.folder = folder;
    const auto scan = scanStorageFolder (folder);
    entry.totalBytes = scan.bytes;
    entry.fileCount = (std::int32_t) scan.files.size();
    entry.newestModified = scan.newest.toISO8601 (true);

    // Tested before everything else: with an unread Set even an empty folder is skipped rather
    // than offered.
    if (! references.complete)
    {
        entry.status = StorageCleanupEntry::skipped;
        entry.reason = storageReasonIncomplete;
    }
    else if (scan.files.empty())
    {
        entry.status = StorageCleanupEntry::safeToRemove;
        entry.reason = storageReasonEmpty;
    }
    else if (std::any_of (scan.files.begin(), scan.files.end(), [&] (const juce::File& f) {
                 return references.contains (normaliseStoragePath (f.getFullPathName()));
             }))
    {
        entry.status = StorageCleanupEntry::keptInUse;
        entry.reason = storageReasonReferenced;
    }
    else
    {
        entry.status = StorageCleanupEntry::safeToRemove;
        entry.reason = storageReasonUnreferenced;
    }
    return entry;
}

bool isStorageCleanupFolder (const juce::File& importedMedia, const juce::File& folder)
{
    if (folder == juce::File() || folder.isSymbolicLink() || ! folder.isDirectory())
        return false;
    const auto parent = folder.getParentDirectory();
    // Below "imported-media", "a" and "by-key/k" are accepted, while "by-key" itself and "a/b" are
    // refused. Accepting "by-key" would offer all key folders as one entry.
    const auto byKey = importedMedia.getChildFile ("by-key");
    if (parent == importedMedia)
        return folder != byKey;
    // A key folder of extracted package media, under a "by-key" that is a
    // real folder of "imported-media" (not a link to somewhere else).
    return parent == byKey && ! byKey.isSymbolicLink() && byKey.isDirectory();
}

std::vector<StorageCleanupEntry> collectStorageCleanupCandidates (const juce::File& importedMedia,
                                                                  const StorageReferences& references)
{
    std::vector<StorageCleanupEntry> entries;
    if (! importedMedia.isDirectory())
        return entries;
    // Each child passes isStorageCleanupFolder again, which is what drops "by-key" from the first
    // listing; its own children come from the second.
    const auto listFolder = [&] (const juce::File& parent)
    {
        for (const auto& child : juce::RangedDirectoryIterator (parent, false, "*", juce::File::findDirectories,
                                                                juce::File::FollowSymlinks::no))
            if (const auto folder = child.getFile(); isStorageCleanupFolder (importedMedia, folder))
                entries.push_back (describeStorageFolder (folder, references));
    };
    listFolder (importedMedia);
    if (const auto byKey = importedMedia.getChildFile ("by-key"); byKey.isDirectory() && ! byKey.isSymbolicLink())
        listFolder (byKey);
    // Stable, so folders of equal size stay in the order they were listed, those directly in
    // "imported-media" before the key folders.
    std::stable_sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b) {
        return a.totalBytes > b.totalBytes;
    });
    return entries;
}

// Works depth first, because deleteFile removes a directory only once it is empty. The link test
// has to come first: isDirectory also holds for a link to a folder, and going on would delete the
// contents of its target.
bool deleteStorageFolder (const juce::File& folder)
{
    // A link is removed as a link, whatever it points at.
    if (folder.isSymbolicLink())
        return folder.deleteFile();
    // A path that no longer exists counts as deleted, so repeating a removal succeeds.
    if (! folder.isDirectory())
        return ! folder.exists() || folder.deleteFile();
    bool worked = true;
    // The recursive call stands left of `&&` so that it runs even after a failure; the other way
    // round, the first file that cannot be deleted would leave all later siblings in place.
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories,
                                                    false, "*", juce::File::FollowSymlinks::no))
        worked = deleteStorageFolder (child) && worked;
    return folder.deleteFile() && worked;
}

juce::String storageCleanupRefusalText (bool registryListed, const juce::StringArray& unreadableSetFiles)
{
    // An unread Sets list takes precedence over the named files. An empty result means there is
    // nothing to refuse.
    if (! registryListed)
        return "Storage Cleanup offers nothing: the Sets list could not be read.";
    if (unreadableSetFiles.isEmpty())
        return {};
    juce::StringArray quoted;
    for (const auto& path : unreadableSetFiles)
        quoted.add (path.quoted());
    return "Storage Cleanup offers nothing: " + juce::String (unreadableSetFiles.size() == 1 ? "the Set " : "the Sets ")
           + quoted.joinIntoString (", ") + " could not be read.";
}

juce::String storageCleanupConfirmText (int folderCount, std::int64_t bytes)
{
    // The wording states that the reference check is done, so it is true only of folders judged
    // safeToRemove.
    return "Permanently remove " + juce::String (folderCount) + (folderCount == 1 ? " folder" : " folders")
           + " from disk?\n\nThis frees about " + juce::String ((double) bytes / 1048576.0)
           + " MB.\n\nTarvelo already confirmed none of the files are referenced "
             "by your Sets or Media Library. This cannot be undone.";
}

juce::String storageCleanupLogLine (int removed, std::int64_t reclaimed, int requested)
{
    // folders_skipped is whatever was requested and not removed, failures included: 5 requested
    // and 3 removed gives 2.
    return "storage_cleanup.completed folders_removed=" + juce::String (removed)
           + " bytes_reclaimed=" + juce::String (reclaimed) + " folders_skipped=" + juce::String (requested - removed);
}

juce::String storageCleanupStatusText (int removed, std::int64_t reclaimed, int requested)
{
    // The plural follows the requested count, as in "1/3 folders" and "0/1 folder". Bytes are
    // divided by 1024 * 1024 and shown with one decimal, so 1572864 reads "1.5 MB".
    return "Cleanup: " + juce::String (removed) + "/" + juce::String (requested) + " folder"
           + (requested == 1 ? "" : "s") + " removed, " + juce::String ((double) reclaimed / 1048576.0, 1)
           + " MB freed";
}

} // namespace tarvelo
