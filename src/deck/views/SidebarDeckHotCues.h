#pragma once

#include "deck/DeckMarkerStore.h"
#include "deck/views/DeckScene.h"
#include "ui/widgets/HotCuePad.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tarvelo
{

class SidebarDeckComponent;

// The sidebar deck's hot cues and markers: the eight hot cue pads (set,
// jump, move with Shift), their menus (rename, colour, move to the
// position, clear), the markers the two strips draw with their clicks, the
// CUE point, and editing switched off while the media library cannot read
// the loaded track's markers. The markers live in the deck's marker store.
// Owned by the deck view, which shows the pads; message thread only.
class SidebarDeckHotCues final
{
public:
    explicit SidebarDeckHotCues (SidebarDeckComponent& deck);

    // Hooks the strips' marker clicks and the add-a-hot-cue gesture.
    void wire();

    HotCuePad& getPad (int index) noexcept { return *pads[(size_t) index]; }
    const std::vector<deck::DeckMarker>& getMarkers() const noexcept { return markers; }
    bool isEditingDisabled() const noexcept { return editingDisabled; }

    // Reads the track's markers again and shows them on the pads and strips.
    void reload (const juce::String& assetId);
    void disableEditing();
    // The pads take edits only with a store, a track that has a length and
    // markers that could be read.
    void updatePadsEnabled();
    // The position of the CUE point, else -1.
    double cuePointSeconds() const;
    // Adds the marker, or moves the one of this type and hot cue index.
    bool setMarker (std::int32_t markerType, std::int32_t hotIndex, double seconds, const juce::String& label,
                    std::uint32_t colour);

    void padClicked (int index, bool shiftHeld);
    void showMenu (int index);
    // One heartbeat: the pads' click flashes fade.
    void fadeFlashes();

private:
    const deck::DeckMarker* findHotCue (int index) const;
    bool menuApplies (int index, const juce::String& assetId) const;
    void menuChosen (int index, const deck::DeckMarker& marker, const juce::String& assetId, int choice);
    void promptRename (int index, const deck::DeckMarker& marker);
    void promptRecolour (int index, const deck::DeckMarker& marker);
    void finishChange (bool changed, const juce::String& assetId);
    void openPadMenu (int index, juce::PopupMenu menu, std::function<void (int)> chosen);
    void deleteMarker (const deck::DeckMarker& marker);
    juce::String loadedAssetId() const;

    SidebarDeckComponent& deck;
    std::array<std::unique_ptr<HotCuePad>, 8> pads;
    std::vector<deck::DeckMarker> markers;
    std::shared_ptr<const DeckMarkerList> sharedMarkers;
    bool editingDisabled = false;
    juce::String markersAssetId;
    int unreadableWarningToken = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SidebarDeckHotCues)
};

} // namespace tarvelo
