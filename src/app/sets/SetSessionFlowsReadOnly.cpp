// SetSessionFlows: opening a Set without its write lock, read-only or
// playback-only. No Set lock is taken, the store opens the file read-only,
// the edit guard refuses every edit and nothing is saved. The door of the
// lock conflict dialog's first two choices, and of a Set file this user may
// read but not write (opened read-only from the start, so that no edit is
// ever taken that could not be saved).
#include "app/sets/SetSessionFlows.h"

#include "model/SameFile.h"

namespace tarvelo
{

void SetSessionFlows::loadSetFileNonExclusive (const juce::File& file, const juce::String& stableSetId,
                                             InstanceMode mode, const SetLockService::LockInfo& owner)
{
    if (shuttingDown)
        return;
    const bool playbackOnly = mode == InstanceMode::playbackOnly;
    // 1. The cue usage of the Set being left, into its file.
    if (host.flushCueUsage)
        host.flushCueUsage();

    // 2. A failure goes back to the Set that was open (a switch that turned
    //    into this opening keeps the prior Set it recorded).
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

    // 3. The Set that was open gives up its lock now; its store keeps the
    //    file open until step A reopens the store on the target.
    if (openSetStore->isOpen() && ! sameFile (openSetStore->file(), file))
        runtime.locks.release (openSetStore->file().getFullPathName());

    // 4-6.
    if (playbackOnly)
        runtime.coordinationLog.logSetOpenedPlaybackOnly (file.getFullPathName(), stableSetId);
    else
        runtime.coordinationLog.logSetOpenedReadOnly (file.getFullPathName(), stableSetId);
    runtime.sessionStore.setOpenSet (file, stableSetId, playbackOnly ? InstanceMode::playbackOnly : InstanceMode::readOnly);
    instanceStatus.setStatus (withoutSetLock (instanceStatus.getStatus(),
                                              playbackOnly ? InstanceMode::playbackOnly : InstanceMode::readOnly,
                                              playbackOnly ? LockMode::playbackOnly : LockMode::readOnly,
                                              InstanceLockState::none, owner.instanceName, owner.instanceNumber,
                                              owner.pid));
    host.applyEditLockToEditor();
    autoSaveTimer.stopTimer();

    // 7-8.
    setActivityText ("Loading Set (read-only)...");
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSessionFlows> (this), file, mode]
    {
        if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
            self->openStoreNonExclusive (file, mode);
    });
}

void SetSessionFlows::openStoreNonExclusive (const juce::File& file, InstanceMode mode)
{
    const bool playbackOnly = mode == InstanceMode::playbackOnly;
    setHistory.detach();
    if (openSetStore->open (file, SQLiteSetStore::OpenMode::ReadOnly))
    {
        openSetFileIdentity.noteOpened (file);
        attachSetHistory();
        juce::MessageManager::callAsync ([safe = juce::WeakReference<SetSessionFlows> (this), file, mode]
        {
            if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
                self->applyNonExclusiveSet (file, mode);
        });
        return;
    }

    openSetFileIdentity.noteOpened ({});
    runtime.sessionStore.setOpenSet ({}, {}, InstanceMode::normal);
    auto status = instanceStatus.getStatus();
    status.mode = InstanceMode::normal;
    status.lockMode = LockMode::none;
    status.lockState = InstanceLockState::none;
    instanceStatus.setStatus (status);
    host.applyEditLockToEditor();

    const auto required = SQLiteSetStore::currentSchemaVersion();
    const auto stored = openSetStore->storedSchemaVersion();
    if (openSetStore->openFailureKind() == SetOpenFailure::SchemaUpdateRequired)
    {
        if (playbackOnly)
            runtime.coordinationLog.logPlaybackOnlyOpenBlockedBySchema (file.getFullPathName(), stored, required);
        else
            runtime.coordinationLog.logReadOnlyOpenBlockedBySchema (file.getFullPathName(), stored, required);
        showWarningBox ("Schema Update Required",
                        juce::String ("This Set requires a schema update and cannot be opened ")
                            + (playbackOnly ? "playback-only" : "read-only")
                            + ".\n\nOpen it as the read-write owner to update the Set, or create a temporary copy.\n\n"
                              "(File schema_version = "
                            + juce::String (stored) + "; this build requires " + juce::String (required) + ".)");
    }
    else if (openSetStore->openFailureKind() == SetOpenFailure::Refused)
    {
        showWarningBox ("Set Audio Migration Refused", openSetStore->openFailureMessage());
    }
    else
    {
        juce::String text ("Could not open this Set read-only. The file may be missing, locked by another process at a "
                           "level Tarvelo can't bypass, or corrupted.");
        // The file's own reason, when the store could tell one.
        if (openSetStore->openFileFault() != SetFileFault::none)
            text << "\n\n" << openSetStore->openFailureMessage();
        showWarningBox ("Tarvelo", text);
    }
    clearSetLoadingActivityText();
    recoverAfterFailedLoad (file);
}

void SetSessionFlows::applyNonExclusiveSet (const juce::File& file, InstanceMode mode)
{
    host.resetPlaybackRuntimeForSetSwitch();
    if (! isSetFileOpen() || ! sameFile (openSetStore->file(), file) || ! openSetStore->loadInto (setModel))
    {
        auto error = isSetFileOpen() ? openSetStore->database().lastError() : juce::String();
        if (error == "not an error")
            error.clear();
        juce::Logger::writeToLog ("[set-recover] read-only content load failed for " + file.getFullPathName()
                                  + " -> re-home (" + error + ")");
        clearSetLoadingActivityText();
        showWarningBox ("Tarvelo", "Couldn't read the Set \"" + setDisplayNameForFile (file)
                                       + "\". The file may be corrupt"
                                       + (error.isNotEmpty() ? ":\n\n" + error : juce::String (".")));
        recoverAfterFailedLoad (file);
        return;
    }

    activeBankIndex = 0;
    refreshViewsFromModel();
    host.restoreSessionPanels();
    markClean();
    updateSetHeader();
    // [+ rebuildPlannerForSet (false)]
    if (host.rebuildPlannerForSet)
        host.rebuildPlannerForSet (false);
    host.showStatusMessage ("Opened " + setDisplayNameForFile (file)
                       + (mode == InstanceMode::playbackOnly ? " (playback-only)" : " (read-only)"));
    recordLastSetInProfile (file);
    if (host.loadCueUsageFromSet)
        host.loadCueUsageFromSet();
    if (host.schedulePreloads)
        host.schedulePreloads();
}

} // namespace tarvelo
