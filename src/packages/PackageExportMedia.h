#pragma once

#include "packages/PackageArchivePublication.h"
#include "packages/PackageMediaCollection.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvelo
{

// The first step of an export that includes its media, once its stage
// "Collecting referenced media..." shows: the files behind
// `referencedPaths` collected into `media` (one per `sourcePathKey`), and
// the result's mediaIncluded, mediaCount and missingMediaCount. False with
// `error` set (`cancelText` on a cancel). Package worker thread.
template <typename ExportResult>
bool collectExportMedia (const juce::StringArray& referencedPaths,
                         const std::function<juce::String (const juce::String&)>& sourcePathKey,
                         const PackageExportProgress& progress, const juce::String& cancelText,
                         PackageMediaCollection& media, ExportResult& result, juce::String& error)
{
    media = collectPackageMedia (referencedPaths, sourcePathKey, [&progress] { return progress.wasCanceled(); },
                                 cancelText);
    if (media.error.isNotEmpty())
    {
        error = media.error;
        return false;
    }
    result.mediaIncluded = true;
    result.mediaCount = media.copied;
    result.missingMediaCount = media.missing;
    return true;
}

} // namespace tarvelo
