/*
 * Unpacks a Set package into a staging file and points its cues at media on this machine.
 * importSet checks space and checksums, copies the database out, inspects it, extracts the media
 * and rewrites the cue paths from the packaged ones to the cache. retargetStagedSetMediaPaths
 * wraps it: it owns the staging file, moves cues on to matching library files in a second rewrite,
 * and hands the staged import to the caller on success. Both rewrites work on the staging file, so
 * the destination is not written here. One cancel flag is shared by all the steps.
 */
#include "packages/SetPackageImport.h"

#include "model/SQLiteDatabase.h"
#include "packages/ImportedSetMutation.h"
#include "packages/PackageMediaExtraction.h"
#include "packages/SetFileRemoval.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageMediaRepointing.h"
#include "packages/PackageMediaWriting.h"
#include "packages/ZipArchiveReader.h"
#include "packages/ZipEntryInputStream.h"

#include <set>

namespace tarvelo
{

namespace
{
// 33,554,432 bytes, the limit handed to the JSON reader for the media manifest.
constexpr std::int64_t maxImportMediaManifestBytes = 32 * 1024 * 1024;
constexpr int setCopyBlockBytes = 64 * 1024;
const char* const importCanceledText = "Package import canceled";

// `committed` tells whether the new paths had already reached the database when the rewrite
// failed. Either way the import is given up; just the wording differs.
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
    // juce::FileOutputStream opens an existing file at its end, so leftovers would stay in front
    // of the new data.
    staging.deleteFile();
    bool ok = false;
    {
        // The scope closes the file before the deletion below; Windows does not delete a file that
        // is still open this way.
        juce::FileOutputStream out (staging, 16 * 1024);
        if (! out.openedOk())
        {
            error = importWriteFailure (staging, out.getStatus().getErrorMessage().isNotEmpty()
                                                     ? out.getStatus().getErrorMessage()
                                                     : juce::String ("it could not be created"));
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
            // A read of 0 bytes is the end only if the stream also says it is exhausted; otherwise
            // it counts as a failed read, so a stalled entry is not taken for a complete Set. With
            // full blocks, a Set of 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes, then
            // 0.
            const auto read = stream.read (block.getData(), setCopyBlockBytes);
            if (read < 0 || (read == 0 && ! stream.isExhausted()))
            {
                error = "Package stream read failed";
                break;
            }
            if (read == 0)
            {
                // Looks at the cancel once more, since it may have come during the last read.
                ok = ! cancel.isCancelled();
                if (! ok)
                    error = importCanceledText;
                break;
            }
            // Counts the bytes that really come out, not the size the archive declares, and does
            // so before the write, so the block that crosses the cap is not written.
            total += read;
            if (total > SetPackage::maxSetDataBytes)
            {
                error = "This package appears incomplete or damaged and cannot be imported safely.";
                break;
            }
            if (! out.write (block.getData(), (size_t) read))
            {
                error = importWriteFailure (staging, out.getStatus().getErrorMessage().isNotEmpty()
                                                         ? out.getStatus().getErrorMessage()
                                                         : juce::String ("the write failed"));
                break;
            }
        }
        // Empties the 16 KiB buffer first; without it the length compared below could fall short
        // of `total` for a good copy.
        out.flush();
        // A last block written only in part leaves no error behind: the
        // file's length tells.
        if (ok && (out.getStatus().failed() || staging.getSize() != total))
        {
            ok = false;
            error = importWriteFailure (staging, out.getStatus().getErrorMessage().isNotEmpty()
                                                     ? out.getStatus().getErrorMessage()
                                                     : juce::String ("only part of it was written"));
        }
    }
    if (! ok)
        staging.deleteFile();
    return ok;
}

// Each media path's first cue name, and every path a cue pad plays, from a
// real carts table only.
void readCuePaths (SQLiteDatabase& database, std::map<juce::String, juce::String>& names,
                   std::set<juce::String>& usedPaths)
{
    // A Set without a carts table leaves both containers empty, and the import goes on with file
    // names as titles.
    auto table = database.prepare ("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'carts';");
    if (! table || ! table.step())
        return;
    // The order by id together with emplace, which keeps an existing key, makes the lowest id with
    // a name win. If one path has the rows 3 "", 5 "Intro" and 9 "Outro", its name is "Intro". The
    // path counts as used even when no row names it.
    auto rows = database.prepare ("SELECT file_path, name FROM carts WHERE file_path <> '' ORDER BY id;");
    while (rows && rows.step())
    {
        const auto path = rows.columnText (0);
        usedPaths.insert (path);
        if (const auto name = rows.columnText (1); name.isNotEmpty())
            names.emplace (path, name);
    }
}

// How many triggers and views the packaged Set defines: a Set of this
// program has none, so one that does could run its own code during the
// import.
int countSchemaCode (SQLiteDatabase& database)
{
    // -1 means the schema could not be read, which the caller reports as damage, unlike a positive
    // count, which it reports as a refusal with the number.
    auto count = database.prepare ("SELECT COUNT(*) FROM sqlite_schema WHERE type IN ('trigger', 'view');");
    if (! count || ! count.step())
        return -1;
    return (int) count.columnInt64 (0);
}

// The free space of the volume `folder` is on (its nearest existing
// ancestor's).
std::int64_t freeBytesNear (juce::File folder)
{
    // The folder may not exist yet, so the loop climbs until one does. A root is its own parent,
    // which ends the loop when nothing on the way exists.
    while (! folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    return folder.getBytesFreeOnVolume();
}
} // namespace

// On true the staging file holds the Set with its cue paths pointing into `mediaFolder`, and
// `result` carries the counts and the pending registrations. On false `error` is set, and `result`
// may be partly filled, because the last rewrite can still fail after the counts are in. `staged`
// is asked only for its file path here; its owner is the caller.
bool SetPackage::importSet (const juce::File& packageFile, const juce::File& destination, StagedSetImport& staged,
                            const juce::File& mediaFolder, ImportResult& result, juce::String& error,
                            std::atomic<double>* progress, const CancelToken& cancel,
                            const ImportTemporaryNaming& naming)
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
    // The lambda keeps its own handle on the flag. The same test goes to the checksum pass, the
    // SQLite connection, the media extraction and the rewrite, so a cancel can reach each of them
    // while it runs.
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };

    ZipArchiveReader archive (packageFile);
    // -1 stands both for an archive that does not open and for one without the Set entry, so the
    // two share one message.
    const int setIndex = archive.isOpen() ? archive.indexOf ("set-data/set.tarvelo") : -1;
    if (setIndex < 0)
    {
        error = "Package is missing set-data/set.tarvelo";
        return false;
    }
    const auto staging = staged.getStagingFile();
    // This is the declared size, good for refusing early; copySetEntry counts the real bytes
    // later. A Set exactly as large as the free space passes.
    const auto setBytes = archive.getEntry (setIndex).size;
    if (const auto freeBytes = freeBytesNear (staging.getParentDirectory()); setBytes > freeBytes)
    {
        error = insufficientSpaceRefusal (setBytes, freeBytes, staging.getParentDirectory());
        return false;
    }
    juce::var mediaManifest;
    // Without a media folder the manifest is not read, `mediaManifest` stays void and the whole
    // media block below is skipped: the Set comes in with its packaged paths.
    if (mediaFolder != juce::File() && archive.indexOf (mediaManifestEntryPath) >= 0)
        (void) archive.readEntryJson (mediaManifestEntryPath, maxImportMediaManifestBytes, mediaManifest);
    if (const auto refusal = checkDeclaredMediaFits (archive, mediaManifest, mediaFolder, 0); refusal.isNotEmpty())
    {
        error = refusal;
        return false;
    }

    // The package may have changed since its preview: what is extracted is
    // what verifies now, and the digests prove files already in the cache.
    // Nothing is written before it verifies.
    ChecksumVerification verification;
    verification.status = ChecksumVerification::Status::NoChecksumManifest;
    if (archive.indexOf (checksumManifestEntryPath) >= 0)
    {
        verification = verifyPackageChecksums (packageFile, nullptr, isCanceled, PackageReadEntries::forSetPackage());
        // Tested before the status, because a verification cut short by a cancel must not be
        // reported as a damaged package.
        if (verification.canceled || cancel.isCancelled())
        {
            error = importCanceledText;
            return false;
        }
        if (verification.status != ChecksumVerification::Status::Verified)
        {
            error = "This package failed integrity validation and cannot be imported safely: " + verification.message;
            return false;
        }
    }

    destination.getParentDirectory().createDirectory();
    auto stream = archive.openEntry (setIndex);
    if (stream == nullptr)
    {
        error = "Could not open set-data/set.tarvelo in archive";
        return false;
    }
    if (! copySetEntry (*stream, staging, error, cancel))
        return false;
    stream.reset();

    std::map<juce::String, juce::String> cueNames;
    std::set<juce::String> usedPaths;
    {
        SQLiteDatabase database;
        const bool opened = database.openHardened (staging, true);
        // -1 also when the file did not open, so the tests below treat both as damage.
        const int schemaCode = opened ? countSchemaCode (database) : -1;
        // Cues are read only once the schema has proved free of triggers and views, so no packaged
        // view runs in place of a table.
        if (opened && schemaCode == 0)
        {
            // A cancel can end the cue queries early and leave the maps incomplete; the cancel
            // check after this block returns before they are used.
            database.setProgressHandler (isCanceled);
            readCuePaths (database, cueNames, usedPaths);
        }
        // Closed before the refusal below removes the file, and before the side files are deleted.
        database.close();
        if (! opened || schemaCode != 0)
        {
            removeSetFileWithCompanions (staging);
            error = ! opened || schemaCode < 0
                        ? juce::String ("Package Set data failed a structural integrity check (corrupt or hostile "
                                        "database) and was not imported.")
                        : "The packaged Set defines " + juce::String (schemaCode)
                              + " SQLite trigger(s) or view(s); a Tarvelo Set defines none, so this package could run "
                                "its own code during the import and was refused.";
            return false;
        }
    }
    juce::File (staging.getFullPathName() + "-wal").deleteFile();
    juce::File (staging.getFullPathName() + "-shm").deleteFile();
    if (cancel.isCancelled())
    {
        staging.deleteFile();
        error = importCanceledText;
        return false;
    }

    if (mediaManifest.isObject())
    {
        PackageMediaExtractionInput input;
        input.cacheFolder = mediaFolder;
        input.verifiedDigests = verification.verifiedDigests;
        // Cues are looked up by the path stored in the package, which is why the names are read
        // before any rewrite. A file no named cue plays gets its file name up to the last dot:
        // "Song.live.wav" becomes "Song.live".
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
        // Compares with the packaged paths, exactly as the carts table spells them.
        input.isUsed = [&usedPaths] (const juce::String& originalPath) { return usedPaths.count (originalPath) > 0; };
        input.partialTag = naming.tag;
        input.namePartial = naming.name;
        auto media = extractPackageMedia (archive, mediaManifest, input);
        // Cancel and refusal part ways here: a refusal also removes the media this import
        // extracted, a cancel deletes just the staging file.
        if (media.canceled || cancel.isCancelled())
        {
            staging.deleteFile();
            error = importCanceledText;
            return false;
        }
        if (media.refused)
        {
            removeMediaExtractedBy (media.pending);
            staging.deleteFile();
            error = media.error;
            return false;
        }
        result.mediaIncluded = media.included;
        result.mediaTotalCount = media.total;
        result.mediaReusedCount = media.reused;
        result.mediaCopiedCount = media.copied;
        result.mediaMissingCount = media.missing;
        result.mediaInvalidCount = media.invalid;
        // Moved, so `media.pending` is not to be used after this; the cleanup further down works
        // from `result`.
        result.pendingRegistrations = std::move (media.pending);
        result.pathMap = std::move (media.localToOriginal);

        // An empty map means no cue has a new path, and the staging file stays as it was copied.
        if (! media.originalToLocal.empty())
        {
            std::map<juce::String, juce::String> originalToLocal;
            for (const auto& [original, local] : media.originalToLocal)
                originalToLocal[original] = local.getFullPathName();
            // The first rewrite: a cue on "D:/a.wav" whose file was extracted to "/cache/a.wav"
            // now plays the latter. The keys must be the packaged paths, so this runs once, on the
            // untouched copy.
            const auto rewrite = ImportedSetMutation::retargetFilePaths (staging, originalToLocal, isCanceled);
            if (! rewrite.ok)
            {
                staging.deleteFile();
                // The cancel test is also handed to the rewrite, so a failure with the flag set is
                // reported as a cancel and not as a path error.
                if (cancel.isCancelled())
                {
                    error = importCanceledText;
                }
                else
                {
                    removeMediaExtractedBy (result.pendingRegistrations);
                    error = pathRewriteError (rewrite);
                }
                return false;
            }
            result.cuePathsRewritten = rewrite.writtenCount;
        }
    }
    return true;
}

