#pragma once

#include "deck/views/SavedPlaylistManagementDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tarvelo
{

class SidebarDeckComponent;

// The sidebar deck's side of the saved-playlist editor: opens the editor
// to create a playlist or manage the saved ones (the deck's owner shows it
// in the right sidebar's drawer), writes the draft back through the queue
// store with the operator's messages, and gives the draft the sources of
// items dropped on it. Owned by the deck view; message thread only. The
// editor's callbacks do nothing once the deck view is gone.
class SidebarDeckPlaylistEditor final
{
public:
    explicit SidebarDeckPlaylistEditor (SidebarDeckComponent& deck) : deck (deck) {}

    void showCreate();
    void showManagement (const juce::String& selectId);
    bool createFromDraft (const juce::String& name, const std::vector<deck::SavedPlaylistDefinitionItem>& items);
    bool updateFromDraft (const juce::String& playlistId, const juce::String& name,
                          const std::vector<deck::SavedPlaylistDefinitionItem>& items,
                          const std::vector<int>& removedPositions);
    SavedPlaylistManagementDialog::DraftDropSources draftDropSources();

private:
    void status (const juce::String& text);

    SidebarDeckComponent& deck;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidebarDeckPlaylistEditor)
};

} // namespace tarvelo
