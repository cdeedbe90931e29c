/*
 * Reads Bank Collection packages back, either as a preview that fills an ImportPlan or as an
 * import that returns Banks and writes their media. Both work from the collection descriptor's
 * "banks" list, whose index (the position) identifies a Bank: the preview stores it in
 * listedBanks, and the import leaves out those in skippedListed. The import opens the package and
 * runs its own checks instead of relying on an earlier preview. It reads the Bank documents first,
 * extracts media for the paths they use, and finally points the cue pads at the extracted files.
 */
#include "packages/BankCollectionPackage.h"

#include "packages/BankJson.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaPlan.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackagePlanChecks.h"
#include "packages/ZipArchiveReader.h"

namespace tarvelo
{

using namespace packagePlanChecks;

namespace
{
// The "banks" array of a collection descriptor, or null.
const juce::Array<juce::var>* listedBanksOf (const juce::var& descriptor)
{
    // A missing "banks", or one that is not an array, gives null, which the callers must test. The
    // pointer looks into descriptor, so that var has to outlive it.
    return isJsonObject (descriptor) ? descriptor["banks"].getArray() : nullptr;
}

bool isBankDocumentEntry (const juce::String& entryPath)
{
    // The path is text from the descriptor, so it is held to the folder of Bank documents:
    // "bank-collection/banks/bank-001.json" passes, while "manifest.json" and
    // "bank-collection/banks/../x.json" do not.
    return entryPath.startsWith (BankCollectionPackage::bankDocumentFolder) && entryPath.endsWith (".json")
           && ! entryPath.contains ("/../") && ! entryPath.contains ("\\");
}
} // namespace

// A package that cannot be read leaves the descriptors empty, but one refused by the final verdict
// leaves them filled in, and the preview uses that to report the type and version it found.
bool BankCollectionPackage::readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error)
{
    descriptors = {};
    error.clear();
    if (! packageFile.existsAsFile())
    {
        error = damagedText;
        return false;
    }
    ZipArchiveReader archive (packageFile);
    juce::var manifest, collection;
    if (! archive.isOpen() || archive.indexOf ("manifest.json") < 0 || archive.indexOf (collectionDescriptorEntryPath) < 0
        || archive.readEntryJson ("manifest.json", maxDocumentBytes, manifest).failed() || ! isJsonObject (manifest)
        || archive.readEntryJson (collectionDescriptorEntryPath, maxDocumentBytes, collection).failed()
        || ! isJsonObject (collection))
    {
        error = damagedText;
        return false;
    }
    descriptors.packageFormatVersion = textOf (manifest, "package_format_version");
    descriptors.packageType = textOf (manifest, "package_type");
    descriptors.exportedAt = textOf (manifest, "exported_at");
    descriptors.sourceSetName = textOf (manifest, "source_set_name");
    descriptors.sourceSetStableId = textOf (manifest, "source_set_stable_id");
    descriptors.exportMode = textOf (manifest, "export_mode");
    // Counts as true only when it is a JSON boolean; 1 or "true" reads as no media. The counts
    // below become 0 when they are missing.
    descriptors.mediaIncluded = manifest["media_included"].isBool() && (bool) manifest["media_included"];
    descriptors.mediaCount = (int) manifest["media_count"];
    descriptors.missingMediaCount = (int) manifest["missing_media_count"];
    descriptors.bankCount = (int) manifest["bank_count"];
    descriptors.cuePadCount = (int) manifest["cue_pad_count"];
    descriptors.appVersion = textOf (collection, "app_version");
    descriptors.collectionName = textOf (collection, "collection_name");
    descriptors.sourcePackageId = textOf (collection, "source_package_id");

    // The manifest's count is only what the exporter said: the list itself
    // is what an import would read.
    const auto* listed = listedBanksOf (collection);
    // Either number alone is enough: 40 listed Banks with a bank_count of 40 are within the limit,
    // a 41 in either place is not. A missing list is not refused here; importCollection() does
    // that.
    const bool listsTooMany
        = (listed != nullptr && listed->size() > maxCollectionBanks) || descriptors.bankCount > maxCollectionBanks;
    error = descriptorVerdict (descriptors.packageFormatVersion, descriptors.packageType, collectionPackageTypeId,
                               listsTooMany);
    return error.isEmpty();
}

