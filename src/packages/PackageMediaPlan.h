#pragma once

#include "packages/PackageLibraryIndex.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// The media counts of an import preview.
struct PackageMediaPlan
{
    bool hasMedia = false; // a media manifest with an "items" array was read
    int fileCount = 0;
    int reusedCount = 0;
    int toCopyCount = 0;
    int missingCount = 0;
    int invalidCount = 0;
    bool canceled = false;
};

// Counts a parsed media manifest's items for a preview: missing ones, ones
// extraction would refuse, ones already on this machine (the library has a
// file for the original path, or the cache a file at the entry's place) and
// ones an import would extract. Nothing is read from the archive or
// written. `isCanceled` is asked before each item. Package worker thread.
PackageMediaPlan planPackageMedia (const juce::var& mediaManifest, const juce::File& cacheFolder,
                                   const PackageLibraryIndex* libraryIndex, const std::function<bool()>& isCanceled);

} // namespace tarvelo
