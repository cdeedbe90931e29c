#pragma once

#include "library/CancelToken.h"
#include "model/SetRecords.h"
#include "packages/ImportRoutingReport.h"
#include "packages/PackageArchivePublication.h"
#include "packages/PackageLibraryIndex.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/PackagePlanChecks.h"
#include "packages/PackageValidation.h"
#include "packages/SetPackageImport.h"

#include <juce_core/juce_core.h>

#include <set>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tarvelo
{

class ZipArchiveReader;

// A Bank package (".tarvelobankpkg"): one Bank with its cue pads and, in its
// portable form, the audio they play. "tarvelo-bank.json" (the Bank's
// descriptor), "manifest.json", the Bank document "bank-data/bank.json",
// with media "media/media-manifest.json" and the files under
// "media/assets/", and the checksum manifest over them all. Writing and
// reading run on the package worker and touch neither the open Set nor the
// media library.
namespace BankPackage
{
inline constexpr const char* bankPackageTypeId = "tarvelo.package.bank";
inline constexpr const char* descriptorEntryPath = "tarvelo-bank.json";
inline constexpr const char* bankDataEntryPath = "bank-data/bank.json";
inline constexpr const char* exportCanceledText = "Bank package export canceled";
inline constexpr const char* verificationCanceledText = "Bank package verification canceled";
inline constexpr const char* importCanceledText = "Bank package import canceled";

struct ExportOptions
{
    bool includeMedia = false; // "portable_with_media", else "metadata_only"
    juce::String notes;
};

struct ExportResult : PackageExportResult
{
    juce::String packageId;
};

// The inputs of one export, copied on the message thread: the job never
// reads the live model.
struct ExportRequest
{
    juce::File destination;
    juce::File temporaryPackage; // beside the destination, named in the journal first
    Bank bank;
    std::vector<Cart> carts; // the Bank's cue pads, model order
    ExportOptions options;
};

// Writes the package to the temporary file, verifies it and publishes it
// over the destination. False with `error` set ("Bank package export
// canceled" on a cancel).
bool exportBank (const ExportRequest& request, ExportResult& result, juce::String& error,
                 const PackageExportProgress& progress);

// What the two descriptors say.
struct Descriptors
{
    juce::String packageFormatVersion, packageType, displayName, bankFingerprint, sourceStableBankId, sourcePackageId;
    bool mediaIncluded = false;
};

// What the preview needs of a package, read and verified without importing.
struct ImportPlan : PackageImportPlan
{
    juce::String packageExtension;
    juce::String bankName, bankFingerprint, sourceStableBankId;
    // Written by the preview: 0 none, 1 same content, 2 same name, 3 same
    // source Bank; the matched Bank's name, index and run-time token.
    int existingBankMatch = 0;
    juce::String existingBankName;
    int existingBankIndex = -1;
    std::uint64_t existingBankToken = 0;
};

// What the worker half of an import did with the media.
struct ImportResult
{
    using PendingRegistration = tarvelo::PendingRegistration;

    int mediaTotal = 0, mediaReused = 0, mediaCopied = 0, mediaRegistered = 0, mediaMissing = 0, mediaInvalid = 0;
    bool mediaIncluded = false;
    juce::String sourcePackageId;
    std::vector<PendingRegistration> pendingRegistrations;
    std::map<juce::String, juce::String> pathMap; // local media path -> original path
};

bool readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error);
std::vector<CartMediaRef> collectCartMediaRefs (const juce::File& packageFile, bool* incomplete);
void readRoutingPreview (const juce::File& packageFile, ImportRoutingInput& routing);

// Structure, descriptors, media plan (media already in `mediaFolder` count
// as reused), the cue pads' media references of a package without media,
// checksums, report and routing. True also for a package that failed its
// checksums (integrityStatus 2).
bool buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder, ImportPlan& plan,
                      juce::String& error, std::atomic<double>* progress, const CancelToken& cancel);
// The same, with media the library already holds counted as reused.
bool buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                             const PackageLibraryIndex* libraryIndex, ImportPlan& plan, juce::String& error,
                             std::atomic<double>* progress, const CancelToken& cancel);

// Reads the Bank and its cue pads, verifies the package again, extracts its
// media into `mediaFolder` (size and digest checked) and points the cue
// pads at the extracted files. On false the Bank and pads are to be dropped.
// Only media a cue pad of the Bank plays are written, and none at all when
// the sizes the archive declares for them exceed the free space. Each
// partial file is named through `naming` before it exists. A refusal after
// media were extracted removes them.
bool importBank (const juce::File& packageFile, const juce::File& mediaFolder, Bank& bank, std::vector<Cart>& carts,
                 ImportResult& result, juce::String& error, std::atomic<double>* progress, const CancelToken& cancel,
                 const ImportTemporaryNaming& naming = {});

