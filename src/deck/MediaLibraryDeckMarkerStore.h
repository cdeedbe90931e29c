#pragma once

#include "deck/DeckMarkerStore.h"
#include "library/MediaCueMarkerRow.h"

namespace tarvelo
{

class MediaLibrary;

namespace deck
{

// The library's cue marker row of `marker` on `assetId`, field by field.
MediaCueMarkerRow cueMarkerRowOf (const juce::String& assetId, const DeckMarker& marker);
// The marker a library row stands for.
DeckMarker deckMarkerOf (const MediaCueMarkerRow& row);

// The deck marker store over the media library's cue markers ("media.db"),
// so the decks and the cue pad editor see and change the same rows. Holds
// the library by reference; whoever owns the library owns this beside it.
// Message thread only.
class MediaLibraryDeckMarkerStore final : public DeckMarkerStore
{
public:
    explicit MediaLibraryDeckMarkerStore (MediaLibrary& library) : library (library) {}

    DeckMarkerRead markersOf (const juce::String& assetId) override;
    bool addMarker (const juce::String& assetId, const DeckMarker& marker) override;
    bool moveMarker (const juce::String& assetId, const DeckMarker& marker, double seconds) override;
    bool setLabel (const juce::String& assetId, const DeckMarker& marker, const juce::String& label) override;
    bool setColour (const juce::String& assetId, const DeckMarker& marker, std::uint32_t colour) override;
    bool deleteMarker (const juce::String& assetId, const DeckMarker& marker) override;

private:
    MediaLibrary& library;
};

} // namespace deck
} // namespace tarvelo
