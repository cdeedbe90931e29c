/*
 * Staged files travel from an import worker to the media library through the run's queue, and are
 * committed in short turns so that no single turn takes long. A run is armed first, because
 * launching copies the delivery it was given into the commit step and the badge wiring. Staging
 * then fills the queue and asks for a turn after each file. A turn checks that the run is still
 * current, commits a few files, and either ends the run or leaves it waiting for the next request.
 * Refused files are kept by index, so they can be listed in order afterwards.
 */
#include "app/library/StagedImportDriver.h"

#include "library/ImportCommitStep.h"
#include "library/MediaLibrary.h"
#include "library/StagedImport.h"
#include "model/SQLiteDatabase.h"

namespace tarvelo
{

namespace
{
// The write-ahead log's checkpoints of one staging job, on the import
// worker. A checkpoint copies the log into "media.db" and syncs it, which
// takes tens of milliseconds once the log holds a thousand pages; run by
// the commit that crosses that size it would hold up the message thread.
// So while this lives the library's connection checkpoints nothing at its
// commits, and this connection of its own checkpoints instead: passive
// checkpoints, which neither wait for the library's commits nor hold them
// up. Without a connection of its own it changes nothing.
class WorkerCheckpoints final
{
public:
    // libraryPages stays -1 unless this connection opened and the library's own setting was
    // switched off. The other methods test that one value, so a failure at any step here leaves
    // them doing nothing.
    explicit WorkerCheckpoints (MediaLibrary& lib) : library (lib)
    {
        const auto file = library.getDatabaseFile();
        if (! library.isOpen() || ! file.existsAsFile() || ! connection.openConnection (file))
            return;
        library.withConnection ([this] (SQLiteDatabase& db)
        {
            // -1 means the setting could not be read, and it is then left alone because there
            // would be no value to restore. A setting of 0 is accepted and later put back as 0.
            int pages = -1;
            if (auto read = db.prepare ("PRAGMA wal_autocheckpoint;"); read.step())
                pages = read.columnInt (0);
            if (pages >= 0 && db.execPragmaExpectInt ("PRAGMA wal_autocheckpoint = 0;", "PRAGMA wal_autocheckpoint;", 0))
                libraryPages = pages;
        });
    }

    ~WorkerCheckpoints()
    {
        if (libraryPages < 0)
            return;
        // This runs before the setting is restored, so the log is already copied as far as a
        // passive checkpoint can and the library's next commit is less likely to have to do it.
        checkpoint();
        library.withConnection ([this] (SQLiteDatabase& db)
                                { db.exec ("PRAGMA wal_autocheckpoint = " + juce::String (libraryPages) + ";"); });
    }

    WorkerCheckpoints (const WorkerCheckpoints&) = delete;
    WorkerCheckpoints& operator= (const WorkerCheckpoints&) = delete;

    // Counts one staged file; every StagedImportDriver::filesPerCheckpoint
    // files a checkpoint.
    void fileStaged()
    {
        if (libraryPages >= 0 && ++sinceCheckpoint >= StagedImportDriver::filesPerCheckpoint)
            checkpoint();
    }

private:
    void checkpoint()
    {
        // Counting restarts whatever the checkpoint managed to copy. Pages a passive checkpoint
        // had to leave stay in the log for the next one.
        sinceCheckpoint = 0;
        connection.exec ("PRAGMA wal_checkpoint(PASSIVE);");
    }

