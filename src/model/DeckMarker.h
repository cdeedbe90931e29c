#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo::deck
{

// One marker of a media asset as the deck and the cue pad editor see it: a
// hot cue (type 1, on a pad 0..7) or the track's cue point (type 2). The
// markers belong to the asset and live in the media library; the asset id
// travels beside the record. A plain record, kept this low so that the
// screens that show markers need nothing of the store behind them.
struct DeckMarker
{
    static constexpr std::int32_t hotCueType = 1;
    static constexpr std::int32_t cuePointType = 2;

    std::int64_t id = 0;          // the library's row id
    juce::String cueUid;          // durable identity: every change addresses the marker by it
    std::int32_t markerType = hotCueType;
    double positionSeconds = 0.0;
    std::int32_t hotIndex = -1;   // pad 0..7 for hot cues; -1 none
    juce::String label;
    std::uint32_t colour = 0xFFFFFFFFu; // ARGB
};

// An asset's markers in the library's order (type descending, then hot
// index ascending); a failed read gives no markers and `ok` false.
struct DeckMarkerRead
{
    std::vector<DeckMarker> markers;
    bool ok = false;
};

// The eight hot cue colours (ARGB): pad n (1..8) takes entry n - 1 for a new
// cue, and they are the choices of "Change Colour...".
inline constexpr std::uint32_t hotCuePalette[8] = { 0xFFC4675Bu, 0xFFB07F3Du, 0xFF8D8B3Cu, 0xFF4E9D6Du,
                                                    0xFF3E999Fu, 0xFF5F86C9u, 0xFF8E79C7u, 0xFFBF72A5u };

} // namespace tarvelo::deck
