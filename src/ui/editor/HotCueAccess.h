#pragma once

#include "model/DeckMarker.h"

#include <functional>

namespace tarvelo
{

// What the cue pad editor may do with the hot cues of a media asset: read
// them and change them in the store that holds them (every change answers
// whether the store changed), and `changed`, which the editor calls after
// each change that took. Filled by the controller; an unset member leaves
// the hot cue pads read-only.
struct HotCueAccess
{
    std::function<deck::DeckMarkerRead (const juce::String& assetId)> read;
    std::function<bool (const juce::String& assetId, const deck::DeckMarker&)> add;
    std::function<bool (const juce::String& assetId, const deck::DeckMarker&, double seconds)> move;
    std::function<bool (const juce::String& assetId, const deck::DeckMarker&)> remove;
    std::function<bool (const juce::String& assetId, const deck::DeckMarker&, const juce::String& label)> rename;
    std::function<bool (const juce::String& assetId, const deck::DeckMarker&, std::uint32_t colour)> recolour;
    std::function<void (const juce::String& assetId)> changed;

    // The six store members are set.
    bool canReadAndWrite() const noexcept { return read && add && move && remove && rename && recolour; }
};

} // namespace tarvelo
