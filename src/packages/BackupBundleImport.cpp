/*
 * Checks a backup archive and unpacks it into a staging folder, giving a plan that a restore can
 * act on; nothing is put in its final place here. buildImportPlan drives the work: checksums
 * first, then manifest and descriptor, then one entry at a time through stageBackupPackageEntry,
 * with databases and settings checked once they are staged. The paths from readChecksumManifest
 * are the gate for staging: an entry they do not name is refused. Refusals run through one lambda
 * that empties the plan, so a caller gets a complete plan or an empty one.
 */
#include "packages/BackupBundleImport.h"

#include "packages/BackupDatabaseChecks.h"
#include "packages/BackupMediaFolders.h"
#include "packages/GuardedJson.h"
#include "packages/PackageChecksums.h"
#include "packages/PackageEntryPath.h"
#include "packages/PackageOperationIds.h"
#include "packages/ZipArchiveReader.h"
#include "settings/SettingsKeys.h"

namespace tarvelo::BackupBundlePackage
{
namespace
{

// Caps of the JSON entries read whole: a manifest is a few hundred bytes; a
// descriptor lists every media and cache file (70,000 of them fit well).
constexpr std::int64_t maxBackupManifestBytes = 1024 * 1024;
constexpr std::int64_t maxBackupDescriptorBytes = 64 * 1024 * 1024;
constexpr std::int64_t maxBackupSettingsBytes = 16 * 1024 * 1024;
// Unpacking holds one block of 128 KiB at a time whatever the entry's size, and the token is
// looked at once for each block.
constexpr int stageReadBlockBytes = 131072;
constexpr size_t stageWriteBufferBytes = 32768;

// Only a JSON number counts: a missing key, a boolean or a number written as text such as "12"
// gives 0. A fractional number loses its fraction, so 3.7 reads as 3.
std::int64_t backupJsonInt64 (const juce::var& object, const char* key)
{
    const auto value = object.getProperty (key, {});
    return value.isInt() || value.isInt64() || value.isDouble() ? (juce::int64) value : 0;
}

} // namespace

juce::File backupImportStagingFolder (const juce::File& appDataRoot)
{
    return appDataRoot.getChildFile ("staging").getChildFile ("backup-import");
}

juce::File backupImportStagingFolderFor (const juce::File& stagingRoot, const juce::String& operationId)
{
    return stagingRoot.getChildFile ("backup-import-" + (operationId.isNotEmpty() ? operationId : makeDashedUuid()));
}

// Gives the paths only; the digests are compared by verifyPackageChecksums, which buildImportPlan
// runs before this. One bad line refuses the whole list and leaves paths empty, and a path listed
// twice is held once.
bool readChecksumManifest (const juce::File& package, std::set<juce::String>& paths, juce::String& error)
{
    paths.clear();
    error.clear();
    ZipArchiveReader archive (package);
    juce::String text;
    if (! archive.isOpen() || archive.indexOf (checksumManifestEntryPath) < 0
        || archive.readEntryText (checksumManifestEntryPath, maxChecksumManifestBytes, text).failed())
    {
        error = "Backup package checksum manifest is missing.";
        return false;
    }
    juce::StringArray lines;
    lines.addLines (text);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.isEmpty() || trimmed.startsWithChar ('#'))
            continue;
        // A usual line is 64 digest characters, two spaces and the path: split is 64 and the path
        // starts at 66. With a single space it starts at 65. A line without any space is refused
        // below.
        auto split = line.indexOf ("  ");
        int separatorLength = 2;
        if (split <= 0)
        {
            split = line.indexOfChar (' ');
            separatorLength = 1;
        }
        const auto digest = split > 0 ? line.substring (0, split).trim().toLowerCase() : juce::String();
        const auto path = split > 0 ? line.substring (split + separatorLength).trim() : juce::String();
        if (split <= 0 || digest.length() != 64 || ! isSafePackageEntryPath (path))
        {
            paths.clear();
            error = "Backup package checksum manifest contains an invalid entry.";
            return false;
        }
        paths.insert (path);
    }
    return true;
}

