/*
 * Builds a Bank Collection package from a copied request and hands it over for publication.
 * exportCollection() first counts the cue pads and, when wanted, collects their media, then builds
 * the manifest and the descriptor in memory, and only then creates the writer and adds the text
 * entries. The PackageExportRun carries the media, the export time and mode and the cancel state
 * through all of this. Entry names come from bankDocumentEntryPath() both in the descriptor and
 * for the documents, so the two cannot drift apart.
 */
#include "packages/BankCollectionPackage.h"

#include "library/MediaLibrary.h"
#include "packages/BankJson.h"
#include "packages/PackageArchivePublication.h"
#include "packages/PackageExportRun.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"

namespace tarvelo
{

juce::String BankCollectionPackage::bankDocumentEntryPath (int order)
{
    // The order is 0-based and the name 1-based: order 0 gives "bank-001.json" and order 9
    // "bank-010.json". The "bank-" start and ".json" end are also what collectCartMediaRefs()
    // looks for, so the pattern cannot change on one side alone.
    return juce::String (bankDocumentFolder) + "bank-" + juce::String (order + 1).paddedLeft ('0', 3) + ".json";
}

bool BankCollectionPackage::exportCollection (const ExportRequest& request, ExportResult& result, juce::String& error,
                                              const PackageExportProgress& progress)
{
    PackageExportRun run (progress, exportCanceledText, error);
    result = {};
    if (run.isCanceled())
        return run.canceled();
    // The loops below take carts[order] for banks[order], so lists of different length would leave
    // Banks without their cue pads or read past the end.
    if (request.banks.size() != request.carts.size())
    {
        error = "Internal error: bank / cart arrays out of sync";
        return false;
    }
    if (request.banks.empty())
    {
        error = "Select at least one Bank to export.";
        return false;
    }

    const auto& destination = request.destination;
    run.prepare (destination, request.options.includeMedia);
    result.packageId = makeDashedUuid();

    int cuePadCount = 0;
    auto& media = run.media;
    // Both branches count each cue pad, with or without a file. Two Banks of 12 and 8 pads, 5 of
    // them without a file, give a count of 20 and 15 paths; a path that several pads share is
    // added once per pad.
    if (run.includeMedia)
    {
        progress.showStage ("Collecting referenced media...");
        const auto discoveryStart = exportClockMs();
        juce::StringArray paths;
        for (const auto& bankCarts : request.carts)
        {
            for (const auto& cart : bankCarts)
            {
                if (run.isCanceled())
                    return run.canceled();
                ++cuePadCount;
                if (cart.filePath.isNotEmpty())
                    paths.add (cart.filePath);
            }
        }
        if (! run.collectMedia (paths, &MediaLibrary::makeSourcePathKey, result))
            return false;
        progress.endPhase ("media_discovery", discoveryStart,
                           "banks=" + juce::String ((int) request.banks.size()) + " cues=" + juce::String (cuePadCount)
                               + " media=" + juce::String ((int) media.records.size()) + " copied="
                               + juce::String (media.copied) + " missing=" + juce::String (media.missing)
                               + " bytes=" + juce::String (media.totalBytes));
    }
    else
    {
        for (const auto& bankCarts : request.carts)
        {
            if (run.isCanceled())
                return run.canceled();
            cuePadCount += (int) bankCarts.size();
        }
    }

    if (run.isCanceled())
        return run.canceled();
    run.beginManifest();
    result.bankCount = (int) request.banks.size();
    result.cuePadCount = cuePadCount;

    // The var below owns the object by reference count; the raw pointer is only for filling it in
    // and must not be deleted.
    auto* manifest = new juce::DynamicObject();
    const juce::var manifestJson (manifest);
    manifest->setProperty ("package_id", result.packageId);
    manifest->setProperty ("package_type", collectionPackageTypeId);
    manifest->setProperty ("package_format_version", "1");
    manifest->setProperty ("exported_at", run.exportedAt);
    manifest->setProperty ("export_mode", run.exportMode);
    manifest->setProperty ("bank_count", result.bankCount);
    manifest->setProperty ("cue_pad_count", result.cuePadCount);
    manifest->setProperty ("media_included", run.includeMedia);
    manifest->setProperty ("media_count", run.includeMedia ? (int) media.records.size() : 0);
    manifest->setProperty ("missing_media_count", run.includeMedia ? media.missing : 0);
    manifest->setProperty ("source_set_name", request.sourceSetName);
    manifest->setProperty ("source_set_stable_id", request.sourceSetStableId);

    juce::Array<juce::var> listed;
    for (size_t order = 0; order < request.banks.size(); ++order)
    {
        const auto& bank = request.banks[order];
        auto* element = new juce::DynamicObject();
        const juce::var elementJson (element);
        element->setProperty ("order", (int) order);
        // importCollection() opens the document that "file" names, and tells Banks apart by their
        // place in the list.
        element->setProperty ("file", bankDocumentEntryPath ((int) order));
        element->setProperty ("name", bank.name);
        element->setProperty ("bank_fingerprint", bank.bankFingerprint);
        element->setProperty ("source_stable_bank_id", bank.stableBankId);
        // Written as 0 or 1 only: 1 stays 1, and any other value, such as 2 or -1, becomes 0.
        element->setProperty ("default_routing_mode", bank.defaultRoutingMode == 1 ? 1 : 0);
        element->setProperty ("default_output_bus", bank.defaultOutputBus);
        element->setProperty ("default_cue_to_hp", bank.defaultCueToHeadphones);
        element->setProperty ("cue_pad_count", (int) request.carts[order].size());
        listed.add (elementJson);
    }
    auto* descriptor = new juce::DynamicObject();
    const juce::var descriptorJson (descriptor);
    descriptor->setProperty ("package_format_version", "1");
    descriptor->setProperty ("package_type", collectionPackageTypeId);
    descriptor->setProperty ("exported_at", run.exportedAt);
    descriptor->setProperty ("app_version", packageExportAppVersion());
    descriptor->setProperty ("collection_name", request.options.collectionName);
    descriptor->setProperty ("source_set_name", request.sourceSetName);
    descriptor->setProperty ("source_set_stable_id", request.sourceSetStableId);
    descriptor->setProperty ("source_package_id", result.packageId);
    descriptor->setProperty ("export_mode", run.exportMode);
    descriptor->setProperty ("notes", request.options.notes);
    descriptor->setProperty ("banks", listed);

    ZipArchiveWriter writer (request.temporaryPackage, ZipArchiveWriter::Placement::inPlace);
    std::vector<PackageEntry> checksumEntries;
    bool added = true;
    // Once an entry fails, added stays false and the && skips each later write, so one check after
    // the loop is enough and the failure text is taken from the writer as the first failure left
    // it.
    const auto addText = [&] (const juce::String& path, const juce::var& json)
    { added = added && writePackageTextEntry (writer, checksumEntries, path, juce::JSON::toString (json, true, 15)); };
    addText ("manifest.json", manifestJson);
    addText (collectionDescriptorEntryPath, descriptorJson);
    for (size_t order = 0; order < request.banks.size(); ++order)
    {
        if (run.isCanceled())
            return run.canceled();
        // The pointers refer into request.carts, which this function does not change, so they hold
        // while the document is written.
        std::vector<const Cart*> pointers;
        for (const auto& cart : request.carts[order])
            pointers.push_back (&cart);
        addText (bankDocumentEntryPath ((int) order), writeBankJson (request.banks[order], pointers));
    }
    if (! added)
    {
        error = zipWriterFailureText (writer, request.temporaryPackage, destination);
        return false;
    }
    // The preview and the import pass the same forBankCollectionPackage() entries to their checks,
    // so a change to that set affects all three.
    return run.publish (writer, std::move (checksumEntries), request.temporaryPackage, destination,
                        PackageReadEntries::forBankCollectionPackage(), "Bank Collection export",
                        " banks=" + juce::String (result.bankCount));
}

} // namespace tarvelo
