#pragma once

#include "packages/PackageArchivePublication.h"
#include "packages/PackageExportTemporaries.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace tarvelo::SetPackage
{

inline constexpr const char* setPackageTypeId = "tarvelo.package.set";
inline constexpr const char* setDataEntryPath = "set-data/set.tarvelo";
inline constexpr const char* setDescriptorEntryPath = "tarvelo-set.json";
inline constexpr const char* packageManifestEntryPath = "manifest.json";
inline constexpr const char* exportCanceledText = "Set package export canceled";

// What the operator chose for one Set package.
struct ExportOptions
{
    bool includeMedia = false;  // "portable_with_media", else "metadata_only"
    juce::String displayName;   // empty: read from the Set file
    juce::String notes;
};

using ExportResult = PackageExportResult;

// The export's own folder under the staging root is "set-export-<operation
// id>"; it holds the snapshot of the Set file.
using ExportTemporaries = PackageExportTemporaries;

ExportTemporaries makeExportTemporaries (const juce::File& destination, const juce::File& stagingRoot,
                                         const juce::String& operationId);

// The inputs of one export, copied on the message thread.
struct ExportRequest
{
    juce::File sourceSetFile; // the Set file on disk; unsaved edits are not in it
    juce::File destination;
    ExportTemporaries temporaries;
    juce::String stableSetId, contentFingerprint, sourcePackageId;
    juce::StringArray mediaPaths; // one per cue pad with a file, model order, duplicates kept
    ExportOptions options;
    // The media library's source-path key of a path: two references to one
    // file are packed once.
    std::function<juce::String (const juce::String&)> sourcePathKey;
};

using ExportProgress = PackageExportProgress;

// Writes the Set into a Set package: a snapshot of its database (the
// write-ahead log folded in; "session.layout" and "processing_preset" taken
// out), the Set descriptor and the package manifest, with media the
// referenced audio files and their manifest, and the checksum manifest over
// all of them. The archive is written to the temporary package, verified
// against its own checksums and only then published over the destination,
// so a failed or cancelled export leaves an earlier file there as it was;
// the snapshot's folder goes in every case. False with `error` set ("Set
// package export canceled" on a cancel). Package worker thread.
bool exportSetSnapshot (const ExportRequest& request, ExportResult& result, juce::String& error,
                        const ExportProgress& progress);

// Removes the machine's own rows from a Set file copy ("session.layout",
// "processing_preset") and folds its write-ahead log in, so that one file
// carries everything; its "-wal" and "-shm" go.
bool scrubPackagedSetMetadata (const juce::File& copy, juce::String& error);

} // namespace tarvelo::SetPackage
