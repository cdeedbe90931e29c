#include "packages/SetPackageImport.h"

#include "model/SQLiteDatabase.h"
#include "packages/ImportedSetMutation.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaRepointing.h"
#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveReader.h"
#include "packages/ZipEntryInputStream.h"

namespace tarvelo
{

namespace
{
constexpr std::int64_t maxImportMediaManifestBytes = 32 * 1024 * 1024;
constexpr int setCopyBlockBytes = 64 * 1024;
const char* const importCanceledText = "Package import canceled";

juce::String pathRewriteError (const ImportedSetMutationResult& rewrite)
{
    return rewrite.committed
               ? "The package's Cue media paths were updated but could not be stored safely, so the import was discarded: "
                     + rewrite.message
               : "The package's Cue media paths could not be updated safely, so it was not imported: " + rewrite.message;
}

// Copies the packaged Set into the staging file in 64 KiB blocks, refusing
// one that inflates past the cap. Deletes the staging file on failure.
bool copySetEntry (juce::InputStream& stream, const juce::File& staging, juce::String& error, const CancelToken& cancel)
{
    staging.deleteFile();
    bool ok = false;
    {
        juce::FileOutputStream out (staging, 16 * 1024);
        if (! out.openedOk())
        {
            error = "Could not open temp set file for write";
            return false;
        }
        juce::HeapBlock<char> block (setCopyBlockBytes);
        std::int64_t total = 0;
        for (;;)
        {
            if (cancel.isCancelled())
            {
                error = importCanceledText;
                break;
            }
            const auto read = stream.read (block.getData(), setCopyBlockBytes);
            if (read < 0 || (read == 0 && ! stream.isExhausted()))
            {
                error = "Package stream read failed";
                break;
            }
            if (read == 0)
            {
                ok = ! cancel.isCancelled();
                if (! ok)
                    error = importCanceledText;
                break;
            }
            total += read;
            if (total > SetPackage::maxSetDataBytes)
            {
                error = "This package appears incomplete or damaged and cannot be imported safely.";
                break;
            }
            if (! out.write (block.getData(), (size_t) read))
            {
                error = "Package stream write failed";
                break;
            }
        }
        out.flush();
        if (ok && out.getStatus().failed())
        {
            ok = false;
            error = "Package stream write failed";
        }
    }
    if (! ok)
        staging.deleteFile();
    return ok;
}

// Each media path's first cue name, from a real carts table only.
std::map<juce::String, juce::String> readCueNamesByPath (SQLiteDatabase& database)
{
    std::map<juce::String, juce::String> names;
    auto table = database.prepare ("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'carts';");
    if (! table || ! table.step())
        return names;
    auto rows = database.prepare ("SELECT file_path, name FROM carts WHERE file_path <> '' AND name <> '' ORDER BY id;");
    while (rows && rows.step())
        names.emplace (rows.columnText (0), rows.columnText (1));
    return names;
}
} // namespace

bool SetPackage::importSet (const juce::File& packageFile, const juce::File& destination, StagedSetImport& staged,
                            const juce::File& mediaFolder, ImportResult& result, juce::String& error,
                            std::atomic<double>* progress, const CancelToken& cancel)
{
    result = {};
    error = {};
    if (progress != nullptr)
        progress->store (0.0);
    if (cancel.isCancelled())
    {
        error = importCanceledText;
        return false;
    }
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };

    ZipArchiveReader archive (packageFile);
    const int setIndex = archive.isOpen() ? archive.indexOf ("set-data/set.tarvelo") : -1;
    if (setIndex < 0)
    {
        error = "Package is missing set-data/set.tarvelo";
        return false;
    }
    destination.getParentDirectory().createDirectory();
    auto stream = archive.openEntry (setIndex);
    if (stream == nullptr)
    {
        error = "Could not open set-data/set.tarvelo in archive";
        return false;
    }
    const auto staging = staged.getStagingFile();
    if (! copySetEntry (*stream, staging, error, cancel))
        return false;
    stream.reset();

    // The package may have changed since its preview: what is extracted is
    // what verifies now, and the digests prove files already in the cache.
    ChecksumVerification verification;
    verification.status = ChecksumVerification::Status::NoChecksumManifest;
    if (archive.indexOf (checksumManifestEntryPath) >= 0)
    {
        verification = verifyPackageChecksums (packageFile, nullptr, isCanceled, PackageReadEntries::forSetPackage());
        if (verification.canceled || cancel.isCancelled())
        {
            staging.deleteFile();
            error = importCanceledText;
            return false;
        }
        if (verification.status != ChecksumVerification::Status::Verified)
        {
            staging.deleteFile();
            error = "This package failed integrity validation and cannot be imported safely: " + verification.message;
            return false;
        }
    }

