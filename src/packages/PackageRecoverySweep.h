#pragma once

#include "packages/PackageOperationRecord.h"

#include <juce_core/juce_core.h>

namespace tarvelo
{

class PackageOperationJournal;

// What one start-up sweep of the package operation journal found and did.
struct PackageRecoverySweepResult
{
    int unfinished = 0;                    // records whose status was not finished
    int cleaned = 0;                       // temporary paths deleted
    juce::StringArray removedFiles;        // those that still existed, full paths
    int skipped = 0;                       // temporary paths refused as unsafe
    int journalsRemoved = 0;               // record files deleted
    int interruptedSetImportsReported = 0; // legacy Set-import records whose files were reported
    juce::StringArray reportedFiles;
    int unusableRecordsKept = 0; // identity or files could not be proven
    juce::StringArray notes;     // one line per event
    int setImportsRecovered = 0;
    juce::StringArray recoveryNotes; // files restored or removed by Set-import recovery
    int setImportsNeedingRetry = 0;
    juce::StringArray retryFiles;
    int setImportsRefusedUnsafe = 0;
    int setImportsOwnedByLivePeer = 0;
    // Other operations whose "Tarvelo-PackageOp-" lock another running
    // instance holds: their records and files were left alone.
    int operationsOwnedByLivePeer = 0;
    // Safety copies (backups of the operator's files) an unfinished
    // operation left: kept, reported at every start while they exist.
    int safetyCopiesKept = 0;
    juce::StringArray keptSafetyCopies;
    bool anotherInstanceOwnsSweep = false;
};

// A Set-import record proven usable for recovery, or why not.
struct SetImportRecordValidation
{
    bool ok = false;
    juce::String reason;
    juce::String operationId;
    juce::String operationToken;
    juce::File destination;
    juce::File stagingFile; // may be unset
    juce::File backupFile;  // may be unset
    juce::String publicationPhase;
};

// What recovering one valid Set-import record does.
struct SetImportRecoveryDecision
{
    enum Action
    {
        recovered = 0,   // settled; the record goes
        needsRetry = 1,  // partly settled; the record is rewritten and kept
        refused = 2,     // nothing touched; the record is kept
        ownedByPeer = 3  // another instance holds the destination; nothing touched
    };

    int action = refused;
    SetImportRetainedFiles retained;
    juce::StringArray notes; // files restored or removed
    juce::String reason;
};

// The start-up sweep of the package operation journal: deletes leftover
// record temporaries, removes finished records, cleans what unfinished
// operations provably created, settles interrupted Set imports by a fixed
// decision table and reports what it could not settle. It is fail-closed:
// a record or file it cannot prove to be an operation's own is never
// deleted, moved or restored, only kept and reported; and whatever a live
// instance still owns (its operation lock is held) is not looked at.
//
// The inter-process locks live in `lockFolder` (the application-data root
// when unset). Run once at start-up on the message thread, through
// PackageOperationJournal::runStartupRecoverySweep, which holds the
// journal's lock throughout.
class PackageRecoverySweep final
{
public:
    static constexpr const char* sweepLockName = "Tarvelo-PackageRecoverySweep";
    // A record's list of further safety copies, one full path a line, beside
    // the record as "<operation id>" + this suffix.
    static constexpr const char* safetyCopyListSuffix = ".safety-copies";
    // A list file larger than this is not read.
    static constexpr juce::int64 maxSafetyCopyListBytes = 16 * 1024 * 1024;

    explicit PackageRecoverySweep (PackageOperationJournal& journal, juce::File lockFolder = {});

    PackageRecoverySweepResult run();

    // The first validation rule a Set-import record breaks, or its proven values.
    static SetImportRecordValidation validateSetImportRecord (const PackageOperationRecord& record);
    // Applies the decision table to a valid record under its destination's lock.
    SetImportRecoveryDecision decideSetImportRecovery (const SetImportRecordValidation& valid) const;

private:
    void sweepRecordFile (const juce::File& file, PackageRecoverySweepResult& result);
    bool isWritingFileOfLiveOperation (const juce::File& writingFile) const;
    bool settleOtherOperation (const PackageOperationRecord& record, PackageRecoverySweepResult& result);
    void cleanTempPath (const PackageOperationRecord& record, const juce::File& path, PackageRecoverySweepResult& result);
    bool isSafeCleanupTarget (const PackageOperationRecord& record, const juce::File& path) const;
    // A partial media file of an import in the media cache: named by the
    // record and carrying its id, in real folders inside the cache.
    bool isOwnMediaPartial (const PackageOperationRecord& record, const juce::File& path) const;
    juce::StringArray presentSafetyCopies (const PackageOperationRecord& record) const;
    bool describeRetainedSetImportFiles (const PackageOperationRecord& record, PackageRecoverySweepResult& result);
    bool recoverSetImport (const PackageOperationRecord& record, PackageRecoverySweepResult& result);
    void logSummary (const PackageRecoverySweepResult& result) const;

    PackageOperationJournal& journal;
    juce::File lockFolder;
};

// Removes a Set import's staging file and then its "-wal" and "-shm": a
// staging file that cannot be deleted keeps its companions as retained; a
// companion that cannot be deleted is retained. Removed paths go to `removed`.
void removeStagedSetArtifacts (const juce::File& stagingFile, juce::StringArray& removed,
                               SetImportRetainedFiles& retained);

} // namespace tarvelo