std::vector<CartMediaRef> BankCollectionPackage::collectCartMediaRefs (const juce::File& packageFile, bool* incomplete)
{
    bool unreadable = false;
    bool anyDocument = false;
    std::vector<CartMediaRef> refs;
    ZipArchiveReader archive (packageFile);
    for (int i = 0; archive.isOpen() && i < archive.getNumEntries(); ++i)
    {
        const auto name = archive.getEntry (i).name;
        if (! name.startsWith (juce::String (bankDocumentFolder) + "bank-") || ! name.endsWith (".json"))
            continue;
        anyDocument = true;
        if (! BankPackage::appendDocumentCartMediaRefs (archive, name, refs))
            unreadable = true;
    }
    // Incomplete means that some document could not be read or that none was found, which includes
    // an archive that did not open. The references gathered so far are returned all the same, and
    // a caller that does not need the flag may pass null.
    if (incomplete != nullptr)
        *incomplete = unreadable || ! anyDocument;
    return refs;
}

void BankCollectionPackage::readRoutingPreview (const juce::File& packageFile, ImportRoutingInput& routing)
{
    ZipArchiveReader archive (packageFile);
    juce::var descriptor;
    if (! archive.isOpen() || archive.readEntryJson (collectionDescriptorEntryPath, maxDocumentBytes, descriptor).failed())
        return;
    const auto* listed = listedBanksOf (descriptor);
    if (listed == nullptr)
        return;
    // The descriptor's elements repeat each Bank's default routing, so the Bank documents need not
    // be opened. Nothing here clears routing first, and a descriptor that cannot be read leaves it
    // as it was.
    for (const auto& element : *listed)
        if (isJsonObject (element))
            BankPackage::appendBankDocumentRouting (element, routing);
}

bool BankCollectionPackage::buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                                    const PackageLibraryIndex* libraryIndex, ImportPlan& plan,
                                                    juce::String& error, std::atomic<double>* progress,
                                                    const CancelToken& cancel)
{
    plan = {};
    plan.packageFile = packageFile;
    error.clear();
    if (progress != nullptr)
        progress->store (0.0);
    const auto canceled = [&] (const juce::String& text)
    {
        error = plan.errorMessage = plan.report.userMessage = text;
        return false;
    };
    if (cancel.isCancelled())
        return canceled (verificationCanceledText);

    Descriptors descriptors;
    if (! readDescriptors (packageFile, descriptors, error))
    {
        applyStructuralRefusal (plan, error,
                                "Bank Collection Package structural validation failed for " + packageFile.getFileName(),
                                descriptors.packageType, descriptors.packageFormatVersion);
        return false;
    }
    plan.packageType = descriptors.packageType;
    plan.packageFormatVersion = descriptors.packageFormatVersion;
    plan.collectionName = descriptors.collectionName;
    plan.sourceSetName = descriptors.sourceSetName;
    plan.sourcePackageId = descriptors.sourcePackageId;
    plan.bankCount = descriptors.bankCount;
    plan.cuePadCount = descriptors.cuePadCount;
    plan.mediaIncluded = descriptors.mediaIncluded;

    ZipArchiveReader archive (packageFile);
    juce::var collection;
    (void) archive.readEntryJson (collectionDescriptorEntryPath, maxDocumentBytes, collection);
    // position is the index in the JSON list and also counts elements that are passed over: in
    // [object, 5, object] the two Banks get 0 and 2. importCollection() compares skippedListed
    // with the same index, so numbering only the good ones would skip the wrong Bank.
    if (const auto* listed = listedBanksOf (collection))
        for (int position = 0; position < listed->size(); ++position)
            if (const auto& element = listed->getReference (position); isJsonObject (element))
                plan.listedBanks.push_back ({ textOf (element, "name"), textOf (element, "bank_fingerprint"),
                                             textOf (element, "source_stable_bank_id"), position });

    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };
    if (plan.mediaIncluded)
    {
        if (! applyMediaPlan (plan, archive, mediaFolder, libraryIndex, isCanceled,
                              "This collection has missing media references. The Banks can still be imported, but "
                              "some cue pads may need relinking."))
            return canceled (verificationCanceledText);
    }
    else
    {
        plan.cartMediaRefs = collectCartMediaRefs (packageFile, &plan.cartMediaRefsIncomplete);
    }

    // A failed check does not make this function return false: applyVerification() is given the
    // outcome together with the plan, and the return value is still true. Callers must read the
    // plan and not take true as a verdict on the package.
    const auto verification = verifyPackageChecksums (packageFile, progress, isCanceled,
                                                      PackageReadEntries::forBankCollectionPackage());
    if (verification.canceled || cancel.isCancelled())
        return canceled ("Package verification canceled");
    applyVerification (plan, verification);
    readRoutingPreview (packageFile, plan.routing);
    return true;
}