    std::map<juce::String, juce::String> cueNames;
    {
        SQLiteDatabase database;
        if (! database.openHardened (staging, true))
        {
            database.close();
            staging.deleteFile();
            error = "Package Set data failed a structural integrity check (corrupt or hostile database) and was not "
                    "imported.";
            return false;
        }
        database.setProgressHandler (isCanceled);
        cueNames = readCueNamesByPath (database);
        database.close();
    }
    juce::File (staging.getFullPathName() + "-wal").deleteFile();
    juce::File (staging.getFullPathName() + "-shm").deleteFile();
    if (cancel.isCancelled())
    {
        staging.deleteFile();
        error = importCanceledText;
        return false;
    }

    juce::var mediaManifest;
    if (mediaFolder != juce::File() && archive.indexOf (mediaManifestEntryPath) >= 0)
        (void) archive.readEntryJson (mediaManifestEntryPath, maxImportMediaManifestBytes, mediaManifest);
    if (mediaManifest.isObject())
    {
        PackageMediaExtractionInput input;
        input.cacheFolder = mediaFolder;
        input.verifiedDigests = verification.verifiedDigests;
        input.titleOf = [&cueNames] (const juce::String& originalFilename, const juce::String& originalPath)
        {
            const auto found = cueNames.find (originalPath);
            if (found != cueNames.end())
                return found->second;
            return originalFilename.upToLastOccurrenceOf (".", false, false);
        };
        input.isCanceled = isCanceled;
        input.progress = progress;
        input.cancelText = importCanceledText;
        auto media = extractPackageMedia (archive, mediaManifest, input);
        if (media.canceled || cancel.isCancelled())
        {
            staging.deleteFile();
            error = importCanceledText;
            return false;
        }
        result.mediaIncluded = media.included;
        result.mediaTotalCount = media.total;
        result.mediaReusedCount = media.reused;
        result.mediaCopiedCount = media.copied;
        result.mediaMissingCount = media.missing;
        result.mediaInvalidCount = media.invalid;
        result.pendingRegistrations = std::move (media.pending);
        result.pathMap = std::move (media.localToOriginal);

        if (! media.originalToLocal.empty())
        {
            std::map<juce::String, juce::String> originalToLocal;
            for (const auto& [original, local] : media.originalToLocal)
                originalToLocal[original] = local.getFullPathName();
            const auto rewrite = ImportedSetMutation::retargetFilePaths (staging, originalToLocal, isCanceled);
            if (! rewrite.ok)
            {
                staging.deleteFile();
                error = cancel.isCancelled() ? juce::String (importCanceledText) : pathRewriteError (rewrite);
                return false;
            }
            result.cuePathsRewritten = rewrite.writtenCount;
        }
    }
    return true;
}

bool retargetStagedSetMediaPaths (const juce::File& packageFile, const juce::File& destination,
                                  const juce::File& mediaFolder, const PackageLibraryIndex* libraryIndex,
                                  SetPackage::ImportResult& result, StagedSetImport& staged, juce::String& error,
                                  std::atomic<double>* progress, const CancelToken& cancel,
                                  const juce::File& stagingFile, SetImportRetainedFiles& retained)
{
    const auto staging = stagingFile != juce::File()
                             ? stagingFile
                             : juce::File (destination.getParentDirectory().getFullPathName() + "/"
                                           + destination.getFileNameWithoutExtension() + ".tmp-"
                                           + juce::Uuid().toDashedString() + ".tarvelo");
    StagedSetImport own (staging, destination);
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };

    auto fail = [&] (const juce::String& text)
    {
        error = text;
        const auto discarded = own.discard();
        error << keptFilesNote (discarded.retained);
        retained = discarded.retained;
        return false;
    };

    if (! SetPackage::importSet (packageFile, destination, own, mediaFolder, result, error, progress, cancel))
        return fail (error);

    if (libraryIndex != nullptr && result.mediaIncluded && ! result.pendingRegistrations.empty())
    {
        PackageMediaOutcome outcome;
        outcome.reused = result.mediaReusedCount;
        outcome.copied = result.mediaCopiedCount;
        outcome.pending = std::move (result.pendingRegistrations);
        outcome.localToOriginal = std::move (result.pathMap);
        const auto extractedToLibrary = repointToLibraryMedia (*libraryIndex, outcome, isCanceled);
        result.mediaReusedCount = outcome.reused;
        result.mediaCopiedCount = outcome.copied;
        result.pendingRegistrations = std::move (outcome.pending);
        result.pathMap = std::move (outcome.localToOriginal);
        if (! extractedToLibrary.empty())
        {
            const auto rewrite = ImportedSetMutation::retargetFilePaths (staging, extractedToLibrary, isCanceled);
            if (! rewrite.ok)
                return fail (cancel.isCancelled() ? juce::String (importCanceledText) : pathRewriteError (rewrite));
        }
    }

    if (cancel.isCancelled())
        return fail (importCanceledText);
    staged = std::move (own);
    return true;
}

} // namespace tarvelo
