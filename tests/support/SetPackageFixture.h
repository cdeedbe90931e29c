/*
 * Builds a Set package from a plain description, so a test can get a good one from the defaults or
 * an odd one by changing a field. writeSetPackage() writes the two JSON descriptors, then the
 * database, then the media if asked for, and notes each entry in a list as it goes. The checksum
 * manifest is made from that list at the end. The first step that fails stops the writing and
 * returns false.
 */
#pragma once

// Writes Set packages for tests with the program's own package layer: the
// two descriptors, the Set database, the referenced media with their media
// manifest, and the checksum manifest over all of them. Header only: the
// tests that include it link the packages library.

#include "packages/PackageChecksums.h"
#include "packages/PackageEntry.h"
#include "packages/PackageMediaCollection.h"
#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveWriter.h"

#include <juce_core/juce_core.h>

namespace tarvelo::test
{

// Only setFile has no usable default. An empty packageType or packageFormatVersion leaves its
// property out of the JSON altogether, which gives a package with that field missing rather than
// blank.
struct SetPackageContents
{
    juce::File setFile;
    juce::String displayName = "Show";
    juce::String stableSetId = "11111111-2222-3333-4444-555555555555";
    juce::String contentFingerprint = "fingerprint-1";
    juce::String packageFormatVersion = "1";
    juce::String packageType = "tarvelo.package.set";
    juce::StringArray mediaPaths; // packed when includeMedia
    bool includeMedia = false;
    bool withChecksums = true;
};

inline bool writeSetPackage (const juce::File& packageFile, const SetPackageContents& contents, juce::String& error)
{
    packageFile.deleteFile();
    ZipArchiveWriter writer (packageFile);
    std::vector<PackageEntry> checksummed;
    // The same text goes to the checksum list and to the archive, so the two cannot differ.
    auto addText = [&] (const juce::String& path, const juce::String& text)
    {
        addPackageTextEntry (checksummed, path, text);
        return writer.addEntry (path, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()),
                                ZipArchiveWriter::Compression::deflate);
    };

    PackageMediaCollection media;
    // The lambda evens out spelling: "C:\Kit\A.WAV" and "c:/kit/a.wav" both give "c:/kit/a.wav".
    if (contents.includeMedia)
        media = collectPackageMedia (contents.mediaPaths, [] (const juce::String& p) { return p.replaceCharacter ('\\', '/').toLowerCase(); },
                                     {}, "canceled");

    auto* manifest = new juce::DynamicObject();
    // The var shares ownership of the object and frees it on every return path; the raw pointer is
    // only for setting properties while the var lives.
    const juce::var manifestJson (manifest);
    if (contents.packageType.isNotEmpty())
        manifest->setProperty ("package_type", contents.packageType);
    manifest->setProperty ("media_included", contents.includeMedia);
    // Without includeMedia the collection stays empty, so the count is 0 even when mediaPaths has
    // entries.
    manifest->setProperty ("media_count", (int) media.records.size());
    auto* set = new juce::DynamicObject();
    const juce::var setJson (set);
    if (contents.packageFormatVersion.isNotEmpty())
        set->setProperty ("package_format_version", contents.packageFormatVersion);
    set->setProperty ("display_name", contents.displayName);
    set->setProperty ("stable_set_id", contents.stableSetId);
    set->setProperty ("content_fingerprint", contents.contentFingerprint);
    set->setProperty ("export_mode", contents.includeMedia ? "portable_with_media" : "metadata_only");

    if (! addText ("manifest.json", juce::JSON::toString (manifestJson, true))
        || ! addText ("tarvelo-set.json", juce::JSON::toString (setJson, true)))
    {
        error = writer.getError();
        return false;
    }
    checksummed.push_back ({ "set-data/set.tarvelo", contents.setFile, {} });
    if (! writer.addFileEntry ("set-data/set.tarvelo", contents.setFile, ZipArchiveWriter::Compression::deflate))
    {
        error = writer.getError();
        return false;
    }
    if (contents.includeMedia && ! addPackageMediaEntries (writer, media.records, checksummed, {}, "canceled", error))
        return false;
    // Comes after all other entries because it covers what the list holds by now; the manifest
    // does not list itself. Without it the package is otherwise the same.
    if (contents.withChecksums)
    {
        const auto checksums = buildChecksumManifest (checksummed, {});
        if (! writer.addEntry (checksumManifestEntryPath, juce::MemoryBlock (checksums.toRawUTF8(), checksums.getNumBytesAsUTF8()),
                               ZipArchiveWriter::Compression::deflate))
        {
            error = writer.getError();
            return false;
        }
    }
    if (! writer.finish())
    {
        error = writer.getError();
        return false;
    }
    return true;
}

} // namespace tarvelo::test
