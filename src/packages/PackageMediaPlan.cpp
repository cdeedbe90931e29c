/*
 * Tallies a parsed media manifest in one pass, putting each item it reaches into exactly one of
 * four counters: missing, invalid, reused or to copy. The four add up to fileCount unless a cancel
 * ends the loop early.
 */
#include "packages/PackageMediaPlan.h"

#include "packages/PackageMediaEntryPath.h"

namespace tarvelo
{

PackageMediaPlan planPackageMedia (const juce::var& mediaManifest, const juce::File& cacheFolder,
                                   const PackageLibraryIndex* libraryIndex, const std::function<bool()>& isCanceled)
{
    PackageMediaPlan plan;
    const auto* items = mediaManifest.getDynamicObject() != nullptr ? mediaManifest["items"].getArray() : nullptr;
    if (items == nullptr)
        return plan;
    plan.hasMedia = true;
    plan.fileCount = items->size();
    for (const auto& item : *items)
    {
        if (isCanceled && isCanceled())
        {
            plan.canceled = true;
            return plan;
        }
        const auto packagePath = item["package_path"].isString() ? item["package_path"].toString() : juce::String();
        const auto originalPath = item["original_path"].isString() ? item["original_path"].toString() : juce::String();
        // Tested before the paths, so an item marked missing that also lacks them counts as
        // missing, not invalid.
        if (item["missing"].isBool() && (bool) item["missing"])
        {
            ++plan.missingCount;
            continue;
        }
        const auto remainder = usableMediaEntryRemainder (packagePath);
        if (originalPath.isEmpty() || remainder.isEmpty())
        {
            ++plan.invalidCount;
            continue;
        }
        const bool inLibrary = libraryIndex != nullptr && libraryIndex->findMappedSourcePath (originalPath).isNotEmpty();
        const bool inCache = juce::File (cacheFolder.getFullPathName() + "/" + remainder).existsAsFile();
        // One place is enough: of 5 usable items, 2 in the library and 2 in the cache with one in
        // both, 3 count as reused and 2 to copy.
        ++(inLibrary || inCache ? plan.reusedCount : plan.toCopyCount);
    }
    return plan;
}

} // namespace tarvelo
