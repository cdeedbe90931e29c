// SetSwitchFlows: the Set lock. A Set whose read-write lock another live
// instance holds gets the conflict card at the lock step; its choice opens
// the Set without the lock (read-only, playback-only), makes an editable copy
// of it, takes the lock over, or cancels. A Set this instance has just
// written elsewhere (Save As, a promoted draft) takes its lock here too.
// Message thread only.
#include "app/sets/SetSwitchFlows.h"

#include "model/SameFile.h"
#include "runtime/LockOwnerName.h"
#include "sets/SetTemporaryCopy.h"

namespace tarvelo
{
namespace
{
// Shared by the check made before the question and by the copy attempt after it, which can both
// run out of names.
constexpr const char* noCopyNameTitle = "Could not pick copy name";
constexpr const char* noCopyNameText =
    "Too many existing copies (99+) in this folder. Move or rename some of the existing copies and try again.";
} // namespace

// Only asks; the lock and the open Set stay as they are until the answer arrives in
// handleSetLockConflictChoice.
void SetSwitchFlows::showSetLockConflict (const juce::File& file, const juce::String& stableSetId,
                                          const SetLockService::LockInfo& owner)
{
    SetLockConflictDialog::Params params;
    params.ownerName = owner.instanceName;
    params.ownerNumber = owner.instanceNumber;
    params.ownerPid = owner.pid;
    // Judged once, when the card is built, so the card does not follow a lock that goes stale
    // while it is shown.
    params.staleLock = runtime.locks.isLockStale (owner);
    // File, id and owner are captured by value because the answer can come long after this call
    // has returned. An answer that arrives after this object is gone, or during shutdown, is
    // dropped.
    messageBoxes->askSetLockConflict (dialogParentOf (host.dialogParent), params,
                                      [safe = juce::WeakReference<SetSwitchFlows> (this), file, stableSetId,
                                       owner] (SetLockConflictDialog::Result choice)
                                      {
                                          if (auto* self = safe.get(); self != nullptr && ! self->shuttingDown)
                                              self->handleSetLockConflictChoice (choice, file, stableSetId, owner);
                                      });
}

// owner describes the lock as it was when the conflict was found. Read-only, playback-only and the
// copy pass it on, while a takeover logs result.prior, the owner reported by the takeover itself.
void SetSwitchFlows::handleSetLockConflictChoice (SetLockConflictDialog::Result choice, const juce::File& file,
                                                  const juce::String& stableSetId,
                                                  const SetLockService::LockInfo& owner)
{
    using Result = SetLockConflictDialog::Result;
    switch (choice)
    {
        case Result::Cancel:
            host.showStatusMessage ("Set load cancelled");
            // The instance always ends with an open Set.
            if (! isSetFileOpen())
                createNewSetInDefaultFolder (true);
            return;
        case Result::OpenReadOnly:
            host.loadSetFileNonExclusive (file, stableSetId, InstanceMode::readOnly, owner);
            return;
        case Result::OpenPlaybackOnly:
            host.loadSetFileNonExclusive (file, stableSetId, InstanceMode::playbackOnly, owner);
            return;
        case Result::CreateTemporaryCopy:
            openSetAsTemporaryCopy (file, owner);
            return;
        case Result::TakeOverLock:
            // The only choice that leaves the switch; the rest of the method is the takeover.
            break;
    }

    const auto path = file.getFullPathName();
    const auto result = runtime.locks.forceTakeOver (path, stableSetId, LockMode::readWrite);
    // Anything but acquired counts as a failure, and the file is then not loaded. A Set that was
    // open stays open; with none, an untitled one is made.
    if (result.status != SetLockService::LockStatus::acquired)
    {
        showLoggedWarning (*messageBoxes, "Take Over Failed", "Could not write a new lock file:\n\n" + result.error);
        if (! isSetFileOpen())
            createNewSetInDefaultFolder (true);
        return;
    }
    runtime.coordinationLog.logSetLockTakenOver (path, stableSetId, result.prior.instanceId,
                                                 result.prior.instanceNumber, result.prior.pid);
    // Set before loadSetFile, so the mark is in place when that opening begins. It is good for one
    // use, see consumeMarker.
    takeOverMarker = file;
    loadSetFile (file, true, nullptr, SetLoadRecovery::None);
}

// Clears the marker whether or not it matches, so it cannot outlive the next check. A marker left
// for A and tested against B gives false and is gone; a later opening of A is then treated as an
// ordinary one.
bool SetSwitchFlows::consumeMarker (juce::File& marker, const juce::File& file)
{
    const auto markedFile = std::exchange (marker, juce::File());
    return markedFile != juce::File() && sameFile (markedFile, file);
}

// Shared end of the failed copy paths: the warning comes first, then an untitled Set if none is
// open, so the instance is not left without one.
void SetSwitchFlows::reportTemporaryCopyFailure (const juce::String& title, const juce::String& message)
{
    showLoggedWarning (*messageBoxes, title, message);
    if (! isSetFileOpen())
        createNewSetInDefaultFolder (true);
}

//==============================================================================
void SetSwitchFlows::openSetAsTemporaryCopy (const juce::File& file, const SetLockService::LockInfo& owner)
{
    // This name is only for the question. An empty file means no free name was found, and then
    // there is no point in asking.
    const auto copyName = nextCopyFileName (file);
    if (copyName == juce::File())
    {
        reportTemporaryCopyFailure (noCopyNameTitle, noCopyNameText);
        return;
    }

    const auto message = "Create a temporary editable copy of this Set?\n\n"
                         "The original Set will remain open in:\n"
                         "  " + lockOwnerDisplayName (owner) + "\n\n"
                         "This instance will edit a separate copy:\n"
                         "  " + copyName.getFileName() + "\n\n"
                         "Saved in the same folder as the original. Edits to the copy will NOT affect the original Set.";
    messageBoxes->ask (dialogParentOf (host.dialogParent), CustomConfirmDialog::information, "Create Temporary Copy",
                       message, { { "Create Copy", std::nullopt }, { "Cancel", std::nullopt } },
                       [safe = juce::WeakReference<SetSwitchFlows> (this), file] (int answer)
                       {
                           auto* self = safe.get();
                           if (self == nullptr || self->shuttingDown)
                               return;
                           // Answers are button positions: 0 is Create Copy, and any other value
                           // counts as a refusal. After a refusal the Set that was open stays, or
                           // an untitled one is made.
                           if (answer == 0)
                               self->createAndOpenTemporaryCopy (file);
                           else if (! self->isSetFileOpen())
                               self->createNewSetInDefaultFolder (true);
                       });
}

void SetSwitchFlows::createAndOpenTemporaryCopy (const juce::File& file)
{
    // The name is picked again now: another instance may have made that
    // very copy while the question was open.
    const auto copy = createTemporarySetCopy (file);
    using Fault = TemporaryCopyResult::Fault;
    // On a fault no marker is set and nothing is loaded. The technical detail goes to the log
    // only, and the operator sees the title and path.
    if (copy.fault != Fault::none)
    {
        if (copy.detail.isNotEmpty())
            juce::Logger::writeToLog ("[set-copy] temporary copy of " + file.getFullPathName() + " failed: "
                                      + copy.detail);
        // noName has no target path to show, so it uses the shared text. The remaining faults name
        // the target file, with copyFailed worded apart from a failure after the copying.
        if (copy.fault == Fault::noName)
            reportTemporaryCopyFailure (noCopyNameTitle, noCopyNameText);
        else
            reportTemporaryCopyFailure ("Copy Failed",
                                        (copy.fault == Fault::copyFailed ? "Could not copy the Set to:\n\n"
                                                                         : "Could not finalise the copy at:\n\n")
                                            + copy.file.getFullPathName());
        return;
    }

    runtime.coordinationLog.logTemporaryCopyCreated (file.getFullPathName(), copy.file.getFullPathName());
    // Lets recordLastSetInProfile store the original in place of the copy. The key is the copy's
    // full path, the form in which that lookup is made.
    temporaryCopyOriginals[copy.file.getFullPathName()] = file;
    // Like the entry above, it has to be in place before loadSetFile starts opening the copy.
    temporaryCopyMarker = copy.file;
    loadSetFile (copy.file, true, nullptr, SetLoadRecovery::None);
    runtime.coordinationLog.logOpenedTemporaryCopy (copy.file.getFullPathName());
}

//==============================================================================
bool SetSwitchFlows::takeSetLock (const juce::File& file, const juce::String& stableSetId,
                                  SetLockService::AcquireResult& result)
{
    // The result is handed out on failure too, so the caller can see whether the lock was rejected
    // or could not be taken.
    result = runtime.locks.acquire (file.getFullPathName(), stableSetId, LockMode::readWrite);
    if (result.status == SetLockService::LockStatus::rejected || result.status == SetLockService::LockStatus::error)
        return false;

    // Session record and instance status change only once the lock is held. Doing it earlier would
    // present this instance as owner of a Set that another one still holds.
    runtime.sessionStore.setOpenSet (file, stableSetId, InstanceMode::normal);
    instanceStatus.setStatus (
        asSetLockOwner (instanceStatus.getStatus(), InstanceMode::normal, InstanceLockState::owner, false));
    return true;
}

} // namespace tarvelo
