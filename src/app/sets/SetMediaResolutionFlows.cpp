/*
 * Resolves the media of a freshly opened Set in two stages: relinks go into the model at once,
 * while audio that must be imported is staged on the import worker and committed later on the
 * message thread. Search folders wait in a map keyed by the Set's path until the resolution takes
 * them out. A shared Running object carries jobs, staged media and counts from the start through
 * the worker to complete(). Because the open Set can change meanwhile, its path key and applied
 * sequence are compared again before staged results are applied. Staged media that will not be
 * committed is discarded.
 */
#include "app/sets/SetMediaResolutionFlows.h"

#include "app/sets/SetSession.h"

namespace tarvelo
{

// The state one resolution shares between the message thread and the import
// worker; every callback handed to the worker holds it.
struct SetMediaResolutionFlows::Running
{
    std::vector<OpenSetMediaJob> jobs;          // read-only once started
    std::vector<StagedOpenSetMedia> staged;     // the worker's until the completion or a discard
    // The same object as importCancelFlag while this run is the current one, so a click on the
    // badge reaches the worker.
    CancelFlag cancelled;
    SharedProgress progress = std::make_shared<std::atomic<double>> (0.0);
    juce::String setKey;
    std::uint64_t sequence = 0;
    // Known before the worker starts; complete() adds them to the import results for the final
    // message.
    int relinked = 0, missing = 0, ambiguous = 0;

