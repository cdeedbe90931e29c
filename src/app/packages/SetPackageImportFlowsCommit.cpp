/*
 * Turns an accepted import plan into a Set file on disk and opens it. commitImportFromPackage
 * takes a lock and writes a journal record before the worker extracts the Set into a staging file
 * and analyzes its media. completeCommit then works on the message thread: it registers the media,
 * remaps asset ids in the staged file, publishes that file and lets commitStageTwo add the history
 * row and load the Set. One CommitRun, held by shared pointer, carries the state through all of
 * this. Once the job has run, its endings record their outcome in the journal before they release
 * the lock, so that order must be kept.
 */
#include "app/packages/SetPackageImportFlows.h"

#include "app/library/StagedMediaImport.h"
#include "audio/engine/BusRouting.h"
#include "library/MediaLibrary.h"
#include "model/SQLiteDatabase.h"
#include "packages/ImportedSetMutation.h"
#include "packages/PackageImportTarget.h"
#include "packages/PackageMediaRegistration.h"
#include "packages/PackageOperationIds.h"
#include "packages/PackageOperationLock.h"
#include "packages/SetImportDestination.h"
#include "packages/SetImportFiles.h"
#include "packages/SetImportTexts.h"

namespace tarvelo
{

namespace
{
const char* const importCanceledText = "Set package import canceled";

double millisecondsSince (double startMs)
{
    return juce::Time::getMillisecondCounterHiRes() - startMs;
}
} // namespace

// What one commit run shares between its job, completion and cleanup.
struct SetPackageImportFlows::CommitRun
{
    SetPackage::ImportPlan plan;
    juce::File destination;
    bool newCopy = false;
    juce::File mediaFolder;
    std::shared_ptr<const PackageLibraryIndex> libraryIndex;
    // The operation id names the journal record and the lock, while the token goes into the names
    // of the staging and backup files.
    juce::String operationId, token;
    // Held from before the journal record is written until its outcome is recorded.
    std::unique_ptr<PackageOperationLock> operationLock;
    juce::File stagingFile, backupFile;
    SetPackage::ImportResult result;
    // Stands for the extracted Set until it is either published or discarded; completeCommit
    // remaps ids in its staging file in between.
    StagedSetImport staged;
    // Files the job itself reports as left on disk, kept apart from what a later discard of the
    // staged Set reports.
    SetImportRetainedFiles retained;
    juce::String error;
    bool ok = false;
    // This starting value is replaced by the frame's own counter before the job is launched.
    std::shared_ptr<std::atomic<double>> progress = std::make_shared<std::atomic<double>> (0.03);
    // Media analyzed by the job but not yet in the library. A run that stops before registration
    // must discard these.
    std::vector<StagedImport> stagedMedia;
    CancelToken cancel;
    std::function<void (const juce::String&, double, const juce::String&)> perf = makePackagePerfHook ("set_import");
    bool outcomeRecorded = false;

