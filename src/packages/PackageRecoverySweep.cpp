/*
 * Settles the package operations that an earlier run left unfinished. run() takes the sweep lock
 * and hands each journal file to sweepRecordFile, which sends an unfinished record down one of
 * three paths by its type and recovery protocol. Each path answers whether the record must stay;
 * on false the record file is deleted. A path named in a record is deleted or moved only after it
 * has been tied to that operation, and the operation's own lock guards the paths that change
 * files. Counts, notes and file lists gather in one result.
 */
#include "packages/PackageRecoverySweep.h"

#include "packages/FileReplacement.h"
#include "packages/PackageOperationIds.h"
#include "packages/PackageOperationJournal.h"
#include "packages/PackageOperationLock.h"
#include "packages/SetImportFiles.h"
#include "platform/CanonicalPath.h"

namespace tarvelo
{

namespace
{
const juce::String sweepLogPrefix ("PackageOperationJournal: ");

void sweepLog (const juce::String& line) { juce::Logger::writeToLog (line); }

// The result keeps the bare note; only the log line carries the prefix.
void noteAndLog (PackageRecoverySweepResult& result, const juce::String& note)
{
    result.notes.add (note);
    sweepLog (sweepLogPrefix + note);
}

// Any other status, an empty one included, makes the record count as unfinished. The comparison is
// case-sensitive.
bool isFinishedStatus (const juce::String& status)
{
    return status == "completed" || status == "failed" || status == "canceled" || status == "recovered";
}

bool isSet (const juce::File& file) { return file != juce::File(); }

juce::String pathOf (const juce::File& file) { return isSet (file) ? file.getFullPathName() : juce::String(); }

// The suffix of a package being written beside its destination, the
// destination's full name + ".tmp-" + the operation token before it.
const juce::String packageTemporarySuffix (".partial");
const juce::String safetyCopySuffix (".backup");

// A staging companion kept as retained when it exists as a file.
juce::File companionIfPresent (const juce::File& stagingFile, const char* suffix)
{
    const juce::File companion (stagingFile.getFullPathName() + suffix);
    return companion.existsAsFile() ? companion : juce::File();
}
} // namespace

// Deletes a staged Set file and its two SQLite companions, the main file first. While the main
// file exists its "-wal" may hold commits that it lacks, so when it cannot be deleted all three
// are kept together. `removed` gains the paths that went and `retained` the files that stayed: if
// the main file goes but the "-wal" cannot, `retained` holds just the "-wal".
void removeStagedSetArtifacts (const juce::File& stagingFile, juce::StringArray& removed,
                               SetImportRetainedFiles& retained)
{
    if (! isSet (stagingFile))
        return;
    // A missing main file does not end the work. An earlier attempt may have deleted it and left a
    // companion behind, which is still looked for below.
    const bool existed = stagingFile.existsAsFile();
    if (existed && ! stagingFile.deleteFile())
    {
        // The companions belong to the database that could not go.
        retained.stagingPrimary = stagingFile;
        retained.stagingWal = companionIfPresent (stagingFile, "-wal");
        retained.stagingShm = companionIfPresent (stagingFile, "-shm");
        return;
    }
    if (existed)
        removed.addIfNotAlreadyThere (stagingFile.getFullPathName());
    for (const auto* suffix : { "-wal", "-shm" })
    {
        const juce::File companion (stagingFile.getFullPathName() + suffix);
        if (! companion.existsAsFile())
            continue;
        if (companion.deleteFile())
            removed.add (companion.getFullPathName());
        else if (juce::String (suffix) == "-wal")
            retained.stagingWal = companion;
        else
            retained.stagingShm = companion;
    }
}

PackageRecoverySweep::PackageRecoverySweep (PackageOperationJournal& journalToSweep, juce::File locks)
    : journal (journalToSweep), lockFolder (std::move (locks))
{
}

PackageRecoverySweepResult PackageRecoverySweep::run()
{
    PackageRecoverySweepResult result;
    const auto folder = journal.getFolder();
    // Without a usable journal folder there is nothing to sweep, and the result stays as
    // constructed.
    if (! journal.isInitialised() || ! folder.isDirectory())
        return result;

    // One sweep at a time: two copies started together would otherwise work on the same records.
    // The copy that fails to enter leaves everything alone and sets the flag that also keeps its
    // report empty.
    PackageOperationLock sweepLock (sweepLockName, lockFolder);
    if (! sweepLock.tryEnter())
    {
        result.anotherInstanceOwnsSweep = true;
        sweepLog ("PackageOperationJournal: another instance owns the startup recovery sweep; nothing was examined or changed.");
        return result;
    }

    // The list is complete before the loop starts, so deleting records on the way does not disturb
    // it. Subfolders are not searched. The pattern also matches "<id>.writing.json", which
    // sweepRecordFile sorts out by name.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        sweepRecordFile (file, result);

    logSummary (result);
    sweepLock.release();
    return result;
}

void PackageRecoverySweep::sweepRecordFile (const juce::File& file, PackageRecoverySweepResult& result)
{
    const auto name = file.getFileName();
    if (! name.endsWithIgnoreCase (".json"))
        return;
    // Tested before the file is read as a record, because such a name ends with ".json" as well.
    if (name.endsWithIgnoreCase (".writing.json"))
    {
        // A record half written by a crashed run; a live instance's is its own.
        if (! isWritingFileOfLiveOperation (file))
            file.deleteFile();
        return;
    }

    const auto record = journal.readRecord (file);
    // The id later forms the lock names and the name of the safety copy list, so it must be a
    // proper UUID and agree exactly with the file name. A copy of a record under another name is
    // kept and reported, but not acted on.
    if (! isCanonicalDashedUuid (record.operation_id) || name != record.operation_id + ".json")
    {
        ++result.unusableRecordsKept;
        noteAndLog (result, "Skipped a journal record with an unusable identity: " + file.getFullPathName());
        return;
    }

    // The operation ended by itself and only its paperwork is left. The list of safety copies goes
    // with the record; the files it names are not touched.
    if (isFinishedStatus (record.status))
    {
        if (file.deleteFile())
            ++result.journalsRemoved;
        journal.getFolder().getChildFile (record.operation_id + safetyCopyListSuffix).deleteFile();
        return;
    }

    // Counted before a lock is tried, so operations that a live copy still owns are included.
    ++result.unfinished;
    bool keep = false;
    // Three ways to settle a record. Only a Set import with recovery_protocol 1 is recovered
    // automatically; with 0 or -1 its files are merely looked up and reported, since such a record
    // does not promise the phase and token that recovery relies on.
    if (record.operation_type != PackageOperationType::setImport)
        keep = settleOtherOperation (record, result);
    else if (record.recovery_protocol == 1)
        keep = recoverSetImport (record, result);
    else
        keep = describeRetainedSetImportFiles (record, result);

    // A record that is kept comes up again at the next start.
    if (! keep && file.deleteFile())
        ++result.journalsRemoved;
}

bool PackageRecoverySweep::isWritingFileOfLiveOperation (const juce::File& writingFile) const
{
    const auto name = writingFile.getFileName();
    // Leaves the id: "<id>.writing.json" is 36 + 13 characters long, and the last 13 are dropped.
    // A remainder that is not a UUID belongs to no operation lock, so the file counts as
    // abandoned.
    const auto id = name.dropLastCharacters (juce::String (".writing.json").length());
    if (! isCanonicalDashedUuid (id))
        return false;
    // The file name does not tell the kind of operation, so both kinds of lock are tried. One that
    // cannot be entered is enough to call the operation live.
    for (const auto& lockName : { packageOperationLockName (id), setImportOperationLockName (id) })
    {
        PackageOperationLock probe (lockName, lockFolder);
        if (! probe.tryEnter())
            return true;
    }
    return false;
}

// Settles an unfinished operation that is not a Set import: deletes its temporary paths, then
// looks for safety copies. Returns true, keeping the record, when a live copy owns the operation
// or safety copies are still on disk.
bool PackageRecoverySweep::settleOtherOperation (const PackageOperationRecord& record,
                                                 PackageRecoverySweepResult& result)
{
    const auto& id = record.operation_id;
    // In scope until the method returns, so the deletions and the rewriting of the record happen
    // under it.
    PackageOperationLock operationLock (packageOperationLockName (id), lockFolder);
    if (! operationLock.tryEnter())
    {
        ++result.operationsOwnedByLivePeer;
        noteAndLog (result, "op " + id + " is still owned by a live Tarvelo; nothing was touched.");
        return true;
    }

    // Only a note: the operation may still have left safety copies, so the method goes on.
    if (! isSet (record.temp_path) && ! isSet (record.staging_path))
        result.notes.add ("op " + id + juce::String (juce::CharPointer_UTF8 (": no temp_path recorded \xe2\x80\x94 nothing to clean")));
    if (isSet (record.temp_path))
        cleanTempPath (record, record.temp_path, result);
    // Both fields may name the same path. Cleaning it twice would find it gone the second time and
    // count it as cleaned again.
    if (isSet (record.staging_path) && record.staging_path != record.temp_path)
        cleanTempPath (record, record.staging_path, result);

    const auto listFile = journal.getFolder().getChildFile (id + safetyCopyListSuffix);
    const auto copies = presentSafetyCopies (record);
    // With no copy left there is nothing to remind the operator of, so the list and then the
    // record can go. A list too large to read counts as present itself and therefore does not get
    // here.
    if (copies.isEmpty())
    {
        listFile.deleteFile();
        return false;
    }

    // The operator's files are never deleted here: the record stays (its
    // temporaries now cleaned) and names them at every start until they go.
    result.safetyCopiesKept += copies.size();
    result.keptSafetyCopies.addArray (copies);
    noteAndLog (result, "An unfinished package operation left safety copies; they were kept and nothing was done to them: "
                            + copies.joinIntoString ("; ") + " (op " + id + ")");
    // The rewritten record drops its temporary paths, so later starts have only the safety copies
    // to look at. If writing fails, the old record still names them, and the next sweep goes
    // through the same checks again.
    auto rewritten = record;
    rewritten.temp_path = rewritten.staging_path = juce::File();
    rewritten.cleanup_hint = "safety copies kept for the operator";
    rewritten.updated_at = juce::Time::currentTimeMillis();
    if (! journal.writeRecord (rewritten))
        sweepLog (sweepLogPrefix + "could not update op " + id + " after cleaning; the prior record stands.");
    return true;
}

// Decides whether a recorded temporary path may be deleted. Some forms are refused outright; after
// that, one of three ties to the operation must hold: a package temporary beside the destination,
// a media partial in the cache, or an entry inside the staging root. The tests read the path and
// the disk and change nothing.
bool PackageRecoverySweep::isSafeCleanupTarget (const PackageOperationRecord& record, const juce::File& path) const
{
    const auto text = path.getFullPathName();
    // A path that steps upwards could pass a test on its beginning and still lead elsewhere. The
    // final "." also catches a path ending in "/..".
    if (text.contains ("/../") || text.contains ("\\..\\") || text.endsWithChar ('.'))
        return false;
    // Finished Sets and packages are refused wherever they lie. A package still being written
    // passes, because "a.tarvelopkg.tmp-<token>.partial" has the extension ".partial".
    const auto extension = path.getFileExtension().toLowerCase();
    for (const auto* refused : { ".tarvelo", ".tarvelopkg", ".tarveloset", ".tarvelobankpkg" })
        if (extension == refused)
            return false;

    // A package written beside its destination under the operation's token.
    if (isCanonicalDashedUuid (record.operation_token)
        && isPathBoundToOperation (path, record.destination_path, record.destination_path.getFileName(),
                                   packageTemporarySuffix, record.operation_token))
        return true;

    if (isOwnMediaPartial (record, path))
        return true;

    // Anything else lies inside the staging root and carries the operation's
    // id or token in its own name.
    const auto root = journal.getSafeCleanupRoot();
    // The root itself is refused too: deleting it would take the staged files of other operations
    // along.
    if (! isSet (root) || ! root.isDirectory() || path == root || ! path.isAChildOf (root))
        return false;
    // The folders on the way are real folders inside the root: a link among
    // them would lead the deletion elsewhere. (Where nothing is left, nothing
    // will be deleted.)
    if (! path.exists() && ! path.isSymbolicLink())
        return true;
    // Only the parent is resolved. If root/a is a link to /other, then root/a/x has the real
    // parent /other and is refused. The last component may itself be a link, as cleanTempPath
    // deletes the link and not what it points to.
    const auto realRoot = platform::canonicalPathOf (root);
    const auto realParent = platform::canonicalPathOf (path.getParentDirectory());
    if (realRoot.isEmpty() || realParent.isEmpty()
        || (realParent != realRoot && ! juce::File (realParent).isAChildOf (juce::File (realRoot))))
        return false;
    // Lying inside the root is not enough, as other operations may stage there. The id was checked
    // in sweepRecordFile; the token is checked here, because a short text could occur in a foreign
    // name by chance.
    const auto name = path.getFileName();
    return name.contains (record.operation_id)
           || (isCanonicalDashedUuid (record.operation_token) && name.contains (record.operation_token));
}

// Recognises a media file that this operation was extracting into the cache. cleanTempPath reaches
// it through isSafeCleanupTarget, and recoverSetImport asks it directly before it deletes a Set
// import's temporary file.
bool PackageRecoverySweep::isOwnMediaPartial (const PackageOperationRecord& record, const juce::File& path) const
{
    const auto root = journal.getMediaCacheRoot();
    const auto text = path.getFullPathName();
    // The name must end with ".tmp-<id>.partial", which takes 5 + 36 + 8 = 49 characters, and the
    // length test demands at least one more in front. The operation id is used here, not the
    // token.
    if (! isSet (root) || ! root.isDirectory() || ! path.isAChildOf (root) || text.contains ("/../")
        || ! isCanonicalDashedUuid (record.operation_id)
        || ! path.getFileName().endsWith (".tmp-" + record.operation_id + packageTemporarySuffix)
        || path.getFileName().length() <= juce::String (".tmp-" + record.operation_id + packageTemporarySuffix).length())
        return false;
    if (path.isSymbolicLink())
        return false;
    // Both sides are resolved, so a linked folder cannot lead out of the cache. The parent must
    // lie below the root: root/ab/x passes, while a file directly in the root does not.
    const auto realRoot = platform::canonicalPathOf (root);
    const auto realParent = platform::canonicalPathOf (path.getParentDirectory());
    return realRoot.isNotEmpty() && realParent.isNotEmpty() && juce::File (realParent).isAChildOf (juce::File (realRoot));
}

void PackageRecoverySweep::cleanTempPath (const PackageOperationRecord& record, const juce::File& path,
                                          PackageRecoverySweepResult& result)
{
    const auto& id = record.operation_id;
    const auto text = path.getFullPathName();
    // A refused path is counted and logged but left as it is.
    if (! isSafeCleanupTarget (record, path))
    {
        ++result.skipped;
        noteAndLog (result, "Skipped unsafe cleanup target: " + text + " (op " + id + ")");
        return;
    }

    // Starts as true so that a path which no longer exists counts as cleaned. `existed` keeps such
    // a path out of the list of removed files shown to the operator.
    bool gone = true;
    // The link test comes first because exists() follows a link, and one whose target is gone
    // would look absent.
    const bool existed = path.isSymbolicLink() || path.exists();
    // A link to a folder must be caught here, before the folder branch, so that the link goes and
    // the folder's content stays. The recursive deletion does not follow links either.
    if (path.isSymbolicLink() || path.existsAsFile())
        gone = path.deleteFile();
    else if (path.isDirectory())
        gone = path.deleteRecursively (false);
    if (gone)
    {
        ++result.cleaned;
        if (existed)
            result.removedFiles.add (text);
        noteAndLog (result, "Cleaned temp path " + text + " (op " + id + ")");
    }
    else
    {
        noteAndLog (result, "Failed to clean temp path " + text + " (op " + id + ")");
    }
}

// Collects the safety copies still on disk from two sources, the record's backup_path and the
// operation's list file. Nothing is deleted here; settleOtherOperation keeps the record for as
// long as the answer is not empty.
juce::StringArray PackageRecoverySweep::presentSafetyCopies (const PackageOperationRecord& record) const
{
    juce::StringArray present;
    const auto& backup = record.backup_path;
    if (isSet (backup) && backup.exists())
    {
        // A backup that does not fit this operation's destination and token is only logged. It is
        // not named to the operator as a safety copy and does not keep the record.
        if (isCanonicalDashedUuid (record.operation_token)
            && isPathBoundToOperation (backup, record.destination_path, record.destination_path.getFileName(),
                                       safetyCopySuffix, record.operation_token))
            present.addIfNotAlreadyThere (backup.getFullPathName());
        else
            sweepLog (sweepLogPrefix + "record " + record.operation_id
                      + " names a backup file this code could not have generated; NOTHING was done to it: "
                      + backup.getFullPathName());
    }

    const auto listFile = journal.getFolder().getChildFile (record.operation_id + safetyCopyListSuffix);
    if (listFile.existsAsFile())
    {
        if (listFile.getSize() > maxSafetyCopyListBytes)
        {
            // Unread, it still counts: nothing it may name is ever deleted.
            present.addIfNotAlreadyThere (listFile.getFullPathName());
            return present;
        }
        juce::StringArray lines;
        lines.addLines (listFile.loadFileAsString());
        for (const auto& line : lines)
        {
            const auto path = line.trimEnd();
            // juce::File expects an absolute path, so other lines are passed over. Testing for
            // existence lets the list shrink as the operator removes copies, until the record can
            // be retired.
            if (path.startsWithChar ('/') && juce::File (path).exists())
                present.addIfNotAlreadyThere (path);
        }
    }
    return present;
}

// Reports what an interrupted Set import outside the recovery protocol left on disk, without
// changing any of it. Staging files are matched first, because the "-wal" and "-shm" files are
// recognised by the staging file they belong to. Returns true while a file remains or the record
// names one that does not fit.
bool PackageRecoverySweep::describeRetainedSetImportFiles (const PackageOperationRecord& record,
                                                           PackageRecoverySweepResult& result)
{
    const auto& id = record.operation_id;
    const auto& destination = record.destination_path;
    juce::StringArray foreignLines;
    auto foreign = [&] (const juce::String& what, const juce::File& path)
    {
        foreignLines.add ("PackageOperationJournal: record " + id + " names a " + what
                          + " this code could not have generated; it is NOT reported as import debris and NOTHING was done to it: "
                          + path.getFullPathName());
    };

    juce::Array<juce::File> candidates;
    for (const auto* staging : { &record.staging_path, &record.retained_staging_primary })
    {
        if (! isSet (*staging))
            continue;
        // Matched against the destination alone; validateSetImportRecord also demands the
        // operation token.
        if (isSetImportTempFileOf (*staging, destination))
            candidates.addIfNotAlreadyThere (*staging);
        else
            foreign ("staging file", *staging);
    }

    juce::StringArray present;
    auto addIfFile = [&] (const juce::File& file)
    {
        if (file.existsAsFile())
            present.addIfNotAlreadyThere (file.getFullPathName());
    };
    // The companions are looked for beside each staging file even when the record does not name
    // them.
    for (const auto& candidate : candidates)
    {
        addIfFile (candidate);
        addIfFile (juce::File (candidate.getFullPathName() + "-wal"));
        addIfFile (juce::File (candidate.getFullPathName() + "-shm"));
    }

    // A named companion must be exactly a matched staging path plus its suffix. With a staging
    // file S, only S + "-wal" is accepted as the "-wal"; anything else is logged as foreign.
    auto companion = [&] (const juce::File& named, const char* suffix, const juce::String& what)
    {
        if (! isSet (named))
            return;
        for (const auto& candidate : candidates)
            if (named.getFullPathName() == candidate.getFullPathName() + suffix)
            {
                addIfFile (named);
                return;
            }
        foreign (what, named);
    };
    companion (record.retained_staging_wal, "-wal", "-wal file");
    companion (record.retained_staging_shm, "-shm", "-shm file");

    for (const auto* backup : { &record.backup_path, &record.retained_backup })
    {
        if (! isSet (*backup))
            continue;
        if (isSetImportBackupFileOf (*backup, destination))
            addIfFile (*backup);
        else
            foreign ("backup file", *backup);
    }

    for (const auto& line : foreignLines)
        sweepLog (line);
    // One foreign path is enough to keep the record for inspection, even when none of the import's
    // files is left. Several in one record still count as one record.
    const bool anyForeign = ! foreignLines.isEmpty();
    if (anyForeign)
    {
        ++result.unusableRecordsKept;
        result.notes.add ("A record of an unfinished Set import named a file Tarvelo could not have created. It was left alone and kept for inspection (op "
                          + id + ").");
    }

    // The same files are named at each start until they are gone. After that, and with no foreign
    // path, the answer is false and the record is deleted.
    if (! present.isEmpty())
    {
        ++result.interruptedSetImportsReported;
        result.reportedFiles.addArray (present);
        const auto text = "An earlier Set package import did not finish. These files were left in place and nothing was changed: "
                          + present.joinIntoString ("; ");
        sweepLog (sweepLogPrefix + text);
        result.notes.add (text + " (op " + id + ")");
        return true;
    }
    return anyForeign;
}

// Proves that a record is consistent and that its files belong to it before
// decideSetImportRecovery moves or deletes anything. The first rule broken ends the check with its
// reason. Apart from the test that the destination's folder exists, it compares the record with
// itself and does not ask whether the named files are there.
SetImportRecordValidation PackageRecoverySweep::validateSetImportRecord (const PackageOperationRecord& record)
{
    SetImportRecordValidation v;
    auto refuse = [&v] (const char* reason)
    {
        v.reason = reason;
        return v;
    };

    const auto& destination = record.destination_path;
    const auto& token = record.operation_token;
    const auto& phase = record.publication_phase;
    if (record.operation_type != PackageOperationType::setImport)
        return refuse ("not a Set import");
    if (record.recovery_protocol != 1)
        return refuse ("not a new-protocol record");
    if (! isCanonicalDashedUuid (record.operation_id))
        return refuse ("operation id is not a canonical dashed UUID");
    if (record.recordFile.getFileName() != record.operation_id + ".json")
        return refuse ("record filename does not agree with the stored operation id");
    if (! isCanonicalDashedUuid (token))
        return refuse ("operation token is not a canonical dashed UUID");
    if (! isSet (destination))
        return refuse ("no destination recorded");
    if (! destination.getParentDirectory().isDirectory())
        return refuse ("the destination's parent directory does not exist");
    if (phase.isNotEmpty() && phase != "staged" && phase != "replacing" && phase != "published")
        return refuse ("unrecognised publication phase");
    // An empty phase says that nothing had been created yet, so a record that names files all the
    // same contradicts itself.
    const bool namesArtifacts = isSet (record.staging_path) || isSet (record.backup_path)
                                || isSet (record.retained_staging_primary) || isSet (record.retained_staging_wal)
                                || isSet (record.retained_staging_shm) || isSet (record.retained_backup);
    if (phase.isEmpty() && namesArtifacts)
        return refuse ("artifacts are recorded but no publication phase is");
    if (isSet (record.staging_path) && ! isSetImportTempFileOf (record.staging_path, destination, token))
        return refuse ("the staging path is not bound to this operation");
    if (isSet (record.backup_path) && ! isSetImportBackupFileOf (record.backup_path, destination, token))
        return refuse ("the backup path is not bound to this operation");
    if (isSet (record.retained_staging_primary)
        && ! isSetImportTempFileOf (record.retained_staging_primary, destination, token))
        return refuse ("the retained staging primary is not bound to this operation");
    // The planned path and the retained one may both be filled, as after a partial recovery, but
    // must then name the same file. The backup is held to the same rule below.
    if (isSet (record.retained_staging_primary) && isSet (record.staging_path)
        && pathOf (record.retained_staging_primary) != pathOf (record.staging_path))
        return refuse ("the record names two different staging primaries");
    if (isSet (record.retained_backup) && ! isSetImportBackupFileOf (record.retained_backup, destination, token))
        return refuse ("the retained backup is not bound to this operation");
    if (isSet (record.retained_backup) && isSet (record.backup_path)
        && pathOf (record.retained_backup) != pathOf (record.backup_path))
        return refuse ("the record names two different backups");

    // From here on one staging file and one backup stand for both pairs of fields. A retained
    // companion without a staging file to derive it from is refused.
    const auto staging = isSet (record.staging_path) ? record.staging_path : record.retained_staging_primary;
    if (isSet (record.retained_staging_wal)
        && (! isSet (staging) || pathOf (record.retained_staging_wal) != pathOf (staging) + "-wal"))
        return refuse ("the retained -wal is not the derivative of this operation's staging file");
    if (isSet (record.retained_staging_shm)
        && (! isSet (staging) || pathOf (record.retained_staging_shm) != pathOf (staging) + "-shm"))
        return refuse ("the retained -shm is not the derivative of this operation's staging file");
    const auto backup = isSet (record.backup_path) ? record.backup_path : record.retained_backup;
    // In this phase the previous Set may exist only under its backup name, so a record without
    // that name could not lead back to it.
    if (phase == "replacing" && ! isSet (backup))
        return refuse ("a replacing record does not name the backup its window created");

    // Filled in only after the last rule, so a refused record hands over its reason and no path to
    // act on.
    v.ok = true;
    v.operationId = record.operation_id;
    v.operationToken = token;
    v.destination = destination;
    v.stagingFile = staging;
    v.backupFile = backup;
    v.publicationPhase = phase;
    return v;
}

// Compares the recorded phase with what is on disk and carries out the matching recovery. States
// that cannot be explained are refused before any file is touched. Otherwise the Set at the
// destination is settled first and the staging files are removed last.
SetImportRecoveryDecision PackageRecoverySweep::decideSetImportRecovery (const SetImportRecordValidation& valid) const
{
    using Decision = SetImportRecoveryDecision;
    Decision decision;
    // The caller holds the lock of the operation, not of the Set. This one keeps out a live import
    // with another id that writes to the same destination.
    PackageOperationLock destinationLock (setImportDestinationLockName (valid.destination), lockFolder);
    if (! destinationLock.tryEnter())
    {
        decision.action = Decision::ownedByPeer;
        decision.reason = "a live Tarvelo operation owns this destination; nothing was touched";
        return decision;
    }

    const auto& destination = valid.destination;
    const auto& backup = valid.backupFile;
    // A link whose target is gone still occupies the name, so it counts as existing although it is
    // not a file.
    const bool destinationExists = destination.exists() || destination.isSymbolicLink();
    const bool destinationIsFile = destination.existsAsFile();
    const bool backupPresent = isSet (backup) && backup.existsAsFile();
    const auto& phase = valid.publicationPhase;

    auto refuse = [&decision] (const char* reason)
    {
        decision.action = Decision::refused;
        decision.reason = reason;
        return decision;
    };

    if (phase.isEmpty())
    {
        decision.action = Decision::recovered;
        decision.reason = "the operation had not created anything before it was interrupted";
        return decision;
    }
    // With both a destination and a backup, or with neither, the case is refused, as is a
    // destination that is not a file. A destination file without a backup is already settled. A
    // backup without a destination means the import stopped between moving the old Set away and
    // putting the new one in place, so the backup is moved back.
    if (phase == "replacing")
    {
        if (destinationExists && backupPresent)
            return refuse ("replacing record with something already at the destination and a backup still present; which is the operator's Set cannot be proven, so nothing was touched");
        if (destinationExists && ! destinationIsFile)
            return refuse ("replacing record whose destination is occupied by something that is not a Set file; no recovery history produces that, so nothing was touched");
        if (! destinationExists && ! backupPresent)
            return refuse ("replacing record with neither destination nor backup present");
        if (destinationIsFile)
        {
            decision.reason = "the destination is already settled and no backup remains; only this operation's staging artifacts were cleaned";
        }
        else if (FileMover::system().moveWithoutReplacing (backup, destination))
        {
            decision.notes.add (destination.getFullPathName());
            decision.reason = "restored the operator's Set from its backup";
        }
        else
        {
            // Returns before the staging files are removed: as long as the old Set is not back in
            // place, everything stays for the next try. The retained list names only files that
            // are present.
            decision.action = Decision::needsRetry;
            decision.reason = "could not restore the backup to the destination; everything kept";
            decision.retained.backup = backup;
            const auto& staging = valid.stagingFile;
            if (isSet (staging) && staging.existsAsFile())
            {
                decision.retained.stagingPrimary = staging;
                decision.retained.stagingWal = companionIfPresent (staging, "-wal");
                decision.retained.stagingShm = companionIfPresent (staging, "-shm");
            }
            return decision;
        }
    }
    else if (phase == "published")
    {
        // Once the new Set is in place the backup is no longer needed and is deleted. Without a
        // file at the destination that backup could be the last copy, hence the refusal before it
        // is touched.
        if (! destinationIsFile)
            return refuse ("published record whose destination is not a Set file; the retained backup may be the last copy of the Set, so nothing was touched");
        if (backupPresent)
        {
            if (backup.deleteFile())
                decision.notes.add (backup.getFullPathName());
            else
                decision.retained.backup = backup;
        }
    }
    else if (backupPresent) // "staged"
    {
        // In this phase the old Set has not been moved away yet, so no backup should exist.
        return refuse ("a staged record names a backup that exists; the state is contradictory");
    }

    // Reached only when the destination is settled or was never touched. Files that could not be
    // deleted land in `retained`, which turns the outcome into a retry.
    removeStagedSetArtifacts (valid.stagingFile, decision.notes, decision.retained);
    decision.action = decision.retained.any() ? Decision::needsRetry : Decision::recovered;
    // The "replacing" branch has already given its reason; this fills it in for "staged" and
    // "published".
    if (decision.reason.isEmpty())
        decision.reason = decision.action == Decision::needsRetry ? "some artifacts could not be removed and are kept"
                                                                  : "nothing of this operation remains on disk";
    return decision;
}

// Recovers one Set import and translates the decision into counts, lists and the answer whether
// the record stays. The order is the operation lock, the media partial, a record without files,
// validation, then the decision. Only a completed recovery, or an import that had created no Set
// files, lets the record go.
bool PackageRecoverySweep::recoverSetImport (const PackageOperationRecord& record, PackageRecoverySweepResult& result)
{
    const auto& id = record.operation_id;
    PackageOperationLock operationLock (setImportOperationLockName (id), lockFolder);
    if (! operationLock.tryEnter())
    {
        ++result.setImportsOwnedByLivePeer;
        sweepLog (sweepLogPrefix + "op " + id + " is still owned by a live Tarvelo; nothing was touched.");
        return true;
    }

    // The media file the import was extracting when it stopped: its own,
    // whatever the decision on the Set below.
    juce::StringArray removedPartials;
    // A file that does not match is left alone and logged, and does not stop the recovery of the
    // Set.
    if (isSet (record.temp_path) && record.temp_path.existsAsFile())
    {
        if (! isOwnMediaPartial (record, record.temp_path))
            sweepLog (sweepLogPrefix + "record " + id + " names a temporary file this code could not have generated; "
                      "NOTHING was done to it: " + record.temp_path.getFullPathName());
        else if (record.temp_path.deleteFile())
            removedPartials.add (record.temp_path.getFullPathName());
        else
            sweepLog (sweepLogPrefix + "could not remove " + record.temp_path.getFullPathName() + " (op " + id + ")");
    }

    // Taken before validation, so a record that names no Set file is retired even if, say, its
    // destination folder no longer exists.
    if (! isSet (record.staging_path) && ! isSet (record.backup_path) && ! isSet (record.retained_staging_primary)
        && ! isSet (record.retained_staging_wal) && ! isSet (record.retained_staging_shm)
        && ! isSet (record.retained_backup))
    {
        sweepLog (sweepLogPrefix + "op " + id + " was interrupted before it created anything; retiring it.");
        result.removedFiles.addArray (removedPartials);
        return false;
    }

    const auto validation = validateSetImportRecord (record);
    if (! validation.ok)
    {
        // The partial has really been deleted even though the Set is left alone, so it is still
        // reported.
        result.removedFiles.addArray (removedPartials);
        ++result.setImportsRefusedUnsafe;
        sweepLog (sweepLogPrefix + "refusing automatic recovery of op " + id + " -- " + validation.reason
                  + "; NOTHING was done to any file and the record is kept.");
        return true;
    }

    const auto decision = decideSetImportRecovery (validation);
    sweepLog (sweepLogPrefix + "recovery of op " + id + " -- " + decision.reason);
    // Each deleted partial is reported once: among the removed files here, or among the recovery
    // notes when the recovery is complete.
    if (decision.action != SetImportRecoveryDecision::recovered)
        result.removedFiles.addArray (removedPartials);
    switch (decision.action)
    {
        case SetImportRecoveryDecision::recovered:
            ++result.setImportsRecovered;
            result.recoveryNotes.addArray (decision.notes);
            result.recoveryNotes.addArray (removedPartials);
            return false;
        case SetImportRecoveryDecision::needsRetry:
        {
            ++result.setImportsNeedingRetry;
            for (const auto* file : { &decision.retained.stagingPrimary, &decision.retained.stagingWal,
                                      &decision.retained.stagingShm, &decision.retained.backup })
                if (isSet (*file))
                    result.retryFiles.add (file->getFullPathName());
            result.recoveryNotes.addArray (decision.notes);
            auto rewritten = record;
            // The retained fields are replaced even by empty values, so they name just what is
            // left now. The phase and the original paths stay for the next try. If the backup was
            // restored but the staging file was locked, that try finds the destination settled and
            // no backup, and only removes the staging file.
            rewritten.retained_staging_primary = decision.retained.stagingPrimary;
            rewritten.retained_staging_wal = decision.retained.stagingWal;
            rewritten.retained_staging_shm = decision.retained.stagingShm;
            rewritten.retained_backup = decision.retained.backup;
            rewritten.cleanup_hint = decision.reason;
            rewritten.updated_at = juce::Time::currentTimeMillis();
            if (! journal.writeRecord (rewritten))
                sweepLog (sweepLogPrefix + "could not update op " + id
                          + " after a partial recovery; the PRIOR record stands and the retry is idempotent.");
            // The record must stay whether or not the rewrite succeeded, or the files left behind
            // would be forgotten.
            return true;
        }
        case SetImportRecoveryDecision::ownedByPeer:
            ++result.setImportsOwnedByLivePeer;
            return true;
        default:
            ++result.setImportsRefusedUnsafe;
            return true;
    }
}

void PackageRecoverySweep::logSummary (const PackageRecoverySweepResult& r) const
{
    // Removed journals alone do not count, so a start that only clears away finished records
    // writes no summary.
    const bool anything = r.unfinished > 0 || r.cleaned > 0 || r.skipped > 0 || r.interruptedSetImportsReported > 0
                          || r.unusableRecordsKept > 0 || r.setImportsRecovered > 0 || r.setImportsNeedingRetry > 0
                          || r.setImportsRefusedUnsafe > 0 || r.setImportsOwnedByLivePeer > 0
                          || r.operationsOwnedByLivePeer > 0 || r.safetyCopiesKept > 0;
    if (! anything)
        return;
    sweepLog ("PackageOperationJournal sweep: unfinished=" + juce::String (r.unfinished)
              + " cleaned=" + juce::String (r.cleaned) + " skipped=" + juce::String (r.skipped)
              + " interruptedSetImportsReported=" + juce::String (r.interruptedSetImportsReported)
              + " unusableRecordsKept=" + juce::String (r.unusableRecordsKept)
              + " setImportsRecovered=" + juce::String (r.setImportsRecovered)
              + " setImportsNeedingRetry=" + juce::String (r.setImportsNeedingRetry)
              + " setImportsRefusedUnsafe=" + juce::String (r.setImportsRefusedUnsafe)
              + " setImportsOwnedByLivePeer=" + juce::String (r.setImportsOwnedByLivePeer)
              + " journalsRemoved=" + juce::String (r.journalsRemoved));
    if (r.operationsOwnedByLivePeer > 0 || r.safetyCopiesKept > 0)
        sweepLog ("PackageOperationJournal sweep: operationsOwnedByLivePeer=" + juce::String (r.operationsOwnedByLivePeer)
                  + " safetyCopiesKept=" + juce::String (r.safetyCopiesKept));
}

} // namespace tarvelo
