/*
 * Converts between the deck's markers and the library's cue marker rows, and hands each read or
 * edit to the media library. Reads turn rows into markers and edits turn a marker back into a row,
 * so a field added to one conversion must be added to the other. No marker is kept between calls.
 */
#include "deck/MediaLibraryDeckMarkerStore.h"

#include "library/MediaLibrary.h"

namespace tarvelo::deck
{

MediaCueMarkerRow cueMarkerRowOf (const juce::String& assetId, const DeckMarker& marker)
{
    MediaCueMarkerRow row;
    row.id = marker.id;
    row.uid = marker.cueUid;
    // deckMarkerOf does not carry the asset id over, so the caller has to pass it again with the
    // marker.
    row.mediaAssetId = assetId;
    row.markerType = marker.markerType;
    row.positionSeconds = marker.positionSeconds;
    row.hotIndex = marker.hotIndex;
    row.label = marker.label;
    row.colour = marker.colour;
    return row;
}

DeckMarker deckMarkerOf (const MediaCueMarkerRow& row)
{
    DeckMarker marker;
    marker.id = row.id;
    marker.cueUid = row.uid;
    marker.markerType = row.markerType;
    marker.positionSeconds = row.positionSeconds;
    marker.hotIndex = row.hotIndex;
    marker.label = row.label;
    marker.colour = row.colour;
    return marker;
}

DeckMarkerRead MediaLibraryDeckMarkerStore::markersOf (const juce::String& assetId)
{
    bool readFailed = false;
    const auto rows = library.getCueMarkers (assetId, &readFailed);
    DeckMarkerRead read;
    if (readFailed)
        return read;
    // Set only after a successful read, so an asset without markers gives ok with an empty list.
    read.ok = true;
    read.markers.reserve (rows.size());
    for (const auto& row : rows)
        read.markers.push_back (deckMarkerOf (row));
    return read;
}

bool MediaLibraryDeckMarkerStore::addMarker (const juce::String& assetId, const DeckMarker& marker)
{
    // A local copy: the caller's marker stays as it was, whatever the insert does to the row.
    auto row = cueMarkerRowOf (assetId, marker);
    return library.insertCueMarkerIfFree (row);
}

bool MediaLibraryDeckMarkerStore::moveMarker (const juce::String& assetId, const DeckMarker& marker, double seconds)
{
    // The row still carries the old position; the new one travels separately.
    return library.moveCueMarker (cueMarkerRowOf (assetId, marker), seconds);
}

bool MediaLibraryDeckMarkerStore::setLabel (const juce::String& assetId, const DeckMarker& marker,
                                            const juce::String& label)
{
    // No colour is passed as a new value, only the label; setColour does the reverse.
    return library.updateCueMarkerLabelColour (cueMarkerRowOf (assetId, marker), label, std::nullopt);
}

bool MediaLibraryDeckMarkerStore::setColour (const juce::String& assetId, const DeckMarker& marker,
                                             std::uint32_t colour)
{
    return library.updateCueMarkerLabelColour (cueMarkerRowOf (assetId, marker), std::nullopt, colour);
}

bool MediaLibraryDeckMarkerStore::deleteMarker (const juce::String& assetId, const DeckMarker& marker)
{
    return library.deleteCueMarker (cueMarkerRowOf (assetId, marker));
}

} // namespace tarvelo::deck
