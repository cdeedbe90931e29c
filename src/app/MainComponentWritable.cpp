// MainComponent: the instance status and the edit lock. Only the instance
// that holds the open Set's write lock may change it; every operation that
// would change the Set asks blockIfNotWritable first. The status texts and
// the refusals read the status snapshot afresh each time.
#include "app/MainComponent.h"

#include "model/SameFile.h"

namespace tarvelo
{

// True tells the caller to stop: the refusal has already been shown here. False means the edit may
// go on, with nothing logged or shown. The refusal is worked out from one status snapshot, so the
// journal line and the message agree even if the status changes meanwhile.
bool MainComponent::blockIfNotWritable (const juce::String& actionLabel)
{
    const auto status = instanceStatus.getStatus();
    const auto refusal = editRefusalFor (status);
    if (! refusal.refused())
        return false;

    const auto path = getOpenSetFile().getFullPathName();
    // Only these two kinds of refusal leave a line in the coordination log; a refusal with any
    // other journal value still brings up the box below.
    if (refusal.journal == EditRefusal::Journal::readOnly)
        runtime.coordinationLog.logWriteBlockedReadOnly (path, actionLabel);
    else if (refusal.journal == EditRefusal::Journal::playbackOnly)
        runtime.coordinationLog.logWriteBlockedPlaybackOnly (path, actionLabel);
    showWarningBox ("Action Disabled", refusal.message);
    return true;
}

bool MainComponent::isSetWritable() const
{
    // The namespace must be written out: inside the class the bare name finds this member, which
    // takes no argument, and the call would not compile.
    return tarvelo::isSetWritable (instanceStatus.getStatus());
}

bool MainComponent::isReadOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::readOnly;
}

bool MainComponent::isPlaybackOnlyInstance() const
{
    return instanceStatus.getStatus().mode == InstanceMode::playbackOnly;
}

juce::String MainComponent::editLockNoticeText() const
{
    return tarvelo::editLockNoticeText (instanceStatus.getStatus());
}

void MainComponent::applyEditLockToEditor()
{
    // [+ the open cue pad editor takes isSetWritable() and editLockNoticeText()]
}

void MainComponent::refreshInstanceStatusDisplay()
{
    // The texts are rebuilt before the edit lock is applied.
    instanceStatusTexts = makeInstanceStatusTexts (instanceStatus.getStatus());
    // [+ the status bar shows the four values and repaints]
    applyEditLockToEditor();
}

void MainComponent::showBankLimitReached (const juce::String& action)
{
    const auto limit = juce::String (SetModel::maxBankCount);
    showStatusMessage ("Bank limit (" + limit + ") reached - " + action + " blocked.");
    juce::Logger::writeToLog ("[message-box] Bank limit reached");
    messageBoxes->show (MessageBoxes::Icon::information, "Bank limit reached",
                        "Tarvelo Sets are limited to " + limit + " Banks. " + action
                            + " would exceed that limit, so it was not performed.\n\nDelete one or more Banks to get below "
                            + limit + ", then try again.");
}

void MainComponent::onSetLockTakenOver (const juce::File& file, const SetLockService::LockInfo& newOwner)
{
    juce::String stableId, fingerprint, name;
    // The identity is read only when the lost lock belongs to the Set open here. For any other
    // file stableId stays empty, and the log line and the session record below carry it empty.
    if (isSetFileOpen() && sameFile (file, openSetStore->file()))
        SQLiteSetStore::readSetIdentity (file, stableId, fingerprint, name);
    runtime.coordinationLog.logSetLockLostOwnership (file.getFullPathName(), stableId, newOwner.instanceId,
                                                    newOwner.instanceNumber, newOwner.pid);
    runtime.sessionStore.setOpenSet (file, stableId, InstanceMode::readOnly);

    // A local copy is edited and handed back in one setStatus call, so no reader sees read-only
    // mode paired with the old lock owner. Fields not assigned here keep their earlier values.
    auto status = instanceStatus.getStatus();
    status.mode = InstanceMode::readOnly;
    status.lockMode = LockMode::none;
    status.lockState = InstanceLockState::takenOver;
    status.lockOwnerName = newOwner.instanceName;
    status.lockOwnerNumber = newOwner.instanceNumber;
    status.lockOwnerPid = newOwner.pid;
    status.staleRecovered = false;
    instanceStatus.setStatus (status);

    showStatusMessage ("Set lock taken over by " + lockOwnerDisplayName (status.lockOwnerName, status.lockOwnerNumber) + ". Save is disabled.");
}

} // namespace tarvelo
