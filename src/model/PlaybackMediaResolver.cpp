/*
 * Finds the file to play for a media asset. The asset id is checked against the library, its
 * variant rows become numbered candidates, and the first usable one in order of preference wins.
 * Each way to fail has its own reason code, which the name functions turn into text for logs.
 */
#include "model/PlaybackMediaResolver.h"

namespace tarvelo
{

PlaybackMediaResolver::Result PlaybackMediaResolver::resolve (const juce::String& assetId) const
{
    if (assetId.isEmpty())
        return { false, {}, 0, emptyAssetId };
    // Only the presence of the asset matters here; the pointer is not kept, as it is valid only
    // until the library changes.
    if (library.findAssetById (assetId) == nullptr)
        return { false, {}, 0, unknownAsset };
    return chooseVariant (candidatesOf (library.getVariants (assetId)), isPlayableFile);
}

PlaybackMediaResolver::Result PlaybackMediaResolver::chooseVariant (const std::vector<MediaVariantCandidate>& candidates,
                                                                    const MediaFileExists& exists)
{
    // Kind is the outer loop, so preference beats list order: with a source reference listed
    // before an optimised copy and both on disk, the optimised copy is chosen.
    for (std::int32_t kind = 1; kind <= 3; ++kind)
        for (auto& [candidateKind, path] : candidates)
        {
            if (candidateKind != kind || path.isEmpty())
                continue;
            // A relative path names no file we could play: the library
            // stores absolute paths, and the working folder is no anchor.
            const auto file = fileFromPath (path);
            // An empty test function accepts no candidate, where calling it would throw.
            if (file != juce::File() && exists && exists (file))
                return { true, path, kind, none };
        }
    return { false, {}, 0, noPlayableVariant };
}

std::int32_t PlaybackMediaResolver::variantKindFromType (const juce::String& type)
{
    if (type == "optimized_playback")
        return 1;
    if (type == "original_copy")
        return 2;
    if (type == "source_reference")
        return 3;
    // Zero lies outside the kinds 1 to 3 that chooseVariant looks for, and candidatesOf drops such
    // rows.
    return 0;
}

juce::String PlaybackMediaResolver::variantKindName (std::int32_t kind)
{
    switch (kind)
    {
        case 1: return "optimized_playback";
        case 2: return "original_copy";
        case 3: return "source_reference";
        default: return "none";
    }
}

juce::String PlaybackMediaResolver::failureReasonName (std::int32_t reason)
{
    switch (reason)
    {
        case emptyAssetId: return "empty_asset_id";
        case unknownAsset: return "unknown_asset";
        case noPlayableVariant: return "no_playable_variant";
        default: return "none";
    }
}

std::vector<MediaVariantCandidate> PlaybackMediaResolver::candidatesOf (const std::vector<MediaLibraryVariant>& variants)
{
    std::vector<MediaVariantCandidate> candidates;
    candidates.reserve (variants.size());
    for (auto& variant : variants)
    {
        const auto kind = variantKindFromType (variant.type);
        if (kind != 0 && variant.filePath.isNotEmpty())
            candidates.emplace_back (kind, variant.filePath);
    }
    return candidates;
}

juce::File PlaybackMediaResolver::fileFromPath (const juce::String& path)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

} // namespace tarvelo
