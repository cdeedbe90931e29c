/*
 * Keeps the deck's run order in memory and passes edits of it, and work on saved playlists, to the
 * media library. Run-order edits share one path: change workingRows, then commit, which writes
 * only if the stored rows still match committedRows. The reply is adopted into both lists, or
 * workingRows falls back to committedRows, so the two are equal again whenever an edit returns.
 * Loading or appending a saved playlist bypasses commit: the library changes the stored rows
 * itself and the result is adopted. The remaining playlist calls convert rows and map the
 * library's statuses to the results callers expect.
 */
#include "deck/DeckQueueAdapter.h"

#include "library/MediaLibrary.h"

#include <algorithm>

namespace tarvelo::deck
{

namespace
{
using LibraryRow = MediaLibrary::DeckQueueRow;

// The rows are brace-initialised by position, so the field order here must follow the library's
// struct. Swapping the two strings, or the position and the duration, would still compile.
std::vector<LibraryRow> toLibraryRows (const std::vector<DeckQueueRow>& rows)
{
    std::vector<LibraryRow> out;
    out.reserve (rows.size());
    for (const auto& r : rows)
        out.push_back ({ r.position, r.mediaAssetId, r.titleCache, r.durationMsCache, r.rowId });
    return out;
}

std::vector<DeckQueueRow> fromLibraryRows (const std::vector<LibraryRow>& rows)
{
    std::vector<DeckQueueRow> out;
    out.reserve (rows.size());
    for (const auto& r : rows)
        out.push_back ({ r.position, r.mediaAssetId, r.titleCache, r.durationMsCache, r.rowId });
    return out;
}

void logDeckQueue (const juce::String& text)
{
    juce::Logger::writeToLog ("DeckQueue: " + text);
}
} // namespace

bool DeckQueueAdapter::readAtStartup()
{
    // Both lists are emptied first, so after a failed read rows() returns nothing.
    workingRows.clear();
    committedRows.clear();
    if (readStoredRows())
        return true;
    logDeckQueue ("the run order could not be read; edits wait until it can be: " + library.getLastError());
    return false;
}

bool DeckQueueAdapter::readStoredRows()
{
    std::vector<LibraryRow> stored;
    // Returning before adopt leaves both lists and storedRowsRead as they were, so a later call
    // can try again.
    if (! library.readDeckQueue (stored))
        return false;
    adopt (fromLibraryRows (stored));
    return true;
}

void DeckQueueAdapter::adopt (std::vector<DeckQueueRow> stored)
{
    // committedRows has to be filled first: stored is empty once moved from, and workingRows needs
    // its own copy because edits change it before commit compares.
    committedRows = std::move (stored);
    workingRows = committedRows;
    // This is where the flag turns true, so a successful commit or playlist load counts as having
    // read the table, just like a plain read.
    storedRowsRead = true;
}

// Returns true only when the edit itself was stored. False means the edit is gone: workingRows
// then holds either the rows found in the table or the last committed ones, and the caller has to
// read rows() again before using indices.
bool DeckQueueAdapter::commit()
{
    std::vector<LibraryRow> written, stored;
    const auto outcome = library.replaceDeckQueueIfUnchanged (toLibraryRows (committedRows), toLibraryRows (workingRows),
                                                              written, stored);
    if (outcome == MediaLibrary::DeckQueueWrite::written)
    {
        adopt (fromLibraryRows (written));
        return true;
    }
    if (outcome == MediaLibrary::DeckQueueWrite::changedElsewhere)
    {
        // The log line must come before adopt, which sets storedRowsRead and would make the text
        // always blame another instance.
        logDeckQueue ((storedRowsRead ? juce::String ("the run order was changed by another instance")
                             : juce::String ("the run order is readable again"))
             + ": edit refused, " + juce::String ((int) stored.size()) + " stored row(s) adopted");
        adopt (fromLibraryRows (stored));
        return false;
    }
    // With any other outcome the edit is undone in memory, so it cannot slip into the table with
    // the next successful commit.
    workingRows = committedRows;
    return false;
}

DeckQueueRow DeckQueueAdapter::makeRow (const juce::String& assetId) const
{
    DeckQueueRow row;
    // The position is the current row count, so the row must be appended before the next one is
    // made: with three rows present, two new ones get 3 and 4.
    row.position = (std::int32_t) workingRows.size();
    row.mediaAssetId = assetId;
    // An id the library does not know still gives a row, only without a cached title and duration.
    if (const auto asset = library.findAssetById (assetId))
    {
        row.titleCache = asset->title;
        row.durationMsCache = asset->durationMs;
    }
    return row;
}

//==============================================================================
std::vector<DeckQueueEntry> DeckQueueAdapter::rows()
{
    // Each call looks every row up in the library, so titles, durations and file availability are
    // current rather than as cached when the row was added. A row whose asset is gone keeps its
    // cached title and duration.
    std::vector<DeckQueueEntry> out;
    out.reserve (workingRows.size());
    for (const auto& row : workingRows)
    {
        DeckQueueEntry entry;
        entry.mediaAssetId = row.mediaAssetId;
        entry.rowId = row.rowId;
        entry.title = row.titleCache;
        int durationMs = row.durationMsCache;
        if (const auto asset = library.findAssetById (row.mediaAssetId))
        {
            if (asset->title.isNotEmpty())
                entry.title = asset->title;
            entry.format = asset->codec;
            // A library duration of 0 does not displace the cache: a cached 180000 with 0 in the
            // library still gives 180.0 seconds.
            if (asset->durationMs > 0)
                durationMs = asset->durationMs;
            entry.available = library.findExistingMediaFile (row.mediaAssetId).isNotEmpty();
        }
        entry.durationSeconds = durationMs / 1000.0;
        out.push_back (std::move (entry));
    }
    return out;
}

bool DeckQueueAdapter::appendAsset (const juce::String& assetId)
{
    if (assetId.isEmpty())
        return false;
    workingRows.push_back (makeRow (assetId));
    return commit();
}

bool DeckQueueAdapter::appendAssets (const juce::StringArray& assetIds)
{
    bool added = false;
    for (const auto& id : assetIds)
    {
        if (id.isEmpty())
            continue;
        workingRows.push_back (makeRow (id));
        added = true;
    }
    // When every id was empty nothing is written and the call succeeds, whereas appendAsset
    // reports false for an empty id.
    return added ? commit() : true;
}

bool DeckQueueAdapter::removeAt (int index)
{
    if (index < 0 || index >= (int) workingRows.size())
        return false;
    workingRows.erase (workingRows.begin() + index);
    return commit();
}

bool DeckQueueAdapter::clear()
{
    workingRows.clear();
    return commit();
}

bool DeckQueueAdapter::move (int from, int to)
{
    const int n = (int) workingRows.size();
    if (from < 0 || from >= n || to < 0 || to >= n)
        return false;
    // The row is copied out before the erase, since a reference would then point at its neighbour.
    // The target counts in the shortened list, so the row ends up exactly at index to: moving 0 to
    // 2 in A B C D gives B C A D.
    auto row = workingRows[(size_t) from];
    workingRows.erase (workingRows.begin() + from);
    workingRows.insert (workingRows.begin() + to, std::move (row));
    return commit();
}

bool DeckQueueAdapter::reorder (const std::vector<int>& order)
{
    const int n = (int) workingRows.size();
    if ((int) order.size() != n)
        return false;
    // The right length, no index out of range and none repeated together prove a permutation, so
    // no row can be lost or doubled. For A B C, the order 2, 0, 1 gives C A B. All checks run
    // before workingRows is touched.
    std::vector<bool> seen ((size_t) n, false);
    for (const int index : order)
    {
        if (index < 0 || index >= n || seen[(size_t) index])
            return false;
        seen[(size_t) index] = true;
    }
    std::vector<DeckQueueRow> reordered;
    reordered.reserve ((size_t) n);
    for (const int index : order)
        reordered.push_back (workingRows[(size_t) index]);
    workingRows = std::move (reordered);
    return commit();
}

juce::String DeckQueueAdapter::playableFileFor (const juce::String& assetId)
{
    return assetId.isEmpty() ? juce::String() : library.findExistingMediaFile (assetId);
}

juce::String DeckQueueAdapter::assetTitle (const juce::String& assetId)
{
    const auto asset = library.findAssetById (assetId);
    return asset ? asset->title : juce::String();
}

//==============================================================================
SavedPlaylistInventory DeckQueueAdapter::savedPlaylists()
{
    SavedPlaylistInventory inventory;
    std::vector<MediaLibrary::SavedPlaylistSummary> list;
    // Callers need ok to tell a failed listing from a library without playlists.
    inventory.ok = library.listSavedPlaylists (list);
    for (const auto& p : list)
        inventory.playlists.push_back ({ p.id, p.displayName, p.itemCount });
    return inventory;
}

bool DeckQueueAdapter::isValidPlaylistName (const juce::String& name)
{
    return isValidSavedPlaylistName (name);
}

SavedPlaylistSaveResult DeckQueueAdapter::saveAsPlaylist (const juce::String& name, bool overwrite)
{
    juce::String id;
    using Status = MediaLibrary::SavedPlaylistSaveStatus;
    switch (library.saveSavedPlaylist (name, toLibraryRows (workingRows), overwrite, id, false))
    {
        case Status::Ok: return SavedPlaylistSaveResult::Saved;
        case Status::Empty: return SavedPlaylistSaveResult::NothingToSave;
        case Status::InvalidName: return SavedPlaylistSaveResult::InvalidName;
        case Status::DuplicateName: return SavedPlaylistSaveResult::NameTaken;
        case Status::Failed: break;
    }
    return SavedPlaylistSaveResult::Failed;
}

bool DeckQueueAdapter::loadPlaylist (const juce::String& playlistId)
{
    // Never replace a table this store could not read.
    if (! storedRowsRead && ! readStoredRows())
        return false;
    std::vector<LibraryRow> written;
    if (! library.loadSavedPlaylistIntoDeckQueue (playlistId, written))
        return false;
    adopt (fromLibraryRows (written));
    return true;
}

bool DeckQueueAdapter::appendPlaylist (const juce::String& playlistId)
{
    if (! storedRowsRead && ! readStoredRows())
        return false;
    std::vector<LibraryRow> written;
    if (! library.appendSavedPlaylistToDeckQueue (playlistId, written))
        return false;
    // adopt replaces both lists, so written is taken as the whole run order, not just the appended
    // rows.
    adopt (fromLibraryRows (written));
    return true;
}

bool DeckQueueAdapter::deletePlaylist (const juce::String& playlistId)
{
    return library.deleteSavedPlaylist (playlistId);
}

SavedPlaylistDefinition DeckQueueAdapter::readPlaylistDefinition (const juce::String& playlistId)
{
    SavedPlaylistDefinition definition;
    MediaLibrary::SavedPlaylistRecord record;
    if (! library.readSavedPlaylistDefinition (playlistId, record))
        return definition;
    definition.ok = true;
    definition.id = record.id;
    definition.displayName = record.displayName;
    definition.createdAt = record.createdAt;
    definition.updatedAt = record.updatedAt;
    for (const auto& item : record.items)
        definition.items.push_back ({ item.position, item.mediaAssetId, item.titleCache, item.durationMsCache });
    return definition;
}

bool DeckQueueAdapter::definitionItemForAsset (const juce::String& assetId, SavedPlaylistDefinitionItem& item)
{
    if (assetId.isEmpty())
        return false;
    const auto asset = library.findAssetById (assetId);
    if (! asset)
        return false;
    // Position -1 marks an item that has no place in a playlist yet.
    item = { -1, assetId, asset->title, asset->durationMs };
    return true;
}

// Returns 0 for success, 1 for an invalid name, 2 for a name already taken, 3 for an unknown asset
// and 4 for any other failure. saveAssetsAsPlaylist numbers its results differently, so the two
// must not share a mapping.
int DeckQueueAdapter::createPlaylist (const juce::String& name, const std::vector<SavedPlaylistDefinitionItem>& items)
{
    std::vector<LibraryRow> rows;
    for (const auto& item : items)
    {
        const auto asset = item.mediaAssetId.isEmpty() ? std::nullopt : library.findAssetById (item.mediaAssetId);
        // One unknown asset ends the call before anything is saved, so no partial playlist
        // results.
        if (! asset)
            return 3;
        rows.push_back ({ (int) rows.size(), asset->id, asset->title, asset->durationMs, 0 });
    }
    juce::String id;
    using Status = MediaLibrary::SavedPlaylistSaveStatus;
    switch (library.saveSavedPlaylist (name, rows, false, id, true))
    {
        case Status::Ok: return 0;
        case Status::InvalidName: return 1;
        case Status::DuplicateName: return 2;
        case Status::Empty:
        case Status::Failed: break;
    }
    return 4;
}

int DeckQueueAdapter::renamePlaylist (const juce::String& playlistId, const juce::String& name)
{
    // The library's enum value is returned as a plain number, so reordering that enum changes what
    // callers receive.
    return (int) library.renameSavedPlaylist (playlistId, name);
}

int DeckQueueAdapter::updatePlaylistDefinition (const juce::String& playlistId, const juce::String& name,
                                                const std::vector<SavedPlaylistDefinitionItem>& items,
                                                const std::vector<int>& removedPositions)
{
    std::vector<LibraryRow> rows;
    // Positions, titles and durations go through as given, without the library lookup and
    // renumbering that createPlaylist does.
    for (const auto& item : items)
        rows.push_back ({ item.position, item.mediaAssetId, item.title, item.durationMs, 0 });
    return (int) library.updateSavedPlaylistDefinition (playlistId, name, rows, removedPositions);
}

int DeckQueueAdapter::saveAssetsAsPlaylist (const juce::String& name, const std::vector<PlaylistImportItem>& items,
                                            bool overwrite)
{
    if (items.empty())
        return 1;
    std::vector<LibraryRow> rows;
    for (const auto& item : items)
    {
        const auto asset = item.mediaAssetId.isEmpty() ? std::nullopt : library.findAssetById (item.mediaAssetId);
        if (! asset)
            return 4;
        rows.push_back ({ (int) rows.size(), asset->id, asset->title, asset->durationMs, 0 });
    }
    juce::String id;
    using Status = MediaLibrary::SavedPlaylistSaveStatus;
    switch (library.saveSavedPlaylist (name, rows, overwrite, id, false))
    {
        case Status::Ok: return 0;
        case Status::Empty: return 1;
        case Status::InvalidName: return 2;
        case Status::DuplicateName: return 3;
        case Status::Failed: break;
    }
    return 5;
}

bool DeckQueueAdapter::playlistPathIdentities (PlaylistPathIndex& index)
{
    index.clear();
    std::vector<MediaLibrary::PlaylistPathIdentity> identities;
    if (! library.snapshotPlaylistPathIdentity (identities))
        return false;
    for (const auto& identity : identities)
    {
        if (identity.path.isEmpty())
            continue;
        // One key can hold several assets, and one asset several spellings of its path. Two paths
        // of the same asset with an equal key give one candidate with two paths; a second asset
        // under that key adds a second candidate.
        auto& candidates = index[normalisePlaylistPathKey (identity.path)];
        const auto exactPath = platform::withForwardSlashes (identity.path);
        const auto known = std::find_if (candidates.begin(), candidates.end(), [&identity] (const PlaylistPathCandidate& c)
                                         { return c.mediaAssetId == identity.assetId; });
        if (known == candidates.end())
            candidates.push_back ({ identity.assetId, identity.title, identity.durationMs, { exactPath } });
        else
            known->paths.addIfNotAlreadyThere (exactPath);
    }
    return true;
}

bool DeckQueueAdapter::readPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportItem>& items,
                                              juce::String& error)
{
    // Both outputs are cleared first, so a failed call leaves no rows from an earlier export.
    items.clear();
    error.clear();
    std::vector<MediaLibrary::SavedPlaylistExportRow> rows;
    if (! library.readSavedPlaylistForExport (playlistId, rows))
    {
        error = library.getLastError();
        return false;
    }
    for (const auto& row : rows)
    {
        SavedPlaylistExportItem item { row.mediaAssetId, row.titleCache, row.durationMsCache, {} };
        for (const auto& path : row.filePaths)
            item.filePaths.add (path);
        items.push_back (std::move (item));
    }
    return true;
}

juce::String DeckQueueAdapter::lastError()
{
    return library.getLastError();
}

} // namespace tarvelo::deck
