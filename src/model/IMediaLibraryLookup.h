#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tarvelo
{

// What the Set side needs to know of one media library asset.
struct MediaLibraryAsset
{
    std::int32_t durationMs = 0;
    std::int32_t sampleRate = 0;
};

// One file of an asset: its variant type text ("optimized_playback",
// "original_copy", "source_reference", ...) and its path.
struct MediaLibraryVariant
{
    juce::String type;
    juce::String filePath;
};

// The read-only view of the media library that Set code looks through: the
// library's cached asset facts and the variant files of an asset. The media
// library implements it on the message thread (lookups of its cache, no SQL
// for findAssetById); the Set model and loader never include the library.
class IMediaLibraryLookup
{
public:
    virtual ~IMediaLibraryLookup() = default;

    // The cached asset, or null when the library does not know the id. The
    // pointer is valid until the library changes.
    virtual const MediaLibraryAsset* findAssetById (const juce::String& assetId) const = 0;

    // The asset's variant rows in the library's order; empty when the library
    // is closed, the id is empty or the query fails.
    virtual std::vector<MediaLibraryVariant> getVariants (const juce::String& assetId) const = 0;
};

} // namespace tarvelo
