/*
 * Carries the state of one export through its steps: prepare fixes the mode and time stamp,
 * collectMedia fills `media`, beginManifest starts the manifest's clock, and publish hands all of
 * it to finishAndPublishPackage. Failures reach the caller as a false return with the text in the
 * shared `error`. The run keeps references to that text and to the progress callbacks, so both
 * must outlive it.
 */
#include "packages/PackageExportRun.h"

namespace tarvelo
{

PackageExportRun::PackageExportRun (const PackageExportProgress& progressToUse, const juce::String& cancelTextToUse,
                                    juce::String& errorToSet)
    : progress (progressToUse), cancelText (cancelTextToUse), error (errorToSet)
{
    error.clear();
}

bool PackageExportRun::canceled() const
{
    // `error` is a reference, so a const method may set it; the fixed false lets a caller write
    // `return run.canceled();`.
    error = cancelText;
    return false;
}

void PackageExportRun::prepare (const juce::File& destination, bool includeMediaFiles)
{
    destination.getParentDirectory().createDirectory();
    // Read once, so that every descriptor taking the stamp from this field carries the same time.
    exportedAt = juce::Time::getCurrentTime().toISO8601 (true);
    includeMedia = includeMediaFiles;
    exportMode = includeMedia ? "portable_with_media" : "metadata_only";
}

bool PackageExportRun::collectMedia (const juce::StringArray& referencedPaths,
                                     const std::function<juce::String (const juce::String&)>& sourcePathKey,
                                     PackageExportResult& result)
{
    media = collectPackageMedia (referencedPaths, sourcePathKey, [this] { return isCanceled(); }, cancelText);
    // After a cancel, `media` holds the records gathered so far with `copied` still 0, so the
    // result's counts are set only past this test.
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

void PackageExportRun::beginManifest()
{
    progress.showStage ("Writing manifest...");
    // publish passes this on, so beginManifest must come first; otherwise the manifest's phase
    // would count from 0.
    manifestStartMs = exportClockMs();
}

bool PackageExportRun::publish (ZipArchiveWriter& writer, std::vector<PackageEntry> checksumEntries,
                                const juce::File& temporaryPackage, const juce::File& destination,
                                PackageReadEntries readEntries, const juce::String& logPrefix,
                                const juce::String& countsDetail)
{
    PackageArchivePublication publication { writer, media, std::move (checksumEntries), temporaryPackage, destination,
                                            std::move (readEntries) };
    publication.includeMedia = includeMedia;
    publication.cancelText = cancelText;
    publication.logPrefix = logPrefix;
    publication.callbacks = progress;
    publication.exportStartMs = startMs;
    publication.manifestStartMs = manifestStartMs;
    publication.countsDetail = countsDetail;
    return finishAndPublishPackage (std::move (publication), error);
}

} // namespace tarvelo
