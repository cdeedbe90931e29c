// MediaLibrary: library folders, the operator's flat groups of assets.
#include "library/MediaLibrary.h"

#include "library/MediaTimestamps.h"

#include <set>

namespace tarvelo
{

// The callers here already hold the connection. A query that cannot run gives the same false as an
// unknown id, so rename, delete and move then refuse to change anything.
bool MediaLibrary::libraryFolderExists (const juce::String& folderId)
{
    auto select = database.prepare ("SELECT 1 FROM library_folders WHERE id = ?1");
    return select && select.bindText (1, folderId) && select.step();
}

// NOCASE folds only the letters A to Z, so "Drums" clashes with "DRUMS" but "Ärger" does not clash
// with "ärger". Rename passes the folder's own id as excludedId, which lets "drums" become "Drums"
// without clashing with itself.
bool MediaLibrary::libraryFolderNameTaken (const juce::String& name, const juce::String& excludedId)
{
    // Fails closed: a query that cannot run counts as taken.
    auto select = database.prepare ("SELECT COUNT(*) FROM library_folders WHERE parent_folder_id = '' AND folder_name = ?1 "
                                    "COLLATE NOCASE AND id <> ?2");
    if (! select || ! select.bindText (1, name) || ! select.bindText (2, excludedId))
        return true;
    // COUNT(*) gives one row even when nothing matches, so getting no row points to a failed step,
    // and that again counts as taken.
    if (! select.step())
        return select.failed();
    return select.columnInt (0) > 0;
}

// Gives 0 both for a folder without members and for a query that could not run.
// changeLibraryFolderMembers works out its result from two of these counts.
int MediaLibrary::countLibraryFolderMembers (const juce::String& folderId)
{
    auto select = database.prepare ("SELECT COUNT(*) FROM library_folder_members WHERE library_folder_id = ?1");
    if (! select || ! select.bindText (1, folderId) || ! select.step())
        return 0;
    return select.columnInt (0);
}

std::vector<MediaLibrary::LibraryFolderRow> MediaLibrary::listLibraryFolders()
{
    std::vector<LibraryFolderRow> rows;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen())
        return rows;
    // The LEFT JOIN keeps folders that have no members. For these the join yields one row with a
    // NULL asset id, which COUNT(m.media_asset_id) skips, giving 0; COUNT(*) would report 1.
    // Folders that share a position are ordered by name.
    auto select = database.prepare ("SELECT f.id, f.parent_folder_id, f.folder_name, f.position,        "
                                    "COUNT(m.media_asset_id) AS member_count FROM library_folders f LEFT JOIN "
                                    "library_folder_members m ON m.library_folder_id = f.id GROUP BY f.id ORDER BY "
                                    "f.position ASC, f.folder_name COLLATE NOCASE ASC");
    while (select.step())
        rows.push_back ({ select.columnText (0), select.columnText (1), select.columnText (2), select.columnInt (3),
                          select.columnInt (4) });
    return rows;
}

// Returns the new folder's id, or an empty string when nothing was created. The name check and the
// insert run under one hold of the connection, so no other thread using it can take the name in
// between.
juce::String MediaLibrary::createLibraryFolder (const juce::String& name)
{
    juce::String id;
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen())
            return {};
        // Cleared only after the open check, so a call on a closed library leaves the previous
        // error text in place.
        lastError.clear();
        const auto trimmed = name.trim();
        if (trimmed.isEmpty())
        {
            lastError = "Library folder name is empty";
            return {};
        }
        if (libraryFolderNameTaken (trimmed, {}))
        {
            lastError = "A library folder named '" + trimmed + "' already exists";
            return {};
        }
        int position = 0;
        // New folders go to the end: positions 0, 1 and 5 give 6, and gaps are not filled. Without
        // folders MAX is NULL, COALESCE turns that into -1 and the first position is 0. If the
        // query cannot run, position stays 0.
        if (auto next = database.prepare ("SELECT COALESCE(MAX(position), -1) + 1 FROM library_folders WHERE "
                                          "parent_folder_id = ''");
            next && next.step())
            position = next.columnInt (0);
        // ?4 is used twice, so a new folder starts with the same created_at and updated_at.
        auto insert = database.prepare ("INSERT INTO library_folders (id, parent_folder_id, folder_name, position, "
                                        "created_at, updated_at) VALUES (?1, '', ?2, ?3, ?4, ?4)");
        if (! insert)
            return {};
        id = newLibraryFolderId();
        if (! insert.bindText (1, id) || ! insert.bindText (2, trimmed) || ! insert.bindInt (3, position)
            || ! insert.bindText (4, mediaTimestampNow()))
            return {};
        // An INSERT yields no row, so the result of step() says nothing about success; failed() is
        // the test.
        insert.step();
        if (insert.failed())
        {
            lastError = "Library folder insert failed: " + database.lastError();
            return {};
        }
    }
    // Reached only after a successful insert, and after this method's own hold on the connection
    // has ended.
    sendChangeMessage();
    return id;
}

