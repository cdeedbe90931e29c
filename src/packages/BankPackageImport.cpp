/*
 * Reads a bank package in two ways: as a plan that previews an import, and as an import that
 * yields a Bank, its carts and extracted media. The plan path gathers descriptors, media state,
 * checksum outcome and routing into an ImportPlan. The import path parses the bank document,
 * extracts the media, then rewrites cart paths from the original location to the local copy, and
 * optionally on to the paths found through a library index. Both paths poll a CancelToken between
 * steps and report failure through a false return and an error text.
 */
#include "packages/BankPackage.h"

#include "packages/BankJson.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaPlan.h"
#include "packages/PackageMediaRepointing.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackagePlanChecks.h"
#include "packages/ZipArchiveReader.h"

namespace tarvelo
{

using namespace packagePlanChecks;

namespace
{
bool isPlanCanceled (const CancelToken& cancel)
{
    return cancel.isCancelled();
}

// The default a Bank record takes before a document is read into it.
Bank makeImportedBankBase()
{
    // importBank uses this twice, to reset the caller's bank and to start its own working record.
    // After a failed import the caller therefore sees id -1 and index 0 and not the bank that was
    // there before.
    Bank bank;
    bank.id = -1;
    bank.index = 0;
    return bank;
}
} // namespace

// Fills descriptors from the descriptor and the manifest, and returns true only if
// descriptorVerdict gives an empty text. When the verdict is a refusal, the fields are already
// filled, which lets the plan builder report the type and version it refused.
bool BankPackage::readDescriptors (const juce::File& packageFile, Descriptors& descriptors, juce::String& error)
{
    descriptors = {};
    error.clear();
    if (! packageFile.existsAsFile())
    {
        error = damagedText;
        return false;
    }
    ZipArchiveReader archive (packageFile);
    // The bank document is only checked for presence here. Its JSON is first parsed by the methods
    // that need its content, so a broken one still passes this test.
    if (! archive.isOpen() || archive.indexOf (descriptorEntryPath) < 0 || archive.indexOf ("manifest.json") < 0
        || archive.indexOf (bankDataEntryPath) < 0)
    {
        error = damagedText;
        return false;
    }
    juce::var bankJson, manifest;
    if (archive.readEntryJson (descriptorEntryPath, maxDocumentBytes, bankJson).failed() || ! isJsonObject (bankJson)
        || archive.readEntryJson ("manifest.json", maxDocumentBytes, manifest).failed() || ! isJsonObject (manifest))
    {
        error = damagedText;
        return false;
    }
    descriptors.packageFormatVersion = textOf (bankJson, "package_format_version");
    // The manifest's type wins, and the descriptor's is used only when the manifest's is empty.
    // The format version, by contrast, comes from the descriptor alone.
    descriptors.packageType = textOf (manifest, "package_type");
    if (descriptors.packageType.isEmpty())
        descriptors.packageType = textOf (bankJson, "package_type");
    descriptors.displayName = textOf (bankJson, "display_name");
    descriptors.bankFingerprint = textOf (bankJson, "bank_fingerprint");
    descriptors.sourceStableBankId = textOf (bankJson, "source_stable_bank_id");
    descriptors.sourcePackageId = textOf (bankJson, "source_package_id");
    // A missing value, the text "true" or the number 1 all count as not included, because isBool
    // must hold before the value is read.
    descriptors.mediaIncluded = manifest["media_included"].isBool() && (bool) manifest["media_included"];

    error = descriptorVerdict (descriptors.packageFormatVersion, descriptors.packageType, bankPackageTypeId);
    return error.isEmpty();
}

// Returns the media references of the carts in the bank document. An empty list can mean that no
// cart has a path or that the document could not be read; incomplete tells the two apart and may
// be null.
std::vector<CartMediaRef> BankPackage::collectCartMediaRefs (const juce::File& packageFile, bool* incomplete)
{
    std::vector<CartMediaRef> refs;
    ZipArchiveReader archive (packageFile);
    const bool readable = archive.isOpen() && appendDocumentCartMediaRefs (archive, bankDataEntryPath, refs);
    if (incomplete != nullptr)
        *incomplete = ! readable;
    return refs;
}

// Appends to refs without clearing it, so one list can gather several documents. The checks come
// before the first append, so a false return leaves refs as it was. A reference may have an empty
// asset id, but its path is not empty.
bool BankPackage::appendDocumentCartMediaRefs (const ZipArchiveReader& archive, const juce::String& entryPath,
                                               std::vector<CartMediaRef>& refs)
{
    juce::var document;
    if (archive.readEntryJson (entryPath, maxDocumentBytes, document).failed() || ! isJsonObject (document)
        || ! document["carts"].isArray())
        return false;
    for (const auto& cart : *document["carts"].getArray())
    {
        const auto path = textOf (cart, "file_path");
        if (path.isNotEmpty())
            refs.push_back ({ textOf (cart, "media_asset_id"), path });
    }
    return true;
}

// Adds one bank route and one cue route for each cart that is a JSON object. A document that is
// not an object adds nothing.
void BankPackage::appendBankDocumentRouting (const juce::var& document, ImportRoutingInput& routing)
{
    if (! isJsonObject (document))
        return;
    ImportRoutingInput::BankRoute bank;
    bank.name = textOf (document, "name");
    // A missing default_routing_mode becomes 1, while the other missing values convert from an
    // empty var. A document with only a name of A gives mode 1, bus 0 and no cue to headphones.
    bank.routingMode = document.hasProperty ("default_routing_mode") ? (int) document["default_routing_mode"] : 1;
    bank.defaultBus = (int) document["default_output_bus"];
    bank.defaultCueToHeadphones = (bool) document["default_cue_to_hp"];
    routing.banks.push_back (bank);
    // getArray returns null when carts is absent or not an array; the bank route added above then
    // stays without cues.
    if (const auto* carts = document["carts"].getArray())
    {
        for (const auto& cart : *carts)
        {
            if (! isJsonObject (cart))
                continue;
            ImportRoutingInput::CueRoute cue;
            // Cues are keyed by cart name and are not merged: two carts named Intro give two cues
            // with the same cueKey.
            cue.cueKey = textOf (cart, "name");
            cue.bankKey = bank.name;
            cue.outputBus = (int) cart["output_bus"];
            cue.routingMode = (int) cart["routing_mode"];
            cue.cueToHeadphones = (bool) cart["cue_to_hp"];
            routing.cues.push_back (std::move (cue));
        }
    }
}

void BankPackage::readRoutingPreview (const juce::File& packageFile, ImportRoutingInput& routing)
{
    ZipArchiveReader archive (packageFile);
    juce::var document;
    // A read failure is not reported: routing simply keeps what it held, so a preview can exist
    // without routing data.
    if (archive.isOpen() && archive.readEntryJson (bankDataEntryPath, maxDocumentBytes, document).wasOk())
        appendBankDocumentRouting (document, routing);
}

// Builds the plan from the descriptors up to the routing and returns false only for cancellation
// or a structural refusal. A checksum failure still returns true, since its outcome is passed to
// applyVerification, so callers must look into the plan and not rely on the return value alone.
bool BankPackage::buildPreviewImportPlan (const juce::File& packageFile, const juce::File& mediaFolder,
                                          const PackageLibraryIndex* libraryIndex, ImportPlan& plan,
                                          juce::String& error, std::atomic<double>* progress, const CancelToken& cancel)
{
    plan = {};
    plan.packageFile = packageFile;
    // The leading dot is dropped and the case folded, so a file named show.ZIP gives zip.
    plan.packageExtension = packageFile.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    error.clear();
    if (progress != nullptr)
        progress->store (0.0);
    // Puts the same text in the error and in both message fields of the plan, so they cannot
    // differ. It returns false so that callers can return its result directly.
    const auto canceled = [&] (const juce::String& text)
    {
        error = plan.errorMessage = plan.report.userMessage = text;
        return false;
    };
    if (isPlanCanceled (cancel))
        return canceled (verificationCanceledText);

    Descriptors descriptors;
    if (! readDescriptors (packageFile, descriptors, error))
    {
        applyStructuralRefusal (plan, error, "Bank Package structural validation failed for " + packageFile.getFileName(),
                                descriptors.packageType, descriptors.packageFormatVersion);
        return false;
    }
    plan.packageType = descriptors.packageType;
    plan.packageFormatVersion = descriptors.packageFormatVersion;
    plan.bankName = descriptors.displayName;
    plan.bankFingerprint = descriptors.bankFingerprint;
    plan.sourceStableBankId = descriptors.sourceStableBankId;
    plan.sourcePackageId = descriptors.sourcePackageId;
    plan.mediaIncluded = descriptors.mediaIncluded;

    // The lambda keeps its own copy of what sharedFlag returns, so each call reads the current
    // state of the flag and not a value taken at this point.
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };
    if (plan.mediaIncluded)
    {
        // A false result here is treated as cancellation and nothing else.
        if (! applyMediaPlan (plan, ZipArchiveReader (packageFile), mediaFolder, libraryIndex, isCanceled,
                              "This package has missing media references. The Bank can still be imported, but some "
                              "cue pads may need relinking."))
            return canceled (verificationCanceledText);
    }
    else
    {
        // Without packaged media there is no media plan to apply, so the plan lists the carts' own
        // references and records whether that list could be read.
        plan.cartMediaRefs = collectCartMediaRefs (packageFile, &plan.cartMediaRefsIncomplete);
    }

