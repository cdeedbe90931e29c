// SetSwitchFlows: the Set switch. loadSetFile is the one way a Set file
// becomes the open Set. An asynchronous request only asks the Set loader to
// read the file; its result comes back through the heartbeat
// (drainSetShadowValidation) to applyAsyncSetLoadResult, which drops it,
// falls back to a synchronous pass, or commits it. A synchronous or
// committing pass takes the Set's read-write lock, points the open store at
// the file (the outgoing store is closed on a pool thread) and commits the
// Set (SetSwitchFlowsCommit.cpp). Staleness is decided by generations,
// never by locks: everything here runs on the message thread.
#include "app/sets/SetSwitchFlows.h"

#include "library/MediaLibraryLookup.h"

#include "model/SameFile.h"
#include "model/SetLoader.h"
#include "platform/MonotonicClock.h"
#include "sets/SetFileCreation.h"
#include "sets/SetNaming.h"

namespace tarvelo
{

SetSwitchFlows::SetSwitchFlows (Services servicesToUse, Callbacks callbacks)
    : services (std::move (servicesToUse)), host (std::move (callbacks))
{
    if (services.mediaLibrary != nullptr)
        mediaLookup = std::make_unique<MediaLibraryLookup> (*services.mediaLibrary);
}

void SetSwitchFlows::ensureSetLoader()
{
    if (setLoader == nullptr)
        setLoader = std::make_unique<SetLoader> (makeSetReadLoadFn (SQLiteSetStore::OpenMode::ReadOnly));
}

juce::File SetSwitchFlows::getOpenSetFile() const
{
    return openSetStore->isOpen() ? openSetStore->file() : juce::File();
}

bool SetSwitchFlows::isSetSwitchInProgress() const
{
    return setSwitchInProgress || loadedSetBeingApplied
           || (setLoader != nullptr && pendingAsyncGeneration != 0
               && pendingAsyncGeneration == setLoader->currentGeneration());
}

juce::String SetSwitchFlows::setDisplayNameForFile (const juce::File& file) const
{
    return tarvelo::setDisplayNameForFile (file, getOpenSetFile(), setModel.displayName);
}

void SetSwitchFlows::cancelSetLoad()
{
    if (setLoader != nullptr)
        setLoader->cancel();
}

bool SetSwitchFlows::openSetFileStillOnDisk() const
{
    return isSetFileOpen() && openSetFileIdentity.stillNamesOpenFile (openSetStore->file());
}

void SetSwitchFlows::showLoadedSetForTesting (std::unique_ptr<SQLiteSetStore> store)
{
    // Whatever Set the start-up was about to open gives way.
    cancelSetLoad();
    pendingAsyncGeneration = 0;
    setHistory.detach();
    openSetStore = store != nullptr ? std::move (store) : std::make_unique<SQLiteSetStore>();
    if (openSetStore->isOpen())
        attachSetHistory();
    host.clearModifiedMark();
    activeBankIndex = 0;
    refreshViewsFromModel();
}

void SetSwitchFlows::refreshViewsFromModel()
{
    host.refreshViewsFromModel();
    setSwitchInProgress = false;
}

//==============================================================================
void SetSwitchFlows::loadSetFile (const juce::File& file, bool asynchronous, LoadedSet* prepared,
                                  SetLoadRecovery recovery)
{
    if (shuttingDown)
        return;

    // Opening a Set never makes one: a read-write open of a missing path
    // would plant an empty Set there (and its folder, on the mount point of
    // a drive that is not mounted).
    if (checkSetFilePath (file, true) == SetFileFault::missing)
    {
        refuseMissingSetFile (file, recovery);
        return;
    }

    if (asynchronous && prepared == nullptr)
    {
        // Nothing else changes yet: no lock, no status, the open Set stays.
        ensureSetLoader();
        pendingAsyncFile = file;
        pendingAsyncGeneration = setLoader->request (file, nullptr, {}, 0, (std::int32_t) SetLoadKind::Open);
        return;
    }

    // A Set this user may read but not write never takes edits it could not
    // save: it opens read-only from the start.
    if (checkSetFilePath (file, true) == SetFileFault::notWritable)
    {
        openUnwritableSetReadOnly (file);
        return;
    }

    abandonTakeOverWait (file);
    priorSetFile = getOpenSetFile();
    currentLoadRecovery = recovery;
    // The cue usage of the Set being left, into its file.
    if (host.flushCueUsage)
        host.flushCueUsage();

    switchTimings.beginNextSwitch();
    switchTimings.underrunsBefore = host.outputUnderrunCount();
    juce::Logger::writeToLog ("[set-switch] gen=" + juce::String (switchTimings.generation)
                              + " phase=begin file=" + file.getFullPathName());

    if (runLockStep (file, prepared != nullptr) != LockStepOutcome::acquired)
        return;

    if (prepared == nullptr)
    {
        // Hop 1 opens the store on a later turn, hop 2 commits on the next.
        // Until hop 1 has run, the lock of an outgoing store on this very file
        // must survive that store's close (releaseLockOfClosedStore).
        passesAwaitingStore.add (file);
        juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSwitchFlows> (this), file]
        {
            if (auto* self = safe.get())
                self->runSwitchHop1 (file);
        });
        return;
    }

    // The commit of a background read, in this turn.
    const bool opened = retireOutgoingStore (file);
    if (! opened)
    {
        setSwitchInProgress = false;
        runtime.locks.release (file.getFullPathName());
        juce::Logger::writeToLog ("[set-async] createOrOpen failed at commit -> SyncFallback");
        reenterSyncKeepingPrior (file);
        return;
    }

    juce::String stableId, fingerprint, name;
    SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name);
    if (! isPreparedSnapshotCurrent (prepared->snapshot.stableSetId, prepared->snapshot.contentFingerprint, stableId,
                                     fingerprint))
    {
        setSwitchInProgress = false;
        runtime.locks.release (file.getFullPathName());
        juce::Logger::writeToLog (
            "[set-async] prepared snapshot stale at commit (identity/fingerprint mismatch) -> SyncFallback");
        reenterSyncKeepingPrior (file);
        return;
    }

    attachSetHistory();
    applyLoadedSet (file, LoadedSetSource::preparedRead, prepared);
}

