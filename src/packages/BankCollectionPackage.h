#pragma once

#include "packages/BankPackage.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace tarvelo
{

// A Bank Collection package (".tarvelopkg" of the type
// "tarvelo.package.bank_collection"): several Banks of one Set with their
// cue pads and, in its portable form, the audio they play. "manifest.json",
// the collection descriptor "bank-collection/collection-export.json" (its
// "banks" list the documents), one Bank document per Bank under
// "bank-collection/banks/", the media and the checksum manifest. Writing
// and reading run on the package worker and touch neither the open Set nor
// the media library.
namespace BankCollectionPackage
{
inline constexpr const char* collectionPackageTypeId = "tarvelo.package.bank_collection";
inline constexpr const char* collectionDescriptorEntryPath = "bank-collection/collection-export.json";
inline constexpr const char* bankDocumentFolder = "bank-collection/banks/";
inline constexpr const char* exportCanceledText = "Bank Collection export canceled";
inline constexpr const char* verificationCanceledText = "Bank Collection verification canceled";
inline constexpr const char* importCanceledText = "Bank Collection import canceled";
// A collection never holds more Banks than a Set: a descriptor listing more
// is a damaged package.
inline constexpr int maxCollectionBanks = 40;

struct ExportOptions
{
    bool includeMedia = false;
    juce::String collectionName;
    juce::String notes;
};

// The Bank export's result, plus what the collection holds.
struct ExportResult : BankPackage::ExportResult
{
    int bankCount = 0;
    int cuePadCount = 0;
};

// The inputs of one export, copied on the message thread.
struct ExportRequest
{
    juce::File destination;
    juce::File temporaryPackage; // beside the destination, named in the journal first
    juce::String sourceSetName, sourceSetStableId;
    std::vector<Bank> banks;              // export order
    std::vector<std::vector<Cart>> carts; // per Bank, model order
    ExportOptions options;
};

// The document entry of the Bank at `order` (0-based): "bank-001.json" ...
juce::String bankDocumentEntryPath (int order);

// Writes, verifies and publishes the package. False with `error` set
// ("Bank Collection export canceled", "Select at least one Bank to
// export.", ...).
bool exportCollection (const ExportRequest& request, ExportResult& result, juce::String& error,
                       const PackageExportProgress& progress);

struct Descriptors
{
    juce::String packageFormatVersion, packageType, exportedAt, sourceSetName, sourceSetStableId, exportMode;
    bool mediaIncluded = false;
    int mediaCount = 0, missingMediaCount = 0, bankCount = 0, cuePadCount = 0;
    juce::String appVersion, collectionName, sourcePackageId;
};

// One Bank as the collection descriptor lists it.
struct ListedBank
{
    juce::String name, bankFingerprint, sourceStableBankId;
    int position = 0; // in the descriptor's "banks" list
};

struct ImportPlan : PackageImportPlan
{
    juce::String collectionName, sourceSetName;
    int bankCount = 0, cuePadCount = 0;
    std::vector<ListedBank> listedBanks; // from the collection descriptor, in its order
    // Written by the preview.
    int matchingContentCount = 0, sameNameCount = 0, matchingIdentityCount = 0, matchingBankCount = 0;
};

// The Bank import's media outcome, plus what was read and, per returned
// Bank, its source Bank identity from its own descriptor element.
struct ImportResult : BankPackage::ImportResult
{
    int bankCount = 0;
    int cuePadCount = 0;
    std::vector<juce::String> sourceStableBankIds;
};

// Both descriptors readable, of this type and format 1, listing at most
// 40 Banks.
bool readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error);
std::vector<CartMediaRef> collectCartMediaRefs (const juce::File& packageFile, bool* incomplete);
void readRoutingPreview (const juce::File& packageFile, ImportRoutingInput& routing);

bool buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder, ImportPlan& plan,
                      juce::String& error, std::atomic<double>* progress, const CancelToken& cancel);
bool buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                             const PackageLibraryIndex* libraryIndex, ImportPlan& plan, juce::String& error,
                             std::atomic<double>* progress, const CancelToken& cancel);

// Verifies the package again, reads each listed Bank document (only
// entries under "bank-collection/banks/" that the checksum manifest lists,
// when it has one; a document that cannot be read is skipped), then
// extracts the media that a cue pad of those Banks plays, none at all when
// their declared sizes exceed the free space. Cue pads point at the
// extracted files. The Banks at the positions of `skippedListed` in the
// descriptor's list are neither returned nor have their media written.
bool importCollection (const juce::File& packageFile, const juce::File& mediaFolder, std::vector<Bank>& banks,
                       std::vector<std::vector<Cart>>& carts, ImportResult& result, juce::String& error,
                       std::atomic<double>* progress, const CancelToken& cancel,
                       const std::set<int>& skippedListed = {}, const ImportTemporaryNaming& naming = {});
} // namespace BankCollectionPackage

// importCollection, then media the library already holds with the same
// bytes resolved there, as importBankRemappingSources does.
bool importCollectionRemappingSources (const juce::File& packageFile, const juce::File& mediaFolder,
                                       const PackageLibraryIndex* libraryIndex, std::vector<Bank>& banks,
                                       std::vector<std::vector<Cart>>& carts,
                                       BankCollectionPackage::ImportResult& result, juce::String& error,
                                       std::atomic<double>* progress, const CancelToken& cancel,
                                       const std::set<int>& skippedListed = {},
                                       const ImportTemporaryNaming& naming = {});

} // namespace tarvelo