    MediaLibrary& library;
    SQLiteDatabase connection;
    int libraryPages = -1; // the library connection's own setting while it is suspended
    int sinceCheckpoint = 0;
};
} // namespace

// The look-up by source path happens at commit time, so a file that entered the library after it
// was staged is still recognised and not imported twice. An already held file returns the existing
// asset's id, so the caller can use it like a new one.
StagedCommit commitStagedFile (MediaLibrary& library, StagedImport& staged)
{
    StagedCommit commit;
    if (! staged.ok)
    {
        commit.outcome = StagedCommit::unreadable;
    }
    else if (const auto held = library.findAssetBySourcePathKey (staged.sourcePathKey))
    {
        commit.outcome = StagedCommit::alreadyHeld;
        commit.assetId = held->id;
    }
    else if (const auto id = library.commitStagedImport (staged); id.isNotEmpty())
    {
        commit.outcome = StagedCommit::imported;
        commit.assetId = id;
        // Returns before the discard below, which is only for staged files that the library did
        // not take.
        return commit;
    }
    else
    {
        commit.outcome = StagedCommit::refused;
        commit.sourcePath = staged.originalSourcePath;
    }
    staged.discard();
    return commit;
}

// `repeats` is how many further times the same file was asked for, so each outcome accounts for
// repeats + 1 requests. With repeats = 2, an unreadable file adds 3 to inaccessible, while an
// imported one adds 1 to imported and 2 to duplicate. A refused file adds 3 to failed but lists
// its path once.
void countStagedCommit (LibraryImportTally& tally, const StagedCommit& commit, int repeats)
{
    switch (commit.outcome)
    {
        case StagedCommit::unreadable: tally.inaccessible += repeats + 1; break;
        case StagedCommit::alreadyHeld: tally.duplicate += repeats + 1; break;
        case StagedCommit::imported:
            ++tally.imported;
            tally.duplicate += repeats;
            break;
        case StagedCommit::refused:
            tally.failed += repeats + 1;
            tally.failedFiles.add (commit.sourcePath);
            break;
    }
}

//==============================================================================
StagedImportDriver::StagedImportDriver (Services s, std::function<void (const juce::String&)> show)
    : services (s), showStatusMessage (std::move (show))
{
}

// commitBatch calls the clock without testing it, so the function given here must not be empty.
void StagedImportDriver::setClock (std::function<double()> nowMs)
{
    clock = std::move (nowMs);
}

void StagedImportDriver::status (const juce::String& text)
{
    if (showStatusMessage)
        showStatusMessage (text);
}

// beginTurn later compares the generation kept here with the gate's current one to tell whether
// the run is stale.
void StagedImportDriver::arm (StagedImportRun& run)
{
    auto& gate = services.gate;
    run.generation = gate.getGeneration();
    gate.beginRun();
    run.cancel = gate.getCancelFlag();
    run.delivery = gate.getDelivery();
}

void StagedImportDriver::launch (const std::shared_ptr<StagedImportRun>& run, const juce::String& badgeTitle,
                                 const juce::String& operationText, std::function<void()> job,
                                 std::function<void (StagedImportRun&)> commitTurn)
{
    // The callbacks below hold the driver and the run weakly. The run owns its step, so a step
    // that held the run strongly would keep both alive for good.
    const juce::WeakReference<StagedImportDriver> safe (this);
    const std::weak_ptr<StagedImportRun> weakRun = run;
    run->step = std::make_shared<ImportCommitStep> (run->delivery, [safe, weakRun, turn = std::move (commitTurn)]
    {
        auto r = weakRun.lock();
        if (r == nullptr)
            return;
        if (safe.get() == nullptr)
        {
            r->delivery->deliver();
            return;
        }
        turn (*r);
    });

    auto& badge = services.badge;
    badge.begin (badgeTitle);
    badge.setProgressSource (run->progress, 0.0);
    services.gate.showImportCancelChip (badge, showStatusMessage);

    const auto delivery = run->delivery;
    delivery->setCompletion ([safe, weakRun, delivery]
    {
        if (auto r = weakRun.lock())
        {
            // The flag goes up before the queue is drained, so that staging is told to stop as
            // well. This half needs only the run and works even when the driver is gone.
            r->cancel->store (true);
            r->queue.cancelAndDrain();
        }
        if (auto* self = safe.get())
            self->services.gate.postBadgeCleanUp (self->services.badge, delivery);
    });

    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&badge);
    auto onStage = [safeBadge, weakRun] (const juce::String& text)
    {
        auto r = weakRun.lock();
        auto* shown = safeBadge.getComponent();
        if (r == nullptr || shown == nullptr)
            return;
        // No commit counts are known here, so 0 of 1 is passed and only the staging fraction is
        // news. endTurn supplies the real counts.
        r->progress->store (blendImportProgress (r->progress->load(), r->stageFraction.load(), 0, 1));
        shown->detail = text;
        shown->repaint();
    };

    const bool started = services.gate.startRunJob (badge, operationText, std::move (onStage), std::move (job), [weakRun]
    {
        if (auto r = weakRun.lock(); r != nullptr && r->delivery->isArmed())
            r->step->schedule();
    });
    if (! started)
        status (run->label + ": import worker could not start.");
}

