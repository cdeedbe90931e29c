#pragma once

#include "packages/PackageArchivePublication.h"
#include "packages/PackageMediaCollection.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvelo
{

// One package export from its first step to its publication, with what
// every package type's exporter does alike: the cancel check and the
// type's cancel text, the destination's folder, the time stamp and mode
// its descriptors carry, the media it collects, the manifest stage and the
// hand-over to finishAndPublishPackage. Made and used on the package
// worker thread by one export; it clears `error` when made.
class PackageExportRun final
{
public:
    PackageExportRun (const PackageExportProgress& progress, const juce::String& cancelText, juce::String& error);

    bool isCanceled() const { return progress.wasCanceled(); }
    // Sets the error to the cancel text; always false.
    bool canceled() const;
    // Makes the destination's folder and sets `exportedAt`, `includeMedia`
    // and `exportMode` ("portable_with_media", else "metadata_only").
    void prepare (const juce::File& destination, bool includeMedia);
    // Collects the files behind `referencedPaths` into `media`, one per
    // `sourcePathKey`, and sets the result's media fields. Called once the
    // stage "Collecting referenced media..." shows. False with the error
    // set (the cancel text on a cancel).
    bool collectMedia (const juce::StringArray& referencedPaths,
                       const std::function<juce::String (const juce::String&)>& sourcePathKey,
                       PackageExportResult& result);
    // Shows "Writing manifest..." and starts the manifest's phase.
    void beginManifest();
    // Finishes and publishes the archive `writer` holds with this run's
    // media, cancel text, callbacks and clocks. False with the error set.
    bool publish (ZipArchiveWriter& writer, std::vector<PackageEntry> checksumEntries,
                  const juce::File& temporaryPackage, const juce::File& destination, PackageReadEntries readEntries,
                  const juce::String& logPrefix, const juce::String& countsDetail = {});

    const PackageExportProgress& progress;
    const juce::String cancelText;
    juce::String& error;
    const double startMs = exportClockMs();
    juce::String exportedAt, exportMode;
    bool includeMedia = false;
    PackageMediaCollection media; // filled by the exporter when `includeMedia`
    double manifestStartMs = 0.0;
};

} // namespace tarvelo
