// SetReadOnlyFlows: opening a Set without its write lock, read-only or
// playback-only. No Set lock is taken, the store opens the file read-only,
// the edit guard refuses every edit and nothing is saved. The door of the
// lock conflict dialog's first two choices, and of a Set file this user may
// read but not write (opened read-only from the start, so that no edit is
// ever taken that could not be saved). Then the instance status and the edit
// lock: only the instance that holds the open Set's write lock may change
// it; the status texts and the refusals read the status snapshot afresh each
// time.
#include "app/sets/SetReadOnlyFlows.h"

#include "app/sets/SetSwitchFlows.h"

#include "model/SameFile.h"

namespace tarvelo
{

SetReadOnlyFlows::SetReadOnlyFlows (Services servicesToUse, Callbacks callbacks)
    : services (servicesToUse), host (std::move (callbacks))
{
}

void SetReadOnlyFlows::loadSetFileNonExclusive (const juce::File& file, const juce::String& stableSetId,
                                                InstanceMode mode, const SetLockService::LockInfo& owner)
{
    if (shuttingDown)
        return;
    const bool playbackOnly = mode == InstanceMode::playbackOnly;
    // 1. The cue usage of the Set being left, into its file.
    if (host.flushCueUsage)
        host.flushCueUsage();

    // 2, 3. A failure goes back to the Set that was open; the Set that was
    //    open gives up its lock now, its store keeps the file open until
    //    step A reopens the store on the target.
    switching.beginPassWithoutLock (file);

    // 4-6.
    if (playbackOnly)
        runtime.coordinationLog.logSetOpenedPlaybackOnly (file.getFullPathName(), stableSetId);
    else
        runtime.coordinationLog.logSetOpenedReadOnly (file.getFullPathName(), stableSetId);
    runtime.sessionStore.setOpenSet (file, stableSetId,
                                     playbackOnly ? InstanceMode::playbackOnly : InstanceMode::readOnly);
    instanceStatus.setStatus (withoutSetLock (instanceStatus.getStatus(),
                                              playbackOnly ? InstanceMode::playbackOnly : InstanceMode::readOnly,
                                              playbackOnly ? LockMode::playbackOnly : LockMode::readOnly,
                                              InstanceLockState::none, owner.instanceName, owner.instanceNumber,
                                              owner.pid));
    host.applyEditLockToEditor();
    host.cancelAutoSave();

    // 7-8.
    switching.setActivityText ("Loading Set (read-only)...");
    juce::MessageManager::callAsync ([safe = juce::WeakReference<SetReadOnlyFlows> (this), file, mode]
    {
        if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
            self->openStoreNonExclusive (file, mode);
    });
}

void SetReadOnlyFlows::openStoreNonExclusive (const juce::File& file, InstanceMode mode)
{
    const bool playbackOnly = mode == InstanceMode::playbackOnly;
    services.setHistory.detach();
    if (openSetStore->open (file, SQLiteSetStore::OpenMode::ReadOnly))
    {
        switching.noteStoreOpened (file);
        switching.attachSetHistory();
        juce::MessageManager::callAsync ([safe = juce::WeakReference<SetReadOnlyFlows> (this), file, mode]
        {
            if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
                self->applyNonExclusiveSet (file, mode);
        });
        return;
    }

    switching.noteStoreOpened ({});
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
        showLoggedWarning (*services.messageBoxes, "Schema Update Required",
                           juce::String ("This Set requires a schema update and cannot be opened ")
                               + (playbackOnly ? "playback-only" : "read-only")
                               + ".\n\nOpen it as the read-write owner to update the Set, or create a temporary copy.\n\n"
                                 "(File schema_version = "
                               + juce::String (stored) + "; this build requires " + juce::String (required) + ".)");
    }
    else if (openSetStore->openFailureKind() == SetOpenFailure::Refused)
    {
        showLoggedWarning (*services.messageBoxes, "Set Audio Migration Refused", openSetStore->openFailureMessage());
    }
    else
    {
        juce::String text ("Could not open this Set read-only. The file may be missing, locked by another process at a "
                           "level Tarvelo can't bypass, or corrupted.");
        // The file's own reason, when the store could tell one.
        if (openSetStore->openFileFault() != SetFileFault::none)
            text << "\n\n" << openSetStore->openFailureMessage();
        showLoggedWarning (*services.messageBoxes, "Tarvelo", text);
    }
    switching.clearSetLoadingActivityText();
    switching.recoverAfterFailedLoad (file);
}