// What the Bank and Bank Collection imports share.
// The opening of an import: progress back to 0, a cancel check, then the
// package opened and the document at `entryPath` read as a JSON object.
// Null with `error` set: `cancelText`, "Package is missing <entryPath>" or
// "<payloadName> payload is not a JSON object".
std::unique_ptr<ZipArchiveReader> openImportDocument (const juce::File& packageFile, const juce::String& entryPath,
                                                      const juce::String& payloadName, std::atomic<double>* progress,
                                                      const CancelToken& cancel, const juce::String& cancelText,
                                                      juce::var& document, juce::String& error);
// The routing of one Bank document: its default route and each cue pad's.
void appendBankDocumentRouting (const juce::var& document, ImportRoutingInput& routing);
// Appends the media references of the cue pads of the Bank document at
// `entryPath`; false when that document cannot be read.
bool appendDocumentCartMediaRefs (const ZipArchiveReader& archive, const juce::String& entryPath,
                                  std::vector<CartMediaRef>& refs);
// What an import reads is what verifies now: the package may have changed
// since its preview, and the digests prove media already in the cache.
// Checks the package against its checksum manifest and fills
// `verifiedDigests`; false with `error` set (`cancelText` on a cancel).
bool verifyPackageForImport (const juce::File& packageFile, const PackageReadEntries& readEntries,
                             const CancelToken& cancel, const juce::String& cancelText,
                             std::map<juce::String, juce::String>& verifiedDigests, juce::String& error);
// Each cue pad's name by its file path, the first pad of a path winning:
// the titles of the registrations of extracted media.
void addCueNamesByPath (const std::vector<Cart>& carts, std::map<juce::String, juce::String>& cueNames);
// Extracts the media of the package's media manifest, when it has one and
// `mediaFolder` is set, into `mediaFolder` (files already there reused only
// when size and digest match `verifiedDigests`), each registration titled
// by `cueNames` (exact original path), else by its file name. Fills the
// result's media counts, pending registrations and path map; returns
// original path -> local file's full path. Only media whose original path
// is one of `usedPaths` are written. `canceled` is set on a cancel,
// `refusal` when nothing was written (too little free space, a temporary
// the journal could not name).
std::map<juce::String, juce::String> extractBankMedia (const ZipArchiveReader& archive, const juce::File& mediaFolder,
                                                       const std::map<juce::String, juce::String>& verifiedDigests,
                                                       const std::map<juce::String, juce::String>& cueNames,
                                                       const std::set<juce::String>& usedPaths,
                                                       const ImportTemporaryNaming& naming, ImportResult& result,
                                                       std::atomic<double>* progress, const CancelToken& cancel,
                                                       const juce::String& cancelText, bool& canceled,
                                                       juce::String& refusal);
// The file paths the cue pads play.
void addUsedPaths (const std::vector<Cart>& carts, std::set<juce::String>& usedPaths);
// Resolves pending registrations whose media the library holds with the
// same bytes: they count as reused and leave the pending list; returns
// extracted file -> library file (full paths).
std::map<juce::String, juce::String> relinkToLibraryMedia (const PackageLibraryIndex& index, ImportResult& result,
                                                           const CancelToken& cancel);
// Points the cue pads whose file is a key of `newPaths` at its value.
void repointCartFiles (std::vector<Cart>& carts, const std::map<juce::String, juce::String>& newPaths);
// After an import: when `libraryIndex` is given and the package brought
// media still to register, the media the library already holds with the
// same bytes resolved there and each of `cartLists` pointed at the
// library's files. False with `error` = `cancelText` on a cancel.
bool relinkImportToLibrary (const PackageLibraryIndex* libraryIndex, ImportResult& result,
                            const std::vector<std::vector<Cart>*>& cartLists, const CancelToken& cancel,
                            const juce::String& cancelText, juce::String& error);
} // namespace BankPackage

// importBank, then each pending registration whose media the library
// already holds with the same bytes is resolved there: the cue pads that use
// the extracted file are pointed at the library's file and it counts as
// reused.
bool importBankRemappingSources (const juce::File& packageFile, const juce::File& mediaFolder,
                                 const PackageLibraryIndex* libraryIndex, Bank& bank, std::vector<Cart>& carts,
                                 BankPackage::ImportResult& result, juce::String& error, std::atomic<double>* progress,
                                 const CancelToken& cancel, const ImportTemporaryNaming& naming = {});

} // namespace tarvelo