// Fills summary before judging it, so after a refused format or type it still describes the
// package. A missing file, an unreadable archive and a manifest that is no JSON object share the
// first message, since each fails the isObject test.
bool readManifest (const juce::File& package, ManifestSummary& summary, juce::String& error)
{
    summary = {};
    error.clear();
    juce::var json;
    if (package.existsAsFile())
    {
        ZipArchiveReader archive (package);
        if (archive.isOpen())
            archive.readEntryJson (manifestEntryPath, maxBackupManifestBytes, json);
    }
    if (! json.isObject())
    {
        error = "This backup package appears incomplete or damaged.";
        return false;
    }
    summary.packageId = json.getProperty ("package_id", {}).toString();
    summary.packageType = json.getProperty ("package_type", {}).toString();
    summary.formatVersion = json.getProperty ("package_format_version", {}).toString();
    summary.backupName = json.getProperty ("backup_name", {}).toString();
    summary.exportedAt = json.getProperty ("exported_at", {}).toString();
    summary.appVersion = json.getProperty ("app_version", {}).toString();
    summary.setCount = (int) backupJsonInt64 (json, "set_count");
    summary.skippedSetCount = (int) backupJsonInt64 (json, "skipped_set_count");
    summary.mediaFileCount = (int) backupJsonInt64 (json, "media_file_count");
    summary.missingMediaFileCount = (int) backupJsonInt64 (json, "missing_media_file_count");
    summary.optimisationCacheFileCount = (int) backupJsonInt64 (json, "optimisation_cache_file_count");
    summary.settingsKeyCount = (int) backupJsonInt64 (json, "settings_key_count");
    summary.mediaDatabaseIncluded = (bool) json.getProperty ("media_db_included", false);
    summary.mediaFilesIncluded = (bool) json.getProperty ("media_files_included", false);
    summary.optimisationCacheIncluded = (bool) json.getProperty ("optimisation_cache_included", false);

    const auto version = summary.formatVersion;
    // Only the part before the first dot decides: "1.4" gives "1" and passes, "2" and "2.0" are
    // refused.
    const auto major = version.containsChar ('.') ? version.upToFirstOccurrenceOf (".", false, false) : version;
    if (major != "1")
    {
        error = "This backup was created by a newer Tarvelo package format.";
        return false;
    }
    if (summary.packageType != backupPackageTypeId)
    {
        error = "This package type is not a Tarvelo Backup Package.";
        return false;
    }
    return true;
}

// Unpacks one entry to target, replacing what is there. On false, error holds the reason, and a
// file whose writing had begun is closed and deleted, so no half-written entry stays behind.
bool stageBackupPackageEntry (const ZipArchiveReader& archive, int entryIndex, const juce::File& target,
                              const CancelToken& cancel, juce::String& error)
{
    if (cancel.isCancelled())
    {
        error = importCanceledText;
        return false;
    }
    auto input = archive.openEntry (entryIndex);
    if (input == nullptr || ! input->openedOk())
    {
        error = "Could not read backup package entry.";
        return false;
    }
    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
    {
        error = "Could not create backup import staging folder: " + folder.getFullPathName();
        return false;
    }
    // FileOutputStream writes on at the end of an existing file, so without this an older copy
    // would stay in front of the new bytes.
    target.deleteFile();
    auto output = std::make_unique<juce::FileOutputStream> (target, stageWriteBufferBytes);
    if (! output->openedOk())
    {
        error = "Could not write backup import staging file: " + target.getFullPathName();
        return false;
    }
    const auto failWith = [&] (const juce::String& text)
    {
        // Closed before it is deleted, because Windows does not delete a file that is still open
        // this way.
        output.reset();
        target.deleteFile();
        error = text;
        return false;
    };
    juce::HeapBlock<char> block (stageReadBlockBytes);
    while (! input->isExhausted())
    {
        if (cancel.isCancelled())
            return failWith (importCanceledText);
        const auto got = input->read (block.get(), stageReadBlockBytes);
        if (got < 0 || input->hasFailed())
            return failWith ("Could not read backup package entry.");
        // Zero bytes from a stream that does not report its end would otherwise repeat forever;
        // the test after the loop then decides whether that was a failure.
        if (got == 0)
            break;
        if (! output->write (block.get(), (size_t) got))
            return failWith ("Could not write backup import staging file: " + target.getFullPathName());
    }
    if (input->hasFailed())
        return failWith ("Could not read backup package entry.");
    // The last bytes may still sit in the buffer, and a full disk may show only when they are
    // written, so the status is read after the flush.
    output->flush();
    if (output->getStatus().failed())
        return failWith ("Could not write backup import staging file: " + target.getFullPathName());
    // Closes the file before returning, so SQLite can open a staged database at once.
    output.reset();
    return true;
}

// All or nothing: pairs are gathered in a local and handed over at the end, so one key outside the
// allowlist leaves values empty. Values are read as text, so a JSON number 3 becomes "3".
bool readBackupSettingsPayload (const juce::String& jsonText, SettingsValues& values, juce::String& error)
{
    values = {};
    error.clear();
    juce::var json;
    if (parseGuardedJson (jsonText, json).failed() || ! json.isObject())
    {
        error = "Backup settings payload is damaged.";
        return false;
    }
    const auto members = json.getProperty ("values", {});
    auto* object = members.getDynamicObject();
    if (object == nullptr)
    {
        error = "Backup settings payload is missing values.";
        return false;
    }
    SettingsValues read;
    for (const auto& member : object->getProperties())
    {
        const auto key = member.name.toString();
        if (key != settings_key::processingPreset && key != settings_key::midiBindings && ! isMachineLocalSettingsKey (key))
        {
            error = "Backup settings payload contains an unsupported key: " + key;
            return false;
        }
        read.set (key, member.value.toString());
    }
    values = std::move (read);
    return true;
}

