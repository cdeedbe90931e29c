// SetSwitchFlows: the commit of a Set switch and what follows it.
// applyLoadedSet makes the Set the open Set in one message-thread turn;
// recoverAfterFailedLoad re-homes the instance when that fails (the Set open
// before, else a new untitled Set, then it stops). The outgoing store is
// closed on the outgoing-store pool and only then gives up its lock; the
// non-urgent steps of a commit run on later turns, each skipped once another
// Set has been committed; the first of them records the Set as the active
// profile's last Set.
#include "app/sets/SetSwitchFlows.h"

#include "model/SameFile.h"
#include "runtime/InstanceProfiles.h"
#include "sets/SetFileNames.h"
#include "sets/SetNaming.h"
#include "settings/SettingsKeys.h"
#include "platform/MonotonicClock.h"

#include <algorithm>

namespace tarvelo
{
namespace
{
// SQLite answers "not an error" when nothing failed; the operator is not
// shown that.
juce::String storeErrorText (SQLiteSetStore& store)
{
    const auto text = store.database().lastError();
    return text == "not an error" ? juce::String() : text;
}
} // namespace

// With openStore the model is read through openSetStore; with preparedRead the snapshot already
// read is moved into it, and a null prepared counts as a failed load. Either way openSetStore must
// be set before the call, since it is dereferenced for the error text and for the backfill save.
void SetSwitchFlows::applyLoadedSet (const juce::File& file, LoadedSetSource source, LoadedSet* prepared)
{
    // Copied out before the load, because the snapshot is moved into the model further down and
    // its cue usage can't be relied on after that.
    std::vector<CueUsageRow> preparedUsage;
    if (source == LoadedSetSource::preparedRead && prepared != nullptr)
        preparedUsage = prepared->snapshot.cueUsage;

    const auto start = platform::nowMs();
    // Stays true for the whole turn and is cleared on both ways out, so a new early return has to
    // clear it too.
    loadedSetBeingApplied = true;

    {
        ScopedElapsedAccumulator timed (switchTimings.prepare);
        // Must come before the model is replaced: what is playing or shown may still point into
        // the banks and pads of the old model.
        host.resetPlaybackRuntimeForSetSwitch();
    }

    bool loaded = false;
    {
        ScopedElapsedAccumulator timed (switchTimings.modelLoad);
        if (source == LoadedSetSource::openStore)
            loaded = openSetStore->loadInto (setModel);
        else if (prepared != nullptr)
            loaded = SQLiteSetStore::applySnapshotToModel (setModel, std::move (prepared->snapshot));
    }

    if (! loaded)
    {
        // Read before recovery starts, because recovery can put another store in openSetStore. A
        // prepared snapshot can fail with no database error; the text is then empty and the
        // warning ends with a full stop.
        const auto error = storeErrorText (*openSetStore);
        juce::Logger::writeToLog ("[set-recover] content load failed for " + file.getFullPathName() + " -> re-home ("
                                  + error + ")");
        // Both flags are cleared before recoverAfterFailedLoad, which starts an opening of its
        // own. On success this method leaves setSwitchInProgress as it is.
        loadedSetBeingApplied = false;
        setSwitchInProgress = false;
        // Named from the file: the model still holds the Set that was open.
        showLoggedWarning (*messageBoxes, "Tarvelo", "Couldn't read the Set \"" + storedSetDisplayName (file)
                                       + "\". The file may be corrupt"
                                       + (error.isNotEmpty() ? ":\n\n" + error : juce::String (".")));
        recoverAfterFailedLoad (file);
        return;
    }

    // Counted only once the model holds the new Set, and before the number is handed to the media
    // resolution and the deferred tail. Tail steps posted by an earlier commit then no longer
    // match: those posted with 4 are skipped once this is 5.
    ++appliedSetSequence;
    activeBankIndex = 0;
    {
        ScopedElapsedAccumulator timed (switchTimings.reloadUI);
        refreshViewsFromModel();
    }
    {
        ScopedElapsedAccumulator timed (switchTimings.applySession);
        host.restoreSessionPanels();
    }
    // Follows the view refresh and the panel restore, so a change mark left by either does not
    // make a freshly opened Set look edited.
    host.markClean();
    {
        ScopedElapsedAccumulator timed (switchTimings.plannerFeed);
        // The planner (or the readiness feed) takes the new Set's pads.
        if (host.rebuildPlannerForSet)
            host.rebuildPlannerForSet (false);
    }
    {
        ScopedElapsedAccumulator timed (switchTimings.v9Backfill);
        // One bank without an id is enough to save the whole Set, once, within this turn. A Set
        // with no banks is not saved, because any_of is false for an empty range.
        const bool lacksBankIds = std::any_of (setModel.banks.begin(), setModel.banks.end(),
                                               [] (const Bank& b) { return b.stableBankId.isEmpty(); });
        if (lacksBankIds)
        {
            if (openSetStore->save (setModel)) // a failure is retried at the next opening
                host.reindexSetMediaUsage();
            juce::Logger::writeToLog ("v9 backfill: stamped stable_bank_id + bank_fingerprint on "
                                      + file.getFullPathName());
        }
    }
    const bool shadowCheckOn = settingsStore.getBool (settings_key::asyncShadowCheck, false);
    // Keeps the rows that were committed, so that the shadow check below can compare them with its
    // own read.
    std::vector<CueUsageRow> usageRead;
    {
        ScopedElapsedAccumulator timed (switchTimings.cueUsage);
        // A prepared read brings its rows along, so the file is not read again. Otherwise the host
        // loads them and returns them. With no such callback they are read only when the shadow
        // check is on, as nothing else here uses them.
        if (source == LoadedSetSource::preparedRead)
        {
            // Goes through usageRead rather than straight to the host, because the shadow check
            // needs the same rows later in this turn.
            usageRead = std::move (preparedUsage);
            if (host.applyCueUsageRows)
                host.applyCueUsageRows (usageRead);
        }
        else if (host.loadCueUsageFromSet)
            usageRead = host.loadCueUsageFromSet();
        else if (shadowCheckOn)
            openSetStore->loadCueUsage (usageRead);
    }
    if (host.startOpenSetMediaResolutionIfNeeded)
        host.startOpenSetMediaResolutionIfNeeded (file, appliedSetSequence);

    if (shadowCheckOn)
    {
        // A second read of the file, compared with what was committed.
        ensureSetLoader();
        // Holds bank ids, while the active and shown banks are known by index; an index without a
        // bank is passed over. Being a set, it takes a bank that is both active and shown once:
        // active 0 with shown 0 and 2 gives two ids.
        std::unordered_set<std::int32_t> priorityBankIds;
        if (const auto* active = setModel.findBank (activeBankIndex))
            priorityBankIds.insert (active->id);
        if (host.shownBankIndices)
            for (const auto bankIndex : host.shownBankIndices())
                if (const auto* shown = setModel.findBank (bankIndex))
                    priorityBankIds.insert (shown->id);
        shadowCheck.requestAfterSynchronousOpen (*setLoader, file, setModel, std::move (usageRead), mediaLookup.get(),
                                                 std::move (priorityBankIds), juce::Time::currentTimeMillis());
    }

    // The steps are posted, not run, so on the message thread none of them starts before this
    // method has returned and loadedSetBeingApplied is false again.
    scheduleDeferredSwitchTail (appliedSetSequence, file);

    switchTimings.underrunsAfter = host.outputUnderrunCount();
    // Covers this turn only. The posted steps are timed in tailTimings and logged by the preloads
    // step.
    switchTimings.hop2Ms = platform::nowMs() - start;
    noteMessageThreadTurn (switchTimings.hop2Ms);
    switchTimings.logSummary();
    loadedSetBeingApplied = false;
}

// Reads the open Set again through the store it already has, so neither the store nor the lock
// changes hands. appliedSetSequence is not raised: tail steps still waiting for this Set stay
// current. Returns false when no Set is open or the read fails.
bool SetSwitchFlows::reloadOpenSetFromFile()
{
    if (! isSetFileOpen())
        return false;
    const auto file = openSetStore->file();
    // The pads, editors and preloads of what the model held go as they do
    // for a switch: they point into the model about to be replaced.
    if (host.flushCueUsage)
        host.flushCueUsage();
    host.resetPlaybackRuntimeForSetSwitch();
    if (! openSetStore->loadInto (setModel))
    {
        juce::Logger::writeToLog ("[set-reload] could not read " + file.getFullPathName() + " back ("
                                  + storeErrorText (*openSetStore) + ")");
        // The playback runtime has been reset by now, so the views are rebuilt from the model even
        // though the read failed. Panels, planner, cue usage and preloads are left alone on this
        // path.
        host.refreshViewsFromModel();
        return false;
    }
    juce::Logger::writeToLog ("[set-reload] " + file.getFullPathName() + " read back from its file");
    host.refreshViewsFromModel();
    host.restoreSessionPanels();
    if (host.rebuildPlannerForSet)
        host.rebuildPlannerForSet (false);
    if (host.loadCueUsageFromSet)
        host.loadCueUsageFromSet();
    if (host.schedulePreloads)
        host.schedulePreloads();
    return true;
}

// Moves one step further at each failure. currentLoadRecovery tells which kind of opening has just
// failed, and each step starts an opening that can end up here again, so the choice has to lead to
// stop and not back to a step already tried.
void SetSwitchFlows::recoverAfterFailedLoad (const juce::File& failedFile)
{
    // A copy, so that the reopening below does not depend on priorSetFile keeping its value while
    // another load runs.
    const auto prior = priorSetFile;
    switch (chooseRecoveryStep (currentLoadRecovery, prior, failedFile))
    {
        case RecoveryStep::stop:
            juce::Logger::writeToLog ("[set-recover] untitled recovery ALSO failed for " + failedFile.getFullPathName()
                                      + " -> stop (avoid loop)");
            host.showStatusMessage ("Couldn't open or create a Set - check disk space/permissions, then use Sets > New Set.");
            return;
        case RecoveryStep::reopenPrior:
            juce::Logger::writeToLog ("[set-recover] re-home: reopening prior Set " + prior.getFullPathName()
                                      + " after failed load of " + failedFile.getFullPathName());
            // Passing ReopenPrior marks this load as a recovery. Without it a prior Set that also
            // fails to load would look like a first failure.
            loadSetFile (prior, false, nullptr, SetLoadRecovery::ReopenPrior);
            return;
        case RecoveryStep::untitled:
            juce::Logger::writeToLog ("[set-recover] re-home: establishing committed untitled Set after failed load of "
                                      + failedFile.getFullPathName());
            createNewSetInDefaultFolder (true);
            return;
    }
}

//==============================================================================
void SetSwitchFlows::finalizeOutgoingStoreOffMt (std::unique_ptr<SQLiteSetStore> store, const juce::File& file)
{
    // With no outgoing store there is nothing to close, and no lock is released on its account.
    if (store == nullptr)
        return;
    // The job must be copyable to be held in a std::function, and a lambda that captures a
    // unique_ptr is not, hence the shared_ptr.
    std::shared_ptr<SQLiteSetStore> outgoing (std::move (store));
    outgoingStorePool.addJob ([outgoing, file, safe = juce::WeakReference<SetSwitchFlows> (this)]() mutable
    {
        const auto start = platform::nowMs();
        outgoing.reset(); // closes the connection
        const auto closeMs = platform::nowMs() - start;
        juce::Logger::writeToLog ("[store-finalize] closed off-MT file=" + file.getFullPathName()
                                  + " ms=" + juce::String (closeMs, 2));
        // Whether the lock may go depends on openSetStore and passesAwaitingStore, which belong to
        // the message thread, so the decision is posted there. The weak reference is tested there
        // too; if this object is gone, nothing is released here.
        juce::MessageManager::callAsync ([safe, file]
        {
            if (auto* self = safe.get())
                self->releaseLockOfClosedStore (file);
        });
    });
}

// Decides by the state at the time the close is reported, not when it was started. Going from A to
// B and back to A can bring the report for A's old store while A is open again; releasing then
// would leave the open Set without its lock.
void SetSwitchFlows::releaseLockOfClosedStore (const juce::File& file)
{
    // The operator went back to this Set before its old store closed: the
    // lock is the open Set's again.
    if (isSetFileOpen() && sameFile (openSetStore->file(), file))
        return;
    // A pass that has taken this Set's lock but not opened its store yet (the
    // reopening of the prior Set after a failed load) keeps it.
    for (const auto& target : passesAwaitingStore)
        if (sameFile (target, file))
        {
            juce::Logger::writeToLog ("[store-finalize] lock kept for a pending open file=" + file.getFullPathName());
            return;
        }
    // Released under the full path, the same key takeSetLock acquires it with.
    runtime.locks.release (file.getFullPathName());
}

void SetSwitchFlows::scheduleDeferredSwitchTail (std::uint64_t sequence, const juce::File& file)
{
    // Cleared for each commit, so the line logged by the preloads step does not add up times of an
    // earlier Set.
    tailTimings = {};
    // Marks the profile write as still owed, which lets recordDeferredProfileStep do it before the
    // posted step has run.
    deferredProfileFile = file;

    enum Step { profile, registry, sidebar, preloads, orphanedPads };
    // Each step is a message of its own, so input and painting can be handled between them. They
    // run in the order listed, and preloads has to stay after profile, registry and sidebar
    // because it logs their times.
    for (auto step : { profile, registry, sidebar, preloads, orphanedPads })
        juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSwitchFlows> (this), step, sequence, file]
        {
            auto* self = safe.get();
            if (self == nullptr)
                return;
            // Tested again in each step, since another Set can be committed between two of them.
            const bool current = self->isDeferredStepCurrent (sequence, file);
            switch (step)
            {
                case profile:
                    if (current)
                    {
                        ScopedElapsedAccumulator timed (self->tailTimings.profileMs);
                        self->recordLastSetInProfile (file);
                    }
                    // Runs for an outdated step as well, but clears the mark only if it still
                    // names this file. If B was committed after A, A's step finds B here and
                    // leaves it for B's own step.
                    if (sameFile (self->deferredProfileFile, file))
                        self->deferredProfileFile = juce::File();
                    break;
                case registry:
                    if (current)
                    {
                        ScopedElapsedAccumulator timed (self->tailTimings.registryMs);
                        self->runDeferredRegistryStep (file);
                    }
                    break;
                case sidebar:
                    if (current)
                    {
                        ScopedElapsedAccumulator timed (self->tailTimings.sidebarRefreshMs);
                        self->host.refreshSidebarSetsListAsync();
                    }
                    break;
                case preloads:
                    if (current)
                    {
                        {
                            ScopedElapsedAccumulator timed (self->tailTimings.schedulePreloadMs);
                            if (self->host.schedulePreloads != nullptr)
                                self->host.schedulePreloads();
                        }
                        const auto& t = self->tailTimings;
                        juce::Logger::writeToLog ("[set-switch] deferred gen="
                                                  + juce::String (self->switchTimings.generation)
                                                  + " profileMs=" + juce::String (t.profileMs, 2)
                                                  + " registryMs=" + juce::String (t.registryMs, 2)
                                                  + " sidebarRefreshMs=" + juce::String (t.sidebarRefreshMs, 2)
                                                  + " schedulePreloadMs=" + juce::String (t.schedulePreloadMs, 2));
                    }
                    break;
                case orphanedPads:
                    if (current && self->host.reconcileOrphanedPadsOnOpen != nullptr)
                        self->host.reconcileOrphanedPadsOnOpen();
                    break;
            }
        });
}

