#pragma once

#include "deck/DeckQueueStore.h"

namespace tarvelo
{

class MediaLibrary;

namespace deck
{

// The deck's run order and saved playlists over the media library
// ("media.db", table deck_queue). It keeps the working rows and a copy of
// what was last read or written; every edit rewrites the whole table in one
// transaction.
//
// The table is shared with every instance that opens the same library, so
// a write goes through only while the table still holds exactly the rows
// this store last saw: otherwise (another instance edited it, or the
// start-up read failed and the table was never seen) the edit is refused,
// the stored rows are adopted and the caller re-reads them. An unreadable
// table refuses every edit, so nothing stored is ever replaced by a list
// this store never read.
//
// Owned by the main component beside the media library, which it holds by
// reference. Message thread only.
class DeckQueueAdapter final : public DeckQueueStore
{
public:
    explicit DeckQueueAdapter (MediaLibrary& library) : library (library) {}

    // Start-up: the stored run order, ordered by position, then id. False
    // (and an empty run order) when it could not be read.
    bool readAtStartup();
    // Whether the stored run order has been read (at start-up or since).
    bool hasReadStoredRows() const noexcept { return storedRowsRead; }
    // The rows as stored (tests, and callers that need row identities).
    const std::vector<DeckQueueRow>& storedRows() const noexcept { return committedRows; }

    std::vector<DeckQueueEntry> rows() override;
    bool appendAsset (const juce::String& assetId) override;
    bool appendAssets (const juce::StringArray& assetIds) override;
    bool removeAt (int index) override;
    bool clear() override;
    bool move (int from, int to) override;
    bool reorder (const std::vector<int>& order) override;
    juce::String playableFileFor (const juce::String& assetId) override;
    juce::String assetTitle (const juce::String& assetId) override;

    SavedPlaylistInventory savedPlaylists() override;
    bool isValidPlaylistName (const juce::String& name) override;
    SavedPlaylistSaveResult saveAsPlaylist (const juce::String& name, bool overwrite) override;
    bool loadPlaylist (const juce::String& playlistId) override;
    bool appendPlaylist (const juce::String& playlistId) override;
    bool deletePlaylist (const juce::String& playlistId) override;
    SavedPlaylistDefinition readPlaylistDefinition (const juce::String& playlistId) override;
    bool definitionItemForAsset (const juce::String& assetId, SavedPlaylistDefinitionItem& item) override;
    int createPlaylist (const juce::String& name, const std::vector<SavedPlaylistDefinitionItem>& items) override;
    int renamePlaylist (const juce::String& playlistId, const juce::String& name) override;
    int updatePlaylistDefinition (const juce::String& playlistId, const juce::String& name,
                                  const std::vector<SavedPlaylistDefinitionItem>& items,
                                  const std::vector<int>& removedPositions) override;
    int saveAssetsAsPlaylist (const juce::String& name, const std::vector<PlaylistImportItem>& items,
                              bool overwrite) override;
    bool playlistPathIdentities (PlaylistPathIndex& index) override;
    bool readPlaylistForExport (const juce::String& playlistId, std::vector<SavedPlaylistExportItem>& items,
                                juce::String& error) override;
    juce::String lastError() override;

private:
    // A new row for the asset, titled and timed from the library when it
    // knows the asset.
    DeckQueueRow makeRow (const juce::String& assetId) const;
    // Writes `workingRows`; see the class comment for a refused write.
    bool commit();
    // Replaces both lists with what the table holds; false when unreadable.
    bool readStoredRows();
    void adopt (std::vector<DeckQueueRow> stored);

    MediaLibrary& library;
    std::vector<DeckQueueRow> workingRows;
    std::vector<DeckQueueRow> committedRows;
    bool storedRowsRead = false;
};

} // namespace deck
} // namespace tarvelo