void SetSwitchFlows::reenterSyncKeepingPrior (const juce::File& file)
{
    // The outgoing store was already retired by this commit: the Set open
    // before it stays the one a failure goes back to.
    const auto prior = priorSetFile;
    // The same file's synchronous pass is still the temporary copy or the
    // take-over this commit was.
    if (passIsTemporaryCopy)
        temporaryCopyMarker = file;
    if (passIsTakeOver)
        takeOverMarker = file;
    loadSetFile (file, false, nullptr, SetLoadRecovery::None);
    if (! isSetFileOpen() || sameFile (getOpenSetFile(), file))
        priorSetFile = prior;
}

SetSwitchFlows::LockStepOutcome SetSwitchFlows::runLockStep (const juce::File& file, bool committing)
{
    const auto path = file.getFullPathName();
    juce::String stableId, fingerprint, name;
    SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name); // unreadable: no id, not an error here
    // A marker meant for another Set (its load was overtaken) goes now.
    if (! sameFile (takeOverMarker, file))
        takeOverMarker = juce::File();
    if (! sameFile (temporaryCopyMarker, file))
        temporaryCopyMarker = juce::File();

    const auto result = runtime.locks.acquire (path, stableId, LockMode::readWrite);
    switch (result.status)
    {
        case SetLockService::LockStatus::rejected:
        {
            if (committing)
            {
                juce::Logger::writeToLog ("[set-async] lock conflict at commit -> SyncFallback");
                loadSetFile (file, false, nullptr, SetLoadRecovery::None);
                return LockStepOutcome::reenteredSync;
            }
            const auto& owner = result.owner;
            runtime.coordinationLog.logSetLockRejected (path, stableId, owner.instanceId, owner.instanceNumber);
            runtime.coordinationLog.logRecoveryPromptShown (path, runtime.locks.isLockStale (owner) ? "stale_lock"
                                                                                                    : "live_conflict");
            showSetLockConflict (file, stableId, owner);
            return LockStepOutcome::stopped;
        }
        case SetLockService::LockStatus::error:
            if (committing)
            {
                juce::Logger::writeToLog ("[set-async] lock IO failure at commit -> SyncFallback");
                loadSetFile (file, false, nullptr, SetLoadRecovery::None);
                return LockStepOutcome::reenteredSync;
            }
            showLoggedWarning (*messageBoxes, "Set Lock Failed",
                               "Could not acquire a lock on the Set:\n\n" + result.error);
            if (! isSetFileOpen() && currentLoadRecovery != SetLoadRecovery::UntitledFallback)
                createNewSetInDefaultFolder (true);
            return LockStepOutcome::stopped;
        case SetLockService::LockStatus::recovered:
            runtime.coordinationLog.logSetLockRecovered (path, stableId, result.prior.instanceId,
                                                         result.prior.instanceNumber, result.prior.pid);
            break;
        case SetLockService::LockStatus::acquired:
            break;
    }

    runtime.coordinationLog.logSetLockAcquired (path, stableId, LockMode::readWrite);
    runtime.coordinationLog.logSetOpenedReadWrite (path, stableId);
    runtime.sessionStore.setOpenSet (file, stableId, InstanceMode::normal);

    passIsTemporaryCopy = consumeMarker (temporaryCopyMarker, file);
    passIsTakeOver = consumeMarker (takeOverMarker, file);
    const auto mode = passIsTemporaryCopy ? InstanceMode::editCopy : InstanceMode::normal;
    const bool recovered = result.status == SetLockService::LockStatus::recovered;
    const auto lockState = passIsTakeOver ? InstanceLockState::ownerAfterTakeOver
                           : recovered                          ? InstanceLockState::ownerAfterStaleRecovery
                                                                : InstanceLockState::owner;
    instanceStatus.setStatus (asSetLockOwner (instanceStatus.getStatus(), mode, lockState, recovered));

    setActivityText ("Loading Set...");
    setSwitchInProgress = true;
    // From here on the store moves to the target before the model does: an
    // auto-save of the outgoing Set must not run in between and write it
    // into the target file.
    host.cancelAutoSave();
    return LockStepOutcome::acquired;
}