    // Clearing the list makes a second call do nothing, so the failure, cancel and completion
    // paths can each call it.
    void discardAll()
    {
        for (auto& entry : staged)
            MediaLibrary::discardStagedImport (entry.staged);
        staged.clear();
    }
};

namespace
{
juce::String resolvedText (int count)
{
    // Singular for 1 alone: 0 gives "Resolved 0 Set media files.", 1 gives "Resolved 1 Set media
    // file."
    return "Resolved " + juce::String (count) + (count == 1 ? " Set media file." : " Set media files.");
}
} // namespace

SetMediaResolutionFlows::SetMediaResolutionFlows (SetMediaResolutionServices s, SetMediaResolutionCallbacks c)
    : services (std::move (s)), host (std::move (c))
{
}

// Does not stop a running worker job. Its completion finds the weak reference empty and discards
// the staged media instead.
SetMediaResolutionFlows::~SetMediaResolutionFlows() = default;

// Folders add up over several calls for the same Set until takeMediaSearchRoots() removes them.
void SetMediaResolutionFlows::rememberMediaSearchRoots (const juce::File& setFile, const juce::Array<juce::File>& folders)
{
    if (setFile == juce::File())
        return;
    const auto key = MediaLibrary::makeSourcePathKey (setFile.getFullPathName());
    // operator[] creates an entry for a new key, which is why an entry still empty after the loop
    // is erased again.
    auto& roots = pendingSearchRoots[key];
    for (const auto& folder : folders)
    {
        if (! folder.isDirectory())
            continue;
        const auto folderKey = MediaLibrary::makeSourcePathKey (folder.getFullPathName());
        const bool known = std::any_of (roots.begin(), roots.end(), [&] (const juce::File& f)
                                        { return MediaLibrary::makeSourcePathKey (f.getFullPathName()) == folderKey; });
        if (! known)
            roots.add (folder);
    }
    if (roots.isEmpty())
        pendingSearchRoots.erase (key);
}

// Hands the folders out once: the entry is erased, so a second call for the same Set returns an
// empty array.
juce::Array<juce::File> SetMediaResolutionFlows::takeMediaSearchRoots (const juce::File& setFile)
{
    const auto found = pendingSearchRoots.find (MediaLibrary::makeSourcePathKey (setFile.getFullPathName()));
    if (found == pendingSearchRoots.end())
        return {};
    auto roots = std::move (found->second);
    pendingSearchRoots.erase (found);
    return roots;
}

// The path alone is not enough: if the same file is opened again, the key still matches but the
// sequence has moved on, and work begun for the earlier opening must not be applied.
bool SetMediaResolutionFlows::isCurrent (const juce::String& setKey, std::uint64_t sequence) const
{
    return services.openSetStore != nullptr && services.openSetStore->isOpen()
           && MediaLibrary::makeSourcePathKey (services.openSetStore->file().getFullPathName()) == setKey
           && services.setSession.switching.getAppliedSetSequence() == sequence;
}

void SetMediaResolutionFlows::showImportCancelChip()
{
    services.importProgressBadge.setCancelHandler (
        [safe = juce::WeakReference<SetMediaResolutionFlows> (this)]
        {
            if (auto* self = safe.get())
            {
                // The token is read at the click, not when the handler is installed, so a flag
                // replaced in between is the one that gets set.
                self->importCancelFlag->store (true);
                if (self->host.showStatusMessage)
                    self->host.showStatusMessage ("Canceling import...");
            }
        });
}

// Needs an open store; both callers check isCurrent() first. Either failure leaves the Set marked
// dirty and shows the reason, so callers must not overwrite that status with a success text.
SetMediaResolutionFlows::SaveOutcome SetMediaResolutionFlows::saveResolvedSet()
{
    // Staging can take minutes, during which another instance may have
    // taken the Set over: the lock is read again before writing.
    juce::String error;
    auto outcome = SaveOutcome::failed;
    if (! services.setSession.saving.confirmOpenSetLockBeforeWrite())
    {
        error = "this instance no longer owns the Set lock";
        outcome = SaveOutcome::lockLost;
    }
    else if (services.openSetStore->save (services.setModel))
    {
        services.setSession.saving.markClean();
        services.setSession.saving.updateSetHeader();
        services.setSession.saving.reindexSetMediaUsage();
        return SaveOutcome::saved;
    }
    else
    {
        error = services.openSetStore->lastSaveError();
    }
    services.setSession.saving.markDirty();
    host.showStatusMessage ("Resolved Set media, but could not save Set: " + error);
    return outcome;
}

void SetMediaResolutionFlows::afterModelChanged (bool scheduleLoads)
{
    services.setModel.sendChangeMessage();
    if (host.refreshPadsFromModel)
        host.refreshPadsFromModel();
    if (host.refreshMissingMediaIndicator)
        host.refreshMissingMediaIndicator();
    if (scheduleLoads && host.schedulePreloads)
        host.schedulePreloads();
}

void SetMediaResolutionFlows::startOpenSetMediaResolutionIfNeeded (const juce::File& setFile, std::uint64_t sequence)
{
    if (setFile == juce::File())
        return;
    // Taken before the library and currency checks, so the folders are used up even when one of
    // those ends the resolution early.
    const auto roots = takeMediaSearchRoots (setFile);
    auto& library = services.mediaLibrary;
    if (roots.isEmpty() || ! library.isOpen())
        return;
    const auto setKey = MediaLibrary::makeSourcePathKey (setFile.getFullPathName());
    if (! isCurrent (setKey, sequence))
        return;
    auto plan = planOpenSetMediaResolution (services.setModel, library, roots);
    if (plan.jobs.empty() && plan.relinks.empty())
        return;

    std::vector<StagedOpenSetMedia> none;
    // With an empty staged list this commit applies just the relinks, which need no import and so
    // do not wait for the worker.
    const auto relinks = commitOpenSetMediaResolution (services.setModel, library, none, plan.relinks);
    if (host.refreshEditorForCart)
        for (const auto id : relinks.changedCartIds)
            host.refreshEditorForCart (id);
    const int relinked = relinks.relinked;
    if (relinked > 0 && isCurrent (setKey, sequence))
    {
        const auto saved = saveResolvedSet();
        // No preloads are requested here; complete() requests them when it has something resolved.
        afterModelChanged (false);
        // Imports go on after a failed save (the Set stays modified), but
        // not into a Set another instance now owns.
        if (saved == SaveOutcome::lockLost)
            return;
    }

    const int jobCount = (int) plan.jobs.size();
    if (jobCount == 0)
    {
        if (relinked > 0)
            host.showStatusMessage (resolvedText (relinked));
        return;
    }
    // A skipped resolution is not queued. Relinks made above stay in the model, but the import
    // jobs are dropped.
    if (services.packageWorker.isBusy() || services.importWorker.isBusy()
        || (host.isMediaImportRunning && host.isMediaImportRunning()))
    {
        host.showStatusMessage ("Opened Set. Media resolution skipped because another import is running.");
        return;
    }

    // Shared ownership keeps the jobs and staged media alive for the worker even if the flows are
    // destroyed while it runs.
    auto running = std::make_shared<Running>();
    running->jobs = std::move (plan.jobs);
    running->staged.reserve ((size_t) jobCount);
    running->cancelled = std::make_shared<std::atomic<bool>> (false);
    running->setKey = setKey;
    running->sequence = sequence;
    running->relinked = relinked;
    running->missing = plan.unresolved;
    running->ambiguous = plan.ambiguous;
    // Must be replaced before the badge offers Cancel, or a click would set the flag of an earlier
    // run.
    importCancelFlag = running->cancelled;

    auto& badge = services.importProgressBadge;
    badge.begin ("Resolving Set Media");
    badge.setProgressSource (running->progress, 0.0);
    showImportCancelChip();

    auto* worker = &services.importWorker;
    // The stage text can arrive after the badge component is gone; the safe pointer then turns it
    // into a no-op.
    const juce::Component::SafePointer<ImportProgressBadge> safeBadge (&badge);
    const auto stageText = [safeBadge] (const juce::String& text)
    {
        if (auto* b = safeBadge.getComponent())
        {
            b->detail = text;
            b->repaint();
        }
    };
    const MediaLibrary* stagingLibrary = &library;
    const bool started = worker->start (
        "Resolving 0/" + juce::String (jobCount) + " Set media files...", stageText,
        [running, worker, stagingLibrary]
        {
            const int n = (int) running->jobs.size();
            // Cancel is checked between files here and, through the callback passed to the staging
            // call, during a file as well. A cancelled run can therefore have fewer staged entries
            // than jobs.
            for (int i = 0; i < n && ! running->cancelled->load(); ++i)
            {
                worker->setStage ("Resolving " + juce::String (i + 1) + "/" + juce::String (n) + " Set media files...");
                const auto& job = running->jobs[(size_t) i];
                auto staged = stageOpenSetMedia (*stagingLibrary, job, [flag = running->cancelled] { return flag->load(); });
                running->staged.push_back ({ job, std::move (staged) });
                // Counts files, not bytes: after the second of four files the badge shows 0.5.
                running->progress->store ((double) (i + 1) / (double) n);
            }
        },
        [safe = juce::WeakReference<SetMediaResolutionFlows> (this), running]
        {
            // Without the else branch, media staged for flows that no longer exist would be left
            // behind.
            if (auto* self = safe.get())
                self->complete (running);
            else
                running->discardAll();
        },
        [running] { running->cancelled->store (true); }, [running] { running->discardAll(); });

    // The worker can refuse the start despite the busy check above, so the badge opened for this
    // run has to be closed here, as complete() will not be called.
    if (! started)
    {
        running->discardAll();
        badge.setCancelHandler ({});
        badge.finish();
        host.showStatusMessage ("Opened Set. Media resolution could not start because another import is running.");
    }
}

void SetMediaResolutionFlows::complete (const std::shared_ptr<Running>& running)
{
    auto& badge = services.importProgressBadge;
    // Removed first, so the badge keeps no Cancel for a run that has ended.
    badge.setCancelHandler ({});
    badge.finish();
    running->progress->store (1.0);

    // A cancel that arrives after the last file was staged still counts: nothing is committed.
    if (running->cancelled->load())
    {
        running->discardAll();
        host.showStatusMessage ("Canceled Set media resolution.");
        return;
    }
    if (! isCurrent (running->setKey, running->sequence))
    {
        // No status here, since the user is already looking at another Set.
        running->discardAll();
        return;
    }

    const auto result = commitOpenSetMediaResolution (services.setModel, services.mediaLibrary, running->staged, {});
    // Dropped without discarding, so a later discardAll() on this state cannot touch media already
    // handed to the commit.
    running->staged.clear();
    if (host.refreshEditorForCart)
        for (const auto id : result.changedCartIds)
            host.refreshEditorForCart (id);

    const int jobCount = (int) running->jobs.size();
    const int resolved = running->relinked + result.imported;
    // Relinks saved earlier count too, so a run with 2 relinks and 0 imports saves and refreshes
    // once more.
    if (resolved > 0)
    {
        const auto saved = saveResolvedSet();
        afterModelChanged (true);
        // Keeps the save error on screen instead of replacing it with the summary below.
        if (saved != SaveOutcome::saved)
            return;
    }
    // Takes the larger of the reported failures and the jobs without an import. With 5 jobs, 3
    // imported and 1 reported failed, jmax (1, 2) gives 2, so a job the commit did not report is
    // still counted.
    const int failed = juce::jmax (result.failed + result.stale, juce::jmax (0, jobCount - result.imported));
    auto text = resolvedText (resolved);
    if (failed > 0)
        text << " " << failed << " failed.";
    if (running->missing > 0)
        text << " " << running->missing << " missing.";
    if (running->ambiguous > 0)
        text << " " << running->ambiguous << " ambiguous.";
    host.showStatusMessage (text);
}

} // namespace tarvelo
