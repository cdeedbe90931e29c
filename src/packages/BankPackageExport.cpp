#include "packages/BankPackage.h"

#include "library/MediaLibrary.h"
#include "packages/BankJson.h"
#include "packages/PackageExportMedia.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"

namespace tarvelo
{

bool BankPackage::exportBank (const ExportRequest& request, ExportResult& result, juce::String& error,
                              const PackageExportProgress& progress)
{
    const auto exportStart = exportClockMs();
    error.clear();
    result = {};
    const auto isCanceled = [&progress] { return progress.wasCanceled(); };
    const auto canceled = [&]
    {
        error = exportCanceledText;
        return false;
    };
    if (isCanceled())
        return canceled();

    const auto& destination = request.destination;
    destination.getParentDirectory().createDirectory();
    const auto exportedAt = juce::Time::getCurrentTime().toISO8601 (true);
    result.packageId = makeDashedUuid();
    const bool includeMedia = request.options.includeMedia;
    const juce::String exportMode = includeMedia ? "portable_with_media" : "metadata_only";

    std::vector<const Cart*> cartPointers;
    for (const auto& cart : request.carts)
        cartPointers.push_back (&cart);

    PackageMediaCollection media;
    if (includeMedia)
    {
        progress.showStage ("Collecting referenced media...");
        const auto discoveryStart = exportClockMs();
        juce::StringArray paths;
        for (const auto* cart : cartPointers)
            if (cart->filePath.isNotEmpty())
                paths.add (cart->filePath);
        if (! collectExportMedia (paths, &MediaLibrary::makeSourcePathKey, progress, exportCanceledText, media, result,
                                  error))
            return false;
        progress.endPhase ("media_discovery", discoveryStart,
                           "carts=" + juce::String ((int) cartPointers.size()) + " media="
                               + juce::String ((int) media.records.size()) + " copied=" + juce::String (media.copied)
                               + " missing=" + juce::String (media.missing) + " bytes=" + juce::String (media.totalBytes));
    }

    if (isCanceled())
        return canceled();
    progress.showStage ("Writing manifest...");
    const auto manifestStart = exportClockMs();
    const auto& bank = request.bank;

    auto* descriptor = new juce::DynamicObject();
    const juce::var descriptorJson (descriptor);
    descriptor->setProperty ("package_format_version", "1");
    descriptor->setProperty ("package_type", bankPackageTypeId);
    descriptor->setProperty ("exported_at", exportedAt);
    descriptor->setProperty ("app_version", packageExportAppVersion());
    descriptor->setProperty ("display_name", bank.name);
    descriptor->setProperty ("bank_fingerprint", bank.bankFingerprint);
    descriptor->setProperty ("source_stable_bank_id", bank.stableBankId);
    descriptor->setProperty ("source_package_id", result.packageId);
    descriptor->setProperty ("export_mode", exportMode);
    descriptor->setProperty ("notes", request.options.notes);

    auto* bankFile = new juce::DynamicObject();
    const juce::var bankFileJson (bankFile);
    bankFile->setProperty ("path", bankDataEntryPath);
    auto* manifest = new juce::DynamicObject();
    const juce::var manifestJson (manifest);
    manifest->setProperty ("package_id", result.packageId);
    manifest->setProperty ("package_type", bankPackageTypeId);
    manifest->setProperty ("package_format_version", "1");
    manifest->setProperty ("source_bank_fingerprint", bank.bankFingerprint);
    manifest->setProperty ("exported_at", exportedAt);
    manifest->setProperty ("export_mode", exportMode);
    manifest->setProperty ("media_included", includeMedia);
    manifest->setProperty ("media_count", includeMedia ? (int) media.records.size() : 0);
    manifest->setProperty ("missing_media_count", includeMedia ? media.missing : 0);
    manifest->setProperty ("files", juce::Array<juce::var> { bankFileJson });

    ZipArchiveWriter writer (request.temporaryPackage);
    std::vector<PackageEntry> checksumEntries;
    bool added = true;
    const auto addText = [&] (const char* path, const juce::var& json)
    { added = added && writePackageTextEntry (writer, checksumEntries, path, juce::JSON::toString (json, true, 15)); };
    addText (descriptorEntryPath, descriptorJson);
    addText ("manifest.json", manifestJson);
    addText (bankDataEntryPath, writeBankJson (bank, cartPointers));
    if (! added)
    {
        error = "ZIP writer failed";
        return false;
    }
    PackageArchivePublication publication { writer, media, std::move (checksumEntries), request.temporaryPackage,
                                            destination, PackageReadEntries::forBankPackage() };
    publication.includeMedia = includeMedia;
    publication.cancelText = exportCanceledText;
    publication.logPrefix = "Bank package export";
    publication.callbacks = progress;
    publication.exportStartMs = exportStart;
    publication.manifestStartMs = manifestStart;
    return finishAndPublishPackage (std::move (publication), error);
}

} // namespace tarvelo