void SetSwitchFlows::runSwitchHop1 (const juce::File& file)
{
    for (int i = 0; i < passesAwaitingStore.size(); ++i)
        if (sameFile (passesAwaitingStore.getReference (i), file))
        {
            passesAwaitingStore.remove (i);
            break;
        }
    if (shuttingDown)
        return;

    const bool opened = retireOutgoingStore (file);
    if (! opened)
    {
        if (! waitForFormerOwner (file))
            failSwitchStoreOpen (file);
        return;
    }
    finishSwitchHop1 (file);
}

void SetSwitchFlows::finishSwitchHop1 (const juce::File& file)
{
    attachSetHistory();
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSwitchFlows> (this), file]
    {
        if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
            self->applyLoadedSet (file, LoadedSetSource::openStore, nullptr);
    });
}

bool SetSwitchFlows::waitForFormerOwner (const juce::File& file)
{
    if (! passIsTakeOver || openSetStore->openFileFault() != SetFileFault::inUse)
        return false;
    // The former owner notices the take-over at its next lock heartbeat
    // (every five seconds, later on a busy machine).
    takeOverWaitFile = file;
    takeOverWaitDeadlineMs = platform::nowMs() + takeOverWaitLimitMs;
    const auto token = ++takeOverWaitToken;
    juce::Logger::writeToLog ("[set-switch] waiting for the former owner to let go of " + file.getFullPathName());
    setActivityText ("Waiting for the former owner to release the Set...");
    juce::Timer::callAfterDelay (200, [safe = juce::WeakReference<SetSwitchFlows> (this), file, token]
    {
        if (auto* self = safe.get())
            self->retryTakeOverOpen (file, token);
    });
    return true;
}

void SetSwitchFlows::retryTakeOverOpen (const juce::File& file, std::uint64_t token)
{
    if (shuttingDown || token != takeOverWaitToken || ! sameFile (takeOverWaitFile, file))
        return;
    const bool opened = openStoreReadWrite (file);
    if (opened)
    {
        takeOverWaitFile = juce::File();
        juce::Logger::writeToLog ("[set-switch] the former owner let go of " + file.getFullPathName());
        setActivityText ("Loading Set...");
        finishSwitchHop1 (file);
        return;
    }
    if (openSetStore->openFileFault() != SetFileFault::inUse)
    {
        takeOverWaitFile = juce::File();
        failSwitchStoreOpen (file);
        return;
    }
    if (platform::nowMs() >= takeOverWaitDeadlineMs)
    {
        takeOverWaitFile = juce::File();
        failTakeOverWait (file);
        return;
    }
    juce::Timer::callAfterDelay (200, [safe = juce::WeakReference<SetSwitchFlows> (this), file, token]
    {
        if (auto* self = safe.get())
            self->retryTakeOverOpen (file, token);
    });
}

void SetSwitchFlows::abandonTakeOverWait (const juce::File& next)
{
    if (takeOverWaitFile == juce::File())
        return;
    const auto waited = std::exchange (takeOverWaitFile, juce::File());
    ++takeOverWaitToken;
    setSwitchInProgress = false;
    juce::Logger::writeToLog ("[set-switch] stopped waiting for the former owner of " + waited.getFullPathName());
    if (! sameFile (waited, next))
        runtime.locks.release (waited.getFullPathName());
}

