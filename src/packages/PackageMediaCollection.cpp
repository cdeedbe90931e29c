/*
 * Turns the paths a package refers to into records, and those records into the media manifest's
 * JSON. Each path is reduced to its key, dropped if that key was seen, then looked for on disk and
 * given an entry path or a reason for being missing. Both steps keep the order of first reference.
 */
#include "packages/PackageMediaCollection.h"

#include "packages/PackageMediaEntryPath.h"

#include <set>

namespace tarvelo
{

namespace
{
// The last component of a path written on any system.
juce::String lastPathComponent (const juce::String& path)
{
    // A path without any separator comes back whole.
    return path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
}

// The entry path of a record, moved to another folder while another record
// holds it (two spellings of one folder on a system that tells them apart).
juce::String uniqueEntryPath (const juce::String& originalPath, const juce::String& fileName,
                              std::set<juce::String>& taken)
{
    const auto hashKey = packageMediaHashKey (originalPath);
    auto entryPath = packageMediaEntryPath (hashKey, fileName);
    // "/A/Hit.wav" and "/a/Hit.wav" share the hash key "/a/hit.wav" and so the same entry path.
    // The second is hashed again as that key plus a line break and "1", then "2" and so on, until
    // the path is free; the file name stays.
    for (int n = 1; taken.count (entryPath) > 0; ++n)
        entryPath = packageMediaEntryPath (hashKey + "\n" + juce::String (n), fileName);
    taken.insert (entryPath);
    return entryPath;
}
} // namespace

PackageMediaCollection collectPackageMedia (const juce::StringArray& referencedPaths,
                                            const std::function<juce::String (const juce::String&)>& sourcePathKey,
                                            const std::function<bool()>& isCanceled, const juce::String& cancelText)
{
    PackageMediaCollection result;
    std::set<juce::String> seenKeys, takenEntryPaths;
    for (const auto& path : referencedPaths)
    {
        if (isCanceled && isCanceled())
        {
            result.error = cancelText;
            return result;
        }
        // The first spelling of a file is the one its record keeps; later paths with the same key
        // leave no trace, not even when missing.
        if (! seenKeys.insert (sourcePathKey (path)).second)
            continue;

        CollectedMedia record;
        record.originalPath = path;
        // Only an absolute path of this system names a file here: a Windows
        // path from another machine is never turned into one.
        if (juce::File::isAbsolutePath (path) && path.startsWithChar ('/'))
            record.file = juce::File (path);
        // A path that was not turned into a file, and a folder, both end up as missing records
        // rather than as an error.
        if (record.file != juce::File() && record.file.existsAsFile())
        {
            record.sizeBytes = record.file.getSize();
            result.totalBytes += record.sizeBytes;
            record.packagePath = uniqueEntryPath (path, record.file.getFileName(), takenEntryPaths);
        }
        else
        {
            record.missing = true;
            record.reason = "File not found at " + path;
            ++result.missing;
        }
        result.records.push_back (std::move (record));
    }
    // Each record is either present or missing: 5 records with 2 missing give 3 copied. A
    // cancelled run returns before this, with `copied` 0 and `collected` false.
    result.copied = (int) result.records.size() - result.missing;
    result.collected = true;
    return result;
}

juce::String makeMediaManifestJson (const std::vector<CollectedMedia>& records)
{
    juce::Array<juce::var> items;
    for (const auto& record : records)
    {
        // The juce::var made from the object below counts references to it and frees it, so it is
        // not deleted here.
        auto* item = new juce::DynamicObject();
        item->setProperty ("original_path", record.originalPath);
        item->setProperty ("original_filename", lastPathComponent (record.originalPath));
        item->setProperty ("package_path", record.packagePath);
        item->setProperty ("size_bytes", (juce::int64) record.sizeBytes);
        item->setProperty ("missing", record.missing);
        // Only missing items carry "reason"; their "package_path" is written all the same, as
        // empty text.
        if (record.missing)
            item->setProperty ("reason", record.reason);
        items.add (juce::var (item));
    }
    auto* manifest = new juce::DynamicObject();
    manifest->setProperty ("media_format_version", 1);
    manifest->setProperty ("export_mode", "portable_with_media");
    manifest->setProperty ("items", items);
    // True puts the text on one line; 15 is the limit of decimal places.
    return juce::JSON::toString (juce::var (manifest), true, 15);
}

} // namespace tarvelo