    const auto verification = verifyPackageChecksums (packageFile, progress, isCanceled,
                                                      PackageReadEntries::forBankPackage());
    // The token is tested again because it may be set after the checksum pass has finished.
    // Cancellation then wins over whatever outcome the pass reported.
    if (verification.canceled || isPlanCanceled (cancel))
        return canceled (verification.message.isNotEmpty() ? verification.message : juce::String ("Package verification canceled"));
    applyVerification (plan, verification);
    readRoutingPreview (packageFile, plan.routing);
    return true;
}

// Builds the same plan with no library index, for callers that have none to compare with.
bool BankPackage::buildImportPlan (const juce::File& packageFile, const juce::File& mediaFolder, ImportPlan& plan,
                                   juce::String& error, std::atomic<double>* progress, const CancelToken& cancel)
{
    return buildPreviewImportPlan (packageFile, mediaFolder, nullptr, plan, error, progress, cancel);
}

// Stricter than the preview: any status other than Verified refuses the package. verifiedDigests
// is written only on success, and extraction later receives it. Progress is passed as null, so
// this pass does not move the import's progress value.
bool BankPackage::verifyPackageForImport (const juce::File& packageFile, const PackageReadEntries& readEntries,
                                          const CancelToken& cancel, const juce::String& cancelText,
                                          std::map<juce::String, juce::String>& verifiedDigests, juce::String& error)
{
    const auto verification = verifyPackageChecksums (packageFile, nullptr,
                                                      [flag = cancel.sharedFlag()] { return flag->load(); }, readEntries);
    // Tested before the status, so a pass that was stopped halfway gives the cancel text and not
    // an integrity failure.
    if (verification.canceled || cancel.isCancelled())
    {
        error = cancelText;
        return false;
    }
    if (verification.status != ChecksumVerification::Status::Verified)
    {
        error = "This package failed integrity validation and cannot be imported safely: " + verification.message;
        return false;
    }
    verifiedDigests = verification.verifiedDigests;
    return true;
}