// Tries the wanted name first, then numbered ones: "Drums", "Drums (1)", "Drums (2)" and so on up
// to "Drums (999)", which makes 1000 candidates.
juce::String MediaLibrary::createUniqueLibraryFolder (const juce::String& wantedName)
{
    if (! isOpen())
        return {};
    auto base = wantedName.trim();
    if (base.isEmpty())
        base = "Imported Folder";
    {
        // Held across both the search and the creation, so that a name found free is still free
        // when it is inserted. createLibraryFolder takes the same mutex again on this thread, so
        // the hold has to stay re-entrant.
        const ConnectionHold connection (connectionMutex);
        lastError.clear();
        for (int n = 0; n <= 999; ++n)
        {
            const auto candidate = n == 0 ? base : base + " (" + juce::String (n) + ")";
            // The first free name settles the result: if its creation fails, the empty id is
            // returned and no further name is tried. Since a query that cannot run counts as
            // taken, a broken table runs through all the candidates and ends in the error below.
            if (! libraryFolderNameTaken (candidate, {}))
                return createLibraryFolder (candidate);
        }
        lastError = "Could not create a unique library folder named '" + base + "'";
    }
    return {};
}

// The existence check comes first because an UPDATE that matches no row is not an error in SQLite;
// without it, renaming an unknown id would report success.
bool MediaLibrary::renameLibraryFolder (const juce::String& folderId, const juce::String& newName)
{
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || folderId.isEmpty())
            return false;
        lastError.clear();
        if (! libraryFolderExists (folderId))
        {
            lastError = "No such library folder: " + folderId;
            return false;
        }
        const auto trimmed = newName.trim();
        if (trimmed.isEmpty())
        {
            lastError = "Library folder name is empty";
            return false;
        }
        if (libraryFolderNameTaken (trimmed, folderId))
        {
            lastError = "A library folder named '" + trimmed + "' already exists";
            return false;
        }
        auto update = database.prepare ("UPDATE library_folders SET folder_name = ?1, updated_at = ?2 WHERE id = ?3");
        if (! update || ! update.bindText (1, trimmed) || ! update.bindText (2, mediaTimestampNow())
            || ! update.bindText (3, folderId))
            return false;
        update.step();
        if (update.failed())
        {
            lastError = "Library folder rename failed: " + database.lastError();
            return false;
        }
    }
    sendChangeMessage();
    return true;
}

// Gives false for a closed library, an empty or unknown id and a failed statement alike. Unlike
// rename, it writes nothing to lastError, so the text there may belong to an earlier call.
bool MediaLibrary::deleteLibraryFolder (const juce::String& folderId)
{
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || folderId.isEmpty() || ! libraryFolderExists (folderId))
            return false;
        auto remove = database.prepare ("DELETE FROM library_folders WHERE id = ?1");
        if (! remove || ! remove.bindText (1, folderId))
            return false;
        remove.step();
        if (remove.failed())
            return false;
    }
    sendChangeMessage();
    return true;
}

// Stores the number as given and does not move the other folders. Two folders may therefore both
// sit at 2, in which case listLibraryFolders puts "Bass" before "drums". A caller that reorders
// the list has to set each position that changes.
bool MediaLibrary::setLibraryFolderPosition (const juce::String& folderId, int position)
{
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || folderId.isEmpty() || ! libraryFolderExists (folderId))
            return false;
        auto update = database.prepare ("UPDATE library_folders SET position = ?1, updated_at = ?2 WHERE id = ?3");
        if (! update || ! update.bindInt (1, position) || ! update.bindText (2, mediaTimestampNow())
            || ! update.bindText (3, folderId))
            return false;
        update.step();
        if (update.failed())
            return false;
    }
    sendChangeMessage();
    return true;
}

