/*
 * Extracts a package's media into a cache folder, and words the errors of an import.
 * extractPackageMedia looks at every manifest item, refuses the whole job if the declared bytes do
 * not fit, then reuses or extracts each file. Each extraction goes through
 * publishExtractedMediaFile, which writes a partial file beside the target and moves it into place
 * once it is complete. Several decisions rest on how an error text begins, so the wording and the
 * tests for it must change together.
 */
#include "packages/PackageMediaExtraction.h"

#include "packages/FileReplacement.h"
#include "packages/PackageIntegrity.h"
#include "packages/PackageMediaEntryPath.h"
#include "packages/SiblingTempFile.h"
#include "packages/ZipArchiveReader.h"

#include <cerrno>
#include <cstring>

namespace tarvelo
{

namespace
{
// Also the threshold below which writeFailureReason takes a volume as full.
constexpr int extractionBlockBytes = 64 * 1024;
constexpr int extractionFileBufferBytes = 16 * 1024;

bool extractionCanceled (const std::function<bool()>& isCanceled) { return isCanceled && isCanceled(); }

juce::String systemErrorText (int errorNumber) { return juce::String::fromUTF8 (std::strerror (errorNumber)); }

// Why a write to `out` failed, as the system said it. A short write leaves
// no error behind (the system took part of the block); on a volume with no
// room left that is the full disk.
juce::String writeFailureReason (const juce::FileOutputStream& out, const juce::File& partial)
{
    // The stream's own message comes first; free space is only asked when it has none.
    if (out.getStatus().failed() && out.getStatus().getErrorMessage().isNotEmpty())
        return out.getStatus().getErrorMessage();
    if (partial.getParentDirectory().getBytesFreeOnVolume() < extractionBlockBytes)
        return systemErrorText (ENOSPC);
    return "the system wrote only part of the data";
}

// Copies the stream into `partial`; false with `error` set, the partial file
// deleted.
bool copyPackageStreamToFile (juce::InputStream& source, const juce::File& partial, juce::String& error,
                              const std::function<bool()>& isCanceled, const juce::String& cancelText)
{
    // Asked before the disk is touched, so a call that is already cancelled creates no folder and
    // deletes nothing.
    if (extractionCanceled (isCanceled))
    {
        error = cancelText;
        return false;
    }
    partial.getParentDirectory().createDirectory();
    // juce::FileOutputStream opens an existing file at its end, so bytes left from an earlier
    // attempt would stay in front of the new ones.
    partial.deleteFile();

    auto fail = [&] (const juce::String& text)
    {
        error = text;
        return false;
    };
    bool copied = false;
    {
        // Lives in its own scope so that the file is closed before it is deleted below or moved by
        // the caller; some systems refuse both while it is open.
        juce::FileOutputStream out (partial, extractionFileBufferBytes);
        if (! out.openedOk())
            return fail ("Could not open temp package file for write: " + writeFailureReason (out, partial));
        juce::HeapBlock<char> block (extractionBlockBytes);
        // Null for any other kind of stream, which then reports failure only through a negative
        // read.
        auto* zipStream = dynamic_cast<ZipEntryInputStream*> (&source);
        for (;;)
        {
            if (extractionCanceled (isCanceled))
            {
                error = cancelText;
                break;
            }
            const auto read = source.read (block.get(), extractionBlockBytes);
            // The failure flag is asked after every read, also one that returned 0: a damaged ZIP
            // entry can end like a complete one.
            if (read < 0 || (zipStream != nullptr && zipStream->hasFailed()))
            {
                error = "Package stream read failed";
                break;
            }
            if (read == 0)
            {
                // Up to 16 KiB may still sit in the stream's buffer; without the flush, the size
                // on disk would fall short of the position compared below.
                out.flush();
                if (! out.getStatus().wasOk() || out.getPosition() != out.getFile().getSize())
                    error = "Package stream write failed: " + writeFailureReason (out, partial);
                else if (extractionCanceled (isCanceled))
                    error = cancelText;
                else
                    copied = true;
                break;
            }
            if (! out.write (block.get(), (size_t) read))
            {
                error = "Package stream write failed: " + writeFailureReason (out, partial);
                break;
            }
        }
    }
    // Covers every way out of the loop except success, so no half-written file stays under the
    // partial name.
    if (! copied)
        partial.deleteFile();
    return copied;
}

// A file already in the cache holds the entry's bytes: same size, and the
// digest the checksum manifest verified.
bool holdsEntryBytes (const juce::File& file, std::int64_t entrySize, const juce::String& verifiedDigest,
                      const std::function<bool()>& isCanceled)
{
    // The cheap tests come first, so a file is hashed only when its size already fits. Without a
    // verified digest nothing is proved, and a cancelled hash gives empty text, which never equals
    // the digest; both answer false.
    return verifiedDigest.isNotEmpty() && file.getSize() == entrySize
           && packageIntegrity::sha256OfFile (file, isCanceled) == verifiedDigest;
}

// The free space of the volume `folder` is (or will be) on: its nearest
// existing ancestor's.
std::int64_t freeBytesOnVolumeOf (const juce::File& folder)
{
    auto existing = folder;
    // The walk ends at a root, whose parent is itself, even if that root does not exist.
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();
    return existing.getBytesFreeOnVolume();
}
} // namespace

juce::File extractedMediaPartialFile (const juce::File& target, const juce::String& partialTag)
{
    // With a tag the name can be worked out again from target and tag alone; without one,
    // makeSiblingTempFile picks it.
    return partialTag.isEmpty() ? makeSiblingTempFile (target, ".partial")
                                : target.getSiblingFile (target.getFileName() + ".tmp-" + partialTag + ".partial");
}

bool publishExtractedMediaFile (juce::InputStream& source, const juce::File& target, juce::String& error,
                                const std::function<bool()>& isCanceled, const juce::String& cancelText,
                                const juce::String& partialTag, const TemporaryNamer& namePartial)
{
    // An existing target counts as published without a look at its bytes, and the source stays
    // unread. A caller that cares about the content must compare it first, as extractPackageMedia
    // does.
    if (target.existsAsFile())
        return true;
    const auto partial = extractedMediaPartialFile (target, partialTag);
    // The namer hears of the partial file before it exists, so a run that stops midway leaves no
    // file its record does not know. An empty namer is skipped.
    if (namePartial && ! namePartial (partial))
    {
        error = "The operation's record could not name the file it was about to write, so it was not written: "
                + partial.getFullPathName();
        return false;
    }
    if (! copyPackageStreamToFile (source, partial, error, isCanceled, cancelText))
        return false;
    // The last point at which a cancel can still stop the file; once it is moved, it stays.
    if (extractionCanceled (isCanceled))
    {
        error = cancelText;
        partial.deleteFile();
        return false;
    }
    // If the target has appeared during the copy, the move is skipped and the deletion removes the
    // partial file that is no longer needed.
    if (target.existsAsFile() || FileMover::system().moveWithoutReplacing (partial, target))
    {
        partial.deleteFile();
        return true;
    }
    // Saved at once, because the file calls that follow may overwrite errno.
    const int moveError = errno;
    partial.deleteFile();
    // Another writer may have put the target in place between the test above and the move; that
    // counts as success here as well.
    if (target.existsAsFile())
        return true;
    error = "Could not publish extracted package media cache file: " + systemErrorText (moveError);
    return false;
}

juce::String insufficientSpaceRefusal (std::int64_t neededBytes, std::int64_t freeBytes, const juce::File& folder)
{
    const auto figure = [] (std::int64_t bytes)
    { return juce::File::descriptionOfSizeInBytes (bytes) + " (" + juce::String (bytes) + " bytes)"; };
    // isInsufficientSpaceRefusal recognises this text by its opening words. A negative figure for
    // free space is shown as 0.
    return "Not enough free space: this package declares " + figure (neededBytes) + " to write, but only "
           + figure (juce::jmax<std::int64_t> (0, freeBytes)) + " are free in " + folder.getFullPathName()
           + ". Nothing was written.";
}

bool isInsufficientSpaceRefusal (const juce::String& error)
{
    return error.startsWith ("Not enough free space: this package declares ");
}

juce::String importWriteFailure (const juce::File& file, const juce::String& reason)
{
    return "Could not write " + file.getFullPathName() + ": " + reason + ". Nothing was imported.";
}

// The reason in the middle varies, so the fixed text on both sides of it is tested.
bool isImportWriteFailure (const juce::String& error)
{
    return error.startsWith ("Could not write ") && error.contains (". Nothing was imported.");
}

juce::String importFailureOperatorText (const juce::String& error, const juce::String& damagedText)
{
    // These three name a problem on this machine that the operator can act on, so they are shown
    // as they are. Any other error becomes `damagedText`, the third test matching the text
    // publishExtractedMediaFile sets when the namer refuses.
    if (isInsufficientSpaceRefusal (error) || isImportWriteFailure (error)
        || error.startsWith ("The operation's record could not name"))
        return error;
    return damagedText;
}

void removeMediaExtractedBy (const std::vector<PendingRegistration>& pending)
{
    for (const auto& registration : pending)
    {
        // Reused files were in the cache before this run and may serve other imports, so only
        // those extracted now are removed.
        if (! registration.extractedNow || ! registration.file.existsAsFile())
            continue;
        registration.file.deleteFile();
        const auto folder = registration.file.getParentDirectory();
        // Subfolders count as content too, so a folder that holds anything else is kept.
        if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
            folder.deleteFile();
    }
}

// Answers before an import starts whether its media would fit, and returns empty text when it
// does. It adds up sizes much as extractPackageMedia does, but knows nothing of `isUsed` or the
// original path, so for the same `otherBytes` its sum is never the smaller one.
juce::String checkDeclaredMediaFits (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                     const juce::File& cacheFolder, std::int64_t otherBytes)
{
    auto needed = otherBytes;
    if (const auto* items = mediaManifest.getDynamicObject() != nullptr ? mediaManifest["items"].getArray() : nullptr)
    {
        for (const auto& item : *items)
        {
            const auto packagePath = item["package_path"].isString() ? item["package_path"].toString() : juce::String();
            const auto remainder = usableMediaEntryRemainder (packagePath);
            // An unusable path is not looked up; it takes the same -1 as one the archive does not
            // hold, and is skipped below.
            const int entryIndex = remainder.isNotEmpty() ? archive.indexOf (packagePath) : -1;
            if ((item["missing"].isBool() && (bool) item["missing"]) || entryIndex < 0)
                continue;
            const auto declared = archive.getEntry (entryIndex).size;
            const juce::File target (cacheFolder.getFullPathName() + "/" + remainder);
            // A file of the declared size counts as needing no room; its digest is not compared at
            // this stage.
            if (! (target.existsAsFile() && target.getSize() == declared))
                needed += declared;
        }
    }
    // Nothing to write fits on any volume, even a full one, so the free space is not asked.
    if (needed <= 0)
        return {};
    const auto freeBytes = freeBytesOnVolumeOf (cacheFolder);
    return needed > freeBytes ? insufficientSpaceRefusal (needed, freeBytes, cacheFolder) : juce::String();
}

PackageMediaOutcome extractPackageMedia (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                         const PackageMediaExtractionInput& input)
{
    PackageMediaOutcome outcome;
    const auto* items = mediaManifest.getDynamicObject() != nullptr ? mediaManifest["items"].getArray() : nullptr;
    // A manifest that is no object, or has no "items" list, leaves `included` false and every
    // count at 0.
    if (items == nullptr)
        return outcome;
    outcome.included = true;
    // In a run that reaches the end, each item adds to exactly one of missing, invalid, reused and
    // copied, which together make this total.
    outcome.total = items->size();
    const auto& cache = input.cacheFolder;

    // One look at every item before anything is written: what it is, and
    // the bytes its entry declares when it will be extracted.
    struct Item
    {
        juce::String packagePath, originalPath, originalFilename, remainder;
        bool missing = false, unusable = false;
    };
    std::vector<Item> looked;
    looked.reserve ((size_t) items->size());
    std::int64_t neededBytes = input.otherBytesOnCacheVolume;
    for (const auto& value : *items)
    {
        Item item;
        item.packagePath = value["package_path"].isString() ? value["package_path"].toString() : juce::String();
        item.originalPath = value["original_path"].isString() ? value["original_path"].toString() : juce::String();
        item.originalFilename = value["original_filename"].isString() ? value["original_filename"].toString()
                                                                      : juce::String();
        item.missing = value["missing"].isBool() && (bool) value["missing"];
        item.remainder = usableMediaEntryRemainder (item.packagePath);
        // Missing is settled first, so an item is never counted as both. An empty `isUsed` means
        // that every original path is wanted.
        item.unusable = ! item.missing
                        && (item.originalPath.isEmpty() || item.remainder.isEmpty()
                            || (input.isUsed && ! input.isUsed (item.originalPath)));
        if (! item.missing && ! item.unusable)
        {
            const int entryIndex = archive.indexOf (item.packagePath);
            // An entry the archive lacks adds no bytes here; the second loop finds no stream for
            // it and counts it as invalid.
            const auto declared = entryIndex >= 0 ? archive.getEntry (entryIndex).size : (std::int64_t) 0;
            const juce::File target (cache.getFullPathName() + "/" + item.remainder);
            if (! (target.existsAsFile() && target.getSize() == declared))
                neededBytes += declared;
        }
        looked.push_back (std::move (item));
    }
    if (neededBytes > 0)
    {
        const auto freeBytes = freeBytesOnVolumeOf (cache);
        if (neededBytes > freeBytes)
        {
            outcome.refused = true;
            outcome.error = insufficientSpaceRefusal (neededBytes, freeBytes, cache);
            return outcome;
        }
    }
    // Made only after the space check, so that a refusal leaves the disk as it was.
    cache.createDirectory();

    for (int i = 0; i < (int) looked.size(); ++i)
    {
        if (extractionCanceled (input.isCanceled))
        {
            outcome.canceled = true;
            outcome.error = input.cancelText;
            return outcome;
        }
        // Counts items, not bytes: the second of four stores 2 / 4 * 0.95 = 0.475, and the last
        // one 0.95.
        if (input.progress != nullptr)
            input.progress->store ((double) (i + 1) / (double) juce::jmax (1, (int) looked.size()) * 0.95);

        const auto& item = looked[(size_t) i];
        const auto& packagePath = item.packagePath;
        const auto& originalPath = item.originalPath;
        if (item.missing)
        {
            ++outcome.missing;
            continue;
        }
        if (item.unusable)
        {
            ++outcome.invalid;
            continue;
        }

        // Joined as text: a first segment "~" must not name a home folder.
        auto target = juce::File (cache.getFullPathName() + "/" + item.remainder);
        // A second guard behind the entry path rule: whatever the joined text resolves to must
        // still lie inside the cache.
        if (! target.isAChildOf (cache))
        {
            ++outcome.invalid;
            continue;
        }
        const int entryIndex = archive.indexOf (packagePath);
        const auto digestAt = input.verifiedDigests.find (packagePath);
        // An entry without a verified digest gets empty text, which holdsEntryBytes never accepts,
        // so an existing file is not reused for it.
        const auto digest = digestAt != input.verifiedDigests.end() ? digestAt->second : juce::String();
        // No file has size -1, so an entry absent from the archive can never match a file in the
        // cache.
        const auto entrySize = entryIndex >= 0 ? archive.getEntry (entryIndex).size : (std::int64_t) -1;

        PendingRegistration registration { originalPath, {}, item.originalFilename, {}, false, false };
        if (input.titleOf)
            registration.title = input.titleOf (item.originalFilename, originalPath);
        bool reused = false;
        if (target.existsAsFile())
        {
            if (holdsEntryBytes (target, entrySize, digest, input.isCanceled))
            {
                reused = true;
            }
            else
            {
                // Another package's file at this entry path, or one this
                // machine cannot prove: the entry gets a folder of its own.
                const auto folder = target.getParentDirectory();
                // The digest's first 16 digits give the same folder on each import, so a later run
                // can find and reuse the file. Without a digest, eight random digits keep it
                // apart.
                const auto distinct = digest.isNotEmpty() ? digest.substring (0, 16)
                                                          : juce::Uuid().toDashedString().substring (0, 8);
                // For the folder "0a1b2c3d" and a digest beginning "0011223344556677", the file
                // goes to "0a1b2c3d-0011223344556677", under its own name.
                target = juce::File (folder.getFullPathName() + "-" + distinct + "/" + target.getFileName());
                registration.keyedByContent = true;
                if (target.existsAsFile())
                {
                    if (! holdsEntryBytes (target, entrySize, digest, input.isCanceled))
                    {
                        ++outcome.invalid; // named for these bytes, holding others: left alone
                        continue;
                    }
                    reused = true;
                }
            }
        }

        if (! reused)
        {
            auto stream = entryIndex >= 0 ? archive.openEntry (entryIndex) : nullptr;
            if (stream == nullptr)
            {
                ++outcome.invalid;
                continue;
            }
            target.getParentDirectory().createDirectory();
            juce::String error;
            if (! publishExtractedMediaFile (*stream, target, error, input.isCanceled, input.cancelText,
                                             input.partialTag, input.namePartial))
            {
                // The cancel test is asked again instead of comparing texts. Files extracted so
                // far are not removed here; they stay listed in `outcome.pending`.
                if (extractionCanceled (input.isCanceled))
                {
                    outcome.canceled = true;
                    outcome.error = input.cancelText;
                    return outcome;
                }
                // As after a cancel, what was extracted before stays listed in `outcome.pending`.
                if (input.namePartial && error.startsWith ("The operation's record could not name"))
                {
                    outcome.refused = true;
                    outcome.error = error;
                    return outcome;
                }
                // A failed read points at the entry, not at this machine, so that item alone
                // becomes invalid and the loop goes on.
                if (! error.startsWith ("Package stream read failed"))
                {
                    // This machine could not write the file (a full disk, a
                    // folder it cannot create): the import is refused and
                    // what it wrote so far goes, never a pad left on the
                    // exporting machine's path.
                    removeMediaExtractedBy (outcome.pending);
                    // The failed file never reached `pending`, so removeMediaExtractedBy does not
                    // see the folder made for it; it goes here if nothing else is inside.
                    const auto folder = target.getParentDirectory();
                    if (folder.isDirectory() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                        folder.deleteFile();
                    outcome.refused = true;
                    outcome.error = importWriteFailure (target, error);
                    return outcome;
                }
                ++outcome.invalid;
                continue;
            }
        }

        ++(reused ? outcome.reused : outcome.copied);
        registration.file = target;
        // This flag is what lets removeMediaExtractedBy tell this run's files from those already
        // there.
        registration.extractedNow = ! reused;
        // If two items name the same original path, the later one wins here, while
        // `localToOriginal` keeps both of their files when these differ.
        outcome.originalToLocal[originalPath] = target;
        outcome.localToOriginal[target.getFullPathName()] = originalPath;
        // Moved last, since the fields above are set on it until here; items that were missing or
        // invalid never get this far.
        outcome.pending.push_back (std::move (registration));
    }
    return outcome;
}

} // namespace tarvelo
