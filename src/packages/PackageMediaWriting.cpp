#include "packages/PackageMediaWriting.h"

#include "packages/ZipArchiveWriter.h"

namespace tarvelo
{

bool addPackageMediaEntries (ZipArchiveWriter& writer, const std::vector<CollectedMedia>& records,
                             std::vector<PackageEntry>& checksumEntries, const std::function<bool()>& isCanceled,
                             const juce::String& cancelText, juce::String& error)
{
    const auto manifest = makeMediaManifestJson (records);
    if (! writer.addEntry (mediaManifestEntryPath, juce::MemoryBlock (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8()),
                           ZipArchiveWriter::Compression::deflate))
    {
        error = writer.getError();
        return false;
    }
    addPackageTextEntry (checksumEntries, mediaManifestEntryPath, manifest);

    for (const auto& record : records)
    {
        if (isCanceled && isCanceled())
        {
            error = cancelText;
            return false;
        }
        if (record.missing)
            continue;
        if (! writer.addFileEntry (record.packagePath, record.file, ZipArchiveWriter::Compression::deflate))
        {
            error = writer.getError();
            return false;
        }
        checksumEntries.push_back ({ record.packagePath, record.file, {} });
    }
    return true;
}

} // namespace tarvelo