// Runs the whole import on a staging file it owns until the end. `staged` is assigned in the last
// step alone, so on false it keeps what the caller had in it. A null `libraryIndex` leaves the
// cues on the extracted files.
bool retargetStagedSetMediaPaths (const juce::File& packageFile, const juce::File& destination,
                                  const juce::File& mediaFolder, const PackageLibraryIndex* libraryIndex,
                                  SetPackage::ImportResult& result, StagedSetImport& staged, juce::String& error,
                                  std::atomic<double>* progress, const CancelToken& cancel,
                                  const juce::File& stagingFile, SetImportRetainedFiles& retained,
                                  const ImportTemporaryNaming& naming)
{
    // Without a given file the staging name is made beside the destination, so both lie in the
    // same folder: "/sets/Gala.tarvelo" gives "/sets/Gala.tmp-", a new UUID and ".tarvelo".
    const auto staging = stagingFile != juce::File()
                             ? stagingFile
                             : juce::File (destination.getParentDirectory().getFullPathName() + "/"
                                           + destination.getFileNameWithoutExtension() + ".tmp-"
                                           + juce::Uuid().toDashedString() + ".tarvelo");
    StagedSetImport own (staging, destination);
    const auto isCanceled = [flag = cancel.sharedFlag()] { return flag->load(); };

    // The one way out on failure after `own` exists: it discards the staging file, adds a note on
    // files that could not be removed to the message, and passes them on in `retained`.
    auto fail = [&] (const juce::String& text)
    {
        error = text;
        const auto discarded = own.discard();
        error << keptFilesNote (discarded.retained);
        retained = discarded.retained;
        return false;
    };

    if (! SetPackage::importSet (packageFile, destination, own, mediaFolder, result, error, progress, cancel, naming))
        return fail (error);

    if (libraryIndex != nullptr && result.mediaIncluded && ! result.pendingRegistrations.empty())
    {
        // The media state is moved out of `result` for the repointing and must be moved back
        // before the next failure check, since the cleanup there reads the pending registrations
        // from `result`.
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
            // The second rewrite starts from what the first one wrote, so its keys are the
            // extracted paths: the cue on "/cache/a.wav" moves to, say, "/library/a.wav".
            const auto rewrite = ImportedSetMutation::retargetFilePaths (staging, extractedToLibrary, isCanceled);
            if (! rewrite.ok)
            {
                // As in importSet, a cancel does not remove the extracted media, while a real
                // rewrite failure does.
                if (! cancel.isCancelled())
                    removeMediaExtractedBy (result.pendingRegistrations);
                return fail (cancel.isCancelled() ? juce::String (importCanceledText) : pathRewriteError (rewrite));
            }
        }
    }

    // The last point at which a cancel still discards the import; after the move the staging file
    // belongs to the caller.
    if (cancel.isCancelled())
        return fail (importCanceledText);
    staged = std::move (own);
    return true;
}

} // namespace tarvelo