// emplace keeps the first entry, so when two carts named Intro and Outro share a path, the media
// from that path is titled Intro. Carts without a name are skipped, so a later named cart with the
// same path can still supply the title.
void BankPackage::addCueNamesByPath (const std::vector<Cart>& carts, std::map<juce::String, juce::String>& cueNames)
{
    for (const auto& cart : carts)
        if (cart.filePath.isNotEmpty() && cart.name.isNotEmpty())
            cueNames.emplace (cart.filePath, cart.name);
}

// Unlike the cue names, this includes carts without a name, because their media is still in use.
void BankPackage::addUsedPaths (const std::vector<Cart>& carts, std::set<juce::String>& usedPaths)
{
    for (const auto& cart : carts)
        if (cart.filePath.isNotEmpty())
            usedPaths.insert (cart.filePath);
}

// Extracts the packaged media and returns a map from original path to local path. An empty map is
// not a failure in itself: callers must test canceled first and refusal second. The counts, the
// pending registrations and the reverse path map go into result.
std::map<juce::String, juce::String> BankPackage::extractBankMedia (const ZipArchiveReader& archive,
                                                                    const juce::File& mediaFolder,
                                                                    const std::map<juce::String, juce::String>& verifiedDigests,
                                                                    const std::map<juce::String, juce::String>& cueNames,
                                                                    const std::set<juce::String>& usedPaths,
                                                                    const ImportTemporaryNaming& naming,
                                                                    ImportResult& result, std::atomic<double>* progress,
                                                                    const CancelToken& cancel, const juce::String& cancelText,
                                                                    bool& canceled, juce::String& refusal)
{
    canceled = false;
    refusal.clear();
    // Without a target folder or a media manifest there is nothing to extract. The empty map
    // leaves the cart paths unchanged, and result keeps its media fields.
    if (mediaFolder == juce::File() || archive.indexOf (mediaManifestEntryPath) < 0)
        return {};
    PackageMediaExtractionInput input;
    input.cacheFolder = mediaFolder;
    input.verifiedDigests = verifiedDigests;
    // The title is the name of the cue that uses the path, or else the file name without its last
    // extension: show.open.wav gives show.open. The lambda holds cueNames by reference, which
    // works because input does not outlive this call.
    input.titleOf = [&cueNames] (const juce::String& originalFilename, const juce::String& originalPath)
    {
        const auto found = cueNames.find (originalPath);
        if (found != cueNames.end())
            return found->second;
        return originalFilename.upToLastOccurrenceOf (".", false, false);
    };
    input.isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };
    input.progress = progress;
    input.cancelText = cancelText;
    input.isUsed = [&usedPaths] (const juce::String& originalPath) { return usedPaths.count (originalPath) > 0; };
    input.partialTag = naming.tag;
    input.namePartial = naming.name;
    auto media = extractPackageMedia (archive, readMediaManifest (archive), input);
    canceled = media.canceled || cancel.isCancelled();
    // A refusal that coincides with a cancellation is reported as the cancellation.
    if (media.refused && ! canceled)
    {
        refusal = media.error;
        // The removal needs the pending list, so it runs before media goes out of scope. Returning
        // here also keeps the refused counts out of result.
        removeMediaExtractedBy (media.pending);
        return {};
    }
    result.mediaIncluded = media.included;
    result.mediaTotal = media.total;
    result.mediaReused = media.reused;
    result.mediaCopied = media.copied;
    result.mediaMissing = media.missing;
    result.mediaInvalid = media.invalid;
    result.pendingRegistrations = std::move (media.pending);
    // The two maps run in opposite directions: pathMap leads from local to original, while the
    // returned map leads from original to local.
    result.pathMap = std::move (media.localToOriginal);
    std::map<juce::String, juce::String> originalToLocal;
    for (const auto& [original, local] : media.originalToLocal)
        originalToLocal.emplace (original, local.getFullPathName());
    return originalToLocal;
}

