/*
 * Writes a package's media into an open archive and keeps a parallel list of what went in, for the
 * checksum manifest. The media manifest goes first, then the present files in record order. The
 * first refusal or cancel ends the run, with the earlier entries still in the writer and the list.
 */
#include "packages/PackageMediaWriting.h"

#include "packages/ZipArchiveWriter.h"

namespace tarvelo
{

bool writePackageTextEntry (ZipArchiveWriter& writer, std::vector<PackageEntry>& checksumEntries,
                            const juce::String& entryPath, const juce::String& text)
{
    if (! writer.addEntry (entryPath, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                           ZipArchiveWriter::Compression::deflate))
        return false;
    // Listed only after the writer took the entry, so a refused one never reaches the checksum
    // list.
    addPackageTextEntry (checksumEntries, entryPath, text);
    return true;
}

bool addPackageMediaEntries (ZipArchiveWriter& writer, const std::vector<CollectedMedia>& records,
                             std::vector<PackageEntry>& checksumEntries, const std::function<bool()>& isCanceled,
                             const juce::String& cancelText, juce::String& error)
{
    const auto manifest = makeMediaManifestJson (records);
    if (! writePackageTextEntry (writer, checksumEntries, mediaManifestEntryPath, manifest))
    {
        error = writer.getError();
        return false;
    }

    for (const auto& record : records)
    {
        if (isCanceled && isCanceled())
        {
            error = cancelText;
            return false;
        }
        // Missing records went into makeMediaManifestJson with the rest; they only get no file
        // entry.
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
