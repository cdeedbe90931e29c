#pragma once

#include "packages/PackageEntry.h"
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
};

// The last steps every package exporter shares once its entries are added:
// the checksum manifest over them, the archive written to the temporary
// package beside the destination, that file verified against its own
// checksums, and only then published over the destination.
struct PackageArchivePublication
{
    ZipArchiveWriter& writer;             // writes to `temporaryPackage`
    std::vector<PackageEntry> checksumEntries; // every entry added so far
    juce::File temporaryPackage, destination;
    PackageReadEntries readEntries;       // what the package type's reader reads
    bool includeMedia = false;            // the "Writing package" stage text
    std::int64_t mediaBytes = 0;          // for the timing details
    juce::String cancelText;              // "Bank package export canceled", ...
    juce::String logPrefix;               // "Bank package export", for the log line of a failed write
    PackageExportProgress callbacks;
};

// Runs those steps with the stage texts "Writing package (this can take a
// while for large media)..." or "Writing package...", "Verifying package
// integrity...", "Publishing package..." and "Export complete", and the
// timing phases "checksum_manifest", "zip_write", "integrity_verify" and
// "final_publish". False with `error` set (the cancel text on a cancel); the
// temporary package never outlives a failure. Package worker thread.
bool finishAndPublishPackage (PackageArchivePublication publication, juce::String& error);

} // namespace tarvelo
