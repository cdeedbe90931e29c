/*
 * Creates, rewrites and deletes one JSON record file per package operation. The begin methods
 * write a first record, the methods that note progress change it through update, and the endings
 * either delete it through finish or keep it through retainForReport. Between calls nothing about
 * an operation is held in memory: update reads the record back from disk each time. The mutex is
 * recursive because these methods call each other while holding it. initialise has to run first,
 * since records are neither begun nor written before it.
 */
#include "packages/PackageOperationJournal.h"

#include "packages/GuardedJson.h"
#include "platform/AtomicRename.h"

namespace tarvelo
{

namespace
{
std::int64_t journalTimeNow() { return juce::Time::currentTimeMillis(); }

void journalLog (const juce::String& line) { juce::Logger::writeToLog (line); }
} // namespace

// Sets the folder that recordFileFor builds on, creating it when absent. The flag is set whether
// or not the folder could be made; a folder that cannot be written to shows up later as false from
// writeRecord.
void PackageOperationJournal::initialise (const juce::File& journalFolder)
{
    const std::lock_guard guard (lock);
    folder = journalFolder;
    if (! folder.isDirectory())
        folder.createDirectory();
    initialised = true;
    journalLog ("PackageOperationJournal: initialised at " + folder.getFullPathName());
}

void PackageOperationJournal::setSafeCleanupRoot (const juce::File& root)
{
    const std::lock_guard guard (lock);
    safeCleanupRoot = root;
    if (! safeCleanupRoot.isDirectory())
        safeCleanupRoot.createDirectory();
    journalLog ("PackageOperationJournal: safe cleanup root = " + safeCleanupRoot.getFullPathName());
}

// Only stores the path. Unlike the journal folder and the cleanup root, this folder is not created
// here.
void PackageOperationJournal::setMediaCacheRoot (const juce::File& root)
{
    const std::lock_guard guard (lock);
    mediaCacheRoot = root;
}

// Returns a copy taken under the lock; a reference would let the caller read the member after the
// lock is gone.
juce::File PackageOperationJournal::getMediaCacheRoot() const
{
    const std::lock_guard guard (lock);
    return mediaCacheRoot;
}

juce::File PackageOperationJournal::getFolder() const
{
    const std::lock_guard guard (lock);
    return folder;
}

juce::File PackageOperationJournal::getSafeCleanupRoot() const
{
    const std::lock_guard guard (lock);
    return safeCleanupRoot;
}

bool PackageOperationJournal::isInitialised() const
{
    const std::lock_guard guard (lock);
    return initialised;
}

// Builds the name only and does not look at the disk. An empty id would give ".json", which is why
// update, finish, retainForReport and writeRecord test for an empty id before they use the result.
juce::File PackageOperationJournal::recordFileFor (const juce::String& operationId) const
{
    const std::lock_guard guard (lock);
    return folder.getChildFile (operationId + ".json");
}

// The id is made here, so it passes the canonical check in the other overload; an empty result
// then means the journal was not initialised.
juce::String PackageOperationJournal::begin (PackageOperationType type, const juce::String& packagePath,
                                             const juce::String& packageType)
{
    return begin (type, packagePath, packageType, makeDashedUuid());
}

juce::String PackageOperationJournal::begin (PackageOperationType type, const juce::String& packagePath,
                                             const juce::String& packageType, const juce::String& operationId)
{
    const std::lock_guard guard (lock);
    if (! initialised)
    {
        // The text has bytes outside ASCII, which juce::String accepts only through an explicit
        // UTF-8 pointer.
        journalLog (juce::String (juce::CharPointer_UTF8 (
            "PackageOperationJournal::begin called before initialise \xe2\x80\x94 skipping")));
        return {};
    }

    // The id becomes a file name in recordFileFor. A canonical id holds only hex digits and
    // dashes, so it cannot carry a path separator or "..".
    if (! isCanonicalDashedUuid (operationId))
    {
        journalLog ("PackageOperationJournal: refusing a record with a non-canonical id");
        return {};
    }

    PackageOperationRecord record;
    record.operation_id = operationId;
    record.operation_type = type;
    record.package_path = packagePath;
    record.package_type = packageType;
    record.stage = "started";
    record.status = "started";
    record.started_at = record.updated_at = journalTimeNow();
    record.recordFile = recordFileFor (record.operation_id);
    // The result is not passed on. After a failed write there is no file, so later update calls
    // for this id return false, and callers of the methods that return bool learn it there.
    writeRecord (record);
    journalLog ("PackageOperation begin id=" + record.operation_id + " type=" + operationTypeName (type)
                + " package=" + packagePath);
    return record.operation_id;
}

// Differs from begin in three ways: it stores the token, marks the record as protocol 1, and
// reports a failed write to the caller instead of handing back the id regardless.
bool PackageOperationJournal::beginSetImportUnderRecoveryProtocol (const juce::String& operationId,
                                                                   const juce::String& operationToken,
                                                                   const juce::String& packagePath,
                                                                   const juce::String& packageType)
{
    const std::lock_guard guard (lock);
    if (! initialised)
    {
        journalLog ("PackageOperationJournal::beginSetImportUnderRecoveryProtocol called before initialise -- skipping");
        return false;
    }
    if (! isCanonicalDashedUuid (operationId) || ! isCanonicalDashedUuid (operationToken))
    {
        journalLog ("PackageOperationJournal: refusing a Set-import record with a non-canonical id or token");
        return false;
    }

    PackageOperationRecord record;
    record.operation_id = operationId;
    record.operation_type = PackageOperationType::setImport;
    record.package_path = packagePath;
    record.package_type = packageType;
    record.stage = "started";
    record.status = "started";
    record.started_at = record.updated_at = journalTimeNow();
    record.recordFile = recordFileFor (operationId);
    record.recovery_protocol = 1;
    record.operation_token = operationToken;
    const bool written = writeRecord (record);
    journalLog ("PackageOperation begin id=" + operationId + " type=set_import protocol=1 package=" + packagePath
                + (written ? "" : " (JOURNAL WRITE FAILED)"));
    return written;
}

// A read, change and write under one hold of the lock, so two threads changing the same record
// cannot lose each other's fields. A record that was finished is not brought back, because a
// missing file ends the call.
template <typename Change>
bool PackageOperationJournal::update (const juce::String& operationId, Change&& change)
{
    const std::lock_guard guard (lock);
    if (operationId.isEmpty() || ! initialised)
        return false;
    const auto file = recordFileFor (operationId);
    if (! file.existsAsFile())
        return false;
    // An unreadable file comes back as a record without an operation id. writeRecord refuses such
    // a record, so a damaged file is left as it is rather than replaced by a nearly empty one.
    auto record = readRecord (file);
    change (record);
    record.updated_at = journalTimeNow();
    return writeRecord (record);
}

// Points temp_path and staging_path at the same place; nameExportTemporaries is the one that sets
// them apart. A failed write is not reported to the caller.
void PackageOperationJournal::setStagingPath (const juce::String& operationId, const juce::File& path)
{
    update (operationId, [&] (PackageOperationRecord& r) { r.temp_path = r.staging_path = path; });
}

bool PackageOperationJournal::nameExportTemporaries (const juce::String& operationId, const juce::String& token,
                                                     const juce::File& temporaryPackage, const juce::File& stagingFolder)
{
    // Token and both paths go out in one write, so a reader finds either all three or the previous
    // record, never a path without its token.
    return update (operationId,
                   [&] (PackageOperationRecord& r)
                   {
                       r.operation_token = token;
                       r.temp_path = temporaryPackage;
                       r.staging_path = stagingFolder;
                   });
}

bool PackageOperationJournal::nameExtractionTemporary (const juce::String& operationId, const juce::File& partialFile)
{
    return update (operationId, [&] (PackageOperationRecord& r) { r.temp_path = partialFile; });
}

// First of the publication phases "staged", "replacing" and "published". Each phase is written
// together with the paths that belong to it, so the phase on disk never runs ahead of the paths
// needed to interpret it.
bool PackageOperationJournal::markStaged (const juce::String& operationId, const juce::File& stagingFile,
                                          const juce::File& destinationFile)
{
    return update (operationId,
                   [&] (PackageOperationRecord& r)
                   {
                       r.staging_path = stagingFile;
                       r.destination_path = destinationFile;
                       r.publication_phase = "staged";
                   });
}

bool PackageOperationJournal::markReplacing (const juce::String& operationId, const juce::File& backupFile)
{
    return update (operationId,
                   [&] (PackageOperationRecord& r)
                   {
                       r.backup_path = backupFile;
                       r.publication_phase = "replacing";
                   });
}

// Clears backup_path along with the phase change, so the finished publication no longer names a
// backup. When a backup or staging file stays on disk, markPublishedWithRetainedArtifacts is the
// counterpart that keeps the names.
void PackageOperationJournal::markPublished (const juce::String& operationId)
{
    update (operationId,
            [] (PackageOperationRecord& r)
            {
                r.backup_path = juce::File();
                r.publication_phase = "published";
            });
}

bool PackageOperationJournal::markPublishedWithRetainedArtifacts (const juce::String& operationId,
                                                                  const SetImportRetainedFiles& retained)
{
    const std::lock_guard guard (lock);
    const bool written = update (operationId,
                                 [&] (PackageOperationRecord& r)
                                 {
                                     r.publication_phase = "published";
                                     r.retained_staging_primary = retained.stagingPrimary;
                                     r.retained_staging_wal = retained.stagingWal;
                                     r.retained_staging_shm = retained.stagingShm;
                                     r.retained_backup = retained.backup;
                                     // Follows the retained backup: empty when none was kept,
                                     // which matches what markPublished leaves, else the path of
                                     // the kept file.
                                     r.backup_path = retained.backup;
                                 });
    // writeRecord leaves the old file in place when it fails, so the phase on disk is still the
    // one from before this call.
    if (! written)
        journalLog ("PackageOperation FAILED to record completed publication for op " + operationId
                    + "; the record still says replacing, which startup refuses as contradictory rather than acting on");
    return written;
}

void PackageOperationJournal::setDestinationPath (const juce::String& operationId, const juce::File& file)
{
    update (operationId, [&] (PackageOperationRecord& r) { r.destination_path = file; });
}

void PackageOperationJournal::setTargetSetPath (const juce::String& operationId, const juce::File& file)
{
    update (operationId, [&] (PackageOperationRecord& r) { r.target_set_path = file; });
}

void PackageOperationJournal::updateStage (const juce::String& operationId, const juce::String& stage,
                                           const juce::String& status)
{
    update (operationId,
            [&] (PackageOperationRecord& r)
            {
                r.stage = stage;
                r.status = status;
            });
}

// Shared ending of complete, fail and cancel. Once the record is gone a second ending finds no
// file and returns without logging, so an operation's ending is logged once even if two paths both
// report it.
void PackageOperationJournal::finish (const juce::String& operationId, const juce::String& logLine)
{
    const std::lock_guard guard (lock);
    if (operationId.isEmpty() || ! initialised)
        return;
    const auto file = recordFileFor (operationId);
    if (! file.existsAsFile())
        return;
    journalLog (logLine);
    file.deleteFile();
}

void PackageOperationJournal::complete (const juce::String& operationId)
{
    finish (operationId, "PackageOperation complete id=" + operationId);
}

// The message goes to the log alone; the record is deleted, so its error_message field is not
// filled.
void PackageOperationJournal::fail (const juce::String& operationId, const juce::String& message)
{
    finish (operationId, "PackageOperation FAIL id=" + operationId + " message=" + message);
}

void PackageOperationJournal::cancel (const juce::String& operationId)
{
    finish (operationId, "PackageOperation canceled id=" + operationId);
}

// Closes a record without deleting it. Stage and publication phase keep their last values, so they
// still tell how far the operation got, while status, reason, completion time and the four kept
// paths are set. Without a record it returns false and logs nothing.
bool PackageOperationJournal::retainForReport (const juce::String& operationId, const juce::String& reason,
                                               const SetImportRetainedFiles& retained)
{
    const std::lock_guard guard (lock);
    if (operationId.isEmpty() || ! recordFileFor (operationId).existsAsFile())
        return false;
    const bool written = update (operationId,
                                 [&] (PackageOperationRecord& r)
                                 {
                                     r.retained_staging_primary = retained.stagingPrimary;
                                     r.retained_staging_wal = retained.stagingWal;
                                     r.retained_staging_shm = retained.stagingShm;
                                     r.retained_backup = retained.backup;
                                     r.status = "retained_for_report";
                                     r.cleanup_hint = reason;
                                     r.completed_at = journalTimeNow();
                                 });
    journalLog ("PackageOperation retained artifacts for operator report id=" + operationId + " reason=" + reason
                + (written ? "" : " (JOURNAL WRITE FAILED)"));
    return written;
}

// Kept files take precedence over the outcome: if any path is set the record stays, whatever the
// outcome was. For example, operatorText "Import failed." with only a backup at /s/b gives the
// message "Import failed. Files kept on disk: /s/b." and hasRetained true; with no kept files the
// message is operatorText alone and the record is deleted.
PackageOperationJournal::RetainedArtifactsOutcome
    PackageOperationJournal::recordRetainedArtifacts (const juce::String& operationId,
                                                      const SetImportRetainedFiles& retained, Outcome outcome,
                                                      const juce::String& operatorText, const juce::String& journalText)
{
    const std::lock_guard guard (lock);
    RetainedArtifactsOutcome result;
    const auto note = keptFilesNote (retained);
    // Without an id there is no record to keep or delete, so recorded stays false, but the
    // operator still gets the names of kept files.
    if (operationId.isEmpty())
    {
        result.message = operatorText + note;
        result.hasRetained = retained.any();
        return result;
    }

    if (retained.any())
    {
        result.hasRetained = true;
        result.recorded = retainForReport (operationId, journalText + note, retained);
        result.message = operatorText + note;
        // The message is then the operator's only notice of these files, so it asks for removal by
        // hand.
        if (! result.recorded)
        {
            result.message += " (this could not be recorded, so it will not be reported again -- remove these files by hand)";
            journalLog ("Set import: FAILED to record retained artifacts for op " + operationId + note);
        }
        return result;
    }

    // All three delete the record; the outcome decides only the log line, and for complete and
    // cancel journalText is not used.
    switch (outcome)
    {
        case Outcome::fail: fail (operationId, journalText); break;
        case Outcome::cancel: cancel (operationId); break;
        case Outcome::complete: complete (operationId); break;
    }
    result.recorded = true;
    result.message = operatorText;
    return result;
}

// Every refusal returns the same record with only recordFile set, so a caller recognises one by
// its empty operation_id.
PackageOperationRecord PackageOperationJournal::readRecord (const juce::File& recordFile) const
{
    const std::lock_guard guard (lock);
    PackageOperationRecord empty;
    empty.recordFile = recordFile;
    // Checked before opening, so an oversized file is not read at all: 1048576 bytes still pass,
    // 1048577 do not.
    if (! recordFile.existsAsFile() || recordFile.getSize() > maxRecordBytes)
        return empty;

    juce::FileInputStream input (recordFile);
    if (! input.openedOk())
        return empty;
    juce::MemoryBlock bytes;
    // Read one byte past the cap: a file that grew since its size was taken
    // is refused too.
    input.readIntoMemoryBlock (bytes, maxRecordBytes + 1);
    if ((std::int64_t) bytes.getSize() > maxRecordBytes
        || ! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        return empty;

    juce::var json;
    if (parseGuardedJson (bytes.toString(), json).failed() || json.getDynamicObject() == nullptr)
        return empty;
    // The location is not part of the JSON, so it is filled in from the file that was read.
    auto record = PackageOperationRecord::fromJson (json);
    record.recordFile = recordFile;
    return record;
}

// The target name comes from the record's operation_id; its recordFile member is not consulted.
bool PackageOperationJournal::writeRecord (const PackageOperationRecord& record)
{
    const std::lock_guard guard (lock);
    if (! initialised || record.operation_id.isEmpty())
        return false;

    const auto text = record.toJson();
    const auto target = recordFileFor (record.operation_id);
    const auto writing = folder.getChildFile (record.operation_id + ".writing.json");
    // juce::FileOutputStream appends to a file that exists, so a leftover from an interrupted
    // write must go first or the new text would land behind the old.
    if (writing.exists() && ! writing.deleteFile())
        return false;

    // The inner scope closes the stream before the rename, so the file is complete and no longer
    // open when it takes the record's name.
    bool wroteAll = false;
    {
        juce::FileOutputStream out (writing);
        if (out.openedOk())
        {
            wroteAll = out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
            // The stream buffers, so a full disk may show only at the flush; the status is
            // therefore read after it.
            out.flush();
            wroteAll = wroteAll && out.getStatus().wasOk();
        }
    }
    if (! wroteAll)
    {
        writing.deleteFile();
        return false;
    }
    if (! platform::renameOverAtomically (writing, target))
    {
        writing.deleteFile();
        return false;
    }
    return true;
}

// The lock is held until the sweep ends, so other threads' journal calls wait. The sweep receives
// this journal, and the recursive mutex lets it call back in on the same thread.
PackageRecoverySweepResult PackageOperationJournal::runStartupRecoverySweep (const juce::File& lockFolder)
{
    const std::lock_guard guard (lock);
    return PackageRecoverySweep (*this, lockFolder).run();
}

} // namespace tarvelo