bool buildImportPlan (const juce::File& package, const juce::File& stagingFolder, ImportPlan& plan, juce::String& error,
                      std::atomic<double>* progress, const CancelToken& cancel,
                      const std::function<void (const juce::String&)>& onStage)
{
    error.clear();
    // The old plan must give up its staging folder while it still knows it; the next line replaces
    // it with a blank one.
    plan.discardStaging();
    plan = ImportPlan();
    const BackupStepReport report { progress, onStage };
    // Every refusal leaves an empty plan with nothing staged.
    const auto refuse = [&] (const juce::String& text)
    {
        // text can be error itself, as in refuse (error), so error must not be cleared before the
        // last assignment. Texts that name a row of the plan are built before the call and survive
        // the reset, but the row is gone afterwards: callers must return at once.
        plan.discardStaging();
        plan = ImportPlan();
        error = text;
        return false;
    };
    const auto canceled = [&]
    {
        report.setProgress (0.0);
        return refuse (importCanceledText);
    };
    report.setProgress (0.0);
    if (cancel.isCancelled())
        return canceled();

    report.stage ("Verifying backup package...");
    // The whole check comes before anything is unpacked, so a package that fails it never gets as
    // far as the staging folder.
    const auto verification = verifyPackageChecksums (package, progress, [&cancel] { return cancel.isCancelled(); },
                                                      PackageReadEntries::forBackupBundle());
    if (verification.canceled || cancel.isCancelled())
        return canceled();
    if (verification.status != ChecksumVerification::Status::Verified)
    {
        juce::String text ("Backup package integrity verification failed");
        if (verification.message.isNotEmpty())
            text << ": " << verification.message;
        if (verification.noChecksumManifest || verification.status == ChecksumVerification::Status::NoChecksumManifest)
            text << ": missing checksum manifest";
        if (! verification.mismatched.isEmpty())
            text << " mismatched=" << verification.mismatched.joinIntoString (",");
        if (! verification.missing.isEmpty())
            text << " missing=" << verification.missing.joinIntoString (",");
        if (! verification.invalidEntries.isEmpty())
            text << " invalid=" << verification.invalidEntries.joinIntoString (",");
        return refuse (text);
    }

    std::set<juce::String> listed;
    if (! readChecksumManifest (package, listed, error))
        return refuse (error);
    // Both are read before stageRequiredEntry comes into play, so their presence in the checksum
    // list is tested here on its own.
    for (const auto* required : { manifestEntryPath, descriptorEntryPath })
        if (listed.count (required) == 0)
            return refuse ("Backup package checksum manifest is missing required entry: " + juce::String (required));
    ManifestSummary summary;
    if (! readManifest (package, summary, error))
        return refuse (error);
    if (cancel.isCancelled())
        return canceled();

    ZipArchiveReader archive (package);
    juce::var descriptor;
    if (! archive.isOpen() || archive.indexOf (descriptorEntryPath) < 0)
        return refuse ("This backup package is missing its restore descriptor.");
    if (archive.readEntryJson (descriptorEntryPath, maxBackupDescriptorBytes, descriptor).failed() || ! descriptor.isObject())
        return refuse ("This backup package restore descriptor is damaged.");
    if (descriptor.getProperty ("package_type", {}).toString() != backupPackageTypeId)
        return refuse ("This package type is not a Tarvelo Backup Package.");

    // Created only after the package has passed the checks above, and given to plan.staging at
    // once, so a later refusal can discard it.
    if (! stagingFolder.createDirectory())
        return refuse ("Could not create backup import staging folder.");
    plan.staging->set (stagingFolder);
    plan.packageFile = package;
    plan.summary = summary;
    plan.verified = true;
    plan.hasMediaDatabase = summary.mediaDatabaseIncluded;
    report.stage ("Staging backup contents...");

    // An entry is written only with an acceptable path, a line in the checksum list, a place in
    // the archive and a staging path that resolves. staged may be a member of plan, so it must not
    // be used after a refusal.
    const auto stageRequiredEntry = [&] (const juce::String& entryPath, juce::File& staged)
    {
        if (cancel.isCancelled())
            return canceled();
        if (! isSafePackageEntryPath (entryPath))
            return refuse ("Unsafe backup package entry path: " + entryPath);
        if (listed.count (entryPath) == 0)
            return refuse ("Backup package checksum manifest is missing required entry: " + entryPath);
        const auto index = archive.indexOf (entryPath);
        if (index < 0)
            return refuse ("Backup package is missing required entry: " + entryPath);
        staged = plan.staging->resolveSafeStagingFile (entryPath);
        juce::String stageError;
        if (staged == juce::File() || ! stageBackupPackageEntry (archive, index, staged, cancel, stageError))
        {
            if (cancel.isCancelled())
                return canceled();
            return refuse (stageError.isNotEmpty() ? stageError : "Could not stage backup package entry: " + entryPath);
        }
        return true;
    };
    // An absent array counts as no rows. The prefix ties each list to its own part of the archive,
    // so a row under "sets" must start with "sets/". Media and cache rows come from makeFileRow in
    // the export, with path and size only, so their other fields stay empty.
    const auto readDescriptorRows = [&] (const char* key, const char* prefix, std::vector<BackupFileRow>& rows)
    {
        const auto* array = descriptor.getProperty (key, {}).getArray();
        if (array == nullptr)
            return true;
        for (const auto& element : *array)
        {
            if (! element.isObject())
                return refuse ("Backup restore descriptor contains a damaged file row.");
            BackupFileRow row;
            row.entryPath = element.getProperty ("path", {}).toString();
            if (! row.entryPath.startsWith (prefix))
                return refuse ("Backup restore descriptor contains an unexpected entry path: " + row.entryPath);
            row.sourcePath = element.getProperty ("source_path", {}).toString();
            row.stableSetId = element.getProperty ("stable_set_id", {}).toString();
            row.displayName = element.getProperty ("display_name", {}).toString();
            row.contentFingerprint = element.getProperty ("content_fingerprint", {}).toString();
            row.sizeBytes = backupJsonInt64 (element, "size_bytes");
            if (! stageRequiredEntry (row.entryPath, row.stagedFile))
                return false;
            rows.push_back (std::move (row));
        }
        return true;
    };

    juce::File stagedDescriptor;
    if (! stageRequiredEntry (descriptorEntryPath, stagedDescriptor))
        return false;
    if (summary.mediaDatabaseIncluded)
    {
        if (! stageRequiredEntry (mediaDatabaseEntryPath, plan.stagedMediaDatabase))
            return false;
        if (juce::String invalid; ! validateMediaDatabaseFile (plan.stagedMediaDatabase, invalid))
            return refuse ("Backup media database is invalid: " + invalid);
    }
    if (! readDescriptorRows ("sets", setsEntryPrefix, plan.sets))
        return false;
    // Both pad counts are summed over the Sets: one with 48 pads, 30 assigned, and one with 32
    // pads, 12 assigned, give 80 and 42. A failed count can also mean a stop, so the token is
    // asked before an error is reported.
    for (const auto& row : plan.sets)
    {
        if (juce::String invalid; ! validateSetDatabaseFile (row.stagedFile, invalid))
            return refuse ("Backup Set database is invalid: " + invalid + " (" + row.entryPath + ")");
        int pads = 0, assigned = 0;
        if (! countSetCueContents (row.stagedFile, pads, assigned, cancel))
        {
            if (cancel.isCancelled())
                return canceled();
            return refuse ("Could not inspect restored Set cue contents: " + row.entryPath);
        }
        plan.summary.cuePadCount += pads;
        plan.summary.assignedCuePadCount += assigned;
    }
    if (! readDescriptorRows ("media_files", mediaFilesEntryPrefix, plan.mediaFiles)
        || ! readDescriptorRows ("package_media_files", packageMediaEntryPrefix, plan.packageMediaFiles)
        || ! readDescriptorRows ("optimisation_cache_files", optimisationCacheEntryPrefix, plan.optimisationCacheFiles))
        return false;
    // countSilentCuePads gets the whole plan, so the Sets, the media rows and the folder roots
    // must be in it first.
    plan.mediaFolderRoots = readMediaFolderRoots (descriptor);
    if (! countSilentCuePads (plan, cancel))
    {
        if (cancel.isCancelled())
            return canceled();
        return refuse ("Could not inspect restored Set cue contents.");
    }
    // The manifest's count decides whether the entry must exist; the export writes it only for a
    // count above 0.
    if (summary.settingsKeyCount > 0)
    {
        juce::File stagedSettings;
        if (! stageRequiredEntry (settingsEntryPath, stagedSettings))
            return false;
        // The size is tested on the staged file, before its text is loaded whole.
        if (stagedSettings.getSize() > maxBackupSettingsBytes)
            return refuse ("Backup settings payload is damaged.");
        if (! readBackupSettingsPayload (stagedSettings.loadFileAsString(), plan.settingsValues, error))
            return refuse (error);
    }
    // The last look at the token: past it the plan is handed over as complete, with its staging
    // folder in place.
    if (cancel.isCancelled())
        return canceled();
    report.setProgress (1.0);
    return true;
}

} // namespace tarvelo::BackupBundlePackage
