#pragma once

#include "deck/PlaylistPathIndex.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo::deck
{

// One stored row of the deck's run order.
struct DeckQueueRow
{
    std::int32_t position = 0;   // 0, 1, 2, ... in list order after every write
    juce::String mediaAssetId;   // never empty in a written row
    juce::String titleCache;     // the asset's title when the row was made
    std::int32_t durationMsCache = 0;
    std::int64_t rowId = 0;      // durable identity; 0 for a row not yet written
};

// One row as the deck views show it.
struct DeckQueueEntry
{
    juce::String mediaAssetId;
    juce::String title;   // the library's title, else the row's cache
    juce::String format;  // the asset's codec text; empty when the library does not know it
    double durationSeconds = 0.0;
    bool available = false; // known to the library and its media file exists
    std::int64_t rowId = 0;
};

enum class SavedPlaylistSaveResult
{
    Saved = 0,
    NothingToSave = 1,
    InvalidName = 2,
    NameTaken = 3,
    Failed = 4
};

struct SavedPlaylistSummary
{
    juce::String id;
    juce::String displayName;
    int itemCount = 0;
};

// The saved playlists, by display name ignoring case, then by id.
struct SavedPlaylistInventory
{
    bool ok = false;
    std::vector<SavedPlaylistSummary> playlists;
};

struct SavedPlaylistDefinitionItem
{
    int position = -1; // the stored position when read; -1 for a new item
    juce::String mediaAssetId;
    juce::String title;
    int durationMs = 0;
};

struct SavedPlaylistDefinition
{
    bool ok = false;
    juce::String id, displayName, createdAt, updatedAt;
    std::vector<SavedPlaylistDefinitionItem> items;
};

struct SavedPlaylistExportItem
{
    juce::String mediaAssetId;
    juce::String title;
    std::int32_t durationMs = 0;
    juce::StringArray filePaths; // the "original_copy" variant first, then the "source_reference" one
};

// How the deck views reach the run order and the saved playlists. Every
// edit of the run order is written through at once; an operation that ends
// in a write returns whether it was stored, and a refused or failed write
// leaves the rows as the database holds them. Message thread only.
class DeckQueueStore
{
public:
    virtual ~DeckQueueStore() = default;

    // Built fresh on every call: one entry per row, in order.
    virtual std::vector<DeckQueueEntry> rows() = 0;
    virtual bool appendAsset (const juce::String& assetId) = 0;
    // One row per non-empty id, written once; true when nothing needed adding.
    virtual bool appendAssets (const juce::StringArray& assetIds) = 0;
    virtual bool removeAt (int index) = 0;
    virtual bool clear() = 0;
    // The row at `from` ends at index `to`.
    virtual bool move (int from, int to) = 0;
    // The new order is rows[order[0]], rows[order[1]], ...; `order` must name
    // every row exactly once.
    virtual bool reorder (const std::vector<int>& order) = 0;
    virtual juce::String playableFileFor (const juce::String& assetId) = 0;
    virtual juce::String assetTitle (const juce::String& assetId) = 0;

    virtual SavedPlaylistInventory savedPlaylists() = 0;
    virtual bool isValidPlaylistName (const juce::String& name) = 0;
    virtual SavedPlaylistSaveResult saveAsPlaylist (const juce::String& name, bool overwrite) = 0;
    virtual bool loadPlaylist (const juce::String& playlistId) = 0;
    virtual bool appendPlaylist (const juce::String& playlistId) = 0;
    virtual bool deletePlaylist (const juce::String& playlistId) = 0;
    virtual SavedPlaylistDefinition readPlaylistDefinition (const juce::String& playlistId) = 0;
    virtual bool definitionItemForAsset (const juce::String& assetId, SavedPlaylistDefinitionItem& item) = 0;
    // 0 created, 1 invalid name, 2 name taken, 3 an asset is unknown, 4 failed.
    virtual int createPlaylist (const juce::String& name, const std::vector<SavedPlaylistDefinitionItem>& items) = 0;
    // 0 done, 1 invalid name, 2 name taken, 3 no such playlist, 4 failed.
    virtual int renamePlaylist (const juce::String& playlistId, const juce::String& name) = 0;
    // 0 updated, 1 invalid name, 2 name taken, 3 no such playlist, 4 layout
    // mismatch, 5 changed since read, 6 failed.
    virtual int updatePlaylistDefinition (const juce::String& playlistId, const juce::String& name,
                                          const std::vector<SavedPlaylistDefinitionItem>& items,
                                          const std::vector<int>& removedPositions) = 0;
    // 0 saved, 1 nothing to save, 2 invalid name, 3 name taken, 4 an asset
    // is unknown, 5 failed.
    virtual int saveAssetsAsPlaylist (const juce::String& name, const std::vector<PlaylistImportItem>& items,
                                      bool overwrite) = 0;
    virtual bool playlistPathIdentities (PlaylistPathIndex& index) = 0;
    virtual bool readPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportItem>& items,
                                        juce::String& error) = 0;
    virtual juce::String lastError() = 0;
};

} // namespace tarvelo::deck
