#pragma once

#include "packages/PackageEntry.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageReadEntries.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace tarvelo
{

class ZipArchiveWriter;

// Callbacks of one package export, all called on the exporting thread.
struct PackageExportProgress
{
    std::function<void (const juce::String&)> onStage;
    std::atomic<double>* progress = nullptr; // the archive write moves it from 0 to 1
    std::function<bool()> isCanceled;
    // (phase, milliseconds, detail) once per finished phase.
    std::function<void (const juce::String&, double, const juce::String&)> perfHook;

    bool wasCanceled() const { return isCanceled && isCanceled(); }
    void showStage (const juce::String& text) const
    {
        if (onStage)
            onStage (text);
    }
    // Reports the phase `name` that began at `sinceMs` (exportClockMs()).
    void endPhase (const juce::String& name, double sinceMs, const juce::String& detail) const;
};

// What a finished export packed of its media.
struct PackageExportResult
{
    int mediaCount = 0;        // distinct referenced files stored
    int missingMediaCount = 0; // distinct referenced files not found
    bool mediaIncluded = false;
};

// The clock of the export phases, in milliseconds.
double exportClockMs();

// The running program's version for a package descriptor's "app_version";
// empty outside the application.
juce::String packageExportAppVersion();

// The last steps every package exporter shares once its descriptors are
// added: the collected media (when included), the checksum manifest over
// every entry, the archive written to the temporary package beside the
// destination, that file verified against its own checksums, and only then
// published over the destination.
struct PackageArchivePublication
{
    ZipArchiveWriter& writer;                  // writes to `temporaryPackage`
    const PackageMediaCollection& media;       // added when `includeMedia`; its bytes go into the timing details
    std::vector<PackageEntry> checksumEntries; // every entry added so far
    juce::File temporaryPackage, destination;
    PackageReadEntries readEntries;            // what the package type's reader reads
    bool includeMedia = false;                 // also the "Writing package" stage text
    juce::String cancelText;                   // "Bank package export canceled", ...
    juce::String logPrefix;                    // "Bank package export", for the log line of a failed write
    PackageExportProgress callbacks;
    double exportStartMs = 0.0, manifestStartMs = 0.0; // exportClockMs() at the export's and the manifest's start
    juce::String countsDetail;                 // what the export adds to the "manifest_build" and "total" details (" banks=3")
};

// Runs those steps with the stage texts "Writing package (this can take a
// while for large media)..." or "Writing package...", "Verifying package
// integrity...", "Publishing package..." and "Export complete", and the
// timing phases "manifest_build", "checksum_manifest", "zip_write",
// "integrity_verify", "final_publish" and "total". False with `error` set
// (the cancel text on a cancel; zipWriterFailureText when the writer refused
// an entry or the write); the temporary package never outlives a failure.
// Package worker thread.
bool finishAndPublishPackage (PackageArchivePublication publication, juce::String& error);

// What an export says when its archive writer failed: "ZIP writer failed",
// then the writer's own reason ("could not write /x/show.tarvelopkg: Write
// error: No space left on device"), in which the temporary package the
// archive was being written to is named by the destination the operator
// chose. Just "ZIP writer failed" when the writer gave no reason.
juce::String zipWriterFailureText (const ZipArchiveWriter& writer, const juce::File& temporaryPackage,
                                   const juce::File& destination);

} // namespace tarvelo
