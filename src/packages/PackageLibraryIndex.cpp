/*
 * Finds a library file by putting the asked path through the same key function that made the map's
 * keys. The file is looked for on disk at each call, since it may have gone after the snapshot; a
 * default-made index finds nothing.
 */
#include "packages/PackageLibraryIndex.h"

namespace tarvelo
{

PackageLibraryIndex::PackageLibraryIndex (std::map<juce::String, juce::File> filesByKey, KeyFunction sourcePathKey)
    : files (std::make_shared<const std::map<juce::String, juce::File>> (std::move (filesByKey))),
      keyOf (std::move (sourcePathKey))
{
}

juce::String PackageLibraryIndex::findMappedSourcePath (const juce::String& originalPath) const
{
    if (files == nullptr || ! keyOf)
        return {};
    const auto found = files->find (keyOf (originalPath));
    if (found == files->end() || ! found->second.existsAsFile())
        return {};
    return found->second.getFullPathName();
}

} // namespace tarvelo
