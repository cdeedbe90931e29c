#pragma once

#include "deck/DeckQueueStore.h"
#include "deck/PlaylistFileFormat.h"
#include "deck/PlaylistFileWriter.h"
#include "platform/DetachedThreads.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/LibraryFolderNameDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace tarvelo
{

class SidebarDeckComponent;

// The sidebar deck's saved playlists: the "Saved playlists" menu of its
// playlist panel with saving the run order, loading, appending, deleting
// and exporting a saved playlist (to M3U/M3U8, on a worker thread), and the
// M3U/M3U8 import into a saved playlist through its preview. The queue
// store does the database work; this class holds the steps, questions and
// texts. Questions, prompts, the menu and the file dialogs go through the
// deck view's seams. Owned by the deck view; message thread only, but for
// the export worker. Every asynchronous step does nothing once this is gone.
class SidebarDeckSavedPlaylists final
{
public:
    explicit SidebarDeckSavedPlaylists (SidebarDeckComponent& deck) : deck (deck) {}
    // Cancels a running export and waits for its worker.
    ~SidebarDeckSavedPlaylists();

    // Menu ids of the saved-playlists menu: 1 save, 2 import, 3 create; the
    // k-th playlist's actions are 100 + 5k + (0 load, 1 append, 2 edit,
    // 3 export, 4 delete).
    enum MenuId : int { savePlaylistItem = 1, importPlaylistItem = 2, createPlaylistItem = 3, firstPlaylistItem = 100 };
    struct Action
    {
        int kind = 0; // 0 load, 1 append, 2 edit, 3 export, 4 delete
        juce::String playlistId, displayName;
        int menuItemId = 0;
    };
    // The menu for an inventory, with its table of per-playlist actions.
    juce::PopupMenu buildMenu (const deck::SavedPlaylistInventory& inventory, std::vector<Action>& actions) const;

    void showMenu();
    void promptSaveCurrentPlaylist();
    deck::SavedPlaylistSaveResult saveCurrentPlaylistNamed (const juce::String& name, bool overwrite);
    void confirmDelete (const juce::String& playlistId, const juce::String& playlistName);
    void chooseExport (const juce::String& playlistId, const juce::String& playlistName);
    void chooseImport();
    bool performImportSave (const juce::String& name, const deck::PlaylistImportPreview& preview, bool overwrite);
    void runExportWorker (const juce::File& file, std::vector<deck::SavedPlaylistExportItem> items, bool overwrite);
    // Cancels a running export and waits for its worker to end.
    void stopExportWorker();

    // The import preview's text: the counts, then at most 12 unresolved lines.
    static juce::String importPreviewText (const deck::PlaylistImportPreview& preview);
    // "Couldn't export playlist: " follows with this: the builder's error and
    // the 1-based positions of at most 12 rows without a file.
    static juce::String exportBuildMessage (const deck::PlaylistExportBuild& build);

private:
    void load (const Action& action);
    void append (const Action& action);
    std::function<void (deck::PlaylistParseResult)> makeParseCompletion (const juce::File& file);
    void showImportPreview (const juce::File& file, deck::PlaylistImportPreview preview);
    void promptImportedName (const juce::File& file, const std::shared_ptr<const deck::PlaylistImportPreview>& preview);
    void finishExport (const std::shared_ptr<std::atomic<bool>>& cancelled, const juce::File& file, int status,
                       const juce::String& message, bool overwrite, std::vector<deck::SavedPlaylistExportItem> items);
    void askConfirm (int icon, const juce::String& title, const juce::String& message,
                     std::vector<CustomConfirmDialog::Button> buttons, std::function<void (int)> onResult);
    void askName (const juce::String& title, const juce::String& confirmLabel, const juce::String& initialText,
                  LibraryFolderNameDialog::Validator validator, std::function<void (juce::String)> onFinished,
                  const juce::String& fieldLabel, const juce::String& hint);
    void postStatus (const juce::String& text);

    SidebarDeckComponent& deck;
    // The export worker and its cancel flag, shared with it so a worker that
    // outlives this object's interest stays safe: it holds copies and a weak
    // reference only. A stop cancels it and waits for it a moment at most
    // (a write may sit in fsync on a slow disk); one that does not end by
    // then finishes on its own and reports nothing.
    static constexpr int exportStopWaitMs = 2000;
    std::shared_ptr<std::atomic<bool>> exportCancel;
    platform::DetachedThreads exportWorkers { exportStopWaitMs };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidebarDeckSavedPlaylists)
};

} // namespace tarvelo