// Does the owed profile write at once, provided that Set is still the open one. The mark stays, so
// the posted step may still run; it then finds the path already stored and returns without
// writing.
void SetSwitchFlows::recordDeferredProfileStep()
{
    if (deferredProfileFile != juce::File() && sameFile (getOpenSetFile(), deferredProfileFile))
        recordLastSetInProfile (deferredProfileFile);
}

// The sequence tells apart two commits of the same file, and the file comparison covers an open
// store that has moved to another file without a commit. isSetFileOpen comes before openSetStore
// is dereferenced.
bool SetSwitchFlows::isDeferredStepCurrent (std::uint64_t sequence, const juce::File& file) const
{
    return appliedSetSequence == sequence && isSetFileOpen() && sameFile (openSetStore->file(), file);
}

void SetSwitchFlows::runDeferredRegistryStep (const juce::File& file)
{
    // A draft is not entered in the registry by being opened.
    if (isDraftSetFile (file))
        return;
    // A failure here leaves the Set open and usable; only its entry in the list is affected, so
    // the operator gets a status line and not a warning box.
    if (! setsRegistry.touch (setModel, file, true))
    {
        juce::Logger::writeToLog ("[registry] load-tail touchOnOpen row-creation FAILED for " + file.getFullPathName()
                                  + " -- Set will be missing from the Sets list until reopened");
        host.showStatusMessage ("\"" + setDisplayNameForFile (file)
                           + "\" opened, but it couldn't be added to the Set list (reopen to fix).");
    }
    // A Set the operator removed from the sidebar shows there again once it
    // is opened.
    if (setsRegistry.isOpen() && setModel.stableSetId.isNotEmpty())
        setsRegistry.showInSidebar (setModel.stableSetId);
}

