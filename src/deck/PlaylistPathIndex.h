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
    // Every path of this key the asset is known under, with forward slashes
    // and its letter case as stored.
    juce::StringArray paths;
};

// Path key -> the assets known under it, each at most once per key. Keys
// ignore separators and letter case, so on Linux two files whose paths
// differ only in case share a key; a playlist line is matched by its exact
// path first (findPlaylistPathCandidates), so each of them finds its own
// asset, and only a line that matches none of them exactly takes every
// asset of the key: with two it is reported ambiguous, never silently
// taken for the wrong one.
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

// The assets a resolved playlist path names: those known under exactly this
// path (separators aside) when there are any, else every asset of its key.
inline std::vector<PlaylistPathCandidate> findPlaylistPathCandidates (const PlaylistPathIndex& index,
                                                                      const juce::String& path)
{
    const auto found = index.find (normalisePlaylistPathKey (path));
    if (found == index.end())
        return {};
    const auto exact = platform::withForwardSlashes (path);
    std::vector<PlaylistPathCandidate> exactHits;
    for (const auto& candidate : found->second)
        if (candidate.paths.contains (exact, false))
            exactHits.push_back (candidate);
    return exactHits.empty() ? found->second : exactHits;
}

} // namespace tarvelo::deck
