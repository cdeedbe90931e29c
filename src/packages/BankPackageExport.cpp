#include "packages/BankPackage.h"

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
juce::String bankExportAppVersion()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return {};
}
} // namespace

bool BankPackage::exportBank (const ExportRequest& request, ExportResult& result, juce::String& error,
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
        stage ("Collecting referenced media...");
        const auto discoveryStart = clock();
        juce::StringArray paths;
        for (const auto* cart : cartPointers)
            if (cart->filePath.isNotEmpty())
                paths.add (cart->filePath);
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
               "carts=" + juce::String ((int) cartPointers.size()) + " media=" + juce::String ((int) media.records.size())
                   + " copied=" + juce::String (media.copied) + " missing=" + juce::String (media.missing)
                   + " bytes=" + juce::String (media.totalBytes));
    }

    if (isCanceled())
        return canceled();
    stage ("Writing manifest...");
    const auto manifestStart = clock();
    const auto& bank = request.bank;

    auto* descriptor = new juce::DynamicObject();
    const juce::var descriptorJson (descriptor);
    descriptor->setProperty ("package_format_version", "1");
    descriptor->setProperty ("package_type", bankPackageTypeId);
    descriptor->setProperty ("exported_at", exportedAt);
    descriptor->setProperty ("app_version", bankExportAppVersion());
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
    {
        const auto text = juce::JSON::toString (json, true, 15);
        added = added && writer.addEntry (path, { text.toRawUTF8(), text.getNumBytesAsUTF8() },
                                          ZipArchiveWriter::Compression::deflate);
        addPackageTextEntry (checksumEntries, path, text);
    };
    addText (descriptorEntryPath, descriptorJson);
    addText ("manifest.json", manifestJson);
    addText (bankDataEntryPath, writeBankJson (bank, cartPointers));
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
           "payloads=" + juce::String ((int) checksumEntries.size()) + " media=" + juce::String (storedMedia)
               + " bytes=" + juce::String (media.totalBytes));

    PackageArchivePublication publication { writer, std::move (checksumEntries), request.temporaryPackage, destination,
                                            PackageReadEntries::forBankPackage() };
    publication.includeMedia = includeMedia;
    publication.mediaBytes = media.totalBytes;
    publication.cancelText = exportCanceledText;
    publication.logPrefix = "Bank package export";
    publication.callbacks = progress;
    if (! finishAndPublishPackage (std::move (publication), error))
        return false;
    phase ("total", exportStart,
           "ok=1 includeMedia=" + juce::String (includeMedia ? 1 : 0) + " media=" + juce::String (storedMedia)
               + " bytes=" + juce::String (media.totalBytes));
    return true;
}

} // namespace tarvelo