bool BankCollectionPackage::buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                             ImportPlan& plan, juce::String& error, std::atomic<double>* progress,
                                             const CancelToken& cancel)
{
    return buildPreviewImportPlan (packageFile, mediaFolder, nullptr, plan, error, progress, cancel);
}

// banks and carts stay empty until the last loop, which has no early return, so a failed or
// canceled import returns no Banks even when the extraction had already begun.
bool BankCollectionPackage::importCollection (const juce::File& packageFile, const juce::File& mediaFolder,
                                              std::vector<Bank>& banks, std::vector<std::vector<Cart>>& carts,
                                              ImportResult& result, juce::String& error, std::atomic<double>* progress,
                                              const CancelToken& cancel, const std::set<int>& skippedListed,
                                              const ImportTemporaryNaming& naming)
{
    error.clear();
    result = {};
    banks.clear();
    carts.clear();
    const auto canceled = [&]
    {
        error = importCanceledText;
        return false;
    };
    juce::var collection;
    const auto opened = BankPackage::openImportDocument (packageFile, collectionDescriptorEntryPath, "Collection",
                                                         progress, cancel, importCanceledText, collection, error);
    if (opened == nullptr)
        return false;
    const auto& archive = *opened;
    const auto* listed = listedBanksOf (collection);
    if (listed == nullptr || listed->isEmpty())
    {
        error = "Collection has no Banks";
        return false;
    }
    // Tested here as well because the later readDescriptors() call supplies only the source
    // package id; its refusal does not stop the import.
    if (listed->size() > maxCollectionBanks)
    {
        error = damagedText;
        return false;
    }

    if (mediaFolder != juce::File())
        if (const auto refusal = checkDeclaredMediaFits (archive, readMediaManifest (archive), mediaFolder, 0);
            refusal.isNotEmpty())
        {
            error = refusal;
            return false;
        }
    std::map<juce::String, juce::String> verifiedDigests;
    const bool checksummed = archive.indexOf (checksumManifestEntryPath) >= 0;
    // A package without a checksum manifest goes on without this step and leaves verifiedDigests
    // empty, so the lookup in the loop below must stay behind checksummed or it would drop all of
    // that package's Banks.
    if (checksummed
        && ! BankPackage::verifyPackageForImport (packageFile, PackageReadEntries::forBankCollectionPackage(), cancel,
                                                  importCanceledText, verifiedDigests, error))
        return false;
    Descriptors descriptors;
    juce::String descriptorError;
    if (readDescriptors (packageFile, descriptors, descriptorError))
        result.sourcePackageId = descriptors.sourcePackageId;

    // Each listed document, read once: only what the checksums vouch for.
    struct ReadBank
    {
        Bank bank;
        std::vector<Cart> carts;
        juce::String sourceStableBankId;
    };
    std::vector<ReadBank> read;
    // Both are filled only from Banks that are kept, so media played by skipped or unreadable
    // Banks alone is not asked for.
    std::map<juce::String, juce::String> cueNames;
    std::set<juce::String> usedPaths;
    for (int position = 0; position < listed->size(); ++position)
    {
        if (cancel.isCancelled())
            return canceled();
        if (skippedListed.count (position) > 0)
            continue;
        const auto& element = listed->getReference (position);
        const auto entry = textOf (element, "file");
        // A failed test here or further down drops this one Bank and goes on. bankCount can thus
        // be smaller than the list, down to 0 with the import still returning true, and a caller
        // has to look at it.
        if (! isBankDocumentEntry (entry) || archive.indexOf (entry) < 0
            || (checksummed && verifiedDigests.find (entry) == verifiedDigests.end()))
            continue;
        juce::var document;
        if (archive.readEntryJson (entry, maxDocumentBytes, document).failed() || ! isJsonObject (document))
            continue;
        ReadBank bank;
        bank.bank.id = -1;
        bank.bank.index = 0;
        if (! readBankJson (document, bank.bank, bank.carts))
            continue;
        bank.sourceStableBankId = textOf (element, "source_stable_bank_id");
        BankPackage::addCueNamesByPath (bank.carts, cueNames);
        BankPackage::addUsedPaths (bank.carts, usedPaths);
        read.push_back (std::move (bank));
    }

    bool wasCanceled = false;
    juce::String refusal;
    // Has to wait until all documents are read, because usedPaths and cueNames are complete only
    // then. A cancel is tested before a refusal, so it decides the error text when both occur.
    const auto originalToLocal = BankPackage::extractBankMedia (archive, mediaFolder, verifiedDigests, cueNames,
                                                                usedPaths, naming, result, progress, cancel,
                                                                importCanceledText, wasCanceled, refusal);
    if (wasCanceled || cancel.isCancelled())
        return canceled();
    if (refusal.isNotEmpty())
    {
        error = refusal;
        return false;
    }

    // banks, carts and sourceStableBankIds grow together, so one index fits all three but not the
    // descriptor: with three readable Banks listed and position 1 skipped, index 1 is the Bank
    // from position 2.
    for (auto& bank : read)
    {
        BankPackage::repointCartFiles (bank.carts, originalToLocal);
        bank.bank.sourcePackageId = result.sourcePackageId;
        ++result.bankCount;
        result.cuePadCount += (int) bank.carts.size();
        result.sourceStableBankIds.push_back (bank.sourceStableBankId);
        banks.push_back (std::move (bank.bank));
        carts.push_back (std::move (bank.carts));
    }
    return true;
}

bool importCollectionRemappingSources (const juce::File& packageFile, const juce::File& mediaFolder,
                                       const PackageLibraryIndex* libraryIndex, std::vector<Bank>& banks,
                                       std::vector<std::vector<Cart>>& carts,
                                       BankCollectionPackage::ImportResult& result, juce::String& error,
                                       std::atomic<double>* progress, const CancelToken& cancel,
                                       const std::set<int>& skippedListed, const ImportTemporaryNaming& naming)
{
    if (! BankCollectionPackage::importCollection (packageFile, mediaFolder, banks, carts, result, error, progress,
                                                   cancel, skippedListed, naming))
        return false;
    // Points at the inner vectors so that relinking can change the cue pads in place; carts must
    // not grow or shrink while cartLists is in use.
    std::vector<std::vector<Cart>*> cartLists;
    for (auto& bankCarts : carts)
        cartLists.push_back (&bankCarts);
    // If this returns false, banks still holds what the import read, so callers must go by the
    // return value.
    return BankPackage::relinkImportToLibrary (libraryIndex, result, cartLists, cancel,
                                               BankCollectionPackage::importCanceledText, error);
}

} // namespace tarvelo
