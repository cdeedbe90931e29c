/*
 * Writes one bank and its carts as a ZIP package holding a descriptor, a manifest and the bank
 * document, each as JSON. PackageExportRun carries the state the steps share, such as cancel
 * handling, the media records and the export mode. Media is collected first because the manifest
 * records how many files were found and how many were missing. The JSON entries then go into a
 * temporary archive, and publish comes last, taking that archive, the list of entries and the
 * destination.
 */
#include "packages/BankPackage.h"

#include "library/MediaLibrary.h"
#include "packages/BankJson.h"
#include "packages/PackageExportRun.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"

namespace tarvelo
{

bool BankPackage::exportBank (const ExportRequest& request, ExportResult& result, juce::String& error,
                              const PackageExportProgress& progress)
{
    PackageExportRun run (progress, exportCanceledText, error);
    // Cleared before the first cancel check, so a canceled export leaves no values from an earlier
    // one. A failure after packageId is set below still leaves that id in the result.
    result = {};
    if (run.isCanceled())
        return run.canceled();

    const auto& destination = request.destination;
    run.prepare (destination, request.options.includeMedia);
    result.packageId = makeDashedUuid();

    std::vector<const Cart*> cartPointers;
    for (const auto& cart : request.carts)
        cartPointers.push_back (&cart);

    auto& media = run.media;
    if (run.includeMedia)
    {
        progress.showStage ("Collecting referenced media...");
        const auto discoveryStart = exportClockMs();
        juce::StringArray paths;
        // Carts without a file path add nothing, and repeated paths are passed on as they are:
        // three carts with the paths a, a and empty give two entries.
        for (const auto* cart : cartPointers)
            if (cart->filePath.isNotEmpty())
                paths.add (cart->filePath);
        if (! run.collectMedia (paths, &MediaLibrary::makeSourcePathKey, result))
            return false;
        progress.endPhase ("media_discovery", discoveryStart,
                           "carts=" + juce::String ((int) cartPointers.size()) + " media="
                               + juce::String ((int) media.records.size()) + " copied=" + juce::String (media.copied)
                               + " missing=" + juce::String (media.missing) + " bytes=" + juce::String (media.totalBytes));
    }

    if (run.isCanceled())
        return run.canceled();
    run.beginManifest();
    const auto& bank = request.bank;

    auto* descriptor = new juce::DynamicObject();
    // The var holds a counted reference to the new object and releases it at the end of the scope;
    // the raw pointer serves only to set properties.
    const juce::var descriptorJson (descriptor);
    descriptor->setProperty ("package_format_version", "1");
    descriptor->setProperty ("package_type", bankPackageTypeId);
    descriptor->setProperty ("exported_at", run.exportedAt);
    descriptor->setProperty ("app_version", packageExportAppVersion());
    descriptor->setProperty ("display_name", bank.name);
    descriptor->setProperty ("bank_fingerprint", bank.bankFingerprint);
    descriptor->setProperty ("source_stable_bank_id", bank.stableBankId);
    descriptor->setProperty ("source_package_id", result.packageId);
    descriptor->setProperty ("export_mode", run.exportMode);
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
    manifest->setProperty ("exported_at", run.exportedAt);
    manifest->setProperty ("export_mode", run.exportMode);
    // The importer accepts this flag only as a JSON boolean, so text or a number here would be
    // read as no media.
    manifest->setProperty ("media_included", run.includeMedia);
    manifest->setProperty ("media_count", run.includeMedia ? (int) media.records.size() : 0);
    manifest->setProperty ("missing_media_count", run.includeMedia ? media.missing : 0);
    manifest->setProperty ("files", juce::Array<juce::var> { bankFileJson });

    ZipArchiveWriter writer (request.temporaryPackage, ZipArchiveWriter::Placement::inPlace);
    std::vector<PackageEntry> checksumEntries;
    bool added = true;
    // Once a write fails, added stays false and later calls skip the writer, so the single test
    // after the three calls covers them all.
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
    return run.publish (writer, std::move (checksumEntries), request.temporaryPackage, destination,
                        PackageReadEntries::forBankPackage(), "Bank package export");
}

} // namespace tarvelo
