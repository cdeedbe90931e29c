#pragma once

#include "library/CancelToken.h"
#include "packages/ImportRoutingReport.h"
#include "packages/PackageLibraryIndex.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/PackageOperationRecord.h"
#include "packages/PackageValidation.h"
#include "packages/StagedSetImport.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <vector>

namespace tarvelo
{

// The media one cue pad of a package without media expects on this machine.
struct CartMediaRef
{
    juce::String mediaAssetId;
    juce::String filePath;
};

// Reading and importing a Set package (".tarvelopkg", ".tarveloset"): the
// plan the preview shows, and the worker half of the import that extracts
// the Set and its media beside the destination. Everything here runs on the
// package worker thread and touches neither the open Set nor the library.
namespace SetPackage
{
// What the package's two descriptors say.
struct Descriptors
{
    juce::String packageFormatVersion, exportedAt, appVersion, stableSetId, sourcePackageId, displayName,
        contentFingerprint, exportMode, notes, packageType;
    int schemaVersion = 0;
    bool legacy = false;
    bool mediaIncluded = false;
    int mediaCount = 0;
    int missingMediaCount = 0;
};

// What the preview needs of a package, read and verified without
// importing anything.
struct ImportPlan
{
    juce::File packageFile;
    juce::String packageExtension;
    juce::String packageType, packageFormatVersion;
    bool legacyPackageFormat = false;
    juce::String setName, stableSetId, contentFingerprint;
    bool mediaIncluded = false;
    int mediaCount = 0;
    int reusedMediaCount = 0;
    int copiedMediaCount = 0;
    int missingMediaCount = 0;
    int invalidMediaCount = 0;
    std::vector<CartMediaRef> mediaRefs; // packages without media
    bool mediaRefsUnreadable = false;
    int failureKind = 0; // 0 none, 1 damaged, 2 unsupported type, 3 newer format
    juce::String errorMessage;
    juce::StringArray warnings;
    int existingMatch = 0; // 0 none, 1 same identity, 2 same content, 3 a deleted copy
    juce::String existingDisplayName;
    juce::File existingSetFile;
    juce::String existingStableSetId;
    int integrityStatus = 2; // 0 verified, 1 legacy without checksums, 2 failed
    int checkedFileCount = 0;
    int mismatchedFileCount = 0;
    int missingFileCount = 0;
    int invalidEntryCount = 0;
    juce::String integrityMessage;
    packageValidation::Report validationReport;
    ImportRoutingInput routing;
};

// What the worker half of an import did with the media.
struct ImportResult
{
    int mediaTotalCount = 0;
    int mediaReusedCount = 0;
    int mediaCopiedCount = 0;
    int mediaRegisteredCount = 0;
    int mediaMissingCount = 0;
    int mediaInvalidCount = 0;
    int cuePathsRewritten = 0;
    bool mediaIncluded = false;
    std::vector<PendingRegistration> pendingRegistrations;
    std::map<juce::String, juce::String> pathMap; // local media path -> original path
};

// A packaged Set database inflating past this is a damaged package: the
// import reads it twice on the message thread.
inline constexpr std::int64_t maxSetDataBytes = 256 * 1024 * 1024;

bool readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error);

// Structure, descriptors, media plan, the packaged Set's media
// references and routing (from one probe copy under `probeFolder`, never
// beside the package), then the checksums. True also for a package that
// failed its checksums (integrityStatus 2). `mediaFolder` is the media
// cache the import would extract into.
bool buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                             const juce::File& probeFolder, ImportPlan& plan, juce::String& error,
                             std::atomic<double>* progress, const CancelToken& cancel);
// buildImportPlan, then media the library already holds count as reused.
bool buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                    const juce::File& probeFolder, const PackageLibraryIndex* libraryIndex,
                                    ImportPlan& plan, juce::String& error, std::atomic<double>* progress,
                                    const CancelToken& cancel);

// Verifies the package, checks the sizes its archive declares against the
// free space, extracts the packaged Set into the staged import's staging
// file, proves it with a hardened open (no triggers, no views), extracts
// the media its cue pads play into `mediaFolder` (each partial file named
// through `naming` first) and points the staged Set's cue pads at them. A
// refusal leaves neither the staging file nor media it extracted.
bool importSet (const juce::File& packageFile, const juce::File& destination, StagedSetImport& staged,
                       const juce::File& mediaFolder, ImportResult& result, juce::String& error,
                       std::atomic<double>* progress, const CancelToken& cancel,
                       const ImportTemporaryNaming& naming = {});
} // namespace SetPackage

// The whole worker half of a Set import: importSet into `stagingFile`
// beside the destination, then the media the library already holds (same
// bytes) re-pointed at the library's files. On failure nothing staged stays
// but what could not be removed, named in `error` and in `retained`.
bool retargetStagedSetMediaPaths (const juce::File& packageFile, const juce::File& destination,
                                  const juce::File& mediaFolder, const PackageLibraryIndex* libraryIndex,
                                  SetPackage::ImportResult& result, StagedSetImport& staged, juce::String& error,
                                  std::atomic<double>* progress, const CancelToken& cancel,
                                  const juce::File& stagingFile, SetImportRetainedFiles& retained,
                                  const ImportTemporaryNaming& naming = {});

} // namespace tarvelo
