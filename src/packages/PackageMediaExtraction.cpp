#include "packages/PackageMediaExtraction.h"

#include "packages/FileReplacement.h"
#include "packages/PackageIntegrity.h"
#include "packages/PackageMediaEntryPath.h"
#include "packages/SiblingTempFile.h"
#include "packages/ZipArchiveReader.h"

namespace tarvelo
{

namespace
{
constexpr int extractionBlockBytes = 64 * 1024;
constexpr int extractionFileBufferBytes = 16 * 1024;

bool extractionCanceled (const std::function<bool()>& isCanceled) { return isCanceled && isCanceled(); }

// Copies the stream into `partial`; false with `error` set, the partial file
// deleted.
bool copyPackageStreamToFile (juce::InputStream& source, const juce::File& partial, juce::String& error,
                              const std::function<bool()>& isCanceled, const juce::String& cancelText)
{
    if (extractionCanceled (isCanceled))
    {
        error = cancelText;
        return false;
    }
    partial.getParentDirectory().createDirectory();
    partial.deleteFile();

    auto fail = [&] (const juce::String& text)
    {
        error = text;
        return false;
    };
    bool copied = false;
    {
        juce::FileOutputStream out (partial, extractionFileBufferBytes);
        if (! out.openedOk())
            return fail ("Could not open temp package file for write");
        juce::HeapBlock<char> block (extractionBlockBytes);
        auto* zipStream = dynamic_cast<ZipEntryInputStream*> (&source);
        for (;;)
        {
            if (extractionCanceled (isCanceled))
            {
                error = cancelText;
                break;
            }
            const auto read = source.read (block.get(), extractionBlockBytes);
            if (read < 0 || (zipStream != nullptr && zipStream->hasFailed()))
            {
                error = "Package stream read failed";
                break;
            }
            if (read == 0)
            {
                out.flush();
                if (! out.getStatus().wasOk())
                    error = "Package stream write failed";
                else if (extractionCanceled (isCanceled))
                    error = cancelText;
                else
                    copied = true;
                break;
            }
            if (! out.write (block.get(), (size_t) read))
            {
                error = "Package stream write failed";
                break;
            }
        }
    }
    if (! copied)
        partial.deleteFile();
    return copied;
}

// A file already in the cache holds the entry's bytes: same size, and the
// digest the checksum manifest verified.
bool holdsEntryBytes (const juce::File& file, std::int64_t entrySize, const juce::String& verifiedDigest,
                      const std::function<bool()>& isCanceled)
{
    return verifiedDigest.isNotEmpty() && file.getSize() == entrySize
           && packageIntegrity::sha256OfFile (file, isCanceled) == verifiedDigest;
}
} // namespace

bool publishExtractedMediaFile (juce::InputStream& source, const juce::File& target, juce::String& error,
                                const std::function<bool()>& isCanceled, const juce::String& cancelText)
{
    if (target.existsAsFile())
        return true;
    const auto partial = makeSiblingTempFile (target, ".partial");
    if (! copyPackageStreamToFile (source, partial, error, isCanceled, cancelText))
        return false;
    if (extractionCanceled (isCanceled))
    {
        error = cancelText;
        partial.deleteFile();
        return false;
    }
    if (target.existsAsFile() || FileMover::system().moveWithoutReplacing (partial, target))
    {
        partial.deleteFile();
        return true;
    }
    partial.deleteFile();
    if (target.existsAsFile())
        return true;
    error = "Could not publish extracted package media cache file";
    return false;
}

PackageMediaOutcome extractPackageMedia (const ZipArchiveReader& archive, const juce::var& mediaManifest,
                                         const PackageMediaExtractionInput& input)
{
    PackageMediaOutcome outcome;
    const auto* items = mediaManifest.getDynamicObject() != nullptr ? mediaManifest["items"].getArray() : nullptr;
    if (items == nullptr)
        return outcome;
    outcome.included = true;
    outcome.total = items->size();
    const auto& cache = input.cacheFolder;
    cache.createDirectory();

    for (int i = 0; i < items->size(); ++i)
    {
        if (extractionCanceled (input.isCanceled))
        {
            outcome.canceled = true;
            outcome.error = input.cancelText;
            return outcome;
        }
        if (input.progress != nullptr)
            input.progress->store ((double) (i + 1) / (double) juce::jmax (1, items->size()) * 0.95);

        const auto& item = items->getReference (i);
        const auto packagePath = item["package_path"].isString() ? item["package_path"].toString() : juce::String();
        const auto originalPath = item["original_path"].isString() ? item["original_path"].toString() : juce::String();
        const auto originalFilename = item["original_filename"].isString() ? item["original_filename"].toString()
                                                                           : juce::String();
        if (item["missing"].isBool() && (bool) item["missing"])
        {
            ++outcome.missing;
            continue;
        }
        const auto remainder = usableMediaEntryRemainder (packagePath);
        if (originalPath.isEmpty() || remainder.isEmpty())
        {
            ++outcome.invalid;
            continue;
        }

        // Joined as text: a first segment "~" must not name a home folder.
        auto target = juce::File (cache.getFullPathName() + "/" + remainder);
        if (! target.isAChildOf (cache))
        {
            ++outcome.invalid;
            continue;
        }
        const int entryIndex = archive.indexOf (packagePath);
        const auto digestAt = input.verifiedDigests.find (packagePath);
        const auto digest = digestAt != input.verifiedDigests.end() ? digestAt->second : juce::String();
        const auto entrySize = entryIndex >= 0 ? archive.getEntry (entryIndex).size : (std::int64_t) -1;

        PendingRegistration registration { originalPath, {}, originalFilename, {}, false, false };
        if (input.titleOf)
            registration.title = input.titleOf (originalFilename, originalPath);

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
                const auto distinct = digest.isNotEmpty() ? digest.substring (0, 16)
                                                          : juce::Uuid().toDashedString().substring (0, 8);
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
            if (! publishExtractedMediaFile (*stream, target, error, input.isCanceled, input.cancelText))
            {
                if (extractionCanceled (input.isCanceled))
                {
                    outcome.canceled = true;
                    outcome.error = input.cancelText;
                    return outcome;
                }
                ++outcome.invalid;
                continue;
            }
        }

        ++(reused ? outcome.reused : outcome.copied);
        registration.file = target;
        registration.extractedNow = ! reused;
        outcome.originalToLocal[originalPath] = target;
        outcome.localToOriginal[target.getFullPathName()] = originalPath;
        outcome.pending.push_back (std::move (registration));
    }
    return outcome;
}

} // namespace tarvelo