// The finished test comes first because turns can still be scheduled after the run has ended. A
// run armed at generation 4 commits nothing more once a library reset has moved the gate to 5.
bool StagedImportDriver::beginTurn (StagedImportRun& run)
{
    if (run.finished)
        return false;
    if (services.gate.getGeneration() == run.generation && services.library.isOpen())
        return true;
    run.delivery->deliver();
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();
    status (run.label + ": import canceled - library/Set changed.");
    return false;
}

void StagedImportDriver::commitBatch (StagedImportRun& run,
                                      const std::function<void (int index, const StagedCommit&)>& counted)
{
    const auto startMs = clock();
    for (int taken = 0; taken < commitsPerTurn; ++taken)
    {
        // The first file is exempt from the time budget, so every turn with something queued makes
        // progress however slow the clock says it was.
        if (taken > 0 && clock() - startMs >= turnBudgetMs)
            break;
        // Files are taken singly, so those the budget leaves no time for stay queued for a later
        // turn.
        auto batch = run.queue.popBatch (1);
        if (batch.empty())
            break;
        auto& item = batch.front();
        ++run.processed;
        const auto commit = commitStagedFile (services.library, item.staged);
        if (commit.outcome == StagedCommit::refused)
            run.refusedByIndex[item.index] = commit.sourcePath;
        counted (item.index, commit);
    }
}

// Relies on refusedByIndex iterating in index order. If file 2 is refused before file 0, the list
// still names file 0 first.
void StagedImportDriver::listRefusedInStagedOrder (const StagedImportRun& run, juce::StringArray& failedFiles)
{
    juce::StringArray ordered;
    for (const auto& [index, path] : run.refusedByIndex)
        ordered.add (path);
    // Anything counted as failed besides the refused commits keeps its place after them.
    for (const auto& path : failedFiles)
        if (! ordered.contains (path))
            ordered.add (path);
    failedFiles = ordered;
}

bool StagedImportDriver::endTurn (StagedImportRun& run, int total)
{
    run.progress->store (blendImportProgress (run.progress->load(), run.stageFraction.load(), run.processed, total));
    // "Closed and empty" in one read: a file queued after this turn's batch
    // was taken asks for a turn of its own.
    if (run.queue.isDrained())
    {
        run.finished = true;
        return true;
    }
    // Files left over by the turn's limits need a new request, since theirs may already have been
    // used. With an empty but open queue none is made: the worker asks again when it queues a file
    // or closes.
    if (! run.queue.isEmpty())
        run.step->schedule();
    return false;
}

void StagedImportDriver::closeBadge (StagedImportRun& run)
{
    run.progress->store (1.0);
    ImportGate::hideImportCancelChip (services.badge);
    services.badge.finish();
}

void StagedImportDriver::endRun (StagedImportRun& run)
{
    juce::Logger::writeToLog (run.trace->formatSummary (juce::Time::getMillisecondCounterHiRes()));
    run.delivery->abandon();
}

// Blocks until staging ends, which lets the callbacks refer to locals such as the checkpoints.
void StagedImportDriver::stageInto (MediaLibrary& library, PackageWorker& worker, StagedImportRun& run,
                                    const std::vector<ImportStageWorkItem>& items,
                                    const std::function<double (int done, int total)>& fraction)
{
    const auto progress = [&run, &worker, &fraction] (int done, int total, const juce::File& file)
    {
        run.stageFraction.store (fraction (done, total));
        worker.setStage ("Importing " + juce::String (done) + "/" + juce::String (total) + " - " + file.getFileName());
    };
    // Ends after the queue is closed: its last checkpoint and the library's
    // own setting come once every file is queued.
    WorkerCheckpoints checkpoints (library);
    const auto stats = stageMediaImportsParallel (library, items, CancelToken (run.cancel), run.queue,
                                                  [&run, &checkpoints]
                                                  {
                                                      run.step->schedule();
                                                      checkpoints.fileStaged();
                                                  },
                                                  progress, run.trace);
    // Stored before the queue closes, so the turn that finds the run finished reads the final
    // value.
    run.stagingAborted = stats.callbackFailed;
    run.queue.close();
    // Must follow the close. A turn that ran earlier may have found the queue empty but still
    // open, and without this request nothing would end the run.
    run.step->schedule();
}

} // namespace tarvelo
