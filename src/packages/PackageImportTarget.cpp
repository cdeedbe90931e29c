/*
 * Takes what a package job needs to know of the open library and Set, and later decides whether
 * its result still belongs there. makeOpenSetRef records the Set at the start;
 * checkPackageImportTarget compares that record with the Set open at the end.
 */
#include "packages/PackageImportTarget.h"

#include "library/MediaLibrary.h"

namespace tarvelo
{

std::shared_ptr<const PackageLibraryIndex> makeLibrarySourceIndex (MediaLibrary& library)
{
    std::map<juce::String, juce::File> filesByKey;
    for (const auto& asset : library.getAssets())
    {
        // Without this, all assets lacking a key would share the empty one.
        if (asset.sourcePathKey.isEmpty())
            continue;
        const auto path = library.findExistingMediaFile (asset.id);
        if (path.isNotEmpty())
            filesByKey[asset.sourcePathKey] = juce::File (path);
    }
    return std::make_shared<const PackageLibraryIndex> (std::move (filesByKey), &MediaLibrary::makeSourcePathKey);
}

PackageImportTarget makeOpenSetRef (bool setIsOpen, const juce::File& setFile, const juce::String& stableSetId)
{
    if (! setIsOpen || setFile == juce::File())
        return {};
    return { setFile, stableSetId };
}

int checkPackageImportTarget (bool canceled, bool checkSet, const PackageImportTarget& target, bool setIsOpen,
                              const juce::File& openSetFile, const juce::String& openStableSetId)
{
    if (canceled)
        return 1;
    if (! checkSet)
        return 0;
    // An empty target, as makeOpenSetRef gives when no Set was open, is refused too. A target
    // without a stable id is matched by its file alone.
    if (target.setFile == juce::File() || ! setIsOpen || openSetFile != target.setFile
        || (target.stableSetId.isNotEmpty() && target.stableSetId != openStableSetId))
        return 2;
    return 0;
}

} // namespace tarvelo
