/*
 * Gives PlaybackMediaResolver its view of the library and turns an asset id into a playable file
 * through it, with a lookup that lives only for that one call.
 */
#include "library/MediaLibraryLookup.h"

#include "model/PlaybackMediaResolver.h"

namespace tarvelo
{

const MediaLibraryAsset* MediaLibraryLookup::findAssetById (const juce::String& assetId) const
{
    const auto asset = library.findAssetById (assetId);
    if (! asset)
        return nullptr;
    // Nodes of a std::map do not move, so later insertions leave earlier pointers valid. Asking
    // for the same id again refreshes the same entry, and only these two fields are filled in.
    auto& facts = handedOut[assetId];
    facts.durationMs = asset->durationMs;
    facts.sampleRate = asset->sampleRate;
    return &facts;
}

std::vector<MediaLibraryVariant> MediaLibraryLookup::getVariants (const juce::String& assetId) const
{
    std::vector<MediaLibraryVariant> variants;
    if (assetId.isEmpty() || ! library.isOpen())
        return variants;
    for (const auto& v : library.getVariants (assetId))
        variants.push_back ({ v.variantType, v.filePath });
    return variants;
}

} // namespace tarvelo

namespace tarvelo
{

juce::File resolvePlayableMediaFile (MediaLibrary& library, const juce::String& assetId)
{
    const MediaLibraryLookup lookup (library);
    const auto resolved = PlaybackMediaResolver (lookup).resolve (assetId);
    return resolved.ok ? PlaybackMediaResolver::fileFromPath (resolved.path) : juce::File();
}

} // namespace tarvelo
