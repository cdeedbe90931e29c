// The deck view's side of the saved-playlist editor: opening it in create
// or manage mode, writing the draft back through the queue store with the
// operator's messages, and the sources of items dropped on the draft.
#include "deck/views/SidebarDeckComponent.h"

namespace tarvelo
{

void SidebarDeckComponent::requestSurfaceRestore()
{
    supervisor.requestRestore();
    if (isVisible())
        repaint();
}

void SidebarDeckComponent::showSavedPlaylistCreate()
{
    if (queueStore == nullptr)
        return;
    deck::SavedPlaylistInventory empty;
    empty.ok = true;
    juce::WeakReference<SidebarDeckComponent> weak (this);
    auto dialog = std::make_unique<SavedPlaylistManagementDialog> (
        std::move (empty), nullptr,
        [weak] (const juce::String&, const juce::String& name, const SavedPlaylistManagementDialog::Items& items,
                const std::vector<int>&)
        {
            auto* view = weak.get();
            return view != nullptr && view->createSavedPlaylistFromDraft (name, items);
        },
        true, savedPlaylistDraftDropSources(),
        [weak]
        {
            if (auto* view = weak.get(); view != nullptr && view->onCloseSavedPlaylistEditor)
                view->onCloseSavedPlaylistEditor();
        });
    if (onShowSavedPlaylistDialog)
        onShowSavedPlaylistDialog ("Create Playlist", std::move (dialog));
}

void SidebarDeckComponent::showSavedPlaylistManagement (const juce::String& selectId)
{
    const auto status = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
    auto inventory = queueStore != nullptr ? queueStore->savedPlaylists() : deck::SavedPlaylistInventory {};
    if (! inventory.ok)
    {
        status ("Saved playlists are unavailable.");
        return;
    }
    if (inventory.playlists.empty())
    {
        status ("There are no saved playlists to manage.");
        return;
    }
    int selectIndex = -1;
    if (selectId.isNotEmpty())
        for (size_t i = 0; i < inventory.playlists.size(); ++i)
            if (inventory.playlists[i].id == selectId)
                selectIndex = (int) i;

    juce::WeakReference<SidebarDeckComponent> weak (this);
    auto dialog = std::make_unique<SavedPlaylistManagementDialog> (
        std::move (inventory),
        [weak] (const juce::String& id)
        {
            auto* view = weak.get();
            if (view == nullptr || view->queueStore == nullptr)
                return deck::SavedPlaylistDefinition {};
            return view->queueStore->readPlaylistDefinition (id);
        },
        [weak] (const juce::String& id, const juce::String& name, const SavedPlaylistManagementDialog::Items& items,
                const std::vector<int>& removed)
        {
            auto* view = weak.get();
            return view != nullptr && view->updateSavedPlaylistFromDraft (id, name, items, removed);
        },
        false, savedPlaylistDraftDropSources(),
        [weak]
        {
            if (auto* view = weak.get(); view != nullptr && view->onCloseSavedPlaylistEditor)
                view->onCloseSavedPlaylistEditor();
        });
    if (selectIndex > 0)
        dialog->getPlaylistChooser().setSelectedItemIndex (selectIndex, juce::sendNotificationSync);
    if (onShowSavedPlaylistDialog)
        onShowSavedPlaylistDialog ("Manage Saved Playlists", std::move (dialog));
}

bool SidebarDeckComponent::createSavedPlaylistFromDraft (const juce::String& name,
                                                         const std::vector<deck::SavedPlaylistDefinitionItem>& items)
{
    if (queueStore == nullptr)
        return false;
    const auto status = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
    switch (queueStore->createPlaylist (name, items))
    {
        case 0:
            status ("Created saved playlist \"" + name.trim() + "\".");
            return true;
        case 1: status ("Enter a playlist name up to 80 characters."); break;
        case 2: status ("Another saved playlist already uses that name."); break;
        case 3: status ("One or more playlist items are no longer available."); break;
        case 4: status ("Couldn't create the saved playlist: " + queueStore->lastError()); break;
        default: break;
    }
    return false;
}

bool SidebarDeckComponent::updateSavedPlaylistFromDraft (const juce::String& playlistId, const juce::String& name,
                                                         const std::vector<deck::SavedPlaylistDefinitionItem>& items,
                                                         const std::vector<int>& removedPositions)
{
    if (queueStore == nullptr)
        return false;
    const auto status = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };
    switch (queueStore->updatePlaylistDefinition (playlistId, name, items, removedPositions))
    {
        case 0:
            status ("Updated saved playlist \"" + name.trim() + "\".");
            return true;
        case 1: status ("Enter a playlist name up to 80 characters."); break;
        case 2: status ("Another saved playlist already uses that name."); break;
        case 3: status ("The saved playlist no longer exists."); break;
        case 4:
        case 5: status ("The saved playlist changed. Reopen it and try again."); break;
        case 6: status ("Couldn't update the saved playlist: " + queueStore->lastError()); break;
        default: break;
    }
    return false;
}

SavedPlaylistManagementDialog::DraftDropSources SidebarDeckComponent::savedPlaylistDraftDropSources()
{
    juce::WeakReference<SidebarDeckComponent> weak (this);
    SavedPlaylistManagementDialog::DraftDropSources sources;
    sources.resolveAsset = [weak] (const juce::String& assetId, deck::SavedPlaylistDefinitionItem& item)
    {
        auto* view = weak.get();
        return view != nullptr && view->queueStore != nullptr && view->queueStore->definitionItemForAsset (assetId, item);
    };
    sources.assetForCue = [weak] (int bank, int slot)
    {
        auto* view = weak.get();
        return view != nullptr && view->mediaAssetIdForCue ? view->mediaAssetIdForCue (bank, slot) : juce::String();
    };
    sources.assetsInFolder = [weak] (const juce::String& folderId)
    {
        auto* view = weak.get();
        return view != nullptr && view->libraryFolderAssetIds ? view->libraryFolderAssetIds (folderId)
                                                              : juce::StringArray();
    };
    sources.importFiles = [weak] (const juce::StringArray& paths, std::function<void (juce::StringArray)> done)
    {
        if (auto* view = weak.get(); view != nullptr && view->onFilesDroppedOnDraft)
            view->onFilesDroppedOnDraft (paths, std::move (done));
    };
    sources.showStatus = [weak] (const juce::String& text)
    {
        if (auto* view = weak.get(); view != nullptr && view->onStatusMessage)
            view->onStatusMessage (text);
    };
    return sources;
}

} // namespace tarvelo
