/*
 * Builds the dialogs that create or manage saved playlists and turns the drafts they hand back
 * into queue store calls. The two show methods fill a dialog with callbacks and pass it to the
 * deck's hook; when the dialog saves, its callback lands in the matching draft method, which
 * translates the store's numeric result into a status text and a bool. Each callback holds a weak
 * reference and looks up the store again when it runs, because the dialog lives on after the
 * method that built it has returned.
 */
#include "deck/views/SidebarDeckPlaylistEditor.h"

#include "deck/views/SidebarDeckComponent.h"

namespace tarvelo
{

void SidebarDeckPlaylistEditor::status (const juce::String& text)
{
    if (deck.onStatusMessage)
        deck.onStatusMessage (text);
}

void SidebarDeckPlaylistEditor::showCreate()
{
    // Without a store a draft could not be saved, so no dialog is built at all.
    if (deck.getQueueStore() == nullptr)
        return;
    // A new playlist has nothing to list or read, so the dialog gets an empty inventory marked as
    // ok and, below, a null reader.
    deck::SavedPlaylistInventory empty;
    empty.ok = true;
    juce::WeakReference<SidebarDeckPlaylistEditor> weak (this);
    auto dialog = std::make_unique<SavedPlaylistManagementDialog> (
        std::move (empty), nullptr,
        [weak] (const juce::String&, const juce::String& name, const SavedPlaylistManagementDialog::Items& items,
                const std::vector<int>&)
        {
            // The playlist id and the removed positions are left unnamed because they have no
            // meaning for a playlist that does not exist yet.
            auto* editor = weak.get();
            return editor != nullptr && editor->createFromDraft (name, items);
        },
        true, draftDropSources(),
        [weak]
        {
            if (auto* editor = weak.get(); editor != nullptr && editor->deck.onCloseSavedPlaylistEditor)
                editor->deck.onCloseSavedPlaylistEditor();
        });
    // The dialog is handed over with its ownership. If the hook is not set, it is destroyed when
    // this method returns.
    if (deck.onShowSavedPlaylistDialog)
        deck.onShowSavedPlaylistDialog ("Create Playlist", std::move (dialog));
}

void SidebarDeckPlaylistEditor::showManagement (const juce::String& selectId)
{
    auto inventory = deck.getQueueStore() != nullptr ? deck.getQueueStore()->savedPlaylists() : deck::SavedPlaylistInventory {};
    if (! inventory.ok)
    {
        // Unavailable and empty are told apart: the first means the list could not be had, the
        // second that it was read and holds nothing.
        status ("Saved playlists are unavailable.");
        return;
    }
    if (inventory.playlists.empty())
    {
        status ("There are no saved playlists to manage.");
        return;
    }
    // The index is looked up before the inventory is moved into the dialog below. An empty or
    // unknown id leaves it at -1, and the manager still opens.
    int selectIndex = -1;
    if (selectId.isNotEmpty())
        for (size_t i = 0; i < inventory.playlists.size(); ++i)
            if (inventory.playlists[i].id == selectId)
                selectIndex = (int) i;

    juce::WeakReference<SidebarDeckPlaylistEditor> weak (this);
    auto dialog = std::make_unique<SavedPlaylistManagementDialog> (
        std::move (inventory),
        [weak] (const juce::String& id)
        {
            auto* editor = weak.get();
            // An empty definition stands for "could not read" when the view or its store has gone
            // by the time the dialog asks.
            if (editor == nullptr || editor->deck.getQueueStore() == nullptr)
                return deck::SavedPlaylistDefinition {};
            return editor->deck.getQueueStore()->readPlaylistDefinition (id);
        },
        [weak] (const juce::String& id, const juce::String& name, const SavedPlaylistManagementDialog::Items& items,
                const std::vector<int>& removed)
        {
            auto* editor = weak.get();
            return editor != nullptr && editor->updateFromDraft (id, name, items, removed);
        },
        false, draftDropSources(),
        [weak]
        {
            if (auto* editor = weak.get(); editor != nullptr && editor->deck.onCloseSavedPlaylistEditor)
                editor->deck.onCloseSavedPlaylistEditor();
        });
    // This comes after construction so the chooser already has its items, and the synchronous
    // notification makes its change handler run before the dialog is shown. Both -1 and 0 leave
    // the chooser as the dialog set it up.
    if (selectIndex > 0)
        dialog->getPlaylistChooser().setSelectedItemIndex (selectIndex, juce::sendNotificationSync);
    if (deck.onShowSavedPlaylistDialog)
        deck.onShowSavedPlaylistDialog ("Manage Saved Playlists", std::move (dialog));
}

// Returns true only when the store answers 0, which is how the dialog's callback learns that the
// draft was written. Each refusal listed here posts its reason and returns false; an unlisted code
// returns false without a message.
bool SidebarDeckPlaylistEditor::createFromDraft (const juce::String& name,
                                                         const std::vector<deck::SavedPlaylistDefinitionItem>& items)
{
    if (deck.getQueueStore() == nullptr)
        return false;
    switch (deck.getQueueStore()->createPlaylist (name, items))
    {
        case 0:
            status ("Created saved playlist \"" + name.trim() + "\".");
            return true;
        case 1: status ("Enter a playlist name up to 80 characters."); break;
        case 2: status ("Another saved playlist already uses that name."); break;
        case 3: status ("One or more playlist items are no longer available."); break;
        // The store's last error is read right after the failed call, before another store call
        // can replace it.
        case 4: status ("Couldn't create the saved playlist: " + deck.getQueueStore()->lastError()); break;
        default: break;
    }
    return false;
}

// Works like createFromDraft but with the update call's own result codes: 3 is a missing item
// there and a missing playlist here, so the two switches cannot be merged as they stand. The
// removed positions go to the store next to the new items.
bool SidebarDeckPlaylistEditor::updateFromDraft (const juce::String& playlistId, const juce::String& name,
                                                         const std::vector<deck::SavedPlaylistDefinitionItem>& items,
                                                         const std::vector<int>& removedPositions)
{
    if (deck.getQueueStore() == nullptr)
        return false;
    switch (deck.getQueueStore()->updatePlaylistDefinition (playlistId, name, items, removedPositions))
    {
        case 0:
            status ("Updated saved playlist \"" + name.trim() + "\".");
            return true;
        case 1: status ("Enter a playlist name up to 80 characters."); break;
        case 2: status ("Another saved playlist already uses that name."); break;
        case 3: status ("The saved playlist no longer exists."); break;
        // Both codes mean the draft no longer fits what is stored, and the operator's way out is
        // the same, so they share one message.
        case 4:
        case 5: status ("The saved playlist changed. Reopen it and try again."); break;
        case 6: status ("Couldn't update the saved playlist: " + deck.getQueueStore()->lastError()); break;
        default: break;
    }
    return false;
}

// Bundles the lookups a draft needs to turn a drop into items. Each source checks the view and its
// hook on every call, so a hook set after the dialog opened is still found, and an unset one gives
// an empty answer: false, an empty string or an empty list.
SavedPlaylistManagementDialog::DraftDropSources SidebarDeckPlaylistEditor::draftDropSources()
{
    juce::WeakReference<SidebarDeckPlaylistEditor> weak (this);
    SavedPlaylistManagementDialog::DraftDropSources sources;
    sources.resolveAsset = [weak] (const juce::String& assetId, deck::SavedPlaylistDefinitionItem& item)
    {
        auto* editor = weak.get();
        auto* store = editor != nullptr ? editor->deck.getQueueStore() : nullptr;
        return store != nullptr && store->definitionItemForAsset (assetId, item);
    };
    sources.assetForCue = [weak] (int bank, int slot)
    {
        auto* editor = weak.get();
        return editor != nullptr && editor->deck.mediaAssetIdForCue ? editor->deck.mediaAssetIdForCue (bank, slot) : juce::String();
    };
    sources.assetsInFolder = [weak] (const juce::String& folderId)
    {
        auto* editor = weak.get();
        return editor != nullptr && editor->deck.libraryFolderAssetIds ? editor->deck.libraryFolderAssetIds (folderId)
                                                              : juce::StringArray();
    };
    sources.importFiles = [weak] (const juce::StringArray& paths, std::function<void (juce::StringArray)> done)
    {
        // When the hook is missing, the done callback is dropped without being called, so a caller
        // must not wait for it.
        if (auto* editor = weak.get(); editor != nullptr && editor->deck.onFilesDroppedOnDraft)
            editor->deck.onFilesDroppedOnDraft (paths, std::move (done));
    };
    sources.showStatus = [weak] (const juce::String& text)
    {
        if (auto* editor = weak.get(); editor != nullptr && editor->deck.onStatusMessage)
            editor->deck.onStatusMessage (text);
    };
    return sources;
}

} // namespace tarvelo