// Moves the media state of result into a PackageMediaOutcome, lets repointToLibraryMedia adjust
// it, and moves it back. The existing counts are copied in first so that the adjustment starts
// from them and not from zero. The returned map is keyed by the extracted paths, so it fits carts
// that already point at local files.
std::map<juce::String, juce::String> BankPackage::relinkToLibraryMedia (const PackageLibraryIndex& index,
                                                                        ImportResult& result, const CancelToken& cancel)
{
    PackageMediaOutcome outcome;
    outcome.reused = result.mediaReused;
    outcome.copied = result.mediaCopied;
    outcome.pending = std::move (result.pendingRegistrations);
    outcome.localToOriginal = std::move (result.pathMap);
    auto extractedToLibrary = repointToLibraryMedia (index, outcome, [flag = cancel.sharedFlag()] { return flag->load(); });
    result.mediaReused = outcome.reused;
    result.mediaCopied = outcome.copied;
    result.pendingRegistrations = std::move (outcome.pending);
    result.pathMap = std::move (outcome.localToOriginal);
    return extractedToLibrary;
}

// Looks up each cart once and leaves paths that are not in the map alone. Replacements are not
// chained: with a to b and b to c in one map, a cart at a ends at b. The import therefore calls it
// once per stage, first from original to local and then from local to library.
void BankPackage::repointCartFiles (std::vector<Cart>& carts, const std::map<juce::String, juce::String>& newPaths)
{
    for (auto& cart : carts)
        if (const auto found = newPaths.find (cart.filePath); found != newPaths.end())
            cart.filePath = found->second;
}

// Opens the package and parses one JSON entry. The open reader is returned so that the caller can
// go on to read media from the same archive; null means failure, with error set.
std::unique_ptr<ZipArchiveReader> BankPackage::openImportDocument (const juce::File& packageFile,
                                                                   const juce::String& entryPath,
                                                                   const juce::String& payloadName,
                                                                   std::atomic<double>* progress,
                                                                   const CancelToken& cancel,
                                                                   const juce::String& cancelText, juce::var& document,
                                                                   juce::String& error)
{
    if (progress != nullptr)
        progress->store (0.0);
    if (cancel.isCancelled())
    {
        error = cancelText;
        return nullptr;
    }
    auto archive = std::make_unique<ZipArchiveReader> (packageFile);
    if (! archive->isOpen() || archive->indexOf (entryPath) < 0)
    {
        error = "Package is missing " + entryPath;
        return nullptr;
    }
    if (archive->readEntryJson (entryPath, maxDocumentBytes, document).failed() || ! isJsonObject (document))
    {
        error = payloadName + " payload is not a JSON object";
        return nullptr;
    }
    return archive;
}

