#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace tarvelo
{

// One cue marker of a media asset as "media.db" stores it: positions in
// seconds, so every stored file of the asset shares them, and a durable
// identity (`uid`) given once when the marker is born.
struct MediaCueMarkerRow
{
    // The marker type of a hot cue, the only type a cue pad launches from.
    static constexpr std::int32_t hotCueType = 1;

    std::int64_t id = 0;         // row id; 0 for a marker not yet stored
    juce::String uid;            // dashed lower-case UUID, 36 characters
    juce::String mediaAssetId;
    std::int32_t markerType = 0; // 1: hot cue
    double positionSeconds = 0.0;
    std::int32_t hotIndex = -1;  // hot-cue slot; -1 none
    juce::String label;
    std::uint32_t colour = 0;    // ARGB
};

} // namespace tarvelo
