#pragma once

#include "model/DeckMarker.h"

namespace tarvelo::deck
{

// Where the hot cues and cue point of media assets are kept. Every change
// addresses one marker of one asset and answers whether the store changed;
// a change that finds the marker moved or gone meanwhile changes nothing.
// Message thread only.
class DeckMarkerStore
{
public:
    virtual ~DeckMarkerStore() = default;

    virtual DeckMarkerRead markersOf (const juce::String& assetId) = 0;
    // Only into a free (type, hot index) slot; the store gives the marker
    // its id and uid.
    virtual bool addMarker (const juce::String& assetId, const DeckMarker& marker) = 0;
    virtual bool moveMarker (const juce::String& assetId, const DeckMarker& marker, double seconds) = 0;
    virtual bool setLabel (const juce::String& assetId, const DeckMarker& marker, const juce::String& label) = 0;
    virtual bool setColour (const juce::String& assetId, const DeckMarker& marker, std::uint32_t colour) = 0;
    // Only the marker exactly as given (uid, type, hot index, position).
    virtual bool deleteMarker (const juce::String& assetId, const DeckMarker& marker) = 0;
};

} // namespace tarvelo::deck
