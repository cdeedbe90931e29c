#pragma once

#include "platform/PathText.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tarvelo::deck
{

// One library asset known under a path of the playlist file import's index.
struct PlaylistPathCandidate
{
    juce::String mediaAssetId;
    juce::String title;
    std::int64_t durationMs = 0;
};

// Path key -> the assets known under it, each at most once per key. Keys
// ignore separators and letter case, so on Linux two files whose paths
// differ only in case share a key: a playlist line naming either of them
// matches two assets and is reported ambiguous, never silently taken for
// the wrong one.
using PlaylistPathIndex = std::map<juce::String, std::vector<PlaylistPathCandidate>>;

// One playlist line matched to exactly one library asset.
struct PlaylistImportItem
{
    juce::String mediaAssetId;
    juce::String title;
    std::int64_t durationMs = 0;
};

// Every backslash becomes a slash, then the whole text is lower-cased.
inline juce::String normalisePlaylistPathKey (const juce::String& path)
{
    return platform::withForwardSlashes (path).toLowerCase();
}

} // namespace tarvelo::deck