void SetSwitchFlows::failTakeOverWait (const juce::File& file)
{
    // The lock is ours, but the former owner still has the file open for
    // writing: it may be hung or too busy to notice. Opening it anyway would
    // let two programs write one file, so the take-over ends here and says
    // why; the lock goes, and the Set that was open before comes back.
    const auto seconds = juce::String (juce::roundToInt (takeOverWaitLimitMs / 1000.0));
    juce::Logger::writeToLog ("[set-switch] take-over of " + file.getFullPathName()
                              + " gave up: the former owner still had it open after " + seconds + " s");
    setSwitchInProgress = false;
    runtime.locks.release (file.getFullPathName());
    runtime.sessionStore.setOpenSet ({}, {}, InstanceMode::normal);
    auto status = instanceStatus.getStatus();
    status.lockMode = LockMode::none;
    instanceStatus.setStatus (status);
    clearSetLoadingActivityText();
    showLoggedWarning (*messageBoxes, "Take Over Not Finished",
                    "\"" + storedSetDisplayName (file) + "\" was taken over, but the instance that had it open did not "
                    "let go of the file within " + seconds + " seconds (it may be busy or not responding).\n\n"
                    "Nothing was changed in the Set. Close the Set or quit Tarvelo in that instance (end its process "
                    "if it does not respond), then open the Set here again.");
    host.showStatusMessage ("Take over not finished: the former owner still has the Set open");
    recoverAfterFailedLoad (file);
}

void SetSwitchFlows::failSwitchStoreOpen (const juce::File& file)
{
    setSwitchInProgress = false;
    runtime.locks.release (file.getFullPathName());
    const auto fault = openSetStore->openFileFault();
    if (fault == SetFileFault::notWritable)
    {
        // SQLite could only read it (a read-only file system, say).
        openUnwritableSetReadOnly (file);
        return;
    }
    runtime.sessionStore.setOpenSet ({}, {}, InstanceMode::normal);
    auto status = instanceStatus.getStatus();
    status.lockMode = LockMode::none;
    instanceStatus.setStatus (status);
    clearSetLoadingActivityText();
    if (fault == SetFileFault::inUse)
    {
        // Another program writes it, one whose Set locks this instance cannot
        // see (it keeps its settings in another folder).
        showLoggedWarning (*messageBoxes, "Set Is In Use", "\"" + storedSetDisplayName (file)
                                             + "\" is open for editing in another Tarvelo instance (one that keeps "
                                               "its settings elsewhere).\n\nClose it there, then open it here again.");
        host.showStatusMessage ("Set load cancelled");
    }
    else
    {
        // The file is named: at start-up it is the last Set, which the
        // operator did not choose just now.
        showLoggedWarning (*messageBoxes, "Tarvelo", openSetStore->openFailureMessage() + "\n\n" + file.getFullPathName());
    }
    recoverAfterFailedLoad (file);
}

void SetSwitchFlows::refuseMissingSetFile (const juce::File& file, SetLoadRecovery recovery)
{
    juce::Logger::writeToLog ("[set-switch] " + file.getFullPathName() + " does not exist -> nothing opened or made");
    showLoggedWarning (*messageBoxes, "Tarvelo", "Could not open the set file:\n" + setFileFaultText (SetFileFault::missing)
                                                     + "\n\n" + file.getFullPathName());
    // The Set open now stays open; without one the instance is re-homed as
    // after any failed load.
    if (isSetFileOpen())
        return;
    priorSetFile = juce::File();
    currentLoadRecovery = recovery;
    recoverAfterFailedLoad (file);
}

void SetSwitchFlows::openUnwritableSetReadOnly (const juce::File& file)
{
    juce::Logger::writeToLog ("[set-switch] " + file.getFullPathName() + " cannot be written -> opening read-only");
    juce::String stableId, fingerprint, name;
    SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name);
    host.loadSetFileNonExclusive (file, stableId, InstanceMode::readOnly, {});
}