void SetSwitchFlows::recordLastSetInProfile (const juce::File& file)
{
    // Drafts are not remembered. An empty file does pass and stores an empty path, which clears
    // the last Set.
    if (file != juce::File() && isDraftSetFile (file))
        return;
    const auto active = host.activeProfileSettings();
    // Starts from the stored profile, so fields not set below keep their stored values. An empty
    // id in what was loaded is filled from the active profile, so the save has an id to go under.
    auto profile = loadInstanceProfile (services.profilesFolder, active.profileId);
    if (profile.profileId.isEmpty())
        profile.profileId = active.profileId;
    auto path = file.getFullPathName();
    // A temporary copy is recorded as the Set it was made from: with B copied from A, opening B
    // stores A's path.
    if (const auto copied = temporaryCopyOriginals.find (path); copied != temporaryCopyOriginals.end())
        path = copied->second.getFullPathName();
    // An unchanged path needs no write, unless suppressRegistryAutoRestore is still set for a real
    // path. In that case the inner test is true, the whole condition false, and the save below
    // goes on to clear the flag. An unchanged empty path returns here whatever the flag.
    if (profile.lastSetPath == path && ! (path.isNotEmpty() && profile.suppressRegistryAutoRestore))
        return;
    // Taken from the settings in use, so that saving the path does not write back older values
    // just read from the stored profile.
    profile.coordinationAction = active.coordinationAction;
    profile.coordinationGroup = active.coordinationGroup;
    profile.protectionLevel = active.protectionLevel;
    profile.lastSetPath = path;
    if (path.isNotEmpty())
        profile.suppressRegistryAutoRestore = false;
    saveInstanceProfile (services.profilesFolder, profile);
}

} // namespace tarvelo
