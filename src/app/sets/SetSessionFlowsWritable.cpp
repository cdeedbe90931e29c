// SetSessionFlows: the instance status and the edit lock. Only the instance
// that holds the open Set's write lock may change it; every operation that
// would change the Set asks blockIfNotWritable first. The status texts and
// the refusals read the status snapshot afresh each time.
#include "app/sets/SetSessionFlows.h"

#include "model/SameFile.h"

namespace tarvelo
{

bool SetSessionFlows::blockIfNotWritable (const juce::String& actionLabel)
{
    const auto status = instanceStatus.getStatus();
    const auto refusal = editRefusalFor (status);
    if (! refusal.refused())
        return false;

    const auto path = getOpenSetFile().getFullPathName();
    if (refusal.journal == EditRefusal::Journal::readOnly)
        runtime.coordinationLog.logWriteBlockedReadOnly (path, actionLabel);
    else if (refusal.journal == EditRefusal::Journal::playbackOnly)
        runtime.coordinationLog.logWriteBlockedPlaybackOnly (path, actionLabel);
    showWarningBox ("Action Disabled", refusal.message);
    return true;
}

bool SetSessionFlows::isSetWritable() const
{
    return tarvelo::isSetWritable (instanceStatus.getStatus());
}

bool SetSessionFlows::isReadOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::readOnly;
}

bool SetSessionFlows::isPlaybackOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::playbackOnly;
}

juce::String SetSessionFlows::editLockNoticeText() const
{
    return tarvelo::editLockNoticeText (instanceStatus.getStatus());
}

void SetSessionFlows::onSetLockTakenOver (const juce::File& file, const SetLockService::LockInfo& newOwner)
{
    juce::String stableId, fingerprint, name;
    if (isSetFileOpen() && sameFile (file, openSetStore->file()))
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

    host.showStatusMessage ("Set lock taken over by " + lockOwnerDisplayName (newOwner.instanceName, newOwner.instanceNumber)
                            + ". Save is disabled.");
}

} // namespace tarvelo
