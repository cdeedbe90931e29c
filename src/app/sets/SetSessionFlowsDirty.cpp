// SetSessionFlows: the open Set's dirty flag and its auto-save, and the Set
// list's marker of the open Set. Every Set edit anywhere ends
// in markDirty, which restarts the 1500 ms debounce; the auto-save writes the
// Set in place once it is quiet, unless something says it may not now
// (canAutoSaveNow). Save, Save As and drafts (SetSessionFlowsSave.cpp) and the
// unsaved-changes question (SetSessionFlowsQuit.cpp) build on them.
#include "app/sets/SetSessionFlows.h"

#include "platform/MonotonicClock.h"

#include "model/SameFile.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{

//==============================================================================
void SetSessionFlows::markDirty()
{
    // A load asked for before this change would replace what was just edited.
    if (setLoader != nullptr)
        setLoader->cancel();
    if (host.isInAppSettingsCallback && host.isInAppSettingsCallback())
        juce::Logger::writeToLog (juce::String::fromUTF8 (
            "WARN markDirty fired from inside an App Settings callback (App Settings must not dirty the Set \xe2\x80\x94 "
            "check the recent App Settings callback wiring)."));
    if (instanceStatus.getStatus().mode == InstanceMode::playbackOnly)
        juce::Logger::writeToLog ("WARN markDirty fired in a playback-only session (a Set edit reached the model "
                                  "without passing blockIfNotWritable - check the recent edit-callback wiring).");
    if (! setModified)
    {
        setModified = true;
        updateSetHeader();
    }
    scheduleAutoSave();
}

void SetSessionFlows::markClean()
{
    setModified = false;
    updateSetHeader();
}

void SetSessionFlows::scheduleAutoSave()
{
    autoSaveTimer.startTimer (autoSaveDelayMs);
}

void SetSessionFlows::cancelAutoSave()
{
    autoSaveTimer.stopTimer();
}

void SetSessionFlows::flushPendingAutoSave()
{
    if (! setModified)
        return;
    autoSaveTimer.stopTimer();
    autoSaveCurrentSet();
}

bool SetSessionFlows::canAutoSaveNow() const
{
    const auto status = instanceStatus.getStatus();
    return isSetFileOpen() && openSetStore->openMode() != SQLiteSetStore::OpenMode::ReadOnly && setModified
           && ! saveInProgress && ! fileChoosers->isShowing()
           && ! (host.isSetEditWindowBusy && host.isSetEditWindowBusy())
           && status.lockState != InstanceLockState::takenOver
           && status.mode != InstanceMode::readOnly && status.mode != InstanceMode::playbackOnly
           // During a switch the store may already point at the next Set
           // while the model still holds the last one.
           && ! isSetSwitchInProgress()
           // A file deleted or replaced from outside still takes writes
           // through the open connection, into a file nobody can see.
           && openSetFileStillOnDisk();
}

void SetSessionFlows::autoSaveCurrentSet()
{
    if (! canAutoSaveNow())
        return;

    // Nothing to write, unless the Set's name changed: the fingerprint does
    // not cover the name, and marking the Set clean would lose it.
    if (setModel.computeContentFingerprint() == setModel.contentFingerprint && ! setModel.displayNameDirty)
    {
        markClean();
        return;
    }
    if (! confirmOpenSetLockBeforeWrite())
        return;

    const auto file = openSetStore->file();
    saveInProgress = true;
    host.showStatusMessage ("Auto-saving...");
    const auto start = platform::nowMs();
    const bool saved = openSetStore->save (setModel);
    runtime.diagnostics.logSpan ("db.set_save", platform::nowMs() - start,
                                 saved ? "result=ok" : "result=failed");
    saveInProgress = false;

    if (! saved)
    {
        host.showStatusMessage ("Auto-save failed: " + openSetStore->lastSaveError());
        return;
    }

    host.saveSessionState();
    setModel.displayNameDirty = false;
    markClean();
    {
        const auto reindexStart = platform::nowMs();
        reindexSetMediaUsage();
        runtime.diagnostics.logSpan ("db.usage_reindex", platform::nowMs() - reindexStart);
    }
    setHistory.append ("set.auto_saved", file.getFileName(), {});
    bool registryTouched = true;
    if (! isDraftSetFile (file))
    {
        const auto touchStart = platform::nowMs();
        registryTouched = setsRegistry.touch (setModel, file, false);
        runtime.diagnostics.logSpan ("db.registry_touch", platform::nowMs() - touchStart,
                                     registryTouched ? "result=ok" : "result=failed");
    }
    host.showStatusMessage ("Auto-saved " + setDisplayNameForFile (file)
                       + (registryTouched ? juce::String() : setListNotUpdatedText()));
}

bool SetSessionFlows::confirmOpenSetLockBeforeWrite()
{
    if (! isSetFileOpen())
        return true;
    const auto file = openSetStore->file();
    const auto owner = runtime.locks.readLock (file.getFullPathName());
    if (owner.instanceId.isEmpty() || owner.instanceId == runtime.identity.instanceId)
        return true;

    // Taken over since the last lock heartbeat: nothing is written, and the
    // loss is handled now rather than at the next heartbeat.
    juce::Logger::writeToLog ("[save] refused: the lock of " + file.getFullPathName() + " names instance "
                              + owner.instanceId);
    runtime.locks.checkHeldLocks();
    if (instanceStatus.getStatus().lockState != InstanceLockState::takenOver)
        onSetLockTakenOver (file, owner);
    return false;
}

void SetSessionFlows::updateSetHeader()
{
    // A switch refreshes the list itself once it is committed.
    host.showOpenSetInList (getOpenSetFile(), ! loadedSetBeingApplied);
}

} // namespace tarvelo
