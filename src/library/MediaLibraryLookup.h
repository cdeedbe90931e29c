#pragma once

#include "library/MediaLibrary.h"
#include "model/IMediaLibraryLookup.h"

#include <map>

namespace tarvelo
{

// The media library as the Set side sees it (IMediaLibraryLookup): asset
// facts from the library's in-memory list and the variant rows of an asset.
// Made on the spot wherever a resolver or the Set shadow check needs the
// library; keeps the facts it handed out for as long as it lives, so the
// pointers stay valid. Message thread.
class MediaLibraryLookup final : public IMediaLibraryLookup
{
public:
    explicit MediaLibraryLookup (MediaLibrary& library) : library (library) {}

    const MediaLibraryAsset* findAssetById (const juce::String& assetId) const override;
    std::vector<MediaLibraryVariant> getVariants (const juce::String& assetId) const override;

private:
    MediaLibrary& library;
    mutable std::map<juce::String, MediaLibraryAsset> handedOut;
};

} // namespace tarvelo

namespace tarvelo
{

// The file an asset plays from (optimised copy, own copy, then original
// source, the first that exists); an empty File when it has none. Message
// thread.
juce::File resolvePlayableMediaFile (MediaLibrary& library, const juce::String& assetId);

} // namespace tarvelo
