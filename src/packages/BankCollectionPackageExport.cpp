#include "packages/BankCollectionPackage.h"

#include "library/MediaLibrary.h"
#include "packages/BankJson.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveWriter.h"

#include <juce_events/juce_events.h>

namespace tarvelo
{

namespace
{
juce::String collectionExportAppVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return {};
}
} // namespace

juce::String BankCollectionPackage::bankDocumentEntryPath (int order)
{
    return juce::String (bankDocumentFolder) + "bank-" + juce::String (order + 1).paddedLeft ('0', 3) + ".json";
}

bool BankCollectionPackage::exportCollection (const ExportRequest& request, ExportResult& result, juce::String& error,
                                              const PackageExportProgress& progress)
{
    const auto clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    const auto exportStart = clock();
    error.clear();
    result = {};
    const auto isCanceled = [&progress] { return progress.isCanceled && progress.isCanceled(); };
    const auto stage = [&progress] (const juce::String& text)
    {
        if (progress.onStage)
            progress.onStage (text);
    };
    const auto phase = [&progress, &clock] (const juce::String& name, double since, const juce::String& detail)
    {
        if (progress.perfHook)
            progress.perfHook (name, clock() - since, detail);
    };
    const auto canceled = [&]
    {
        error = exportCanceledText;
        return false;
    };
    if (isCanceled())
        return canceled();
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
    destination.getParentDirectory().createDirectory();
    const auto exportedAt = juce::Time::getCurrentTime().toISO8601 (true);
    result.packageId = makeDashedUuid();
    const bool includeMedia = request.options.includeMedia;
    const juce::String exportMode = includeMedia ? "portable_with_media" : "metadata_only";

    int cuePadCount = 0;
    PackageMediaCollection media;
    if (includeMedia)
    {
        stage ("Collecting referenced media...");
        const auto discoveryStart = clock();
        juce::StringArray paths;
        for (const auto& bankCarts : request.carts)
        {
            for (const auto& cart : bankCarts)
            {
                if (isCanceled())
                    return canceled();
                ++cuePadCount;
                if (cart.filePath.isNotEmpty())
                    paths.add (cart.filePath);
            }
        }
        media = collectPackageMedia (paths, &MediaLibrary::makeSourcePathKey, isCanceled, exportCanceledText);
        if (media.error.isNotEmpty())
        {
            error = media.error;
            return false;
        }
        result.mediaIncluded = true;
        result.mediaCount = media.copied;
        result.missingMediaCount = media.missing;
        phase ("media_discovery", discoveryStart,
               "banks=" + juce::String ((int) request.banks.size()) + " cues=" + juce::String (cuePadCount)
                   + " media=" + juce::String ((int) media.records.size()) + " copied=" + juce::String (media.copied)
                   + " missing=" + juce::String (media.missing) + " bytes=" + juce::String (media.totalBytes));
    }
    else
    {
        for (const auto& bankCarts : request.carts)
        {
            if (isCanceled())
                return canceled();
            cuePadCount += (int) bankCarts.size();
        }
    }

    if (isCanceled())
        return canceled();
    stage ("Writing manifest...");
    const auto manifestStart = clock();
    result.bankCount = (int) request.banks.size();
    result.cuePadCount = cuePadCount;

    auto* manifest = new juce::DynamicObject();
    const juce::var manifestJson (manifest);
    manifest->setProperty ("package_id", result.packageId);
    manifest->setProperty ("package_type", collectionPackageTypeId);
    manifest->setProperty ("package_format_version", "1");
    manifest->setProperty ("exported_at", exportedAt);
    manifest->setProperty ("export_mode", exportMode);
    manifest->setProperty ("bank_count", result.bankCount);
    manifest->setProperty ("cue_pad_count", result.cuePadCount);
    manifest->setProperty ("media_included", includeMedia);
    manifest->setProperty ("media_count", includeMedia ? (int) media.records.size() : 0);
    manifest->setProperty ("missing_media_count", includeMedia ? media.missing : 0);
    manifest->setProperty ("source_set_name", request.sourceSetName);
    manifest->setProperty ("source_set_stable_id", request.sourceSetStableId);

    juce::Array<juce::var> listed;
    for (size_t order = 0; order < request.banks.size(); ++order)
    {
        const auto& bank = request.banks[order];
        auto* element = new juce::DynamicObject();
        const juce::var elementJson (element);
        element->setProperty ("order", (int) order);
        element->setProperty ("file", bankDocumentEntryPath ((int) order));
        element->setProperty ("name", bank.name);
        element->setProperty ("bank_fingerprint", bank.bankFingerprint);
        element->setProperty ("source_stable_bank_id", bank.stableBankId);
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
    descriptor->setProperty ("exported_at", exportedAt);
    descriptor->setProperty ("app_version", collectionExportAppVersion());
    descriptor->setProperty ("collection_name", request.options.collectionName);
    descriptor->setProperty ("source_set_name", request.sourceSetName);
    descriptor->setProperty ("source_set_stable_id", request.sourceSetStableId);
    descriptor->setProperty ("source_package_id", result.packageId);
    descriptor->setProperty ("export_mode", exportMode);
    descriptor->setProperty ("notes", request.options.notes);
    descriptor->setProperty ("banks", listed);

    ZipArchiveWriter writer (request.temporaryPackage);
    std::vector<PackageEntry> checksumEntries;
    bool added = true;
    const auto addText = [&] (const juce::String& path, const juce::var& json)
    {
        const auto text = juce::JSON::toString (json, true, 15);
        added = added && writer.addEntry (path, { text.toRawUTF8(), text.getNumBytesAsUTF8() },
                                          ZipArchiveWriter::Compression::deflate);
        addPackageTextEntry (checksumEntries, path, text);
    };
    addText ("manifest.json", manifestJson);
    addText (collectionDescriptorEntryPath, descriptorJson);
    for (size_t order = 0; order < request.banks.size(); ++order)
    {
        if (isCanceled())
            return canceled();
        std::vector<const Cart*> pointers;
        for (const auto& cart : request.carts[order])
            pointers.push_back (&cart);
        addText (bankDocumentEntryPath ((int) order), writeBankJson (request.banks[order], pointers));
    }
    if (! added)
    {
        error = "ZIP writer failed";
        return false;
    }
    if (includeMedia
        && ! addPackageMediaEntries (writer, media.records, checksumEntries, isCanceled, exportCanceledText, error))
    {
        if (error.isEmpty())
            error = "ZIP writer failed";
        return false;
    }
    const int storedMedia = includeMedia ? media.copied : 0;
    phase ("manifest_build", manifestStart,
           "payloads=" + juce::String ((int) checksumEntries.size()) + " banks=" + juce::String (result.bankCount)
               + " media=" + juce::String (storedMedia) + " bytes=" + juce::String (media.totalBytes));

    PackageArchivePublication publication { writer, std::move (checksumEntries), request.temporaryPackage, destination,
                                            PackageReadEntries::forBankCollectionPackage() };
    publication.includeMedia = includeMedia;
    publication.mediaBytes = media.totalBytes;
    publication.cancelText = exportCanceledText;
    publication.logPrefix = "Bank Collection export";
    publication.callbacks = progress;
    if (! finishAndPublishPackage (std::move (publication), error))
        return false;
    phase ("total", exportStart,
           "ok=1 includeMedia=" + juce::String (includeMedia ? 1 : 0) + " banks=" + juce::String (result.bankCount)
               + " media=" + juce::String (storedMedia) + " bytes=" + juce::String (media.totalBytes));
    return true;
}

} // namespace tarvelo
