/*
 * Keeps an in-memory list of import folders in step with the rows of the watched_folders table,
 * together with the audio files found in each. setDatabase supplies the library and reload fills
 * the list from it; adding, removing and rescanning then change the list and send a change
 * message, writing to the table through the library's connection. Callers name a folder by its
 * index in the list, while the table is addressed by row id or path key.
 */
#include "library/WatchedFolders.h"

#include "library/ImportService.h"
#include "library/MediaTimestamps.h"

#include <algorithm>

namespace tarvelo
{

juce::String WatchedFolders::folderKey (const juce::File& folder)
{
    return MediaLibrary::makeSourcePathKey (folder.getFullPathName());
}

void WatchedFolders::setDatabase (MediaLibrary* newLibrary)
{
    library = newLibrary;
    reload();
}

void WatchedFolders::reload()
{
    // Remembered before the clear, so that a reload that empties a filled list still tells the
    // listeners; going from empty to empty stays silent.
    const bool wasListed = ! folders.empty();
    folders.clear();
    if (library == nullptr || ! library->isOpen())
        return;
    const bool prepared = library->withConnection ([this] (SQLiteDatabase& db)
    {
        // The columns are read by position below, so their order here must match the columnText
        // and columnInt calls. The id settles the order of rows created at the same time.
        auto select = db.prepare ("SELECT id, folder_path, display_name, enabled, recursive, last_scan_at FROM "
                                  "watched_folders ORDER BY created_at ASC, id ASC");
        if (! select)
            return false;
        while (select.step())
        {
            Folder f;
            f.id = select.columnText (0);
            const auto path = select.columnText (1);
            // juce::File expects an absolute path. A row with any other text gets an empty File:
            // it stays listed, and its scan finds nothing.
            f.folder = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
            f.displayName = select.columnText (2);
            f.enabled = select.columnInt (3) != 0;
            f.recursive = select.columnInt (4) != 0;
            folders.push_back (std::move (f));
        }
        return true;
    });
    // Done after withConnection has returned, so that walking the disk does not hold up the
    // connection.
    for (auto& f : folders)
        scanFolder (f);
    if (prepared && (wasListed || ! folders.empty()))
        sendChangeMessage();
}

int WatchedFolders::addFolder (const juce::File& folder)
{
    lastError.clear();
    if (! folder.isDirectory())
    {
        lastError = "it is not a folder";
        return -1;
    }
    if (library == nullptr || ! library->isOpen())
    {
        lastError = "the media library is not open";
        return -1;
    }
    // Compared by key rather than by File, as the table does. A folder already listed returns here
    // without a new scan or a change message.
    const auto key = folderKey (folder);
    for (size_t i = 0; i < folders.size(); ++i)
        if (folderKey (folders[i].folder) == key)
            return (int) i;

    Folder f;
    f.id = "wf_" + juce::Uuid().toString().substring (0, 12).toLowerCase();
    f.folder = folder;
    f.displayName = folder.getFileName();
    const auto now = mediaTimestampNow();
    const bool stored = library->withConnection ([&] (SQLiteDatabase& db)
    {
        // ?7 is bound once and fills both created_at and updated_at. last_scan_at starts empty and
        // is filled by markScanned below.
        auto insert = db.prepare ("INSERT INTO watched_folders (id, folder_path, folder_path_key, display_name, enabled,  "
                                  "recursive, last_scan_at, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '', "
                                  "?7, ?7)");
        if (! insert)
        {
            lastError = db.lastError();
            return false;
        }
        insert.bindText (1, f.id);
        insert.bindText (2, folder.getFullPathName());
        insert.bindText (3, key);
        insert.bindText (4, f.displayName);
        insert.bindInt (5, 1);
        insert.bindInt (6, 1);
        insert.bindText (7, now);
        insert.step();
        // An INSERT yields no row, so success is read from failed() and not from what step()
        // returns.
        if (! insert.failed())
            return true;
        // Taken before the next prepare, which may replace the connection's error text.
        lastError = db.lastError();
        // Another instance stored the same folder meanwhile: it is watched,
        // under that row's id.
        auto existing = db.prepare ("SELECT id FROM watched_folders WHERE folder_path_key = ?1");
        if (existing)
        {
            existing.bindText (1, key);
            if (existing.step())
            {
                f.id = existing.columnText (0);
                lastError.clear();
                return true;
            }
        }
        return false;
    });
    if (! stored)
    {
        if (lastError.isEmpty())
            lastError = "the media library could not be written";
        return -1;
    }
    // The scan sets the time that markScanned writes, and the row must exist by then for its
    // UPDATE to match. f is moved into the list last.
    scanFolder (f);
    markScanned (f);
    folders.push_back (std::move (f));
    sendChangeMessage();
    return (int) folders.size() - 1;
}

void WatchedFolders::removeFolder (int index)
{
    if (index < 0 || index >= (int) folders.size())
        return;
    if (library != nullptr && library->isOpen())
        library->withConnection ([&] (SQLiteDatabase& db)
        {
            if (auto remove = db.prepare ("DELETE FROM watched_folders WHERE id = ?1"))
            {
                remove.bindText (1, folders[(size_t) index].id);
                remove.step();
            }
            return true;
        });
    // Later folders move down by one, so an index a caller kept from before may now name another
    // folder.
    folders.erase (folders.begin() + index);
    sendChangeMessage();
}

void WatchedFolders::rescanFolder (int index)
{
    if (index < 0 || index >= (int) folders.size())
        return;
    scanFolder (folders[(size_t) index]);
    markScanned (folders[(size_t) index]);
    sendChangeMessage();
}

int WatchedFolders::getTotalFileCount() const
{
    int total = 0;
    for (const auto& f : folders)
        total += (int) f.files.size();
    return total;
}

void WatchedFolders::scanFolder (Folder& folder)
{
    // Cleared first, so a folder that has vanished ends with no files, yet with a fresh scan time.
    folder.files.clear();
    folder.lastScanTime = juce::Time::getCurrentTime();
    if (! folder.folder.isDirectory())
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (folder.folder, false, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::yes))
        if (ImportService::isSupportedAudioFile (entry.getFile()))
            folder.files.push_back (entry.getFile());
    // Names that differ only in case compare as equal, and their order among themselves is not
    // fixed.
    std::sort (folder.files.begin(), folder.files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFileName().compareIgnoreCase (b.getFileName()) < 0; });
}

void WatchedFolders::markScanned (const Folder& folder)
{
    if (library == nullptr || ! library->isOpen())
        return;
    const auto when = mediaTimestampText (folder.lastScanTime);
    library->withConnection ([&] (SQLiteDatabase& db)
    {
        if (auto update = db.prepare ("UPDATE watched_folders SET last_scan_at = ?1, updated_at = ?1 WHERE id = ?2"))
        {
            update.bindText (1, when);
            update.bindText (2, folder.id);
            update.step();
        }
        return true;
    });
}

} // namespace tarvelo
