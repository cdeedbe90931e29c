// MainComponent: the open Set's dirty flag and its auto-save, the Set list's
// marker of the open Set, and the status line. Every Set edit anywhere ends
// in markDirty, which restarts the 1500 ms debounce; the auto-save writes the
// Set in place once it is quiet, unless something says it may not now
// (canAutoSaveNow). Save, Save As and drafts (MainComponentSave.cpp) and the
// unsaved-changes question (MainComponentQuit.cpp) build on them.
#include "app/MainComponent.h"

#include "model/SameFile.h"
#include "sets/SetFileNames.h"

namespace tarvelo
{

MainComponent::AutoSaveDebouncer::AutoSaveDebouncer (std::function<void()> callbackToRun)
    : callback (std::move (callbackToRun))
{
    useTimer (makeMessageThreadOneShotTimer());
}

bool MainComponent::AutoSaveDebouncer::runNowIfPending()
{
    if (! timer->isRunning())
        return false;
    timer->stop();
    fire();
    return true;
}

void MainComponent::AutoSaveDebouncer::useTimer (std::unique_ptr<OneShotTimer> replacement)
{
    if (timer != nullptr)
        timer->stop();
    timer = std::move (replacement);
    timer->onFire = [this] { fire(); };
}

void MainComponent::AutoSaveDebouncer::fire()
{
    if (callback)
        callback();
}

//==============================================================================
void MainComponent::markDirty()
{
    // A load asked for before this change would replace what was just edited.
    if (setLoader != nullptr)
        setLoader->cancel();
    if (appSettingsCallbackDepth > 0)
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

void MainComponent::markClean()
{
    setModified = false;
    updateSetHeader();
}

void MainComponent::scheduleAutoSave()
{
    autoSaveTimer.startTimer (autoSaveDelayMs);
}

void MainComponent::cancelAutoSave()
{
    autoSaveTimer.stopTimer();
}

void MainComponent::flushPendingAutoSave()
{
    if (! setModified)
        return;
    autoSaveTimer.stopTimer();
    autoSaveCurrentSet();
}

bool MainComponent::canAutoSaveNow() const
{
    const auto status = instanceStatus.getStatus();
    return isSetFileOpen() && openSetStore->openMode() != SQLiteSetStore::OpenMode::ReadOnly && setModified
           && ! saveInProgress && ! fileChoosers->isShowing() && ! importProgressBadge.isVisible()
           && ! setSettingsDialogOpen && status.lockState != InstanceLockState::takenOver
           && status.mode != InstanceMode::readOnly && status.mode != InstanceMode::playbackOnly
           // During a switch the store may already point at the next Set
           // while the model still holds the last one.
           && ! isSetSwitchInProgress()
           // A file deleted or replaced from outside still takes writes
           // through the open connection, into a file nobody can see.
           && openSetFileStillOnDisk();
}

void MainComponent::autoSaveCurrentSet()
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
    showStatusMessage ("Auto-saving...");
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool saved = openSetStore->save (setModel);
    runtime.diagnostics.logSpan ("db.set_save", juce::Time::getMillisecondCounterHiRes() - start,
                                 saved ? "result=ok" : "result=failed");
    saveInProgress = false;

    if (! saved)
    {
        showStatusMessage ("Auto-save failed: " + openSetStore->lastSaveError());
        return;
    }

    saveSessionState();
    setModel.displayNameDirty = false;
    markClean();
    // [+ reindexSetMediaUsage in the span "db.usage_reindex", with the media library]
    setHistory.append ("set.auto_saved", file.getFileName(), {});
    bool registryTouched = true;
    if (! isDraftSetFile (file))
    {
        const auto touchStart = juce::Time::getMillisecondCounterHiRes();
        registryTouched = setsRegistry.touch (setModel, file, false);
        runtime.diagnostics.logSpan ("db.registry_touch", juce::Time::getMillisecondCounterHiRes() - touchStart,
                                     registryTouched ? "result=ok" : "result=failed");
    }
    showStatusMessage ("Auto-saved " + setDisplayNameForFile (file)
                       + (registryTouched ? juce::String()
                                          : juce::String (", but the Set list couldn't be updated (it refreshes "
                                                          "when the Set is next opened).")));
}

bool MainComponent::confirmOpenSetLockBeforeWrite()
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

void MainComponent::updateSetHeader()
{
    setsList.currentSetFile = getOpenSetFile();
    setsList.repaint();
    // A switch refreshes the list itself once it is committed.
    if (! loadedSetBeingApplied)
        setsList.refresh();
}

//==============================================================================
void MainComponent::applyStatusUpdate (const StatusUpdate& update)
{
    if (statusUpdateObserver)
        statusUpdateObserver (update);
    if (update.remember)
    {
        currentStatusText = update.status;
        ++statusRevision;
    }
    if (update.notification.isEmpty())
        return;
    juce::Logger::writeToLog ("[status] " + update.notification);
    // [+ the status bar's notification queue, layout and timer]
}

void MainComponent::showStatusMessage (const juce::String& text)
{
    applyStatusUpdate ({ text, text, true });
}

void MainComponent::showWarningBox (const juce::String& title, const juce::String& message)
{
    juce::Logger::writeToLog ("[message-box] " + title + ": " + message.replace ("\n", " "));
    messageBoxes->show (MessageBoxes::Icon::warning, title, message);
}

} // namespace tarvelo
