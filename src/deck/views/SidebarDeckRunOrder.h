#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvelo
{

class SidebarDeckComponent;

// The sidebar deck's run order as its playlist panel edits it: rows dropped
// on the panel (media, library folders, cue pads, files), removals, moves,
// duplicates, "play next", sorting and shuffling, and the playback modes
// (repeat, playlist mode, automix) the panel shows. Every edit goes to the
// deck's queue store, which the rows are then read from again, so the loaded
// row moves exactly as far as the store committed. Owned by the deck view;
// message thread only.
class SidebarDeckRunOrder final
{
public:
    explicit SidebarDeckRunOrder (SidebarDeckComponent& deck) : deck (deck) {}

    // Hooks the playlist panel's actions.
    void wire();

    void sortPlaylist (const juce::String& key, bool ascending);
    void setRepeatMode (int mode);
    void shufflePlaylist();
    void toggleAutomix();
    void removeRowsForMediaAssets (const juce::StringArray& assetIds);

private:
    void appendToRunOrder (const juce::StringArray& ids);
    void mirrorModesIntoPanel();

    SidebarDeckComponent& deck;
};

} // namespace tarvelo