    void releaseLock()
    {
        if (operationLock != nullptr)
            operationLock->release();
    }
    // Clearing the list afterwards makes a second call harmless, as there is nothing left to
    // discard twice.
    void discardStagedMedia()
    {
        for (auto& import : stagedMedia)
            MediaLibrary::discardStagedImport (import);
        stagedMedia.clear();
    }
};

void SetPackageImportFlows::commitImportFromPackage (const SetPackage::ImportPlan& plan, const juce::File& importFolder,
                                                     bool newCopy)
{
    // Fixed before the job starts, because the staging and backup names and the journal record all
    // depend on it. Time passes before publication, so publishAsNew still has to deal with a file
    // that has appeared there meanwhile.
    const auto destination = chooseImportedSetDestination (plan.setName, plan.packageFile, importFolder);
    if (services.frame.refuseIfBusy (PackageOperationFrame::importBusyText))
        return;

    auto run = std::make_shared<CommitRun>();
    run->plan = plan;
    run->destination = destination;
    run->newCopy = newCopy;
    run->mediaFolder = importedMediaFolder();
    run->libraryIndex = makeLibrarySourceIndex (services.mediaLibrary);
    run->operationId = makeDashedUuid();
    run->token = makeDashedUuid();
    // Taken before the record is written, so the record does not exist while this operation runs
    // without its lock. If the lock cannot be had, nothing has been recorded yet and a status is
    // enough.
    run->operationLock = std::make_unique<PackageOperationLock> (setImportOperationLockName (run->operationId),
                                                                 services.appDataRoot);
    if (! run->operationLock->tryEnter())
    {
        status ("Set package import could not start: this operation could not take ownership of its own id.");
        return;
    }
    run->stagingFile = setImportTempFile (destination, run->token);
    run->backupFile = setImportBackupFile (destination, run->token);
    const juce::String couldNotRecord =
        "Set package import could not start: the record naming what it would create could not be written.";
    // When this fails there is no record to close, so only the lock is given back.
    if (! services.journal.beginSetImportUnderRecoveryProtocol (run->operationId, run->token,
                                                                 plan.packageFile.getFullPathName(), "tarvelo.package.set"))
    {
        run->releaseLock();
        status (couldNotRecord);
        return;
    }
    services.journal.setTargetSetPath (run->operationId, destination);
    // Must succeed before the launch, or extraction could write a staging file that no record
    // names. The record already exists at this point, so a failure has to close it as well as
    // release the lock.
    if (! services.journal.markStaged (run->operationId, run->stagingFile, destination))
    {
        services.journal.fail (run->operationId, "could not record the import staging location");
        run->releaseLock();
        status (couldNotRecord);
        return;
    }
    services.journal.updateStage (run->operationId, "extracting", "extracting");

    const bool withMedia = plan.mediaIncluded;
    PackageOperationStart start;
    start.packageFile = plan.packageFile;
    start.packageTypeId = "tarvelo.package.set";
    start.title = withMedia ? "Importing Set Package" : "Importing Set";
    start.firstStage = withMedia ? "Copying media..." : "Extracting Set...";
    start.cancelText = "Canceling Set package import...";
    const auto operation = services.frame.begin (start); // its record is the import's own, begun above
    // The run takes over the frame's token and counter, so that a Cancel in the interface reaches
    // the job and the job's progress reaches the display. This has to happen before the launch,
    // since the job reads both from run.
    run->cancel = operation.cancel;
    run->progress = operation.progress;
    status (withMedia ? "Copying media..." : "Importing Set...");

    // Does the work of cancelCommit for a run whose completion is suppressed: staged media and the
    // staged Set are discarded, the outcome is recorded and the lock released. It returns the
    // message instead of showing it.
    auto cleanup = services.frame.makePackageSuppressedCleanup ({
        run->operationId, importCanceledText, [run] { run->discardStagedMedia(); },
        [safe = juce::WeakReference<SetPackageImportFlows> (this), run]() -> juce::String
        {
            // The staged Set belongs to run, so it can be discarded even when the flows are gone.
            // The journal is reached through the flows, so in that case only the lock is released
            // and the fixed text returned.
            const auto discarded = run->staged.discard();
            auto* self = safe.get();
            if (self == nullptr)
            {
                run->releaseLock();
                return importCanceledText;
            }
            const auto outcome = self->services.journal.recordRetainedArtifacts (run->operationId, discarded.retained,
                                                                           PackageOperationJournal::Outcome::cancel, {},
                                                                           "Set package import canceled.");
            run->outcomeRecorded = true;
            run->releaseLock();
            return outcome.message;
        } });

    auto safe = juce::WeakReference<SetPackageImportFlows> (this);
    // Taken as plain references so that the job does not capture the flows. Both objects must
    // therefore outlive the job.
    auto& worker = services.packageWorker;
    auto& library = services.mediaLibrary;
    const auto naming = importTemporaryNaming (services.journal, run->operationId);
    const bool started = services.frame.launch (
        operation, start.firstStage,
        [run, &worker, &library, naming]
        {
            const auto extractStart = juce::Time::getMillisecondCounterHiRes();
            // Leaves its results in run: the staged Set, the media still to be registered, the
            // error text and the files left behind. The completion works from these alone.
            run->ok = retargetStagedSetMediaPaths (run->plan.packageFile, run->destination, run->mediaFolder,
                                                   run->libraryIndex.get(), run->result, run->staged, run->error,
                                                   run->progress.get(), run->cancel, run->stagingFile, run->retained,
                                                   naming);
            run->perf ("worker_extract_copy", millisecondsSince (extractStart),
                       "ok=" + juce::String (run->ok ? 1 : 0) + " pendingRegistrations="
                           + juce::String ((int) run->result.pendingRegistrations.size()));
            // A failed extraction stops here, and so does an import with no media to register,
            // which needs no analysis and keeps ok as true.
            if (! run->ok || run->result.pendingRegistrations.empty())
                return;

            const auto stageStart = juce::Time::getMillisecondCounterHiRes();
            // Stops on the cancel token or when the worker thread is told to exit. The last
            // callback turns counts into the stage text, so 3 of 12 reads "Analyzing media
            // 3/12...".
            const auto stats = stagePackageMediaRegistrations (
                library, run->result.pendingRegistrations, run->stagedMedia, run->cancel,
                [] { return juce::Thread::currentThreadShouldExit(); },
                [&worker] (int done, int total)
                { worker.setStage ("Analyzing media " + juce::String (done) + "/" + juce::String (total) + "..."); });
            run->perf ("worker_analyze_media", millisecondsSince (stageStart),
                       "count=" + juce::String ((int) run->stagedMedia.size()) + describeParallelStageStats (stats));
            // A stop makes the run a canceled one only if some media is still missing. With 5
            // registrations and 3 staged, ok becomes false; with all 5 staged it stays true, and
            // completeCommit checks the cancel token again before it registers anything.
            if ((stats.cancelled || stats.callbackFailed || juce::Thread::currentThreadShouldExit())
                && run->stagedMedia.size() < run->result.pendingRegistrations.size())
            {
                run->ok = false;
                run->error = "Package import canceled";
            }
        },
        [safe, run]
        {
            if (auto* self = safe.get())
                self->completeCommit (run);
        },
        std::move (cleanup), PackageOperationFrame::importBusyText);
    // The worker refused the job, so neither the completion nor the job will settle this run. The
    // record begun above is closed here and the lock released.
    if (! started)
    {
        services.journal.fail (run->operationId, "worker busy");
        run->releaseLock();
    }
}

// Discards first and records second, so that the journal names only the files that could not be
// removed. The status shows the message the journal returns, which can differ from the text passed
// in.
void SetPackageImportFlows::cancelCommit (const std::shared_ptr<CommitRun>& run)
{
    run->discardStagedMedia();
    const auto discarded = run->staged.discard();
    auto retained = discarded.retained;
    // Falls back to the staging file the job reported when the discard names none, so a file left
    // by the job still gets into the record.
    if (retained.stagingPrimary == juce::File())
        retained.stagingPrimary = run->retained.stagingPrimary;
    services.frame.endPackageProgress();
    const auto outcome = services.journal.recordRetainedArtifacts (run->operationId, retained,
                                                                   PackageOperationJournal::Outcome::cancel,
                                                                   importCanceledText, "Set package import canceled.");
    run->outcomeRecorded = true;
    run->releaseLock();
    status (outcome.message);
}

// Discards nothing itself: retained must already name what is left on disk. operatorText is meant
// for the user and journalText for the record. logFailure is false when the caller has already
// written a fuller log line.
void SetPackageImportFlows::failCommit (const std::shared_ptr<CommitRun>& run, const SetImportRetainedFiles& retained,
                                        const juce::String& operatorText, const juce::String& journalText, bool logFailure)
{
    if (logFailure)
        juce::Logger::writeToLog ("Package import failed: " + run->error);
    services.frame.endPackageProgress();
    const auto outcome = services.journal.recordRetainedArtifacts (run->operationId, retained,
                                                                   PackageOperationJournal::Outcome::fail, operatorText,
                                                                   journalText);
    run->outcomeRecorded = true;
    run->releaseLock();
    status (outcome.message);
}

// The order of the steps matters. Media is registered first because the remap looks up local
// assets by path and would not find the new ones otherwise. The remap runs on the staging file, so
// a failure there leaves the destination untouched and the published Set already holds local ids.
void SetPackageImportFlows::completeCommit (const std::shared_ptr<CommitRun>& run)
{
    if (! run->ok)
    {
        // A canceled job also comes back with ok false, so the two are told apart here by the
        // token and the error text; only a true failure is reported as a damaged package.
        if (isCanceledResult (run->cancel, run->error))
            cancelCommit (run);
        else
            failCommit (run, run->retained,
                        importFailureOperatorText (run->error,
                                                   "This package appears incomplete or damaged and cannot be imported safely."),
                        run->error, true);
        return;
    }
    // Catches a cancel that came after the job had finished its work. This is the last check
    // before the library is changed.
    if (run->cancel.isCancelled())
    {
        cancelCommit (run);
        return;
    }

    // Registration.
    if (! run->result.pendingRegistrations.empty())
    {
        services.frame.setPackageProgress (0.94);
        services.frame.setPackageStageText ("Registering media...");
    }
    const auto registerStart = juce::Time::getMillisecondCounterHiRes();
    // From here on the media belongs to the library. The failure paths below give up the staged
    // Set but do not take the registered media out again.
    commitStagedMediaImports (services.mediaLibrary, run->stagedMedia, run->result.mediaRegisteredCount);
    run->perf ("mt_register_commit", millisecondsSince (registerStart),
               "count=" + juce::String ((int) run->stagedMedia.size()) + " registered="
                   + juce::String (run->result.mediaRegisteredCount));

    // Asset-id remap inside the staged Set.
    const auto remapStart = juce::Time::getMillisecondCounterHiRes();
    const auto remap = ImportedSetMutation::remapAssetIds (
        run->staged.getStagingFile(), [this] (const juce::String& path) { return findLocalAssetForPackagePath (path); });
    run->perf ("mt_remap", millisecondsSince (remapStart),
               "assetCues=" + juce::String (remap.mappedCount) + " written=" + juce::String (remap.writtenCount)
                   + " cleared=" + juce::String (remap.clearedCount) + " legacy=" + juce::String (remap.legacySchema ? 1 : 0)
                   + " ok=" + juce::String (remap.ok ? 1 : 0));
    // Either kind of failure ends with the staged Set discarded. The committed flag only selects
    // the wording: changes that were written but could not be stored, or a remap that was refused
    // before it wrote anything.
    if (! remap.ok)
    {
        const auto discarded = run->staged.discard();
        auto retained = discarded.retained;
        // Files already reported by the job take the place of the discard's list, in the log line
        // as well as in the record.
        if (run->retained.any())
            retained = run->retained;
        juce::Logger::writeToLog (juce::String (remap.committed
                                                    ? "Package import failed: asset remap committed but could not be stored safely -- "
                                                    : "Package import failed: asset remap refused, nothing was written -- ")
                                  + remap.message + keptFilesNote (retained));
        failCommit (run, retained,
                    remap.committed ? "Set package import failed: its Cue media references could not be stored safely, so "
                                      "the imported Set was discarded."
                                    : "Set package import failed: its Cue media references could not be remapped, so "
                                      "nothing was imported.",
                    (remap.committed ? "asset remap could not be stored safely: " : "asset remap refused: ") + remap.message,
                    false);
        return;
    }
    juce::Logger::writeToLog ("[package.remap] set: " + juce::String (remap.mappedCount)
                              + " asset-backed cue(s) remapped to local ids, " + juce::String (remap.clearedCount)
                              + " cleared");
    services.frame.setPackageProgress (0.98);
    services.frame.setPackageStageText ("Finalizing import...");

    // Publication: only where nothing is; a file there now is never replaced.
    const auto published = run->staged.publishAsNew ([token = run->cancel] { return token.isCancelled(); },
                                                     importCanceledText);
    // No separate discard follows, because publishAsNew reports in retained whatever it left on
    // disk. The log and the record use its text, since run->error belongs to the job and says
    // nothing about this step.
    if (! published.ok)
    {
        juce::Logger::writeToLog ("Package import failed at publication: " + published.text);
        services.frame.endPackageProgress();
        const auto outcome = services.journal.recordRetainedArtifacts (
            run->operationId, published.retained, PackageOperationJournal::Outcome::fail,
            "Set package import failed: the imported Set could not be saved to its destination. " + published.text,
            "publication failed: " + published.text);
        run->outcomeRecorded = true;
        run->releaseLock();
        status (outcome.message);
        return;
    }
    // Publication is marked apart from the final outcome, and before it. If the program stops
    // between the two, the record already says that the Set is in place rather than still being
    // replaced.
    if (published.retained.any())
    {
        if (! services.journal.markPublishedWithRetainedArtifacts (run->operationId, published.retained))
            juce::Logger::writeToLog ("Set import: FAILED to record completed publication for op " + run->operationId
                                      + "; the record still says replacing and startup will refuse it as contradictory "
                                        "rather than roll the import back");
    }
    else
    {
        services.journal.markPublished (run->operationId);
    }
    services.frame.endPackageProgress();
    const auto outcome = services.journal.recordRetainedArtifacts (run->operationId, published.retained,
                                                                   PackageOperationJournal::Outcome::complete,
                                                                   "Set package imported.",
                                                                   "Set package imported, with files left on disk.");
    run->outcomeRecorded = true;
    run->releaseLock();
    status (outcome.message);
    // Runs after the record is closed and the lock released, so a history row that fails or a Set
    // that is not opened no longer undoes the import.
    commitStageTwo (run->plan, run->destination, run->newCopy, run->result);
}

void SetPackageImportFlows::commitStageTwo (const SetPackage::ImportPlan& plan, const juce::File& destination,
                                            bool newCopy, const SetPackage::ImportResult& result)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto perf = makePackagePerfHook ("set_import");
    // The history row goes into the imported file before it is opened.
    SQLiteDatabase database;
    // If the file cannot be opened here only the history row is lost; the flow still goes on to
    // load the Set.
    if (database.open (destination))
    {
        const auto routing = collectImportRoutingWarnings (plan.routing, LocalBusState::of (services.busRouting));
        bool written = false;
        {
            // The inner block ends the statement's life before close(), because SQLite does not
            // fully close a connection that still has open statements. The row is inserted only
            // when the prepare and all three binds succeed, and datetime('now') stores UTC.
            auto insert = database.prepare ("INSERT INTO set_history_logs (event_type, event_message, details_json, "
                                            "created_at) VALUES (?1, ?2, ?3, datetime('now'));");
            if (insert && insert.bindText (1, result.mediaIncluded ? "set.imported_with_media" : "set.imported")
                && insert.bindText (2, plan.packageFile.getFileName())
                && insert.bindText (3, setImportHistoryDetails (plan, result, routing)))
            {
                insert.step();
                // The step's own return value is not used; failed() decides whether the row counts
                // as written.
                written = ! insert.failed();
            }
        }
        if (! written)
            juce::Logger::writeToLog ("[import] package-import history append failed for " + plan.packageFile.getFileName());
        // Closed before the question below, so that this connection is gone by the time the Set is
        // loaded.
        database.close();
    }
    // Worked out now because result is only a reference here; the callback below may run later and
    // carries the finished text instead.
    const auto closing = setImportClosingStatus (plan, result);
    perf ("mt_stage_two_prepare", millisecondsSince (start), "mediaRegistered=" + juce::String (result.mediaRegisteredCount));

    // The Set is already published at this point. Declining to leave the open Set only keeps the
    // imported one from being opened; its file stays at the destination.
    host.confirmDiscardCurrent ([safe = juce::WeakReference<SetPackageImportFlows> (this), destination, closing, newCopy]
    {
        auto* self = safe.get();
        if (self == nullptr)
            return;
        const auto loadStart = juce::Time::getMillisecondCounterHiRes();
        // A copy goes through registerAsCopy to get an identity of its own, while a plain import
        // is loaded as it stands.
        if (newCopy)
            self->host.registerAsCopy (destination);
        else
            self->host.loadSetFile (destination);
        makePackagePerfHook ("set_import") ("mt_load_set", millisecondsSince (loadStart),
                                             "newCopy=" + juce::String (newCopy ? 1 : 0));
        // Shown last, so that the import's summary follows any status set while the Set was
        // loading.
        self->status (closing);
    });
}

} // namespace tarvelo