void SetReadOnlyFlows::applyNonExclusiveSet (const juce::File& file, InstanceMode mode)
{
    host.resetPlaybackRuntimeForSetSwitch();
    if (! switching.isSetFileOpen() || ! sameFile (openSetStore->file(), file)
        || ! openSetStore->loadInto (services.setModel))
    {
        auto error = switching.isSetFileOpen() ? openSetStore->database().lastError() : juce::String();
        if (error == "not an error")
            error.clear();
        juce::Logger::writeToLog ("[set-recover] read-only content load failed for " + file.getFullPathName()
                                  + " -> re-home (" + error + ")");
        switching.clearSetLoadingActivityText();
        showLoggedWarning (*services.messageBoxes, "Tarvelo",
                           "Couldn't read the Set \"" + switching.setDisplayNameForFile (file) + "\". The file may be corrupt"
                               + (error.isNotEmpty() ? ":\n\n" + error : juce::String (".")));
        switching.recoverAfterFailedLoad (file);
        return;
    }

    services.activeBankIndex = 0;
    switching.refreshViewsFromModel();
    host.restoreSessionPanels();
    host.markClean();
    host.updateSetHeader();
    // The planner (or the readiness feed) takes the new Set's pads.
    if (host.rebuildPlannerForSet)
        host.rebuildPlannerForSet (false);
    host.showStatusMessage ("Opened " + switching.setDisplayNameForFile (file)
                            + (mode == InstanceMode::playbackOnly ? " (playback-only)" : " (read-only)"));
    switching.recordLastSetInProfile (file);
    if (host.loadCueUsageFromSet)
        host.loadCueUsageFromSet();
    if (host.schedulePreloads)
        host.schedulePreloads();
}

//==============================================================================
bool SetReadOnlyFlows::blockIfNotWritable (const juce::String& actionLabel)
{
    const auto status = instanceStatus.getStatus();
    const auto refusal = editRefusalFor (status);
    if (! refusal.refused())
        return false;

    const auto path = switching.getOpenSetFile().getFullPathName();
    if (refusal.journal == EditRefusal::Journal::readOnly)
        runtime.coordinationLog.logWriteBlockedReadOnly (path, actionLabel);
    else if (refusal.journal == EditRefusal::Journal::playbackOnly)
        runtime.coordinationLog.logWriteBlockedPlaybackOnly (path, actionLabel);
    showLoggedWarning (*services.messageBoxes, "Action Disabled", refusal.message);
    return true;
}

bool SetReadOnlyFlows::isSetWritable() const
{
    return tarvelo::isSetWritable (instanceStatus.getStatus());
}

bool SetReadOnlyFlows::isReadOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::readOnly;
}

bool SetReadOnlyFlows::isPlaybackOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::playbackOnly;
}

juce::String SetReadOnlyFlows::editLockNoticeText() const
{
    return tarvelo::editLockNoticeText (instanceStatus.getStatus());
}

void SetReadOnlyFlows::onSetLockTakenOver (const juce::File& file, const SetLockService::LockInfo& newOwner)
{
    juce::String stableId, fingerprint, name;
    if (switching.isSetFileOpen() && sameFile (file, openSetStore->file()))
    {
        SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name);
        // The new owner opens the file for writing only once this store has
        // let go of it; the Set stays on screen, and nothing here writes the
        // file again, not even the store's close.
        openSetStore->giveUpWriting();
    }
    runtime.coordinationLog.logSetLockLostOwnership (file.getFullPathName(), stableId, newOwner.instanceId,
                                                    newOwner.instanceNumber, newOwner.pid);
    runtime.sessionStore.setOpenSet (file, stableId, InstanceMode::readOnly);

    instanceStatus.setStatus (withoutSetLock (instanceStatus.getStatus(), InstanceMode::readOnly, LockMode::none,
                                              InstanceLockState::takenOver, newOwner.instanceName,
                                              newOwner.instanceNumber, newOwner.pid));

    host.showStatusMessage ("Set lock taken over by "
                            + lockOwnerDisplayName (newOwner.instanceName, newOwner.instanceNumber) + ". Save is disabled.");
}

} // namespace tarvelo