bool SetSwitchFlows::retireOutgoingStore (const juce::File& file)
{
    const auto openStart = platform::nowMs();
    // The history writes through the store's connection: it lets go first.
    setHistory.detach();
    if (openSetStore->isOpen() && ! sameFile (openSetStore->file(), file))
    {
        auto outgoing = std::exchange (openSetStore, std::make_unique<SQLiteSetStore>());
        const auto outgoingFile = outgoing->file();
        finalizeOutgoingStoreOffMt (std::move (outgoing), outgoingFile);
    }
    const bool opened = openStoreReadWrite (file);
    switchTimings.dbOpen = platform::nowMs() - openStart;
    noteMessageThreadTurn (switchTimings.dbOpen);
    return opened;
}

bool SetSwitchFlows::openStoreReadWrite (const juce::File& file)
{
    const bool opened = storeOpener ? storeOpener (*openSetStore, file)
                                    : openSetStore->open (file, SQLiteSetStore::OpenMode::ReadWrite);
    // Saves in place check against this that the path still names the file.
    openSetFileIdentity.noteOpened (opened ? file : juce::File());
    return opened;
}

void SetSwitchFlows::attachSetHistory()
{
    setHistory.attach (&openSetStore->database());
    setHistory.reload();
}

void SetSwitchFlows::beginPassWithoutLock (const juce::File& file)
{
    // A failure goes back to the Set that was open (a switch that turned
    // into this opening keeps the prior Set it recorded).
    if (openSetStore->isOpen())
        priorSetFile = openSetStore->file();
    currentLoadRecovery = SetLoadRecovery::None;
    // A take-over or temporary-copy marker left by an overtaken load is not
    // for this Set.
    takeOverMarker = juce::File();
    temporaryCopyMarker = juce::File();
    // A take-over still waiting for its former owner ends here, its lock too
    // (this opening takes none).
    abandonTakeOverWait ({});

    // The Set that was open gives up its lock now; its store keeps the file
    // open until the store is reopened on the target.
    if (openSetStore->isOpen() && ! sameFile (openSetStore->file(), file))
        runtime.locks.release (openSetStore->file().getFullPathName());
}

//==============================================================================
juce::File SetSwitchFlows::createSetFile (const juce::File& folder, juce::String& error)
{
    return tarvelo::createSetFile (folder, error);
}

void SetSwitchFlows::createNewSetInDefaultFolder (bool asRecovery)
{
    const auto folder = host.ensureDefaultSetsFolder();
    if (! folder.isDirectory())
    {
        host.showStatusMessage ("Could not create the Default Sets folder");
        return;
    }
    juce::String error;
    const auto file = createSetFile (folder, error);
    if (file == juce::File())
    {
        host.showStatusMessage (error.isNotEmpty() ? error : juce::String ("Could not create the new Set"));
        return;
    }
    if (asRecovery)
        loadSetFile (file, false, nullptr, SetLoadRecovery::UntitledFallback);
    else
        loadSetFile (file, true, nullptr, SetLoadRecovery::None);
}

//==============================================================================
AsyncLoadDecision SetSwitchFlows::applyAsyncSetLoadResult (LoadedSet& result)
{
    if (pendingAsyncGeneration != 0 && pendingAsyncGeneration == result.generation)
        pendingAsyncGeneration = 0;

    AsyncLoadFacts facts;
    facts.shuttingDown = shuttingDown;
    facts.resultGeneration = result.generation;
    facts.currentGeneration = setLoader != nullptr ? setLoader->currentGeneration() : result.generation;
    facts.fault = result.fault;
    facts.readSucceeded = result.ok;
    facts.isPendingFile = sameFile (result.file, pendingAsyncFile);
    const auto decision = decideAsyncSetLoad (facts);
    juce::Logger::writeToLog (formatAsyncDecisionLine (result.generation, decision));

    if (decision == AsyncLoadDecision::Apply)
        loadSetFile (pendingAsyncFile, false, &result, SetLoadRecovery::None);
    else if (decision == AsyncLoadDecision::SyncFallback)
        loadSetFile (pendingAsyncFile, false, nullptr, SetLoadRecovery::None);
    return decision;
}

void SetSwitchFlows::drainSetShadowValidation()
{
    if (setLoader == nullptr)
        return;
    // Opens go to the switch whatever their generation; shadow reads of the
    // current generation are compared with the model and logged.
    shadowCheck.drain (*setLoader, setModel, mediaLookup.get(),
                       [this] (LoadedSet&& result) { applyAsyncSetLoadResult (result); });
}

//==============================================================================
void SetSwitchFlows::setActivityText (const juce::String& text)
{
    activityText = text;
    host.showActivityText (text);
}

void SetSwitchFlows::clearSetLoadingActivityText()
{
    if (isSetLoadingStatusText (activityText))
        setActivityText ({});
}

} // namespace tarvelo
