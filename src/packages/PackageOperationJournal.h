#pragma once

#include "packages/PackageOperationRecord.h"
#include "packages/PackageRecoverySweep.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <mutex>

namespace tarvelo
{

// Keeps one small JSON record on disk for every package operation under way
// (exports, imports, backups), naming what the operation may create, so that
// the next start can clean up after a crash. Finishing an operation deletes
// its record; only Set imports that left files for the operator keep a
// finished one ("retained_for_report").
//
// Records are "<operation id>.json" in the journal folder, written whole
// through "<id>.writing.json" and one rename over the old record, so a reader
// sees the previous or the new record, never a part. All running instances
// share the folder; each touches only its own operations' records.
//
// The main component owns the one journal. Every member takes the journal's
// re-entrant lock for its whole run, so any thread may call; the workflows
// call from the message thread.
class PackageOperationJournal final
{
public:
    // A record file larger than this is not a record of ours.
    static constexpr std::int64_t maxRecordBytes = 1024 * 1024;

    struct RetainedArtifactsOutcome
    {
        bool recorded = false;    // the journal holds what it should
        bool hasRetained = false; // at least one retained path is set
        juce::String message;     // for the operator
    };

    enum class Outcome
    {
        fail = 0,
        cancel = 1,
        complete = 2
    };

    void initialise (const juce::File& folder);
    void setSafeCleanupRoot (const juce::File& folder);
    // The package media cache ("imported-media/by-key"): an import's partial
    // media file there, named in its record and carrying its id, is the
    // import's own and is cleaned up after a crash.
    void setMediaCacheRoot (const juce::File& folder);
    juce::File getFolder() const;
    juce::File getSafeCleanupRoot() const;
    juce::File getMediaCacheRoot() const;
    bool isInitialised() const;

    // A new record with stage and status "started"; its id, or "" before
    // initialise. The id is returned even when the write failed.
    juce::String begin (PackageOperationType type, const juce::String& packagePath, const juce::String& packageType);
    // The same under an id the caller made (and whose operation lock it took
    // first); "" for an id that is not canonical.
    juce::String begin (PackageOperationType type, const juce::String& packagePath, const juce::String& packageType,
                        const juce::String& operationId);
    // A Set import's record under the recovery protocol, with ids the caller
    // made; false before initialise, for ids that are not canonical, or when
    // the write failed.
    bool beginSetImportUnderRecoveryProtocol (const juce::String& operationId, const juce::String& operationToken,
                                              const juce::String& packagePath, const juce::String& packageType);

    void setStagingPath (const juce::String& operationId, const juce::File& path);
    // An export names what it may leave behind before it creates any of it:
    // the package it writes beside its destination (under `token`) and its
    // folder under the staging root. False when the record could not be
    // written (the export then does not start).
    bool nameExportTemporaries (const juce::String& operationId, const juce::String& token,
                                const juce::File& temporaryPackage, const juce::File& stagingFolder);
    // An import names the partial media file it is about to write (one at a
    // time) as the record's temp_path. False when the record could not be
    // written (the file must then not be created).
    bool nameExtractionTemporary (const juce::String& operationId, const juce::File& partialFile);
    bool markStaged (const juce::String& operationId, const juce::File& stagingFile, const juce::File& destinationFile);
    bool markReplacing (const juce::String& operationId, const juce::File& backupFile);
    void markPublished (const juce::String& operationId);
    bool markPublishedWithRetainedArtifacts (const juce::String& operationId, const SetImportRetainedFiles& retained);
    void setDestinationPath (const juce::String& operationId, const juce::File& file);
    void setTargetSetPath (const juce::String& operationId, const juce::File& file);
    void updateStage (const juce::String& operationId, const juce::String& stage, const juce::String& status);

    // Each deletes the record (when it exists) and logs the ending.
    void complete (const juce::String& operationId);
    void fail (const juce::String& operationId, const juce::String& message);
    void cancel (const juce::String& operationId);

    bool retainForReport (const juce::String& operationId, const juce::String& reason,
                          const SetImportRetainedFiles& retained);
    // The end of a Set import: keeps the record as "retained_for_report" when
    // files were left on disk, else finishes it by the outcome.
    RetainedArtifactsOutcome recordRetainedArtifacts (const juce::String& operationId,
                                                      const SetImportRetainedFiles& retained, Outcome outcome,
                                                      const juce::String& operatorText, const juce::String& journalText);

    // The record in a file: an empty record (only recordFile set) when it is
    // not a file, larger than maxRecordBytes, or not a JSON object.
    PackageOperationRecord readRecord (const juce::File& recordFile) const;
    // The atomic write of a record under its id; false before initialise,
    // without an id, or when the write or the rename failed (the previous
    // record then stays as it was).
    bool writeRecord (const PackageOperationRecord& record);

    juce::File recordFileFor (const juce::String& operationId) const;

    // The start-up sweep (PackageRecoverySweep) under the journal's lock;
    // its inter-process locks in `lockFolder` (the application-data root
    // when unset). Once at start-up, after initialise, and only when no
    // backup restore is pending.
    PackageRecoverySweepResult runStartupRecoverySweep (const juce::File& lockFolder = {});

private:
    // Reads the record of an id, lets `change` set fields, stamps updated_at
    // and writes it back. False when there is no such record or the write failed.
    template <typename Change>
    bool update (const juce::String& operationId, Change&& change);
    void finish (const juce::String& operationId, const juce::String& logLine);

    mutable std::recursive_mutex lock;
    juce::File folder;
    juce::File safeCleanupRoot;
    juce::File mediaCacheRoot;
    bool initialised = false;
};

} // namespace tarvelo
