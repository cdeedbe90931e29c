/*
 * Turns one cue pad reference into an ordered list of paths to try, then counts for how many
 * references one of those paths is accepted. The library contributes paths only while it is open,
 * and the caller's `fileExists` alone decides whether a path counts as present.
 */
#include "packages/CartMediaAvailability.h"

#include "library/MediaLibrary.h"
#include "packages/SetPackageImport.h"

namespace tarvelo
{

juce::StringArray collectCartMediaCandidates (MediaLibrary* library, const CartMediaRef& ref)
{
    juce::StringArray candidates;
    if (library != nullptr && library->isOpen())
    {
        auto addVariantsOf = [&] (const std::optional<MediaLibrary::Asset>& asset)
        {
            if (! asset.has_value())
                return;
            for (const auto& variant : library->getVariants (asset->id))
                if (variant.filePath.isNotEmpty())
                    candidates.addIfNotAlreadyThere (variant.filePath);
        };
        if (ref.mediaAssetId.isNotEmpty())
            addVariantsOf (library->findAssetById (ref.mediaAssetId));
        // Runs even when the id lookup succeeded; if both find the same asset, its paths keep
        // their first position and are not listed twice.
        addVariantsOf (library->findAssetBySourcePathKey (MediaLibrary::makeSourcePathKey (ref.filePath)));
    }
    if (ref.filePath.isNotEmpty())
        candidates.addIfNotAlreadyThere (ref.filePath);
    return candidates;
}

CartMediaAvailability summarizeCartMediaAvailability (MediaLibrary* library, const std::vector<CartMediaRef>& refs,
                                                      const std::function<bool (const juce::String&)>& fileExists)
{
    CartMediaAvailability availability;
    for (const auto& ref : refs)
    {
        bool found = false;
        for (const auto& candidate : collectCartMediaCandidates (library, ref))
            if (fileExists (candidate))
            {
                found = true;
                break;
            }
        // A reference adds to exactly one counter, so found plus missing equals refs.size(); one
        // without candidates counts as missing.
        ++(found ? availability.found : availability.missing);
    }
    return availability;
}

} // namespace tarvelo