// Returns true without doing anything when there is no index, no included media or no newly
// pending file. It takes several cart lists because one set of replacements may apply to more than
// one bank; the pointers must not be null.
bool BankPackage::relinkImportToLibrary (const PackageLibraryIndex* libraryIndex, ImportResult& result,
                                         const std::vector<std::vector<Cart>*>& cartLists, const CancelToken& cancel,
                                         const juce::String& cancelText, juce::String& error)
{
    if (libraryIndex == nullptr || ! result.mediaIncluded || result.pendingRegistrations.empty())
        return true;
    const auto extractedToLibrary = relinkToLibraryMedia (*libraryIndex, result, cancel);
    for (auto* carts : cartLists)
        repointCartFiles (*carts, extractedToLibrary);
    // The check comes after the carts have been repointed, so a false return does not mean that
    // the lists are unchanged.
    if (cancel.isCancelled())
    {
        error = cancelText;
        return false;
    }
    return true;
}

// Works on local copies and hands over bank and carts only at the very end, so a failed import
// leaves the caller with a default bank and no carts. The result, however, can already hold a
// package id or media data when a later step fails.
bool BankPackage::importBank (const juce::File& packageFile, const juce::File& mediaFolder, Bank& bank,
                              std::vector<Cart>& carts, ImportResult& result, juce::String& error,
                              std::atomic<double>* progress, const CancelToken& cancel,
                              const ImportTemporaryNaming& naming)
{
    error.clear();
    result = {};
    bank = makeImportedBankBase();
    carts.clear();
    juce::var document;
    const auto opened = openImportDocument (packageFile, bankDataEntryPath, "Bank", progress, cancel, importCanceledText,
                                            document, error);
    if (opened == nullptr)
        return false;
    const auto& archive = *opened;

    // Runs before the checksum pass and the extraction, so media that does not fit is refused
    // before any of it is written.
    if (mediaFolder != juce::File())
        if (const auto refusal = checkDeclaredMediaFits (archive, readMediaManifest (archive), mediaFolder, 0);
            refusal.isNotEmpty())
        {
            error = refusal;
            return false;
        }
    // Filled by the verification and read by extractBankMedia, so the verification has to come
    // first.
    std::map<juce::String, juce::String> verifiedDigests;
    if (archive.indexOf (checksumManifestEntryPath) >= 0
        && ! verifyPackageForImport (packageFile, PackageReadEntries::forBankPackage(), cancel, importCanceledText,
                                     verifiedDigests, error))
        return false;

    Bank readBank = makeImportedBankBase();
    std::vector<Cart> readCarts;
    if (! readBankJson (document, readBank, readCarts))
    {
        error = "Bank payload was malformed";
        return false;
    }
    Descriptors descriptors;
    // A separate text keeps a descriptor failure out of error. The import goes on without it, and
    // only the source package id is not taken over.
    juce::String descriptorError;
    if (readDescriptors (packageFile, descriptors, descriptorError))
        readBank.sourcePackageId = result.sourcePackageId = descriptors.sourcePackageId;

    std::map<juce::String, juce::String> cueNames;
    // Both collections must be built while the carts still hold their original paths, because
    // extraction looks entries up by original path. After repointCartFiles the lookups would miss.
    addCueNamesByPath (readCarts, cueNames);
    std::set<juce::String> usedPaths;
    addUsedPaths (readCarts, usedPaths);
    bool wasCanceled = false;
    juce::String refusal;
    const auto originalToLocal = extractBankMedia (archive, mediaFolder, verifiedDigests, cueNames, usedPaths, naming,
                                                   result, progress, cancel, importCanceledText, wasCanceled, refusal);
    if (wasCanceled || cancel.isCancelled())
    {
        error = importCanceledText;
        return false;
    }
    if (refusal.isNotEmpty())
    {
        error = refusal;
        return false;
    }
    repointCartFiles (readCarts, originalToLocal);
    bank = std::move (readBank);
    carts = std::move (readCarts);
    return true;
}

// Imports the bank, then replaces freshly extracted paths with library paths where the index
// offers them. If the second step is canceled, bank and carts are already filled although the
// result is false, so callers must go by the return value.
bool importBankRemappingSources (const juce::File& packageFile, const juce::File& mediaFolder,
                                 const PackageLibraryIndex* libraryIndex, Bank& bank, std::vector<Cart>& carts,
                                 BankPackage::ImportResult& result, juce::String& error, std::atomic<double>* progress,
                                 const CancelToken& cancel, const ImportTemporaryNaming& naming)
{
    if (! BankPackage::importBank (packageFile, mediaFolder, bank, carts, result, error, progress, cancel, naming))
        return false;
    return BankPackage::relinkImportToLibrary (libraryIndex, result, { &carts }, cancel, BankPackage::importCanceledText,
                                               error);
}

} // namespace tarvelo