// Returns how many memberships really changed, taken from the member counts before and after and
// not from the number of ids. With 3 members, adding one that is already in and a new one listed
// twice gives 4 - 3 = 1.
int MediaLibrary::changeLibraryFolderMembers (const juce::String& folderId, const juce::StringArray& assetIds, bool add)
{
    int changed = 0;
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || folderId.isEmpty() || assetIds.isEmpty())
            return 0;
        const int before = countLibraryFolderMembers (folderId);
        SQLiteTransaction transaction (database, database.beginImmediate());
        if (! transaction.active)
            return 0;
        // OR IGNORE skips a row that would break a uniqueness rule, so the existing row keeps its
        // added_at. It does not cover foreign keys, which is why a step in the loop can still
        // fail.
        auto statement = database.prepare (add ? "INSERT OR IGNORE INTO library_folder_members (library_folder_id, "
                                                 "media_asset_id, added_at) VALUES (?1, ?2, ?3)"
                                               : "DELETE FROM library_folder_members WHERE library_folder_id = ?1 AND "
                                                 "media_asset_id = ?2");
        if (! statement)
            return 0;
        const auto now = mediaTimestampNow();
        for (const auto& id : assetIds)
        {
            if (id.isEmpty())
                continue;
            // SQLite refuses new bindings on a statement that has been stepped and not reset.
            statement.reset();
            statement.bindText (1, folderId);
            statement.bindText (2, id);
            if (add)
                statement.bindText (3, now);
            statement.step(); // a row that breaks a foreign key fails alone
        }
        if (! database.commit())
            return 0;
        // Cleared only once the commit is through, so the guard no longer regards the transaction
        // as open.
        transaction.active = false;
        const int after = countLibraryFolderMembers (folderId);
        changed = add ? after - before : before - after;
    }
    // Adding only existing members, or removing only strangers, changes nothing and so sends no
    // message.
    if (changed > 0)
        sendChangeMessage();
    return changed;
}

int MediaLibrary::addToLibraryFolder (const juce::String& folderId, const juce::StringArray& assetIds)
{
    return changeLibraryFolderMembers (folderId, assetIds, true);
}

int MediaLibrary::removeFromLibraryFolder (const juce::String& folderId, const juce::StringArray& assetIds)
{
    return changeLibraryFolderMembers (folderId, assetIds, false);
}

// The ids come out in the order of getAssets, not in the order they were added. The membership
// rows serve only as a filter, so a member that is not in the asset list is left out.
juce::StringArray MediaLibrary::getLibraryFolderAssetIds (const juce::String& folderId)
{
    std::set<juce::String> members;
    {
        const ConnectionHold connection (connectionMutex);
        if (! database.isOpen() || folderId.isEmpty())
            return {};
        auto select = database.prepare ("SELECT media_asset_id FROM library_folder_members WHERE library_folder_id = ?1");
        if (! select || ! select.bindText (1, folderId))
            return {};
        while (select.step())
            members.insert (select.columnText (0));
    }
    juce::StringArray ids;
    for (const auto& asset : getAssets())
        if (members.count (asset.id) > 0)
            ids.add (asset.id);
    return ids;
}

// The query has no ORDER BY, so callers must not rely on the order of the folder ids. An empty
// list can also mean a closed library or a query that could not run.
juce::StringArray MediaLibrary::getLibraryFoldersOfAsset (const juce::String& assetId)
{
    juce::StringArray ids;
    const ConnectionHold connection (connectionMutex);
    if (! database.isOpen() || assetId.isEmpty())
        return ids;
    auto select = database.prepare ("SELECT library_folder_id FROM library_folder_members WHERE media_asset_id = ?1");
    if (! select || ! select.bindText (1, assetId))
        return ids;
    while (select.step())
        ids.add (select.columnText (0));
    return ids;
}

} // namespace tarvelo
